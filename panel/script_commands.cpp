#include "panel/script_commands.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <filesystem>
#include <memory>

#include "host/render.h"
#include "host/script.h"
#include "panel/panel.h"

namespace panel {

namespace {

const char* const kHelp = R"(The whole panel (WINDOW is a window's ident, X Y its pixels):
  panel FILE                load a panel file (relative: to the script's folder
                            if not found as given), its modules from the first
                            --module-path folder; the demo flight starts
  flight NAME               a new aircraft for the flight NAME (demo,
                            cold-and-dark, cruise), from its start
  advance SECONDS           fly SECONDS at the panel's update rate: the aircraft
                            steps, the gauges are updated
  click WINDOW X Y          left button pressed and released at (X, Y), on the
                            gauge under it ("no gauge at WINDOW X Y" if none)
  press-at WINDOW X Y       left button pressed at (X, Y)
  drag-to WINDOW X Y        pointer moved to (X, Y) with the button down
  release-at WINDOW X Y     left button released at (X, Y)
  move-to WINDOW X Y        pointer moved over (X, Y) with no button
  drag-along WINDOW X0 Y0 X1 Y1 [STEPS]
                            pressed at (X0, Y0), dragged to (X1, Y1) in STEPS
                            even moves (default: one a pixel), released there
  hold WINDOW X Y SECONDS   pressed at (X, Y) and held while the panel flies
                            SECONDS, one host repeat an update; then released
  windows                   one line per window: "window ID shown|hidden TITLE"
  gauges                    one line per placed gauge: "gauge NAME WINDOW X Y
                            WxH MODULE!GAUGE"
  value TOKEN               the aircraft's value of a variable: "value TOKEN V"
                            (doubles to a thousandth, BCD in hex)
  aircraft TOKEN VALUE | aircraft TOKEN int VALUE
                            set the aircraft's variable by hand (a lever,
                            switch, radio or setting moves the aircraft; any
                            other variable stays at VALUE)
  trend NAME PATH [x|y|turn] | trend value TOKEN | trend state FIELD
                            how an element's value (an open instance's, as
                            "show" numbers it: a needle's angle, a sprite's
                            turn, else the x axis, or the axis given), a
                            variable or the aircraft's
                            state (egt, rpm, fuel_flow, fuel_left, fuel_right,
                            flaps, altitude, airspeed, heading) moved since the
                            last trend of the same: "trend WHAT rose|fell|
                            steady" ("noted" the first time)
  plan                      the aircraft's GPS plan: "plan N waypoints, active
                            K" and one "plan K NAME" line per waypoint
  fly-time                  "time SECONDS" of simulation since the flight's start
  picture WINDOW FILE [SCALE]
                            draw the window as it stands into the PNG file FILE
  sheet FILE [SCALE]        every window onto one PNG file
  reload MODULE             unload and load the module again, re-creating its
                            gauges; the aircraft flies on
Key events the gauges send print "event ID VALUE", with " unknown" when the
aircraft knows no such event.)";

using host::ScriptError;

int32_t number_of(const std::string& s, const char* what) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < INT32_MIN || v > INT32_MAX)
    throw ScriptError(std::string("not ") + what + ": " + s);
  return static_cast<int32_t>(v);
}

int32_t integer_of(const std::string& s) {
  int base = 10;
  std::string t = s;
  bool negative = !t.empty() && t[0] == '-';
  if (negative) t.erase(0, 1);
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) base = 16, t.erase(0, 2);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
  if (negative) v = -v;
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || v < INT32_MIN || v > INT32_MAX)
    throw ScriptError("not a 32-bit integer: " + s);
  return static_cast<int32_t>(v);
}

double real_of(const std::string& s) {
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) throw ScriptError("not a number: " + s);
  return v;
}

double seconds_of(const std::string& s) {
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v) || v < 0 || v > 86400)
    throw ScriptError("not a number of seconds from 0 to 86400: " + s);
  return v;
}

void expect(const std::vector<std::string>& w, size_t min, size_t max, const char* usage) {
  if (w.size() < min || w.size() > max) throw ScriptError(std::string("usage: ") + usage);
}

std::string number_text(double v) { return host::format_number(std::round(v * 1e3) / 1e3); }

class PanelCommands : public host::ScriptCommands {
 public:
  const char* help() const override { return kHelp; }

  bool run(host::ScriptRunner& runner, const std::vector<std::string>& w) override {
    try {
      return dispatch(runner, w);
    } catch (const Error& e) {
      throw ScriptError(e.what());
    } catch (const sim::Error& e) {
      throw ScriptError(e.what());
    } catch (const host::Error& e) {
      throw ScriptError(e.what());
    }
  }

 private:
  Panel& loaded() {
    if (!panel_) throw ScriptError("no panel loaded (use panel FILE)");
    return *panel_;
  }

  std::filesystem::path panel_file(const host::ScriptRunner& runner, const std::string& given) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path path(given);
    if (path.is_relative() && !fs::exists(path, ec) && !runner.script_folder.empty())
      if (fs::path beside = fs::path(runner.script_folder) / path; fs::exists(beside, ec)) return beside;
    return path;
  }

  // The pointer commands: true when a gauge was there.
  void point(host::ScriptRunner& runner, Panel& p, Panel::Pointer what, uint32_t window, int x, int y) {
    if (!p.pointer(window, what, x, y) && what == Panel::Pointer::press)
      runner.print("no gauge at " + std::to_string(window) + " " + std::to_string(x) + " " + std::to_string(y));
  }

  bool dispatch(host::ScriptRunner& runner, const std::vector<std::string>& w) {
    const std::string& cmd = w[0];
    if (cmd == "panel") {
      expect(w, 2, 2, "panel FILE");
      if (panel_) throw ScriptError("a panel is loaded already");
      const auto& path = runner.host().module_path;
      if (path.empty()) throw ScriptError("panel: no gauges folder (give panelhost --module-path DIR)");
      panel_ = std::make_unique<Panel>(read_config(panel_file(runner, w[1])), path.front(), sim::find_flight("demo"),
                                       runner.host());
      panel_->on_event = [&runner](const host::KeyEvent& e, bool known) {
        runner.print("event " + std::to_string(e.id) + " " + std::to_string(e.value) + (known ? "" : " unknown"));
      };
    } else if (cmd == "flight") {
      expect(w, 2, 2, "flight NAME");
      loaded().start_flight(sim::find_flight(w[1]));
    } else if (cmd == "advance") {
      expect(w, 2, 2, "advance SECONDS");
      loaded().advance(seconds_of(w[1]));
    } else if (cmd == "click" || cmd == "press-at" || cmd == "drag-to" || cmd == "release-at" || cmd == "move-to") {
      expect(w, 4, 4, (cmd + " WINDOW X Y").c_str());
      Panel& p = loaded();
      const auto window = static_cast<uint32_t>(number_of(w[1], "a window ident"));
      const int x = number_of(w[2], "a pixel"), y = number_of(w[3], "a pixel");
      if (cmd == "click") {
        point(runner, p, Panel::Pointer::press, window, x, y);
        p.pointer(window, Panel::Pointer::release, x, y);
      } else {
        const Panel::Pointer what = cmd == "press-at"  ? Panel::Pointer::press
                                    : cmd == "drag-to" ? Panel::Pointer::drag
                                    : cmd == "move-to" ? Panel::Pointer::move
                                                       : Panel::Pointer::release;
        point(runner, p, what, window, x, y);
      }
    } else if (cmd == "drag-along") {
      expect(w, 6, 7, "drag-along WINDOW X0 Y0 X1 Y1 [STEPS]");
      Panel& p = loaded();
      const auto window = static_cast<uint32_t>(number_of(w[1], "a window ident"));
      const int x0 = number_of(w[2], "a pixel"), y0 = number_of(w[3], "a pixel");
      const int x1 = number_of(w[4], "a pixel"), y1 = number_of(w[5], "a pixel");
      const int longer = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
      const int steps = w.size() == 7 ? number_of(w[6], "a number of steps") : std::max(1, longer);
      if (steps < 1 || steps > 10000) throw ScriptError("drag-along: give 1 to 10000 steps");
      point(runner, p, Panel::Pointer::press, window, x0, y0);
      for (int k = 1; k <= steps; ++k)
        p.pointer(window, Panel::Pointer::drag, x0 + static_cast<int>(std::lround(double(x1 - x0) * k / steps)),
                  y0 + static_cast<int>(std::lround(double(y1 - y0) * k / steps)));
      p.pointer(window, Panel::Pointer::release, x1, y1);
    } else if (cmd == "hold") {
      expect(w, 5, 5, "hold WINDOW X Y SECONDS");
      Panel& p = loaded();
      const auto window = static_cast<uint32_t>(number_of(w[1], "a window ident"));
      const int x = number_of(w[2], "a pixel"), y = number_of(w[3], "a pixel");
      const double seconds = seconds_of(w[4]);
      point(runner, p, Panel::Pointer::press, window, x, y);
      const auto updates = static_cast<int64_t>(std::floor(seconds * p.config().update_rate + 1e-9));
      for (int64_t k = 0; k < updates; ++k) {
        p.advance(1.0 / p.config().update_rate);
        p.pointer(window, Panel::Pointer::repeat, x, y);
      }
      p.pointer(window, Panel::Pointer::release, x, y);
    } else if (cmd == "windows") {
      expect(w, 1, 1, "windows");
      Panel& p = loaded();
      for (const Window& win : p.config().windows)
        runner.print("window " + std::to_string(win.id) + (p.window_shown(win.id) ? " shown " : " hidden ") + win.title);
    } else if (cmd == "gauges") {
      expect(w, 1, 1, "gauges");
      for (const Panel::Gauge& g : loaded().gauges()) {
        const Placement& at = *g.placement;
        runner.print("gauge " + (g.instance ? g.instance->name() : std::string("(closed)")) + " " +
                     std::to_string(g.window->id) + " " + std::to_string(at.x) + " " + std::to_string(at.y) + " " +
                     std::to_string(at.width) + "x" + std::to_string(at.height) + " " + at.module + "!" + at.gauge);
      }
    } else if (cmd == "value") {
      expect(w, 2, 2, "value TOKEN");
      const auto token = static_cast<uint32_t>(number_of(w[1], "a variable token"));
      const sim::Value v = loaded().aircraft().value(token);
      // Frequencies and codes in binary-coded decimal read best in hex.
      const sim::Variable* known = sim::find_variable(token);
      const bool bcd = known && std::string(known->unit).rfind("BCD", 0) == 0;
      std::string text;
      if (std::holds_alternative<int32_t>(v)) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%X", static_cast<uint32_t>(std::get<int32_t>(v)));
        text = bcd ? hex : std::to_string(std::get<int32_t>(v));
      } else {
        text = number_text(std::get<double>(v));
      }
      runner.print("value " + w[1] + " " + text);
    } else if (cmd == "aircraft") {
      expect(w, 3, 4, "aircraft TOKEN VALUE | aircraft TOKEN int VALUE");
      const auto token = static_cast<uint32_t>(number_of(w[1], "a variable token"));
      if (w.size() == 4) {
        if (w[2] != "int") throw ScriptError("usage: aircraft TOKEN int VALUE");
        loaded().aircraft().set(token, integer_of(w[3]));
      } else {
        loaded().aircraft().set(token, real_of(w[2]));
      }
      loaded().update();
    } else if (cmd == "trend") {
      expect(w, 3, 4, "trend NAME PATH [x|y|turn] | trend value TOKEN | trend state FIELD");
      const std::string what = w[1] + " " + w[2] + (w.size() == 4 ? " " + w[3] : "");
      const double now = trend_value(runner, w[1], w[2], w.size() == 4 ? w[3] : "");
      auto [it, fresh] = trends_.emplace(what, now);
      const double before = it->second;
      it->second = now;
      runner.print("trend " + what + " " +
                   (fresh ? "noted" : now > before ? "rose" : now < before ? "fell" : "steady"));
    } else if (cmd == "plan") {
      expect(w, 1, 1, "plan");
      const frame::GpsRecord& gps = *loaded().aircraft().gps_data();
      runner.print("plan " + std::to_string(gps.waypoint_count) + " waypoints, active " +
                   std::to_string(gps.active_waypoint));
      for (uint32_t k = 0; gps.waypoints && k < gps.waypoint_count && k < 64; ++k) {
        const frame::Waypoint& p = gps.waypoints[k];
        runner.print("plan " + std::to_string(k) + " " + std::string(p.name, strnlen(p.name, sizeof p.name)));
      }
    } else if (cmd == "fly-time") {
      expect(w, 1, 1, "fly-time");
      runner.print("time " + number_text(loaded().time()));
    } else if (cmd == "picture" || cmd == "sheet") {
      const bool sheet = cmd == "sheet";
      if (sheet) expect(w, 2, 3, "sheet FILE [SCALE]");
      else expect(w, 3, 4, "picture WINDOW FILE [SCALE]");
      const size_t scale_at = sheet ? 2 : 3;
      const double scale = w.size() > scale_at ? seconds_of(w[scale_at]) : 1.0;
      Panel& p = loaded();
      const host::render::Image image =
          sheet ? p.render_sheet(scale) : p.render_window(static_cast<uint32_t>(number_of(w[1], "a window ident")), scale);
#if defined(PANEL_HAVE_RENDERER)
      std::string why;
      if (!host::render::write_png(image, w[scale_at - 1], why)) throw ScriptError(why);
#else
      (void)image;
#endif
    } else if (cmd == "reload") {
      expect(w, 2, 2, "reload MODULE");
      loaded().reload_module(w[1]);
    } else {
      return false;
    }
    return true;
  }

  double trend_value(host::ScriptRunner& runner, const std::string& a, const std::string& b, const std::string& axis) {
    if (a == "value") {
      const sim::Value v = loaded().aircraft().value(static_cast<uint32_t>(number_of(b, "a variable token")));
      return std::holds_alternative<int32_t>(v) ? std::get<int32_t>(v) : std::get<double>(v);
    }
    if (a == "state") {
      const sim::State& s = loaded().aircraft().state();
      const std::pair<const char*, double> fields[] = {
          {"egt", s.egt},           {"rpm", s.rpm},           {"fuel_flow", s.fuel_flow},
          {"fuel_left", s.fuel_left}, {"fuel_right", s.fuel_right}, {"flaps", s.flaps},
          {"altitude", s.altitude}, {"airspeed", s.airspeed}, {"heading", s.heading},
      };
      for (const auto& [name, value] : fields)
        if (b == name) return value;
      throw ScriptError("no state field " + b);
    }
    host::GaugeInstance* i = runner.host().instance(a);
    if (!i) throw ScriptError("no open instance named " + a);
    for (const host::ElementState& e : i->elements()) {
      if (e.path != b) continue;
      if (axis == "x") return e.value;
      if (axis == "y") return e.value_y;
      if (axis == "turn") return e.value_turn;
      if (!axis.empty()) throw ScriptError("trend: an axis is x, y or turn, not " + axis);
      // What moves most plainly: a needle's angle, a sprite's turn, else x.
      return e.element->kind == frame::kNeedle ? e.unwrapped_angle
             : e.element->kind == frame::kSprite ? e.value_turn
                                                 : e.value;
    }
    throw ScriptError(a + " has no element " + b);
  }

  std::unique_ptr<Panel> panel_;
  std::map<std::string, double> trends_;
};

std::unique_ptr<host::ScriptCommands> make_commands() { return std::make_unique<PanelCommands>(); }

}  // namespace

void register_script_commands() { host::register_script_commands(make_commands); }

}  // namespace panel
