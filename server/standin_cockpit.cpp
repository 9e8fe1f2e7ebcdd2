/*
 * Runs gauges of real modules behind the Cockpit interface, with no aircraft simulated. The
 * constructor loads a fixed table of modules, opens their gauges, lays them out and subscribes to
 * key events; from then on advance() just moves the clock and updates the gauges. Variables and
 * failures live in the host, while the log, the pause flag and the time rate are kept here. Window
 * visibility combines the host's answer with a flag stored here.
 */
#include "server/standin_cockpit.h"

#include <algorithm>

namespace server {
namespace {

class StandIn : public Cockpit {
 public:
  explicit StandIn(const std::filesystem::path& folder) {
    host_.module_path = {folder.string()};
    struct Row { uint32_t window; const char* module; std::vector<const char*> gauges; };
    const std::vector<Row> rows = {
        {1, "Gauge_Kavrel", {"Attitude", "Altimetro", "Turn", "Clock", "Gmeter", "RadioCompass", "CompassNop", "Hobb", "Fuel", "Temperature", "FlightMap", "Egt", "Warning_stall", "GearIndi", "Wiskeybmp"}},
        {1, "Kavrel0", {"Acelerador", "Mescla", "Paso", "GearPos", "Flaps", "TrimVmove"}},
        {1003, "Gauge_Kavrel5", {"radioKavrel", "RadioAudio", "RadioTrans"}},
        {10, "Kavrel2", {"Controls"}},
    };
    windows_ = {{1, "Main panel", 0, 0, 0, 0}, {1003, "Radio stack", 0, 0, 0, 0}, {10, "Pedestal", 0, 0, 0, 0}};
    std::map<uint32_t, std::pair<int, int>> cursor;  // window -> x, row height
    std::map<uint32_t, int> row_y, row_h, width;
    // The cursor belongs to the window and not to the module, so the second module of window 1
    // carries on in the row where the first one stopped.
    for (const Row& r : rows) {
      host_.load(r.module);
      for (const char* g : r.gauges) {
        auto& i = host_.open(r.module, g, std::string(r.module) + "!" + g);
        int& x = cursor[r.window].first;
        // At x = 1500 a gauge 150 wide would end at 1650, so it moves to x = 0, below the tallest
        // gauge of the row just closed.
        if (x + i.width() > 1600) {
          row_y[r.window] += row_h[r.window];
          row_h[r.window] = 0;
          x = 0;
        }
        gauges_.push_back({r.window, r.module, g, x, row_y[r.window], i.width(), i.height(), &i});
        x += i.width();
        row_h[r.window] = std::max(row_h[r.window], i.height());
        width[r.window] = std::max(width[r.window], x);
      }
    }
    for (auto& w : windows_) {
      w.width = width[w.id];
      w.height = row_y[w.id] + row_h[w.id];
      shown_[w.id] = w.id != 1003;
    }
    // Set before the first update below, so that events sent by that update are logged. The
    // callback captures this, so the object must stay at its address.
    host_.simulator().on_event = [this](const host::KeyEvent& e) { log_.push_back({time_, e.id, e.value, false}); };
    for (auto& g : gauges_) g.instance->update();
  }

  const std::vector<WindowInfo>& windows() const override { return windows_; }
  const std::vector<GaugeInfo>& gauges() const override { return gauges_; }
  double update_rate() const override { return 18; }
  bool window_shown(uint32_t id) const override { return host_.window_shown(id) != shown_.at(id); }
  // Stores the difference from the host's present answer. If the host says true and shown is
  // false, true is stored, and window_shown() gives true != true, which is false.
  void show_window(uint32_t id, bool shown) override { shown_[id] = shown != host_.window_shown(id); }
  void advance(double seconds) override {
    if (paused_) return;
    time_ += seconds * rate_;
    for (auto& g : gauges_) g.instance->update();
  }
  host::Host& host() override { return host_; }
  const std::vector<VariableInfo>& variables() const override { return variables_; }
  host::Value value(uint32_t token) const override { return host_.variables().get(token); }
  bool set(uint32_t token, host::Value v) override {
    host_.variables().set(token, v);
    return true;
  }
  std::string key_event_name(uint32_t) const override { return ""; }
  const std::vector<LoggedEvent>& event_log() const override { return log_; }
  const std::set<uint32_t>& failures() const override { return host_.simulator().active_failures; }
  void set_failure(uint32_t key, bool on) override {
    if (on) host_.simulator().active_failures.insert(key);
    else host_.simulator().active_failures.erase(key);
  }
  bool paused() const override { return paused_; }
  void set_paused(bool p) override { paused_ = p; }
  double time_rate() const override { return rate_; }
  void set_time_rate(double r) override { rate_ = r; }
  double time() const override { return time_; }
  // Variables, failures and windows keep their state. Workbench::send_state() notices the restart
  // by the shorter log.
  void restart() override { time_ = 0, log_.clear(); }
  std::vector<std::string> flights() const override { return {"none"}; }
  const std::string& flight() const override { return flight_; }
  // Accepts the current name alone, so nothing has to change on success.
  bool choose_flight(const std::string& name) override { return name == flight_; }
  std::vector<std::pair<std::string, std::string>> module_files() const override {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& m : host_.modules()) files.push_back({m->name(), m->path()});
    return files;
  }
  void reload_module(const std::string&) override {}

 private:
  mutable host::Host host_;  // the host reads variables through non-const calls
  std::vector<WindowInfo> windows_;
  // The instance pointers refer to gauges opened in host_, which is declared earlier and therefore
  // destroyed later.
  std::vector<GaugeInfo> gauges_;
  std::map<uint32_t, bool> shown_;
  std::vector<VariableInfo> variables_ = {{1, "placeholder", "", false, 0, 1}};
  std::vector<LoggedEvent> log_;
  bool paused_ = false;
  double rate_ = 1, time_ = 0;
  std::string flight_ = "none";
};

}  // namespace

std::unique_ptr<Cockpit> make_standin_cockpit(const std::filesystem::path& folder) {
  return std::make_unique<StandIn>(folder);
}

}  // namespace server
