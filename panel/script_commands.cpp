#include "panel/script_commands.h"

#include <charconv>
#include <cmath>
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

std::string number_text(double v) { return host::format_number(std::round(v * 1e6) / 1e6); }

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
      runner.print("value " + w[1] + " " +
                   (std::holds_alternative<int32_t>(v) ? std::to_string(std::get<int32_t>(v))
                                                       : number_text(std::get<double>(v))));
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

  std::unique_ptr<Panel> panel_;
};

std::unique_ptr<host::ScriptCommands> make_commands() { return std::make_unique<PanelCommands>(); }

}  // namespace

void register_script_commands() { host::register_script_commands(make_commands); }

}  // namespace panel
