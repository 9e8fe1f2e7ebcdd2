#include "server/panel_cockpit.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "panel/panel.h"
#include "sim/sim.h"

namespace server {
namespace {

host::Value to_host(const sim::Value& v) {
  if (std::holds_alternative<int32_t>(v)) return std::get<int32_t>(v);
  return std::get<double>(v);
}

class PanelCockpit : public Cockpit {
 public:
  PanelCockpit(const std::filesystem::path& file, const std::filesystem::path& gauges, const std::string& flight)
      : flight_name_(flight), panel_(panel::read_config(file), gauges, sim::find_flight(flight)) {
    for (const panel::Window& w : panel_.config().windows)
      windows_.push_back({w.id, w.title, w.x, w.y, w.width, w.height, w.background});
    for (const sim::Variable& v : sim::variable_catalogue())
      variables_.push_back({v.token, v.name, v.unit, v.delivery == sim::Delivery::integer, v.minimum, v.maximum});
    collect_gauges();
  }

  const std::vector<WindowInfo>& windows() const override { return windows_; }
  const std::vector<GaugeInfo>& gauges() const override { return gauges_; }
  double update_rate() const override { return panel_.config().update_rate; }
  bool window_shown(uint32_t id) const override { return panel_.window_shown(id); }
  void show_window(uint32_t id, bool shown) override { panel_.show_window(id, shown); }
  void advance(double seconds) override { panel_.advance(seconds); }
  void update() override { panel_.update(); }

  const session::GaugeDescription& description(size_t gauge) const override {
    const panel::Panel::Gauge& g = open_gauge(gauge);
    return g.session->description(g.handle);
  }
  const session::GaugeFrame& frame(size_t gauge) const override {
    const panel::Panel::Gauge& g = open_gauge(gauge);
    return g.session->frame(g.handle);
  }
  void paint_surfaces(size_t gauge, double scale) override {
    const panel::Panel::Gauge& g = open_gauge(gauge);
    g.session->paint_surfaces(g.handle, scale);
  }
  std::string module_path(size_t gauge) const override { return open_gauge(gauge).session->module().path; }
  bool pointer(size_t gauge, session::Pointer what, int x, int y) override {
    using P = panel::Panel::Pointer;
    P p = P::move;
    switch (what) {
      case session::Pointer::press: p = P::press; break;
      case session::Pointer::drag: p = P::drag; break;
      case session::Pointer::repeat: p = P::repeat; break;
      case session::Pointer::release: p = P::release; break;
      case session::Pointer::move: p = P::move; break;
    }
    return panel_.pointer(open_gauge(gauge), p, x, y);
  }
  bool repeat() override { return panel_.repeat(); }
  std::optional<size_t> pressed() const override {
    const panel::Panel::Gauge* held = panel_.pressed();
    if (!held) return std::nullopt;
    const auto& all = panel_.gauges();
    for (size_t k = 0; k < all.size(); ++k)
      if (&all[k] == held) return k;
    return std::nullopt;
  }
  session::Hover hover(size_t gauge, int x, int y) override {
    const panel::Panel::Gauge& g = open_gauge(gauge);
    return g.session->hover(g.handle, x, y);
  }
  host::Value seen(uint32_t token) const override {
    for (const auto& [t, v] : panel_.state().variables)
      if (t == token) return v;
    return 0.0;
  }

  const std::vector<VariableInfo>& variables() const override { return variables_; }
  host::Value value(uint32_t token) const override { return to_host(aircraft().value(token)); }
  bool set(uint32_t token, host::Value v) override {
    if (!sim::find_variable(token)) return false;
    if (std::holds_alternative<int32_t>(v))
      aircraft().set(token, std::get<int32_t>(v));
    else
      aircraft().set(token, std::get<double>(v));
    panel_.update();
    return true;
  }
  std::string key_event_name(uint32_t id) const override {
    const sim::KeyEventEntry* e = sim::find_key_event(id);
    return e ? e->name : "";
  }
  const std::vector<LoggedEvent>& event_log() const override {
    const auto& log = aircraft().event_log();
    // The log only grows between restarts: copy what is new.
    if (log.size() < log_.size()) log_.clear();
    for (size_t k = log_.size(); k < log.size(); ++k)
      log_.push_back({log[k].time, log[k].id, log[k].value, log[k].known});
    return log_;
  }
  const std::set<uint32_t>& failures() const override { return aircraft().failures(); }
  std::string failure_name(uint32_t key) const override {
    const sim::FailureEntry* f = sim::find_failure(key);
    return f ? f->name : "";
  }
  bool set_failure(uint32_t key, bool on) override {
    if (!sim::find_failure(key)) return false;
    aircraft().set_failure(key, on);
    return true;
  }
  bool paused() const override { return aircraft().paused; }
  void set_paused(bool p) override { aircraft().paused = p; }
  double time_rate() const override { return aircraft().time_rate; }
  void set_time_rate(double r) override { aircraft().time_rate = r; }
  double time() const override { return aircraft().time(); }
  void restart() override {
    aircraft().restart();
    log_.clear();
    panel_.update();
  }
  std::vector<std::string> flights() const override { return sim::flight_names(); }
  const std::string& flight() const override { return flight_name_; }
  bool choose_flight(const std::string& name) override {
    try {
      const sim::Flight f = sim::find_flight(name);
      const bool paused = aircraft().paused;
      const double rate = aircraft().time_rate;
      panel_.start_flight(f);
      aircraft().paused = paused;
      aircraft().time_rate = rate;
    } catch (const sim::Error&) {
      return false;
    }
    flight_name_ = name;
    log_.clear();
    panel_.update();
    return true;
  }
  std::vector<std::pair<std::string, std::string>> module_files() const override {
    std::vector<std::pair<std::string, std::string>> files;
    std::set<std::string> named;
    for (const panel::Panel::Gauge& g : panel_.gauges())
      if (g.session && named.insert(g.session->module().name).second)
        files.push_back({g.session->module().name, g.session->module().path});
    return files;
  }
  void reload_module(const std::string& module) override {
    panel_.reload_module(module);
    collect_gauges();
  }

 private:
  sim::Aircraft& aircraft() const { return const_cast<panel::Panel&>(panel_).aircraft(); }
  const panel::Panel::Gauge& open_gauge(size_t gauge) const {
    const auto& all = panel_.gauges();
    if (gauge >= all.size() || !all[gauge].session)
      throw std::out_of_range("no open gauge " + std::to_string(gauge) + " in the panel");
    return all[gauge];
  }

  void collect_gauges() {
    gauges_.clear();
    for (const panel::Panel::Gauge& g : panel_.gauges()) {
      const panel::Placement& p = *g.placement;
      gauges_.push_back({g.window->id, p.module, p.gauge, p.x, p.y, p.width, p.height, g.session != nullptr});
    }
  }

  std::string flight_name_;
  panel::Panel panel_;
  std::vector<WindowInfo> windows_;
  std::vector<GaugeInfo> gauges_;
  std::vector<VariableInfo> variables_;
  mutable std::vector<LoggedEvent> log_;
};

}  // namespace

std::unique_ptr<Cockpit> make_panel_cockpit(const std::filesystem::path& panel_file,
                                            const std::filesystem::path& gauges_folder, const std::string& flight) {
  return std::make_unique<PanelCockpit>(panel_file, gauges_folder, flight);
}

}  // namespace server
