// What the workbench drives: the panel's windows and gauges, the aircraft
// behind them, and the simulator's controls (pause, time rate, restart,
// flights, failures). One implementation sits over the panel runtime, which
// works its gauges through sessions (values only). The workbench still
// reaches past this into the host: through GaugeInfo::instance, the
// in-process instance behind each panel gauge (panel::Panel::instance), it
// renders the gauges, presses them, reads their elements and outlines their
// areas, and through host() it reads the variables the gauges were last
// handed and forgets a reloaded module's pictures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"

namespace server {

struct WindowInfo {
  uint32_t id = 0;
  std::string title;
  int x = 0, y = 0, width = 0, height = 0;  // screen pixels at the panel's design size
  std::filesystem::path background;         // its PNG picture, "" for none
};

struct GaugeInfo {
  uint32_t window = 0;                      // the window it is placed in
  std::string module, gauge;                // module base name, gauge name
  int x = 0, y = 0, width = 0, height = 0;  // placement inside the window
  host::GaugeInstance* instance = nullptr;  // re-created by a reload
};

struct VariableInfo {
  uint32_t token = 0;
  std::string name, unit;
  bool integer = false;  // delivered as a 32-bit integer
  double minimum = 0, maximum = 0;
};

struct LoggedEvent {
  double time = 0;  // simulation seconds
  uint32_t id = 0;
  int32_t value = 0;
  bool known = true;  // the simulator knows the event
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
  virtual host::Host& host() = 0;

  virtual const std::vector<VariableInfo>& variables() const = 0;
  virtual host::Value value(uint32_t token) const = 0;
  // By hand; false when the token is not catalogued.
  virtual bool set(uint32_t token, host::Value value) = 0;
  virtual std::string key_event_name(uint32_t id) const = 0;  // "" when unknown
  virtual const std::vector<LoggedEvent>& event_log() const = 0;

  virtual const std::set<uint32_t>& failures() const = 0;
  virtual std::string failure_name(uint32_t key) const = 0;  // "" when unknown
  // False when the key is not one the simulator knows.
  virtual bool set_failure(uint32_t key, bool on) = 0;

  virtual bool paused() const = 0;
  virtual void set_paused(bool paused) = 0;
  virtual double time_rate() const = 0;
  virtual void set_time_rate(double rate) = 0;
  virtual double time() const = 0;  // simulation seconds since the start
  virtual void restart() = 0;

  virtual std::vector<std::string> flights() const = 0;
  virtual const std::string& flight() const = 0;
  // Starts the named flight; false when there is no such flight.
  virtual bool choose_flight(const std::string& name) = 0;

  // The module files loaded, by base name, to watch for rebuilds.
  virtual std::vector<std::pair<std::string, std::string>> module_files() const = 0;
  // Re-creates the module's gauges from its file, keeping the aircraft.
  virtual void reload_module(const std::string& module) = 0;
};

}  // namespace server
