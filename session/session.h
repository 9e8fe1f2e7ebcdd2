// One module's gauges, worked through values only (values.h). The panel
// holds sessions, never gauge instances: a session runs its module in this
// process (InProcessSession, over host::Host) or in a runner of its own
// (RunnerSession: `panelhost runner`, or the Windows `panelhost.exe runner`
// under Wine), and nothing above this interface can tell which.
//
// Every call comes from the one thread that drives the panel. A session
// whose runner failed answers every later call as stopped (stopped() says
// why) and never throws for it: its gauges show as stopped, the rest fly on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/values.h"

namespace session {

// A module as loaded: its base name, the linkage's version and every gauge
// it carries, with the gauge's size value and its background's pixel size,
// all read from the module itself.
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

  const Gauge* gauge(const std::string& name) const;  // null when the module has none of that name
};

// What a pointer event did: whether an area took it, and what the gauge
// sent (key events, toggles, a GPS request).
struct PointerResult {
  bool taken = false;  // an area under the point (or the pressed one) took the event
  Sent sent;
};

class Session {
 public:
  virtual ~Session() = default;

  virtual const ModuleInfo& module() const = 0;

  // Opens a gauge of the module as instance `name`, at the placement's scale
  // factors (screen pixels per bitmap pixel); the handle names it in every
  // later call. Throws host::Error for an unknown gauge (the message names
  // the nearest) or an instance name already open.
  virtual uint32_t open(const std::string& gauge, const std::string& name, float scale_x, float scale_y) = 0;
  virtual void close(uint32_t gauge) = 0;
  // Valid while the gauge is open.
  virtual const GaugeDescription& description(uint32_t gauge) const = 0;

  // One update of every open gauge, in opening order, from the simulator's
  // state. Afterwards frame() gives each gauge's frame.
  struct Update {
    Sent sent;
    std::vector<uint32_t> changed;  // the handles whose frame changed, in opening order
    // Variables the gauges read that no state has listed (they read as the
    // double 0), each told once by the session, in rising order.
    std::vector<uint32_t> unlisted_reads;
  };
  virtual void update(const SimulatorState& state, Update& out) = 0;

  // Has every drawing surface of the gauge paint at drawing scale `scale`
  // (service 10), ahead of a picture; the finished pictures stand in frame()'s
  // surfaces afterwards. A surface is kept between paints at the same scale.
  virtual void paint_surfaces(uint32_t gauge, double scale) = 0;
  // The gauge's frame as it stands (after update, pointer or paint): valid
  // until the next call on the session.
  virtual const GaugeFrame& frame(uint32_t gauge) const = 0;

  // A pointer event at gauge-bitmap pixel (x, y), hit-tested by the host:
  // the most deeply nested area that takes it, or the pressed one while held.
  // The gauge's frame stands as it did (what the event changed shows from the
  // next update).
  virtual PointerResult pointer(uint32_t gauge, Pointer what, int x, int y) = 0;
  // What rests under a pointer at gauge-bitmap pixel (x, y): the same hit
  // test, sending nothing.
  virtual Hover hover(uint32_t gauge, int x, int y) = 0;

  // Set when the module's runner failed: every gauge of the session stopped.
  virtual const std::optional<Stopped>& stopped() const = 0;
};

}  // namespace session
