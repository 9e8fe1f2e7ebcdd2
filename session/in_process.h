// A module's gauges worked in this process, over a host::Host: the session
// every panel uses for the modules it loads itself. Several sessions may
// share one host (one per module); the host's panel-service table serves them
// all.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"
#include "session/session.h"

namespace session {

class InProcessSession : public Session {
 public:
  // Loads the module file into host (host::Host::load: its checks, its
  // errors) and reads its ModuleInfo from what it loaded. The host must
  // outlive the session.
  InProcessSession(host::Host& host, const std::string& module_path);
  // Closes the session's gauges and unloads its module.
  ~InProcessSession() override;
  InProcessSession(const InProcessSession&) = delete;
  InProcessSession& operator=(const InProcessSession&) = delete;

  const ModuleInfo& module() const override { return info_; }
  uint32_t open(const std::string& gauge, const std::string& name, float scale_x, float scale_y) override;
  void close(uint32_t gauge) override;
  const GaugeDescription& description(uint32_t gauge) const override;
  void update(const SimulatorState& state, Update& out) override;
  void paint_surfaces(uint32_t gauge, double scale) override;
  const GaugeFrame& frame(uint32_t gauge) const override;
  PointerResult pointer(uint32_t gauge, Pointer what, int x, int y) override;
  Hover hover(uint32_t gauge, int x, int y) override;
  const std::optional<Stopped>& stopped() const override { return stopped_; }

  // The instance behind a handle, for the front ends that still reach into
  // the host (the workbench, until it works through values); null for a
  // handle not open.
  host::GaugeInstance* instance(uint32_t gauge) const;
  host::Host& host() const { return host_; }

 private:
  struct Open {
    uint32_t handle = 0;
    host::GaugeInstance* instance = nullptr;
    GaugeDescription description;
    GaugeFrame frame;
    std::vector<host::PreDrawResult> painted;  // the last paint's, its room kept
  };
  Open& find(uint32_t gauge) const;
  void apply(const SimulatorState& state);
  void take_gps_request(Sent& sent);

  host::Host& host_;
  std::string module_name_;
  ModuleInfo info_;
  std::vector<std::unique_ptr<Open>> gauges_;  // in opening order
  uint32_t next_handle_ = 1;
  std::set<uint32_t> told_;         // unlisted reads told already
  bool gps_published_ = false;      // the host's GPS records, by this session
  std::optional<Stopped> stopped_;  // never set: a module in this process that fails takes the process with it
};

}  // namespace session
