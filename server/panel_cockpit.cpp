/*
 * Puts the Cockpit interface over one panel::Panel. Calls go on to the panel, its aircraft or a
 * gauge's session, and what comes back is turned into the interface's plain structs. Windows,
 * gauges, variables and logged events are kept as copies, which are rebuilt or extended when the
 * panel's own lists change. A gauge is named by its position in the panel's list, so a number
 * holds only until the panel is rebuilt. The factory at the end gathers the flights on offer
 * first, then builds the panel with the one to start with.
 */
#include "server/panel_cockpit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "host/library.h"
#include "host/render.h"
#include "panel/names.h"
#include "panel/panel.h"
#include "sim/sim.h"

namespace server {
namespace {

// Keeps the kind of the number: an integer stays an int32_t and isn't widened to a double.
host::Value to_host(const sim::Value& v) {
  if (std::holds_alternative<int32_t>(v)) return std::get<int32_t>(v);
  return std::get<double>(v);
}

namespace fs = std::filesystem;

// The flights the workbench offers, by name: the shipped ones, the panel's
// own (NAME.flight beside its panel file, before a shipped one of the same
// name) and a flight file given when it started (by its base name, before
// both). A page names one of these; it never gives a path.
struct Offer {
  // Sorted by name, which is also the order flights() lists them in.
  std::map<std::string, fs::path> files;
  std::string first;  // the name of the flight to start with
};

// Later assignments replace earlier ones under the same key, and this gives the order of
// precedence. A flight that isn't a plain flight name is taken as a file: "x/storm.flight" is
// offered as "storm", in place of any other "storm".
Offer offer_flights(const fs::path& panel_file, const std::string& flight) {
  Offer o;
  for (const std::string& name : sim::flight_names()) o.files[name] = sim::flights_folder() / (name + ".flight");
  const fs::path folder = panel_file.parent_path();
  for (const std::string& name : sim::flight_names_in(folder)) o.files[name] = folder / (name + ".flight");
  if (sim::is_flight_name(flight)) {
    // Called for its exception, the result is dropped. The name in first must be a key of files,
    // as the constructor looks it up with at().
    if (!o.files.count(flight)) sim::flight_named_or_file(flight, {folder});  // the error that lists them
    o.first = flight;
  } else {
    const fs::path file(flight);
    o.first = file.stem().string();
    o.files[o.first] = file;
  }
  return o;
}

// The panel file's bytes, as the panel is built from them.
std::string file_text(const fs::path& file) {
  // Read as binary, so the text keeps the file's own line endings. A file that can't be opened and
  // an empty one both give "", which read_text() handles.
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// variables() and event_log() are const but refill mutable lists, so two threads must not call
// them at the same time, and a reference into either list is good only until the next call that
// changes it.
class PanelCockpit : public Cockpit {
  // Left out of the load in stress(), whose wave would otherwise move the lever against the
  // benchmark's presses.
  static constexpr uint32_t kGearLever = 331;

 public:
  PanelCockpit(const fs::path& file, const fs::path& gauges, Offer offer)
      : offer_(std::move(offer)),
        flight_name_(offer_.first),
        file_(file),
        gauges_folder_(gauges),
        text_(file_text(file)),
        panel_(read_text(text_, file), gauges, sim::read_flight(offer_.files.at(flight_name_))) {
    collect_windows();
    for (const sim::Variable& v : sim::variable_catalogue())
      variables_.push_back({v.token, v.name, v.unit, v.delivery == sim::Delivery::integer, v.minimum, v.maximum});
    // Marks where the catalogue's rows end. It must be taken before variables() appends its first
    // unsimulated token.
    catalogued_ = variables_.size();
    collect_gauges();
  }

  const std::vector<WindowInfo>& windows() const override { return windows_; }
  const std::vector<GaugeInfo>& gauges() const override { return gauges_; }
  double update_rate() const override { return panel_.config().update_rate; }
  bool window_shown(uint32_t id) const override { return panel_.window_shown(id); }
  void show_window(uint32_t id, bool shown) override { panel_.show_window(id, shown); }
  void advance(double seconds) override { panel_.advance(seconds); }
  void update() override { panel_.update(); }

  // Like the other calls that take a gauge number, this throws std::out_of_range through
  // open_gauge() when the gauge is stopped or the number is too high.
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
    // The session's and the panel's pointer enums are separate types, so they are matched by name
    // and not by value. A new kind of event needs a case here, else it arrives as a move.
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
    // Must be a reference: the loop finds the held gauge by its address in the panel's own list,
    // and no element of a copy would match.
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
    // Searches what the panel last handed to the gauges, not the aircraft, so it can differ from
    // value() until the next update.
    for (const auto& [t, v] : panel_.state().variables)
      if (t == token) return v;
    return 0.0;
  }

  const std::vector<VariableInfo>& variables() const override {
    // The catalogue's rows, then what the gauges have read so far that it lacks.
    const std::vector<uint32_t>& unsimulated = panel_.unsimulated_tokens();
    // Only the length is compared. With 200 catalogue rows and 2 unsimulated tokens the first call
    // grows the list to 202, and later calls leave it alone until a gauge reads a third.
    if (variables_.size() != catalogued_ + unsimulated.size()) {
      // The old unsimulated rows are dropped and written again, because the panel's list is sorted
      // and a new token may belong between two old ones.
      variables_.resize(catalogued_);
      for (uint32_t token : unsimulated) {
        VariableInfo v;
        v.token = token;
        v.simulated = false;
        variables_.push_back(v);
      }
    }
    return variables_;
  }
  void stress(uint64_t step) override {
    // Each variable to and fro over the middle of its range, two seconds
    // (36 updates) a way, each a phase of its own.
    for (const sim::Variable& v : sim::variable_catalogue()) {
      if (v.delivery != sim::Delivery::number || v.token == kGearLever) continue;
      // One full cycle is 72 steps. Token 10 at step 36 gives 0.5 + 1.37 = 1.87, of which fmod
      // keeps 0.87.
      const double phase = std::fmod(double(step) / 72.0 + v.token * 0.137, 1.0);
      // A triangle: 0 at phase 0, 1 at phase 0.5, then back down. Phase 0.87 gives 1 - 0.74 =
      // 0.26.
      const double wave = 1.0 - std::abs(2.0 * phase - 1.0);
      // The factor runs from 0.05 to 0.95, so the ends of the range aren't reached: a wave of 0.26
      // on a range of 0 to 100 sets 28.4. Unlike set(), this doesn't update the panel; the values
      // show at the next update.
      aircraft().set(v.token, v.minimum + (v.maximum - v.minimum) * (0.05 + 0.9 * wave));
    }
  }
  host::Value value(uint32_t token) const override {
    // The aircraft is asked only for tokens in the catalogue; the panel itself holds the values of
    // the others.
    if (!sim::find_variable(token)) return panel_.unsimulated_value(token);
    return to_host(aircraft().value(token));
  }
  bool set(uint32_t token, host::Value v) override {
    if (!sim::find_variable(token)) {
      const std::vector<uint32_t>& unsimulated = panel_.unsimulated_tokens();
      // The binary search relies on the panel keeping this list sorted. A token that is neither in
      // the catalogue nor read by a gauge so far is refused.
      if (!std::binary_search(unsimulated.begin(), unsimulated.end(), token)) return false;
      panel_.set_unsimulated(token, v);
      panel_.update();
      return true;
    }
    if (std::holds_alternative<int32_t>(v))
      aircraft().set(token, std::get<int32_t>(v));
    else
      aircraft().set(token, std::get<double>(v));
    // Updates at once, so the gauges show the new value without waiting for the next advance().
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
    // The length of log_ is the number of events already copied: with 5 copied and 8 in the
    // aircraft's log, events 5 to 7 are added.
    for (size_t k = log_.size(); k < log.size(); ++k)
      log_.push_back({log[k].time, log[k].id, log[k].value, log[k].known});
    return log_;
  }
  const std::set<uint32_t>& failures() const override { return aircraft().failures(); }
  const std::set<uint32_t>& failures_set() const override { return aircraft().failures_set(); }
  std::vector<session::Stopped> stopped_modules() const override { return panel_.stopped_modules(); }
  std::string failure_name(uint32_t key) const override {
    const sim::FailureEntry* f = sim::find_failure(key);
    return f ? f->name : "";
  }
  bool set_failure(uint32_t key, bool on) override {
    // An unknown key is refused here and never reaches the aircraft.
    if (!sim::find_failure(key)) return false;
    aircraft().set_failure(key, on);
    return true;
  }
  bool paused() const override { return aircraft().paused; }
  void set_paused(bool p) override { aircraft().paused = p; }
  double time_rate() const override { return aircraft().time_rate; }
  void set_time_rate(double r) override { aircraft().time_rate = r; }
  double time() const override { return aircraft().time(); }
  std::optional<GpsPicture> gps() const override {
    const frame::GpsRecord& record = *aircraft().gps_data();
    GpsPicture p;
    const auto here = sim::Aircraft::degrees(record.aircraft);
    p.latitude = here.latitude;
    p.longitude = here.longitude;
    // Radians to degrees: pi / 2 becomes 90.
    p.heading = record.heading * (180 / 3.14159265358979323846);
    p.leg_active = record.flight_plan_active != 0;
    p.active = record.active_waypoint;
    // At most 64 waypoints are copied, whatever the count says, and a null list leaves the plan
    // empty.
    for (uint32_t k = 0; record.waypoints && k < std::min<uint32_t>(record.waypoint_count, 64); ++k) {
      const frame::Waypoint& w = record.waypoints[k];
      const auto at = sim::Aircraft::degrees(w.position);
      // A name that fills its array has no closing NUL, so strnlen stops at the array's size.
      p.plan.push_back({std::string(w.name, strnlen(w.name, sizeof w.name)), at.latitude, at.longitude,
                        w.kind == frame::kWaypointKindShown});
    }
    return p;
  }
  void restart() override {
    aircraft().restart();
    // Cleared by hand: the new log could grow as long as the old copy before event_log() is next
    // called, and its length check would then keep the old events.
    log_.clear();
    panel_.update();
  }
  std::vector<std::string> flights() const override {
    std::vector<std::string> names;
    for (const auto& [name, file] : offer_.files) names.push_back(name);
    return names;
  }
  const std::string& flight() const override { return flight_name_; }
  // at() finds the name because flight_name_ is set only to keys of offer_.files, and the offer
  // doesn't change after construction.
  fs::path flight_file() const override { return offer_.files.at(flight_name_); }
  bool choose_flight(const std::string& name) override {
    const auto offered = offer_.files.find(name);
    if (offered == offer_.files.end()) return false;
    try {
      // The file is read before the panel is touched, so one that can't be read leaves the present
      // flight running and the answer is false.
      const sim::Flight f = sim::read_flight(offered->second);
      // Pause and time rate are saved and put back around start_flight(), so that a change of
      // flight doesn't alter the controls the person has set.
      const bool paused = aircraft().paused;
      const double rate = aircraft().time_rate;
      panel_.start_flight(f);
      aircraft().paused = paused;
      aircraft().time_rate = rate;
    } catch (const sim::Error&) {
      return false;
    }
    // Reached only when the flight has started, so flight() and flight_file() go on naming the old
    // one after a refusal.
    flight_name_ = name;
    log_.clear();
    panel_.update();
    return true;
  }
  std::vector<std::pair<std::string, std::string>> module_files() const override {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& [name, file] : panel_.module_files()) files.push_back({name, file.string()});
    return files;
  }
  void reload_module(const std::string& module) override {
    // Refused or not, the list holds the instances there are now.
    try {
      panel_.reload_module(module);
    } catch (...) {
      collect_gauges();
      throw;
    }
    collect_gauges();
  }

  fs::path panel_file() const override { return file_; }
  const std::string& panel_text() const override { return text_; }
  const panel::Config* panel_config() const override { return &panel_.config(); }
  void reload_panel(const std::string& text) override {
    // Text that can't be read throws here, before anything of the panel has changed.
    panel::Config config = panel::read_config_text(text, file_);
    // A copy, not a reference: reconfigure() replaces the panel's configuration, and this one is
    // needed to go back.
    const panel::Config last_good = panel_.config();
    try {
      panel_.reconfigure(std::move(config));
    } catch (const panel::Error&) {
      // A module or gauge the file names that cannot be opened: the last
      // good panel again.
      panel_.reconfigure(last_good);
      // Going back builds the gauges again too, so both lists are collected anew before the error
      // goes on to the caller.
      collect_windows();
      collect_gauges();
      throw;
    }
    // Kept only once the panel has been built from it, so panel_text() stays in step with
    // panel_config().
    text_ = text;
    collect_windows();
    collect_gauges();
  }

  // Every gauge of every module in the gauges folder, as the modules
  // themselves say (loaded into the panel's host once, when first asked).
  std::vector<PaletteGauge> palette() override {
    if (palette_) return *palette_;
    std::vector<PaletteGauge> offered;
    host::Host& h = panel_.host();
    for (const std::string& name : panel::modules_in(gauges_folder_)) {
      const auto file = module_file(name);
      if (!file) continue;
      // A module the panel does not run is loaded for the look only.
      const bool loaded_here = !h.module(name);
      // Each module has its own try, so one that fails doesn't end the search through the rest.
      try {
        const host::Module& m = loaded_here ? h.load(file->string()) : *h.module(name);
        for (const std::string& gauge : m.gauge_names()) {
          const std::string instance = "palette " + name + "!" + gauge;
          const host::GaugeInstance& i = h.open(name, gauge, instance);
          // The size is copied before close(), because i refers to the instance that close() ends.
          offered.push_back({name, gauge, i.width(), i.height()});
          h.close(instance);
        }
      } catch (const std::exception&) {
        // A module this host cannot load (the other bitness, a damaged
        // file) offers nothing.
      }
      // Only a module loaded by this pass is unloaded; one the panel runs must stay, as its gauges
      // still use it.
      if (loaded_here) h.unload(name);
    }
    palette_ = offered;
    return offered;
  }

  std::optional<std::string> palette_picture(const std::string& module, const std::string& gauge) override {
#if !defined(PANEL_HAVE_RENDERER)
    return std::nullopt;  // this build draws no pictures
#endif
    // The names must match an entry of the palette exactly before they are made into a file path.
    // The first call may have to look through the whole gauges folder.
    const auto offered = palette();
    if (std::none_of(offered.begin(), offered.end(),
                     [&](const PaletteGauge& g) { return g.module == module && g.gauge == gauge; }))
      return std::nullopt;
    const auto file = module_file(module);
    if (!file) return std::nullopt;
    host::Host& h = panel_.host();
    // In the panel's own host: a module's file is loaded once per process,
    // so a second host would share (and rebind) its globals. A module the
    // panel does not run is loaded for the picture only.
    const bool loaded_here = !h.module(module);
    // Stays empty when anything below fails, and an empty picture is answered as nothing.
    std::vector<uint8_t> png;
    try {
      if (loaded_here) h.load(file->string());
      const std::string name = "palette " + module + "!" + gauge;
      host::GaugeInstance& i = h.open(module, gauge, name);
      i.update();
#if defined(PANEL_HAVE_RENDERER)
      std::string error;
      {
        // The inner block ends the renderer before close() ends the instance it has drawn.
        host::render::Renderer renderer;
        png = host::render::encode_png(renderer.render(i), error);
      }
#endif
      h.close(name);
    } catch (const std::exception&) {
      png.clear();
    }
    // Asks the host again, because load() itself may have thrown and left no module to unload.
    if (loaded_here && h.module(module)) h.unload(module);
    if (png.empty()) return std::nullopt;
    return std::string(png.begin(), png.end());
  }

 private:
  // Static, because it runs in the constructor's initialiser list, before panel_ exists.
  static panel::Config read_text(const std::string& text, const fs::path& file) {
    if (text.empty()) return panel::read_config(file);  // the refusal that names the file
    return panel::read_config_text(text, file);
  }

  // The module's file in the gauges folder, of this host's bitness.
  std::optional<fs::path> module_file(const std::string& module) const {
    std::error_code ec;
    // The list of extensions ends with a null pointer. The first file that exists decides: if its
    // bitness is wrong, the later extensions aren't tried.
    for (const char* const* ext = host::module_extensions(); *ext; ++ext) {
      const fs::path f = gauges_folder_ / (module + *ext);
      if (!fs::is_regular_file(f, ec)) continue;
      const int bits = host::library_file_bitness(f.string());
      // On a 64-bit host sizeof(void*) * 8 is 64, so a file of 32 gives nothing. A bitness of 0 is
      // let through, and loading the file then decides.
      if (bits != 0 && bits != static_cast<int>(sizeof(void*) * 8)) return std::nullopt;
      return f;
    }
    return std::nullopt;
  }

  void collect_windows() {
    windows_.clear();
    for (const panel::Window& w : panel_.config().windows)
      windows_.push_back({w.id, w.title, w.x, w.y, w.width, w.height, w.background, w.section, w.visible});
  }

  // The cast lets const methods such as time() and failures() reach the aircraft through the
  // panel's non-const accessor. It is valid because the cockpit itself is created non-const.
  sim::Aircraft& aircraft() const { return const_cast<panel::Panel&>(panel_).aircraft(); }
  // The one check of a gauge number for the methods that take one. The reference is into the
  // panel's list, so it must not be kept across a reload.
  const panel::Panel::Gauge& open_gauge(size_t gauge) const {
    const auto& all = panel_.gauges();
    if (gauge >= all.size() || !all[gauge].session)
      throw std::out_of_range("no open gauge " + std::to_string(gauge) + " in the panel");
    return all[gauge];
  }

  // Entry k must describe the panel's gauge k, since the numbers callers pass back index the
  // panel's list. A gauge without a session therefore keeps its place, with open false; leaving it
  // out would shift those behind it.
  void collect_gauges() {
    gauges_.clear();
    for (const panel::Panel::Gauge& g : panel_.gauges()) {
      const panel::Placement& p = *g.placement;
      gauges_.push_back({g.window->id, p.module, p.gauge, p.x, p.y, p.width, p.height, g.session != nullptr, p.key});
    }
  }

  // The order of these members matters: they are initialised as declared, and panel_ is built from
  // offer_, flight_name_, file_ and text_, so it must come after them.
  Offer offer_;
  std::string flight_name_;
  fs::path file_, gauges_folder_;
  std::optional<std::vector<PaletteGauge>> palette_;  // found once
  std::string text_;                                  // the panel file's bytes the panel was built from
  panel::Panel panel_;
  std::vector<WindowInfo> windows_;
  std::vector<GaugeInfo> gauges_;
  mutable std::vector<VariableInfo> variables_;  // the catalogue's, then the unsimulated read so far
  size_t catalogued_ = 0;
  mutable std::vector<LoggedEvent> log_;
};

}  // namespace

std::unique_ptr<Cockpit> make_panel_cockpit(const std::filesystem::path& panel_file,
                                            const std::filesystem::path& gauges_folder, const std::string& flight) {
  // The flights are gathered while the arguments are evaluated, so an error there comes before any
  // panel is built.
  return std::make_unique<PanelCockpit>(panel_file, gauges_folder, offer_flights(panel_file, flight));
}

}  // namespace server
