// The whole panel: the modules a panel file names, every gauge it places,
// and the aircraft that flies behind them. The panel steps the aircraft,
// carries its variables and failures to the host at the panel's update rate,
// hands the aircraft the key events the gauges send, routes pointer events
// at window pixels to the gauge under them and draws whole windows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/render.h"
#include "panel/config.h"
#include "sim/sim.h"

namespace panel {

class Panel {
 public:
  // Loads every module the configuration names from gauges_folder (by file
  // base name; the platform's extensions are tried), opens every placed
  // gauge at its scale, publishes the aircraft's GPS records, shows the
  // windows the file marks visible and gives every gauge a first update.
  // Throws panel::Error naming the panel file's line for a module or gauge
  // that cannot be loaded or opened.
  Panel(Config config, const std::filesystem::path& gauges_folder, const sim::Flight& flight);
  // The same on a host of the caller's (a scenario script's), which must
  // outlive the panel and have no modules of the panel's names loaded.
  Panel(Config config, const std::filesystem::path& gauges_folder, const sim::Flight& flight, host::Host& host);
  ~Panel();
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  host::Host& host() { return *host_; }
  sim::Aircraft& aircraft() { return *aircraft_; }
  // A new aircraft for the flight, from its start; the gauges stay.
  void start_flight(const sim::Flight& flight);
  const Config& config() const { return config_; }

  struct Gauge {
    const Window* window;
    const Placement* placement;
    host::GaugeInstance* instance;  // named GAUGE, or GAUGE@SECTION for a second placement of that name;
                                    // null for a gauge left out (see notes)
  };
  const std::vector<Gauge>& gauges() const { return gauges_; }
  const Gauge* gauge(const std::string& instance_name) const;

  // Told of every key event a gauge sends, after the aircraft took it (known:
  // the aircraft knows the event).
  std::function<void(const host::KeyEvent&, bool known)> on_event;

  // What the panel had to leave out, one line each ("FILE:LINE: Gauge_Kavrel4
  // is a 64-bit module and this host is 32-bit: its gauges are left out").
  const std::vector<std::string>& notes() const { return notes_; }

  bool window_shown(uint32_t id) const;
  void show_window(uint32_t id, bool shown);

  // Whole updates at the panel's rate: the aircraft steps one update period,
  // its variables go into the host, its failures to the host's simulator,
  // and every gauge is updated. Seconds that do not fill a period are kept
  // for the next call; a negative or non-finite time does nothing.
  void advance(double seconds);
  // One update of the gauges from the aircraft as it stands.
  void update();
  double time() const { return aircraft_->time(); }

  enum class Pointer { press, drag, repeat, release, move };
  // A pointer at window pixel (x, y) of a shown window: routed to the gauge
  // under it (the last placed on top), turned into that gauge's bitmap
  // pixels. While the button is held, drags, repeats and the release go to
  // the gauge that got the press. False when no gauge is there (or the window
  // is hidden or unknown).
  bool pointer(uint32_t window_id, Pointer what, int x, int y);

  // The window as it stands: every gauge at its place and size, drawn at
  // scale screen pixels per window pixel, over the panel's grey. Needs the
  // renderer (throws panel::Error where the build has none).
  host::render::Image render_window(uint32_t window_id, double scale);
  // The whole panel: every window side by side in file order, wrapping at
  // about 2400 pixels, 8-pixel gaps; a hidden window keeps its place as an
  // empty frame, so that a window opened shows up where it belongs.
  host::render::Image render_sheet(double scale);

  // Unloads and loads the module again and re-creates its gauges at their
  // places; the aircraft flies on.
  void reload_module(const std::string& module);

 private:
  void start();
  void open_gauges(const std::string& only_module);
  int module_bitness(const std::string& module) const;
  void add_left_out(const Window& w, const Placement& p);
  void carry_variables();

  Config config_;
  std::filesystem::path gauges_folder_;
  std::unique_ptr<sim::Aircraft> aircraft_;
  std::unique_ptr<host::Host> own_host_;
  host::Host* host_;
  std::shared_ptr<host::render::Renderer> renderer_;
  std::vector<Gauge> gauges_;
  std::vector<std::string> notes_;
  std::set<std::string> left_out_;  // modules of the other bitness
  const Gauge* pressed_ = nullptr;  // the gauge that got the press
  double pending_ = 0;              // seconds not yet a whole update
  int64_t updates_made_ = 0;        // since the flight's start
  int64_t steps_given_ = 0;         // aircraft steps asked for since then
};

}  // namespace panel
