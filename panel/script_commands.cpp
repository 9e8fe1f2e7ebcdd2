/*
 * Gives scripts the commands that load a panel, fly its aircraft, work its gauges with a pointer,
 * and print or draw the result. A runner finds a command in the table script_commands returns and
 * calls its guarded action, which runs the matching function on the command's words and turns
 * panel and aircraft errors into script errors. The functions share one PanelState per runner. The
 * panel command must come first, because it fills that state and every other command is refused
 * without it. Options for where modules run are read at that moment, so they must be set earlier.
 */
#include "panel/script_commands.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "host/render.h"
#include "host/seam.h"
#include "panel/panel.h"

namespace panel {

namespace {

using host::ScriptError;
using host::ScriptRunner;
using host::Words;

// The panel's gauges as the host's commands (show, strip, areas, paint,
// update, window) reach them: through their sessions only, so that a script
// prints the same whether its modules run in this process, in runners or
// under Wine.
class PanelGauges : public host::ValueGauges {
 public:
  // Holds a reference only, so the panel must outlive this object.
  explicit PanelGauges(Panel& panel) : panel_(panel) {}
  const session::GaugeDescription* description(const std::string& name) const override {
    // Looked up by name at each call and not kept, because a reload or reconfigure creates the
    // gauges again. An unknown name gives null here and in frame, and paint does nothing for it.
    const Panel::Gauge* g = panel_.gauge(name);
    return g ? &g->session->description(g->handle) : nullptr;
  }
  const session::GaugeFrame* frame(const std::string& name) const override {
    const Panel::Gauge* g = panel_.gauge(name);
    return g ? &g->session->frame(g->handle) : nullptr;
  }
  std::vector<std::string> names() const override {
    std::vector<std::string> names;
    // A gauge without a session was left out and has an empty name, so it is skipped: the names
    // returned are ones the other methods can look up.
    for (const Panel::Gauge& g : panel_.gauges())
      if (g.session) names.push_back(g.name);
    return names;
  }
  void paint(const std::string& name, double scale) override {
    if (const Panel::Gauge* g = panel_.gauge(name)) g->session->paint_surfaces(g->handle, scale);
  }
  // Refreshes the gauges from the aircraft as it stands; no simulation time passes.
  void update() override { panel_.update(); }
  std::optional<bool> window_shown(uint32_t id) const override {
    // Keeps a window the panel does not have (no value) apart from one that is merely hidden
    // (false).
    if (!panel_.config().window(id)) return std::nullopt;
    return panel_.window_shown(id);
  }

 private:
  Panel& panel_;
};

// What a runner keeps for these commands: the panel (on the runner's host),
// its gauges as values, and the values the trend command last saw.
struct PanelState {
  std::optional<session::StartOptions> sessions;  // this runner's own, over the global ones
  // Null until the panel command has succeeded; loaded tests exactly this.
  std::unique_ptr<Panel> panel;
  // Declared after the panel so that it is destroyed first: it refers to the panel.
  std::unique_ptr<PanelGauges> gauges;
  std::filesystem::path panel_folder;  // the panel file's: its own flights lie there
  // Keyed by the trend command's arguments joined with spaces. Neither a new flight nor a reload
  // clears it, so the next trend compares with the value noted before.
  std::map<std::string, double> trends;
};

// The one way the commands reach the panel, so that each of them refuses in the same words when
// none is loaded.
Panel& loaded(ScriptRunner& runner) {
  auto& state = runner.state<PanelState>();
  if (!state.panel) throw ScriptError("no panel loaded (use panel FILE)");
  return *state.panel;
}

// The bounds are those of uint32_t, so the cast loses nothing.
uint32_t window_of(const std::string& s) {
  return static_cast<uint32_t>(host::parse_integer(s, 0, UINT32_MAX, "a window ident"));
}
// Negative pixels are accepted, so a drag can run past a window's left or top edge. The limits
// also keep the differences drag-along takes within 200000, far inside an int.
int pixel_of(const std::string& s) { return static_cast<int>(host::parse_integer(s, -100000, 100000, "a pixel")); }

double seconds_of(const std::string& s) {
  const double v = host::parse_number(s);
  // The finite test is needed for NaN, which would pass both comparisons. Zero is accepted.
  if (!std::isfinite(v) || v < 0 || v > 86400) throw ScriptError("not a number of seconds from 0 to 86400: " + s);
  return v;
}

// Rounds to a thousandth before formatting: 1.23456 becomes 1234.56, then 1235, and prints from
// 1.235.
std::string number_text(double v) { return host::format_number(std::round(v * 1e3) / 1e3); }

// Actions wrapped so that the panel's and the aircraft's refusals read as the
// script's.
template <void (*Run)(ScriptRunner&, const Words&)>
void guarded(ScriptRunner& runner, const Words& w) {
  // The action is a template argument, not a parameter, so each guarded<...> is a plain function
  // the constexpr table can point to. Anything thrown other than the two error types below passes
  // through unchanged.
  try {
    Run(runner, w);
  } catch (const Error& e) {
    throw ScriptError(e.what());
  } catch (const sim::Error& e) {
    throw ScriptError(e.what());
  }
}

// The default options for runners without their own. The static is made on the first call, so the
// order in which other statics start does not matter. Returned by reference because
// set_script_sessions assigns through it.
session::StartOptions& script_sessions() {
  static session::StartOptions options;
  return options;
}

void run_panel(ScriptRunner& runner, const Words& w) {
  namespace fs = std::filesystem;
  auto& state = runner.state<PanelState>();
  // A runner loads one panel in its life; nothing here unloads it. To change the aircraft or a
  // module, scripts use flight and reload.
  if (state.panel) throw ScriptError("a panel is loaded already");
  const auto& path = runner.host().module_path;
  if (path.empty()) throw ScriptError("panel: no gauges folder (give panelhost --module-path DIR)");
  fs::path file(w[1]);
  std::error_code ec;
  // The path as given wins; the script's folder is tried only for a relative path not found that
  // way. If neither exists, the path stays as typed for read_config to deal with.
  if (file.is_relative() && !fs::exists(file, ec) && !runner.script_folder.empty())
    if (fs::path beside = fs::path(runner.script_folder) / file; fs::exists(beside, ec)) file = beside;
  // The state is assigned only once the constructor has returned. If it throws, state.panel stays
  // null and the script may try the panel command again. The runner's own session options win over
  // the default ones.
  state.panel = std::make_unique<Panel>(read_config(file), path.front(), sim::find_flight("demo"), runner.host(),
                                        state.sessions ? *state.sessions : script_sessions());
  state.gauges = std::make_unique<PanelGauges>(*state.panel);
  // The runner gets a plain pointer; the state keeps ownership.
  runner.set_value_gauges(state.gauges.get());
  state.panel_folder = file.parent_path();
  for (const std::string& note : state.panel->notes()) runner.print("panel note: " + note);
  // Set after construction, so events the gauges send during their first update, inside the
  // constructor, are not printed. The lambda keeps a reference to the runner, whose state owns the
  // panel.
  state.panel->on_event = [&runner](const host::KeyEvent& e, bool known) {
    runner.print("event " + std::to_string(e.id) + " " + std::to_string(e.value) + (known ? "" : " unknown"));
  };
}

void run_flight(ScriptRunner& runner, const Words& w) {
  Panel& p = loaded(runner);
  // The panel file's folder is passed as a place for named flights, the script's folder as the
  // base for relative files. Since start_flight makes a new aircraft, whatever was set on the old
  // one by hand goes with it.
  p.start_flight(sim::flight_named_or_file(w[1], {runner.state<PanelState>().panel_folder}, runner.script_folder));
}

void run_pause(ScriptRunner& runner, const Words& w) {
  Panel& p = loaded(runner);
  if (w[1] != "on" && w[1] != "off") throw ScriptError("usage: pause on|off");
  p.aircraft().paused = w[1] == "on";
}

void run_time_rate(ScriptRunner& runner, const Words& w) {
  Panel& p = loaded(runner);
  const double rate = host::parse_number(w[1]);
  // Written as a negated range so that NaN, for which every comparison is false, is refused too.
  if (!(rate >= 0.0625 && rate <= 16)) throw ScriptError("a time rate from 0.0625 to 16, not " + w[1]);
  p.aircraft().time_rate = rate;
}

void run_failures(ScriptRunner& runner, const Words&) {
  Panel& p = loaded(runner);
  // Carries over what fail and repair changed in the host since the last update; without it the
  // list would lag behind the script until the next advance.
  p.take_host_failures();
  const sim::Aircraft& a = p.aircraft();
  std::string set, derived;
  // Splits the active failures by whether the key was set or follows from the aircraft's state.
  // With failures 3 and 7 of which only 7 was set, it prints "failures set 7" and "failures by the
  // aircraft 3". Each key brings its own leading space, so the strings join straight onto the
  // labels.
  for (uint32_t key : a.failures()) (a.failures_set().count(key) ? set : derived) += " " + std::to_string(key);
  runner.print("failures set" + (set.empty() ? std::string(" none") : set));
  runner.print("failures by the aircraft" + (derived.empty() ? std::string(" none") : derived));
}

// Time short of a whole update is kept by the panel for the next call: at 20 updates a second, two
// calls of 0.03 give one update, on the second call, and leave 0.01.
void run_advance(ScriptRunner& runner, const Words& w) { loaded(runner).advance(seconds_of(w[1])); }

// A press that finds no gauge says so.
void press(ScriptRunner& runner, Panel& p, uint32_t window, int x, int y) {
  // A miss is printed and not thrown, so the script runs on and the caller still sends its drags
  // and release.
  if (!p.pointer(window, Panel::Pointer::press, x, y))
    runner.print("no gauge at " + std::to_string(window) + " " + std::to_string(x) + " " + std::to_string(y));
}

void run_pointer(ScriptRunner& runner, const Words& w) {
  Panel& p = loaded(runner);
  const uint32_t window = window_of(w[1]);
  // All the words are parsed before any event is sent, so a bad number leaves the pointer
  // untouched.
  const int x = pixel_of(w[2]), y = pixel_of(w[3]);
  const std::string& cmd = w[0];
  // The tests are not exclusive: click matches this one and the next, giving a press and then a
  // release at the same pixel. Their order must stay as it is.
  if (cmd == "click" || cmd == "press-at") press(runner, p, window, x, y);
  if (cmd == "click" || cmd == "release-at") p.pointer(window, Panel::Pointer::release, x, y);
  if (cmd == "drag-to") p.pointer(window, Panel::Pointer::drag, x, y);
  if (cmd == "move-to") p.pointer(window, Panel::Pointer::move, x, y);
}

void run_drag_along(ScriptRunner& runner, const Words& w) {
  Panel& p = loaded(runner);
  const uint32_t window = window_of(w[1]);
  const int x0 = pixel_of(w[2]), y0 = pixel_of(w[3]), x1 = pixel_of(w[4]), y1 = pixel_of(w[5]);
  // By default there is one step per pixel of the longer axis. The minimum of 1 below keeps the
  // division by steps valid when both ends are the same pixel, which then gets a single drag.
  const int longer = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  const int steps = w.size() == 7
                        ? static_cast<int>(host::parse_integer(w[6], 1, 10000, "a number of steps (1 to 10000)"))
                        : std::max(1, longer);
  press(runner, p, window, x0, y0);
  // Each point is worked out from the start, so rounding does not add up and the last step lands
  // exactly on (x1, y1). From (10, 20) to (14, 18) takes 4 steps: (11, 19), (12, 19), (13, 18),
  // (14, 18), as lround takes halves away from zero.
  for (int k = 1; k <= steps; ++k)
    p.pointer(window, Panel::Pointer::drag, x0 + static_cast<int>(std::lround(double(x1 - x0) * k / steps)),
              y0 + static_cast<int>(std::lround(double(y1 - y0) * k / steps)));
  p.pointer(window, Panel::Pointer::release, x1, y1);
}

void run_hold(ScriptRunner& runner, const Words& w) {
  Panel& p = loaded(runner);
  const uint32_t window = window_of(w[1]);
  const int x = pixel_of(w[2]), y = pixel_of(w[3]);
  const double seconds = seconds_of(w[4]);
  press(runner, p, window, x, y);
  const double period = 1.0 / p.config().update_rate;
  // The small addition makes up for division falling just short: at 10 updates a second, 0.3 / 0.1
  // comes out slightly below 3 and would floor to 2. A part of an update is dropped, unlike in
  // advance: 0.25 seconds there gives 2 updates.
  const auto updates = static_cast<int64_t>(std::floor(seconds / period + 1e-9));
  for (int64_t k = 0; k < updates; ++k) {
    // One period at a time, so that a repeat follows each update. Passing the whole time at once
    // would leave no place for the repeats in between.
    p.advance(period);
    p.repeat();
  }
  p.pointer(window, Panel::Pointer::release, x, y);
}

void run_show_window(ScriptRunner& runner, const Words& w) {
  Panel& p = loaded(runner);
  const uint32_t id = window_of(w[1]);
  // Checked here so that a mistyped ident stops the script with a message that names it.
  if (!p.config().window(id)) throw ScriptError("the panel has no window " + w[1]);
  p.show_window(id, w[0] == "show-window");
}

void run_windows(ScriptRunner& runner, const Words&) {
  Panel& p = loaded(runner);
  for (const Window& win : p.config().windows)
    runner.print("window " + std::to_string(win.id) + (p.window_shown(win.id) ? " shown " : " hidden ") + win.title);
}

void run_gauges(ScriptRunner& runner, const Words&) {
  for (const Panel::Gauge& g : loaded(runner).gauges()) {
    const Placement& at = *g.placement;
    // Gauges without a session are listed too, with "(closed)" in place of the name, so the fields
    // of the line keep their positions.
    runner.print("gauge " + (g.session ? g.name : std::string("(closed)")) + " " + std::to_string(g.window->id) + " " +
                 std::to_string(at.x) + " " + std::to_string(at.y) + " " + std::to_string(at.width) + "x" +
                 std::to_string(at.height) + " " + at.module + "!" + at.gauge);
  }
}

void run_value(ScriptRunner& runner, const Words& w) {
  const auto token = static_cast<uint32_t>(host::parse_integer(w[1], 0, UINT32_MAX, "a variable token"));
  Panel& p = loaded(runner);
  // Null for a token the aircraft does not simulate; this decides where the value comes from and
  // whether there is a unit to look at.
  const sim::Variable* known = sim::find_variable(token);
  // One the aircraft does not simulate reads as the panel holds it.
  const host::Value held = p.unsimulated_value(token);
  // The host's and the aircraft's value types are distinct, so a held value is rebuilt from
  // whichever alternative it has, keeping integer or double.
  const sim::Value v = known                                   ? p.aircraft().value(token)
                       : std::holds_alternative<int32_t>(held) ? sim::Value{std::get<int32_t>(held)}
                                                               : sim::Value{std::get<double>(held)};
  // Frequencies and codes in binary-coded decimal read best in hex.
  const bool bcd = known && std::string(known->unit).rfind("BCD", 0) == 0;
  std::string text;
  if (std::holds_alternative<int32_t>(v)) {
    char hex[16];
    // An integer 4660 in a BCD unit prints as 0x1234, its decimal digits readable as they stand. A
    // double is printed in decimal whatever its unit.
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<uint32_t>(std::get<int32_t>(v)));
    text = bcd ? hex : std::to_string(std::get<int32_t>(v));
  } else {
    text = number_text(std::get<double>(v));
  }
  runner.print("value " + w[1] + " " + text);
}

void run_aircraft(ScriptRunner& runner, const Words& w) {
  Panel& p = loaded(runner);
  const auto token = static_cast<uint32_t>(host::parse_integer(w[1], 0, UINT32_MAX, "a variable token"));
  host::Value v;
  // The word count includes the command itself, so four words is the form with "int". That word
  // alone decides the type: a plain 5 is set as a double.
  if (w.size() == 4) {
    if (w[2] != "int") throw ScriptError("usage: aircraft TOKEN int VALUE");
    v = static_cast<int32_t>(host::parse_integer(w[3], INT32_MIN, INT32_MAX, "a 32-bit integer"));
  } else {
    v = host::parse_number(w[2]);
  }
  // A variable the aircraft does not simulate is the panel's to hold.
  if (!sim::find_variable(token))
    p.set_unsimulated(token, v);
  else if (std::holds_alternative<int32_t>(v))
    p.aircraft().set(token, std::get<int32_t>(v));
  else
    p.aircraft().set(token, std::get<double>(v));
  // Lets the gauges read the new value at once, without flying on.
  p.update();
}

double trend_value(ScriptRunner& runner, const Words& w) {
  Panel& p = loaded(runner);
  // The words value and state are tested first, so a gauge of either name cannot be reached by
  // trend.
  if (w[1] == "value") {
    if (w.size() != 3) throw ScriptError("usage: trend value TOKEN");
    const sim::Value v =
        p.aircraft().value(static_cast<uint32_t>(host::parse_integer(w[2], 0, UINT32_MAX, "a variable token")));
    return std::holds_alternative<int32_t>(v) ? std::get<int32_t>(v) : std::get<double>(v);
  }
  if (w[1] == "state") {
    if (w.size() != 3) throw ScriptError("usage: trend state FIELD");
    const sim::State& s = p.aircraft().state();
    const std::pair<const char*, double> fields[] = {
        {"egt", s.egt},
        {"rpm", s.rpm},
        {"fuel_flow", s.fuel_flow},
        {"fuel_left", s.fuel_left},
        {"fuel_right", s.fuel_right},
        {"flaps", s.flaps},
        {"altitude", s.altitude},
        {"airspeed", s.airspeed},
        {"heading", s.heading},
    };
    for (const auto& [name, value] : fields)
      if (w[2] == name) return value;
    throw ScriptError("no state field " + w[2] +
                      " (egt, rpm, fuel_flow, fuel_left, fuel_right, flaps, altitude, airspeed, heading)");
  }
  // The element's reading, from the panel gauge's session (or, for a gauge
  // the script opened itself, from the host's instance).
  const std::string axis = w.size() == 4 ? w[3] : "";
  // A given axis overrides the choice by kind. For a needle, turned follows the shorter way round
  // at each update, so passing the point where the angle wraps does not look like a jump back. A
  // wrong axis is noticed only once the element has been found.
  const auto pick = [&](uint32_t kind, const host::Reading& r) {
    if (axis == "x") return r.fresh.x;
    if (axis == "y") return r.fresh.y;
    if (axis == "turn") return r.fresh.turn;
    if (!axis.empty()) throw ScriptError("trend: an axis is x, y or turn, not " + axis);
    // What moves most plainly: a needle's angle, a sprite's turn, else x.
    return kind == frame::kNeedle ? r.turned : kind == frame::kSprite ? r.fresh.turn : r.fresh.x;
  };
  // A panel gauge takes precedence over one the script opened itself under the same name.
  if (const Panel::Gauge* g = p.gauge(w[1])) {
    const session::GaugeDescription& d = g->session->description(g->handle);
    const session::GaugeFrame& f = g->session->frame(g->handle);
    // The description holds the paths and the frame the readings, matched by index; the loop stops
    // at the shorter of the two.
    for (size_t k = 0; k < d.gauge.elements.size() && k < f.elements.size(); ++k)
      if (d.gauge.elements[k].path == w[2]) return pick(d.gauge.elements[k].kind, f.reading(k));
    throw ScriptError(w[1] + " has no element " + w[2]);
  }
  host::GaugeInstance& i = runner.instance(w[1]);
  host::Reading reading;
  for (const host::ElementState& e : i.elements()) {
    if (e.path != w[2]) continue;
    host::read_element(e, reading);
    return pick(e.element->kind, reading);
  }
  throw ScriptError(w[1] + " has no element " + w[2]);
}

void run_trend(ScriptRunner& runner, const Words& w) {
  // The whole argument list is the key, so the same element with and without an axis is tracked as
  // two separate trends.
  std::string what = w[1];
  for (size_t k = 2; k < w.size(); ++k) what += " " + w[k];
  // Read before the map is touched, so a command that fails notes nothing.
  const double now = trend_value(runner, w);
  auto& trends = runner.state<PanelState>().trends;
  // emplace leaves an existing entry alone, so it->second is still the earlier value, and fresh
  // tells whether there was none. Readings of 100, 120 and 120 print noted, rose and steady: each
  // compares with the one just before, and exactly, with no tolerance.
  auto [it, fresh] = trends.emplace(what, now);
  const double before = it->second;
  it->second = now;
  runner.print("trend " + what + " " + (fresh ? "noted" : now > before ? "rose" : now < before ? "fell" : "steady"));
}

void run_plan(ScriptRunner& runner, const Words&) {
  const frame::GpsRecord& gps = *loaded(runner).aircraft().gps_data();
  runner.print("plan " + std::to_string(gps.waypoint_count) + " waypoints, active " +
               std::to_string(gps.active_waypoint));
  // Prints at most 64 names, whatever the count: a plan of 100 says 100 in its first line and then
  // lists 0 to 63. A null list prints no names.
  for (uint32_t k = 0; gps.waypoints && k < gps.waypoint_count && k < 64; ++k) {
    const frame::Waypoint& p = gps.waypoints[k];
    // strnlen stops at the array's end, so a name that fills it without a terminator is still read
    // within bounds.
    runner.print("plan " + std::to_string(k) + " " + std::string(p.name, strnlen(p.name, sizeof p.name)));
  }
}

void run_fly_time(ScriptRunner& runner, const Words&) { runner.print("time " + number_text(loaded(runner).time())); }

double scale_of(const Words& w, size_t at) {
  const double scale = w.size() > at ? host::parse_number(w[at]) : 1.0;
  // The negated test refuses NaN as well. The message can use w[at] because the default of 1
  // passes, so only a scale actually given gets here.
  if (!(scale > 0) || scale > 8) throw ScriptError("a scale above 0, at most 8, not " + w[at]);
  return scale;
}

void write_picture(const host::render::Image& image, const std::string& file) {
#if defined(PANEL_HAVE_RENDERER)
  std::string why;
  // On failure, why holds the reason, which becomes the script's error.
  if (!host::render::write_png(image, file, why)) throw ScriptError(why);
#else
  (void)image, (void)file;
  throw ScriptError("rendering is not available in this build");
#endif
}

void run_picture(ScriptRunner& runner, const Words& w) {
  // The picture belongs to the panel and lasts only until its next draw_window, so it is written
  // out at once.
  write_picture(loaded(runner).draw_window(window_of(w[1]), scale_of(w, 3)), w[2]);
}

void run_sheet(ScriptRunner& runner, const Words& w) { write_picture(loaded(runner).draw_sheet(scale_of(w, 2)), w[1]); }

// When the panel refuses the new file, its message becomes the script's error and the old module
// runs on.
void run_reload(ScriptRunner& runner, const Words& w) { loaded(runner).reload_module(w[1]); }

// Each row holds the name, usage, help, the fewest and the most arguments, and the action. The
// counts leave out the command word, so hold with 4 uses w[1] to w[4]. The actions index the words
// relying on these counts, so a changed usage needs its counts changed with it.
constexpr host::ScriptCommand kCommands[] = {
    {"panel", "panel FILE",
     "load a panel file (relative: to the script's folder\nif not found as given), its modules from the first\n"
     "--module-path folder, on this script's host; the\ndemo flight starts. Key events print \"event ID\nVALUE\", "
     "with \" unknown\" for one the aircraft lacks;\nfail and repair act on the aircraft from then on",
     1, 1, guarded<run_panel>},
    {"flight", "flight NAME|FILE",
     "a new aircraft for the flight, from its start: a\nNAME.flight beside the panel file, else a shipped\n"
     "one (demo, cold-and-dark, cruise); or a flight\nFILE (a word with a dot or a slash; relative: to\n"
     "the script's folder if not found as given)",
     1, 1, guarded<run_flight>},
    {"pause", "pause on|off", "the aircraft stops (on) or flies on (off); the\ngauges are still updated", 1, 1,
     guarded<run_pause>},
    {"time-rate", "time-rate RATE",
     "simulation seconds per second advanced, 0.0625 to\n16 (1 at a panel's start and a new flight's)", 1, 1,
     guarded<run_time_rate>},
    {"failures", "failures",
     "the aircraft's failures: \"failures set K...\" (by\nfail or the flight, until repaired), then\n"
     "\"failures by the aircraft K...\" (worked out from\nits state: no power on the bus); \"none\" for none",
     0, 0, guarded<run_failures>},
    {"advance", "advance SECONDS",
     "fly SECONDS at the panel's update rate: the\naircraft steps, the gauges are updated", 1, 1, guarded<run_advance>},
    {"click", "click WINDOW X Y",
     "left button pressed and released at window pixel\n(X, Y) of window ident WINDOW, on the gauge under\n"
     "it (\"no gauge at WINDOW X Y\" when none is)",
     3, 3, guarded<run_pointer>},
    {"press-at", "press-at WINDOW X Y", "left button pressed at window pixel (X, Y)", 3, 3, guarded<run_pointer>},
    {"drag-to", "drag-to WINDOW X Y", "pointer moved to (X, Y) with the button down (to\nthe gauge that got the press)",
     3, 3, guarded<run_pointer>},
    {"release-at", "release-at WINDOW X Y", "left button released at (X, Y)", 3, 3, guarded<run_pointer>},
    {"move-to", "move-to WINDOW X Y", "pointer moved over (X, Y) with no button", 3, 3, guarded<run_pointer>},
    {"drag-along", "drag-along WINDOW X0 Y0 X1 Y1 [STEPS]",
     "pressed at (X0, Y0), dragged to (X1, Y1) in STEPS\neven moves (default: one a pixel), released there", 5, 6,
     guarded<run_drag_along>},
    {"hold", "hold WINDOW X Y SECONDS",
     "pressed at (X, Y) and held while the panel flies\nSECONDS, one host repeat an update; then released", 4, 4,
     guarded<run_hold>},
    {"show-window", "show-window WINDOW", "show the panel window (as the window menu does)", 1, 1,
     guarded<run_show_window>},
    {"hide-window", "hide-window WINDOW", "hide the panel window", 1, 1, guarded<run_show_window>},
    {"windows", "windows", "one line per window: \"window ID shown|hidden TITLE\"", 0, 0, guarded<run_windows>},
    {"gauges", "gauges", "one line per placed gauge: \"gauge NAME WINDOW X Y\nWxH MODULE!GAUGE\"", 0, 0,
     guarded<run_gauges>},
    {"value", "value TOKEN",
     "the aircraft's value of a variable: \"value TOKEN V\"\n(doubles to a thousandth, BCD in hex)", 1, 1,
     guarded<run_value>},
    {"aircraft", "aircraft TOKEN VALUE | aircraft TOKEN int VALUE",
     "set the aircraft's variable by hand (a lever,\nswitch, radio or setting moves the aircraft; any\n"
     "other variable stays at VALUE, one it does not\nsimulate too)",
     2, 3, guarded<run_aircraft>},
    {"trend", "trend NAME PATH [x|y|turn] | trend value TOKEN | trend state FIELD",
     "how an element's value (a needle's angle as it\nturned, each update the shorter way round; a\nsprite's turn, "
     "else x, or the axis given), a\n"
     "variable or the aircraft's state (egt, rpm,\nfuel_flow, fuel_left, fuel_right, flaps, altitude,\n"
     "airspeed, heading) moved since the last trend of\nthe same: \"trend WHAT rose|fell|steady\"\n"
     "(\"noted\" the first time)",
     2, 3, guarded<run_trend>},
    {"plan", "plan", "the aircraft's GPS plan: \"plan N waypoints, active\nK\", then \"plan K NAME\" per waypoint", 0,
     0, guarded<run_plan>},
    {"fly-time", "fly-time", "\"time SECONDS\" of simulation since the flight's\nstart", 0, 0, guarded<run_fly_time>},
    {"picture", "picture WINDOW FILE [SCALE]", "draw the window as it stands into the PNG file\nFILE", 2, 3,
     guarded<run_picture>},
    {"sheet", "sheet FILE [SCALE]", "every window onto one PNG file (a hidden one as\nan empty frame)", 1, 2,
     guarded<run_sheet>},
    {"reload", "reload MODULE", "unload and load the module again, re-creating its\ngauges; the aircraft flies on", 1,
     1, guarded<run_reload>},
};

}  // namespace

// Applies to panels loaded afterwards, by runners without options of their own; a loaded panel
// keeps those it was given.
void set_script_sessions(const session::StartOptions& options) { script_sessions() = options; }

void set_script_sessions(ScriptRunner& runner, const session::StartOptions& options) {
  // Also only of use before this runner's panel command.
  runner.state<PanelState>().sessions = options;
}

// The table has static storage, so the span stays valid for the whole program.
std::span<const host::ScriptCommand> script_commands() { return kCommands; }

}  // namespace panel
