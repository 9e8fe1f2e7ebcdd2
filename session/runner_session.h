// A module's session in a child process of its own: `panelhost runner` for
// a Linux module, `panelhost.exe runner` under Wine for a Windows one. The
// parent speaks the wire form (wire.h) over two pipes and waits for each
// answer at most its deadline; whatever goes wrong in the child (a crash, a
// hang, a damaged or too large message, an early exit) stops the session
// with the reason and the child is killed with its process group. Nothing
// the child sends is trusted, and nothing throws past the session for it.
//
// The child is started from an argument list (no shell); the module's path
// crosses in the load request, never on a command line.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "session/session.h"
#include "session/wire.h"

namespace session {

// How long an answer may take, in seconds.
struct Deadlines {
  double start = 5;   // the welcome: the child started (Wine: its loader and server too)
  double load = 5;    // the module loaded and described
  double answer = 2;  // every later answer (open, update, paint, pointer, close)
};

struct RunnerProgram {
  std::vector<std::string> argv;         // the program and its arguments ("panelhost", "runner")
  std::vector<std::string> environment;  // NAME=VALUE set in the child on top of ours
  std::string module_path;               // the module as the child names it (a Windows path under Wine)
  std::string module_name;               // its base name, for the reasons before it is loaded
  std::string shown_path;                // the module as we name it (ModuleInfo::path)
  Deadlines deadlines;
};

class RunnerSession : public Session {
 public:
  // Starts the child and loads the module. Throws host::Error when the child
  // answers that it refuses the module (the reason is the runner's); a child
  // that fails while starting leaves a stopped session.
  explicit RunnerSession(const RunnerProgram& program);
  ~RunnerSession() override;

  const ModuleInfo& module() const override { return module_; }
  uint32_t open(const std::string& gauge, const std::string& name, float scale_x, float scale_y) override;
  void close(uint32_t gauge) override;
  const GaugeDescription& description(uint32_t gauge) const override;
  void update(const SimulatorState& state, Update& out) override;
  void paint_surfaces(uint32_t gauge, double scale) override;
  const GaugeFrame& frame(uint32_t gauge) const override;
  PointerResult pointer(uint32_t gauge, Pointer what, int x, int y) override;
  Hover hover(uint32_t gauge, int x, int y) override;
  const std::optional<Stopped>& stopped() const override { return stopped_; }

  // update() in two halves, so that several runners work at once (see
  // update_all): the state sent, then the answer taken; no other call on
  // the session comes between them.
  void begin_update(const SimulatorState& state);
  void end_update(Update& out);

  pid_t pid() const { return pid_; }  // 0 once the child is gone
  int runner_bitness() const { return runner_bitness_; }

 private:
  struct Gauge {
    GaugeDescription description;
    GaugeFrame frame;
  };
  // Sends request_ and reads the answer of the expected type into body_;
  // false when the session is (or becomes) stopped. An error answer throws
  // host::Error with its text.
  bool exchange(wire::Type request, wire::Type expected, double deadline);
  // The two halves of an exchange: request_ sent (its deadline starts), and
  // its answer read.
  bool send(wire::Type request, double deadline);
  bool receive(wire::Type expected);
  void stop(const std::string& what);
  // Why the child ended (after it closed its end or a write failed).
  std::string ended(const std::string& during);
  void kill_child();
  Gauge* find(uint32_t gauge);
  const Gauge* find(uint32_t gauge) const;

  RunnerProgram program_;
  pid_t pid_ = 0;
  int to_child_ = -1, from_child_ = -1;
  int runner_bitness_ = 0;
  ModuleInfo module_;
  std::optional<Stopped> stopped_;
  std::vector<uint8_t> request_, body_;
  std::map<uint32_t, Gauge> gauges_;
  std::vector<uint32_t> order_;  // open gauges, in opening order
  uint32_t next_stopped_handle_ = 0x80000000u;
  wire::Type pending_ = wire::Type::hello;  // the request sent last, whose answer is due
  double pending_seconds_ = 0;
  std::chrono::steady_clock::time_point pending_deadline_;
  bool updating_ = false;  // begin_update sent a state whose answer end_update takes
};

// The name of a signal as the reasons give it: "SIGSEGV".
std::string signal_name(int signal);

}  // namespace session
