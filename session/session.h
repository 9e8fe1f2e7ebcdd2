// One module's gauges, worked through values only (values.h). The panel, the
// scripts and the workbench hold sessions, never gauge instances: a session
// runs its module in this process (InProcessSession, over host::Host) or in a
// runner of its own (RunnerSession: `panelhost runner`, or the Windows
// `panelhost.exe runner` under Wine), and nothing above this interface can
// tell which.
//
// Every call comes from the one thread that drives the panel. A session
// whose runner failed answers every later call as stopped (stopped() says
// why) and never throws for it: its gauges show as stopped, the rest fly on.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/values.h"

namespace session {

// A module as loaded: its base name, the linkage's version and every gauge
// it carries, with the gauge's size value and its background's pixel size.
struct ModuleInfo {
  std::string name;
  std::string path;
  uint32_t linkage_version = 0;
  int bitness = 0;  // 32 or 64
  struct Gauge {
    std::string name;
    uint32_t size_value = 0;
    int width = 0, height = 0;  // the background bitmap's pixels (0 when missing)
  };
  std::vector<Gauge> gauges;  // in table order
};

// What a pointer event did: the key events and toggles the gauge sent, and
// whether an area took it.
struct PointerResult {
  bool taken = false;  // an area under the point (or the pressed one) took the event
  Sent sent;
};

class Session {
 public:
  virtual ~Session() = default;

  virtual const ModuleInfo& module() const = 0;

  // Opens a gauge of the module as instance `name`, at the placement's scale
  // factors; the handle names it in every later call. Throws host::Error for
  // an unknown gauge (the message names the nearest).
  virtual uint32_t open(const std::string& gauge, const std::string& name, float scale_x, float scale_y) = 0;
  virtual void close(uint32_t gauge) = 0;
  virtual const GaugeDescription& description(uint32_t gauge) const = 0;

  // One update of every open gauge from the simulator's state. Frames come
  // back for every open gauge, in opening order.
  struct Update {
    std::vector<GaugeFrame> frames;
    Sent sent;
    std::optional<GpsRequest> gps_request;  // what the map wrote, when it wrote
  };
  virtual void update(const SimulatorState& state, Update& out) = 0;

  // Has every drawing surface of the gauge paint at drawing scale `scale`
  // (service 10), ahead of a picture; the finished ones come back in a
  // frame's surfaces on the next frame() call.
  virtual void paint_surfaces(uint32_t gauge, double scale) = 0;
  // The gauge's frame as it stands (after update or pointer).
  virtual const GaugeFrame& frame(uint32_t gauge) const = 0;

  // A pointer event at gauge-bitmap pixel (x, y), hit-tested by the host:
  // the most deeply nested area that takes it, or the pressed one while held.
  virtual PointerResult pointer(uint32_t gauge, Pointer what, int x, int y) = 0;

  // Set when the module's runner failed: every gauge of the session stopped.
  virtual const std::optional<Stopped>& stopped() const = 0;
};

}  // namespace session
