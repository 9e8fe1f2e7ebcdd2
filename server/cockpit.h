// What the workbench drives: the panel's windows and gauges, the aircraft
// behind them, and the simulator's controls (pause, time rate, restart,
// flights, failures). One implementation sits over the panel runtime, which
// works its gauges through sessions: the workbench sees every gauge as values
// only (its description with its bitmaps, its frame), hands pointer events
// to the panel at gauge pixels (the host's hit test, the panel's one press)
// and never holds a gauge instance or the host.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/display.h"
#include "panel/config.h"
#include "session/values.h"

namespace server {

struct WindowInfo {
  uint32_t id = 0;
  std::string title;
  int x = 0, y = 0, width = 0, height = 0;  // screen pixels at the panel's design size
  std::filesystem::path background;         // its PNG picture, "" for none
  std::string section;                      // the panel file's [WindowNN]
  bool visible = false;                     // the file's visible=
};

struct GaugeInfo {
  uint32_t window = 0;                      // the window it is placed in
  std::string module, gauge;                // module base name, gauge name
  int x = 0, y = 0, width = 0, height = 0;  // placement inside the window
  bool open = false;                        // false: stopped, or left out (a module of the other bitness)
  std::string key;                          // the panel file's gaugeNN
};

// A gauge the editor's palette offers: one of a module in the gauges folder.
struct PaletteGauge {
  std::string module, gauge;
  int width = 0, height = 0;  // its background bitmap
};

struct VariableInfo {
  uint32_t token = 0;
  std::string name, unit;
  bool integer = false;  // delivered as a 32-bit integer
  double minimum = 0, maximum = 0;
  // False for a token a gauge read that the aircraft does not simulate: it
  // reads as 0 until set by hand (no name, unit or range of its own).
  bool simulated = true;
};

struct LoggedEvent {
  double time = 0;  // simulation seconds
  uint32_t id = 0;
  int32_t value = 0;
  bool known = true;  // the simulator knows the event
};

// The GPS as the flight map reads it: where the aircraft is, which way is up
// on that heading-up map, and the flight plan with its active leg.
struct GpsWaypoint {
  std::string name;
  double latitude = 0, longitude = 0;  // degrees
  bool shown = true;                   // a waypoint of the kind the map draws
};

struct GpsPicture {
  double latitude = 0, longitude = 0;  // the aircraft, degrees
  double heading = 0;                  // degrees true
  bool leg_active = false;             // there is an active leg
  uint32_t active = 0;                 // the waypoint it leads to
  std::vector<GpsWaypoint> plan;
};

class Cockpit {
 public:
  virtual ~Cockpit() = default;

  virtual const std::vector<WindowInfo>& windows() const = 0;
  virtual const std::vector<GaugeInfo>& gauges() const = 0;
  virtual double update_rate() const = 0;  // updates a second
  virtual bool window_shown(uint32_t id) const = 0;
  virtual void show_window(uint32_t id, bool shown) = 0;
  // Steps the aircraft; at the update rate delivers the variables and
  // failures to the host and updates every gauge.
  virtual void advance(double seconds) = 0;
  // One update of every gauge from the aircraft as it stands (no step).
  virtual void update() = 0;

  // An open gauge as values: its description (valid until a reload), its
  // frame after the last update (valid until the next call), its drawing
  // surfaces painted at scale screen pixels per bitmap pixel.
  virtual const session::GaugeDescription& description(size_t gauge) const = 0;
  virtual const session::GaugeFrame& frame(size_t gauge) const = 0;
  virtual void paint_surfaces(size_t gauge, double scale) = 0;
  virtual std::string module_path(size_t gauge) const = 0;

  // A pointer event at gauge-bitmap pixel (x, y), through the panel (its one
  // press) to the gauge's session (the host's hit test); what the gauge sent
  // reaches the aircraft at once. True when an area took it.
  virtual bool pointer(size_t gauge, session::Pointer what, int x, int y) = 0;
  // One repeat of the press held (the panel's); true when the pressed area
  // repeats.
  virtual bool repeat() = 0;
  // The gauge holding the press, if any.
  virtual std::optional<size_t> pressed() const = 0;
  virtual session::Hover hover(size_t gauge, int x, int y) = 0;
  // What the gauges were last handed for a variable (0.0 when never listed).
  virtual host::Value seen(uint32_t token) const = 0;

  // The aircraft's catalogue, then the tokens the gauges read that it does
  // not simulate (the list grows as gauges read new ones).
  virtual const std::vector<VariableInfo>& variables() const = 0;
  virtual host::Value value(uint32_t token) const = 0;
  // The benchmark's load before step number step: every catalogued number
  // but the gear lever (which the benchmark presses) set by hand along a
  // wave of its own, so that every needle moves at every update.
  virtual void stress(uint64_t step) { (void)step; }
  // By hand; false when the token is not one of variables().
  virtual bool set(uint32_t token, host::Value value) = 0;
  virtual std::string key_event_name(uint32_t id) const = 0;  // "" when unknown
  virtual const std::vector<LoggedEvent>& event_log() const = 0;

  // Every failure the simulator reports: those a person (or the flight) set,
  // and those the aircraft works out from its state (no power on the bus).
  virtual const std::set<uint32_t>& failures() const = 0;
  // Of those, the ones set: they stay until repaired.
  virtual const std::set<uint32_t>& failures_set() const = 0;
  // The modules whose runner failed, with why (their gauges stand still).
  virtual std::vector<session::Stopped> stopped_modules() const { return {}; }
  virtual std::string failure_name(uint32_t key) const = 0;  // "" when unknown
  // False when the key is not one the simulator knows.
  virtual bool set_failure(uint32_t key, bool on) = 0;

  virtual bool paused() const = 0;
  virtual void set_paused(bool paused) = 0;
  virtual double time_rate() const = 0;
  virtual void set_time_rate(double rate) = 0;
  virtual double time() const = 0;  // simulation seconds since the start
  // The GPS data the aircraft publishes (none: nothing published).
  virtual std::optional<GpsPicture> gps() const { return std::nullopt; }
  virtual void restart() = 0;

  virtual std::vector<std::string> flights() const = 0;
  virtual const std::string& flight() const = 0;
  // The file the flight was read from ("" for none).
  virtual std::filesystem::path flight_file() const { return {}; }
  // Starts the named flight; false when there is no such flight.
  virtual bool choose_flight(const std::string& name) = 0;

  // The module files loaded, by base name, to watch for rebuilds.
  virtual std::vector<std::pair<std::string, std::string>> module_files() const = 0;
  // Re-creates the module's gauges from its file, keeping the aircraft.
  // Throws with the reason when the file cannot be loaded; the gauges then
  // are those of the module loaded before, or stopped (not open).
  virtual void reload_module(const std::string& module) = 0;

  // The panel file the cockpit flies (none: ""), the text it was last built
  // from, and that text read.
  virtual std::filesystem::path panel_file() const { return {}; }
  virtual const std::string& panel_text() const {
    static const std::string none;
    return none;
  }
  virtual const panel::Config* panel_config() const { return nullptr; }
  // Builds windows and gauges anew from the panel file's text, keeping the
  // aircraft. Throws panel::Error "FILE:LINE: problem"; the panel is then
  // as it was.
  virtual void reload_panel(const std::string& text) { (void)text; }
  // Every gauge of every module in the gauges folder (of this host's
  // bitness), and one's picture at its bitmap's size as a PNG file's bytes
  // (nothing for a gauge not offered or not drawn).
  virtual std::vector<PaletteGauge> palette() { return {}; }
  virtual std::optional<std::string> palette_picture(const std::string& module, const std::string& gauge) {
    (void)module, (void)gauge;
    return std::nullopt;
  }
};

}  // namespace server
