/*
 * Works a module's gauges in a child process, the runner, over two pipes: one carries requests to
 * its standard input, the other brings answers from its standard output. Each call builds a
 * message in request_, and exchange() sends it and waits for the answer, which lands in body_ and
 * is then parsed. There is one request under way at a time, so begin_update() must be followed by
 * end_update() before another call that talks to the runner. When the runner dies, is late or
 * answers wrongly, stop() keeps the reason and kills it, and later calls give empty results
 * instead of failing.
 */
#include "session/runner_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace session {

namespace {

using Clock = std::chrono::steady_clock;

// %g drops trailing zeros, so a deadline reads as it would be written: 2.0 gives "2", 0.25 gives
// "0.25".
std::string seconds_text(double s) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", s);
  return buffer;
}

// Milliseconds left until the deadline (0 when it has passed).
int left_ms(Clock::time_point deadline) {
  // The cast cuts off fractions, so with less than a millisecond left the answer is already 0 and
  // the callers give up instead of polling in a tight loop.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // The cap keeps the count within an int for poll: 1 << 30 ms is about 12 days, and a caller with
  // more time left simply polls again.
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// What became of a transfer: all bytes moved, the pipe closed or failed, or the deadline passed
// first.
enum class Io { done, ended, late };

// Writes all of data to the child before the deadline. A child that has gone
// makes the write fail with EPIPE: the signal it raises is held back in this
// thread and taken away, so that it never ends the parent.
Io write_all(int fd, const uint8_t* p, size_t n, Clock::time_point deadline) {
  sigset_t pipe_signal, old;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  // A SIGPIPE raised by a write goes to the writing thread, so blocking it here is enough and the
  // other threads' masks stay untouched.
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
  Io result = Io::done;
  while (n) {
    const ssize_t put = ::write(fd, p, n);
    if (put > 0) {
      p += put;
      n -= static_cast<size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    // The pipe is full. The deadline is looked at only here, so a write that finds room goes
    // through even when time is up.
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd f{fd, POLLOUT, 0};
      const int ms = left_ms(deadline);
      if (ms == 0 || ::poll(&f, 1, ms) == 0) {
        result = Io::late;
        break;
      }
      // An error without room to write means the reader has gone. With POLLOUT set as well, the
      // write is tried again and reports the failure itself.
      if (f.revents & (POLLERR | POLLHUP) && !(f.revents & POLLOUT)) {
        result = Io::ended;
        break;
      }
      // Also reached when poll was interrupted by a signal: the write is tried again and the time
      // left is computed anew.
      continue;
    }
    result = Io::ended;  // EPIPE, or any other failure of the pipe
    break;
  }
  if (result == Io::ended) {
    // The pending SIGPIPE must be taken before the old mask returns, or it would be delivered at
    // that moment. The zero timeout makes this a look, not a wait.
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_signal, nullptr, &zero) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return result;
}

// Reads first and looks at the clock only when the pipe is empty, so bytes that have arrived are
// taken even after the deadline. An n of 0 is done at once.
Io read_exact(int fd, uint8_t* p, size_t n, Clock::time_point deadline) {
  while (n) {
    const ssize_t got = ::read(fd, p, n);
    if (got > 0) {
      p += got;
      n -= static_cast<size_t>(got);
      continue;
    }
    // End of file counts as ended even when part of the n bytes has come; the caller gets no
    // partial message.
    if (got == 0) return Io::ended;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Io::ended;
    pollfd f{fd, POLLIN, 0};
    const int ms = left_ms(deadline);
    if (ms == 0) return Io::late;
    // A result of -1, as after a signal, falls through to another read, which finds out what is
    // wrong.
    const int ready = ::poll(&f, 1, ms);
    if (ready == 0) return Io::late;
  }
  return Io::done;
}

}  // namespace

// A signal without a name here is given by its number, as in "signal 40"; ended() puts the result
// into the reason a page or log can show.
std::string signal_name(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGABRT: return "SIGABRT";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGKILL: return "SIGKILL";
    case SIGTERM: return "SIGTERM";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    case SIGPIPE: return "SIGPIPE";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
  }
}

// Starts the runner, agrees on the protocol version and has the module loaded. Trouble with the
// runner itself leaves a stopped session with its reason; only a load that the runner refuses
// throws host::Error.
RunnerSession::RunnerSession(const RunnerProgram& program) : program_(program) {
  // Set before anything can fail, because stop() names the module in its reason.
  module_.name = program.module_name;
  module_.path = program.shown_path;
  if (program.argv.empty()) {
    stop("has no program to run");
    return;
  }
  int to[2], from[2];
  // Close-on-exec keeps both pipes out of children that other threads start meanwhile; a stray
  // copy of a write end would hold back the end of file.
  if (::pipe2(to, O_CLOEXEC) != 0) {
    stop(std::string("cannot make a pipe: ") + std::strerror(errno));
    return;
  }
  if (::pipe2(from, O_CLOEXEC) != 0) {
    ::close(to[0]), ::close(to[1]);
    stop(std::string("cannot make a pipe: ") + std::strerror(errno));
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made as 0 and 1 do not carry close-on-exec, so these two survive into the runner.
  // Standard error stays the one this process has.
  posix_spawn_file_actions_adddup2(&actions, to[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from[1], 1);
  // Nothing else of this process goes with it: a server's sockets left open
  // in a runner would keep a page's connection alive after the server let
  // go of it, and a file of ours in a module's reach.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A child inherits the blocked signals and keeps ignored ones ignored, so it gets an empty mask
  // and the default action for SIGPIPE and SIGINT, whatever this process has set.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);  // a process group of its own, killed as one
  // Each setting above takes effect only through its flag here.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> environment;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    // The name is all before the first '='. With "A=1" inherited and "A=2" in the program's
    // environment, the inherited entry is left out, so the runner sees A once.
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& set : program.environment)
      if (set.substr(0, set.find('=')) == name) replaced = true;
    if (!replaced) environment.push_back(entry);
  }
  for (const std::string& set : program.environment) environment.push_back(set);
  // The pointers lead into the strings of environment and arguments, so both vectors must be
  // complete before they are taken and must live until the spawn.
  std::vector<char*> envp, argv;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> arguments = program.argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  // Returns the error number itself rather than setting errno, hence strerror(spawned) below. No
  // search through PATH is made: argv[0] is used as a path.
  const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(to[0]);
  ::close(from[1]);
  // The child's ends were closed above in either case. Were from[1] still open here, the runner's
  // death would not show as end of file.
  if (spawned != 0) {
    ::close(to[1]), ::close(from[0]);
    stop("cannot start " + program.argv[0] + ": " + std::strerror(spawned));
    return;
  }
  pid_ = pid;
  // From here kill_child() closes these ends. They are made non-blocking so that write_all and
  // read_exact wait in poll, where the deadline counts.
  to_child_ = to[1];
  from_child_ = from[0];
  ::fcntl(to_child_, F_SETFL, ::fcntl(to_child_, F_GETFL) | O_NONBLOCK);
  ::fcntl(from_child_, F_SETFL, ::fcntl(from_child_, F_GETFL) | O_NONBLOCK);

  try {
    request_.clear();
    wire::Writer w(request_);
    // The hello comes first, since the layout of everything after it depends on the version.
    wire::put_hello(w, wire::Type::hello, {kVersion, static_cast<uint32_t>(sizeof(void*) * 8)});
    if (!exchange(wire::Type::hello, wire::Type::welcome, program.deadlines.start)) return;
    wire::Reader hello(body_);
    const wire::Hello welcome = wire::get_hello(hello);
    if (welcome.version != kVersion) {
      stop("speaks version " + std::to_string(welcome.version) + " of the runner's protocol, not " +
           std::to_string(kVersion));
      return;
    }
    // Kept for get_sent, which needs the runner's bitness to read what the gauges sent; the runner
    // may differ from us in it.
    runner_bitness_ = static_cast<int>(welcome.bitness);

    request_.clear();
    // The writer still refers to request_, so after the clear it starts a fresh message in the
    // same buffer.
    w.start(wire::Type::load);
    w.string(program.module_path);
    w.finish();
    if (!exchange(wire::Type::load, wire::Type::module, program.deadlines.load)) return;
    wire::Reader r(body_);
    ModuleInfo info = wire::get_module_info(r);
    // The module is named by its file, as we see it, whatever the runner says.
    if (!program.module_name.empty() && info.name != program.module_name)
      throw wire::Damaged("a module named " + info.name + " for the file of " + program.module_name);
    info.path = program.shown_path;
    module_ = std::move(info);
  } catch (const wire::Damaged& e) {
    stop(std::string("sent a damaged answer while starting: ") + e.what());
  } catch (const host::Error&) {
    // A constructor that throws gets no destructor call, so the child and the pipes are let go
    // here.
    kill_child();
    throw;
  }
}

// Asks the runner to quit, then waits for it. At worst this takes about 0.6 s: 100 ms for the
// write and 500 ms for the wait, before the kill.
RunnerSession::~RunnerSession() {
  if (pid_ > 0 && !stopped_) {
    request_.clear();
    wire::Writer w(request_);
    w.start(wire::Type::quit);
    w.finish();
    write_all(to_child_, request_.data(), request_.size(), Clock::now() + std::chrono::milliseconds(100));
    ::close(to_child_);
    // Marked as closed so that kill_child() does not close the number again, which might by then
    // belong to another file.
    to_child_ = -1;
    // A moment to end of itself; then it goes with its group.
    const auto until = Clock::now() + std::chrono::milliseconds(500);
    int status = 0;
    while (Clock::now() < until) {
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      // Either the child was reaped or there is none left to wait for; pid_ becomes 0 so that its
      // number, free for reuse, is not signalled.
      if (done == pid_ || (done < 0 && errno != EINTR)) {
        pid_ = 0;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  kill_child();
}

// May be called again at no cost: pid_ at 0 and the descriptors at -1 mark what is already gone.
void RunnerSession::kill_child() {
  // A negative pid addresses the whole group. The test matters, because a kill of 0 would strike
  // this process's own group.
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    // Waits without a limit, which SIGKILL makes short, so that no zombie stays behind.
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
  }
  if (to_child_ >= 0) ::close(to_child_);
  if (from_child_ >= 0) ::close(from_child_);
  to_child_ = from_child_ = -1;
}

// The first reason stands; later ones are dropped. The text what continues a sentence, giving "the
// runner of X gave no answer during update in 2 s (killed)".
void RunnerSession::stop(const std::string& what) {
  if (stopped_) return;
  const std::string name = module_.name.empty() ? program_.module_name : module_.name;
  stopped_ = Stopped{name, "the runner of " + name + " " + what};
  kill_child();
}

// Puts the child's end into words for stop(). It must run before stop() does, whose kill would
// replace the child's own exit status.
std::string RunnerSession::ended(const std::string& during) {
  // The child closed its end: it is ending, or has ended. It gets a moment
  // to finish, then it is killed.
  int status = 0;
  bool reaped = false;
  const auto until = Clock::now() + std::chrono::seconds(2);
  while (pid_ > 0 && Clock::now() < until) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped = true;
      break;
    }
    if (done < 0 && errno != EINTR) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // pid_ is still set here, so the kill the text speaks of is done by the stop() that receives it.
  if (!reaped) return "closed its output and did not end " + during + " (killed)";
  ::kill(-pid_, SIGKILL);  // what it left of its group
  // The child has been reaped, so kill_child() must not signal or wait for this number.
  pid_ = 0;
  if (WIFSIGNALED(status)) {
    // A crash in the module reads, for example, "was killed by signal 11 (SIGSEGV) during update".
    const int signal = WTERMSIG(status);
    return "was killed by signal " + std::to_string(signal) + " (" + signal_name(signal) + ") " + during;
  }
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    return "exited with status " + std::to_string(code) + " " + during;
  }
  return "ended " + during;
}

// A false result leaves the session stopped, so callers need no error handling of their own. With
// load and open, a refusal comes as a host::Error from receive().
bool RunnerSession::exchange(wire::Type request, wire::Type expected, double deadline_seconds) {
  return send(request, deadline_seconds) && receive(expected);
}

bool RunnerSession::send(wire::Type request, double deadline_seconds) {
  if (stopped_) return false;
  // Kept for receive(), which may be called much later: the deadline set here covers the write and
  // the answer together.
  pending_ = request;
  pending_seconds_ = deadline_seconds;
  pending_deadline_ =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(deadline_seconds));
  const std::string during = std::string("during ") + wire::type_name(static_cast<uint32_t>(request));
  const Io io = write_all(to_child_, request_.data(), request_.size(), pending_deadline_);
  if (io == Io::ended) {
    stop(ended(during));
    return false;
  }
  if (io == Io::late) {
    stop("gave no answer " + during + " in " + seconds_text(deadline_seconds) + " s (killed)");
    return false;
  }
  return true;
}

// Waits for the answer to the last send() and leaves its body in body_ for the caller to parse.
// Anything but the expected type ends the session, or throws for a refused load or open.
bool RunnerSession::receive(wire::Type expected) {
  if (stopped_) return false;
  const wire::Type request = pending_;
  const auto deadline = pending_deadline_;
  const std::string during = std::string("during ") + wire::type_name(static_cast<uint32_t>(request));
  const auto late = [&] { stop("gave no answer " + during + " in " + seconds_text(pending_seconds_) + " s (killed)"); };
  Io io = Io::done;
  uint8_t bytes[wire::kHeaderBytes];
  io = read_exact(from_child_, bytes, sizeof bytes, deadline);
  if (io == Io::done) {
    wire::Header header;
    try {
      header = wire::read_header(bytes);
    } catch (const wire::Damaged& e) {
      stop(std::string("sent ") + e.what() + " " + during + " (killed)");
      return false;
    }
    // The body grows as its bytes arrive: a runner that announces a large
    // message and sends little makes us hold little.
    body_.clear();
    io = Io::done;
    while (io == Io::done && body_.size() < header.length) {
      const size_t had = body_.size();
      // The first step is at most 64 KiB, and each later one at most doubles what has arrived: a
      // 300 KiB body is held as 64, 128, 256 and then 300 KiB.
      body_.resize(had + std::min<size_t>(header.length - had, std::max<size_t>(had, 64 << 10)));
      io = read_exact(from_child_, body_.data() + had, body_.size() - had, deadline);
    }
    if (io == Io::done) {
      const auto type = static_cast<wire::Type>(header.type);
      if (type == expected) return true;
      try {
        wire::Reader r(body_);
        if (type == wire::Type::error) {
          const std::string text = r.string("an error's text");
          r.done("error");
          // A module or gauge that cannot be had is the caller's matter, not a failure of the
          // runner, which is left running. After a refused open the session goes on.
          if (request == wire::Type::load || request == wire::Type::open) throw host::Error(text);
          stop("refused " + std::string(wire::type_name(static_cast<uint32_t>(request))) + ": " + text);
          return false;
        }
        if (type == wire::Type::fault) {
          // The number ahead of the text is read only to get past it.
          r.u32();
          const std::string text = r.string("a fault's text");
          r.done("fault");
          stop("stopped on " + text + " in the module " + during);
          return false;
        }
      } catch (const wire::Damaged& e) {
        stop("sent a damaged " + std::string(wire::type_name(header.type)) + " answer " + during + ": " + e.what() +
             " (killed)");
        return false;
      }
      // An answer of another type means the two sides are out of step, and no later answer could
      // be matched to its request.
      stop("answered " + std::string(wire::type_name(header.type)) + " (type " + std::to_string(header.type) + ") " +
           during + " (killed)");
      return false;
    }
  }
  if (io == Io::late)
    late();
  else
    stop(ended(during));
  return false;
}

RunnerSession::Gauge* RunnerSession::find(uint32_t gauge) {
  const auto it = gauges_.find(gauge);
  if (it == gauges_.end()) throw host::Error("no open gauge " + std::to_string(gauge) + " in " + module_.name);
  return &it->second;
}

const RunnerSession::Gauge* RunnerSession::find(uint32_t gauge) const {
  return const_cast<RunnerSession*>(this)->find(gauge);
}

// Gives a handle even when the runner has stopped or stops during the call, so a panel can be
// built around a dead module. Only a refusal by the runner throws.
uint32_t RunnerSession::open(const std::string& gauge, const std::string& name, float scale_x, float scale_y) {
  if (!stopped_) {
    request_.clear();
    wire::Writer w(request_);
    wire::put_open(w, {gauge, name, scale_x, scale_y});
    if (exchange(wire::Type::open, wire::Type::opened, program_.deadlines.answer)) {
      try {
        wire::Reader r(body_);
        const uint32_t handle = r.u32();
        // A handle must not belong to an open gauge, nor reach the range kept for gauges of a
        // stopped session, which the other methods take as 0x80000000 and up.
        if (gauges_.count(handle) || handle >= next_stopped_handle_)
          throw wire::Damaged("a handle " + std::to_string(handle) + " already given");
        Gauge g;
        wire::get_description(r, g.description);
        if (g.description.gauge.module != module_.name)
          throw wire::Damaged("a gauge of module " + g.description.gauge.module + ", not " + module_.name);
        // The frame gets one slot for each element of the description before get_frame fills it.
        g.frame.elements.resize(g.description.gauge.elements.size());
        wire::get_frame(r, g.frame, handle);
        r.done("opened");
        gauges_.emplace(handle, std::move(g));
        order_.push_back(handle);
        return handle;
      } catch (const wire::Damaged& e) {
        stop(std::string("sent a damaged opened answer during open: ") + e.what() + " (killed)");
      }
    }
  }
  // A stopped session's gauge: its name, nothing to show.
  const uint32_t handle = next_stopped_handle_++;
  Gauge g;
  g.description.serial = next_serial();
  g.description.instance = name;
  g.description.gauge.module = module_.name;
  g.description.gauge.name = gauge;
  g.description.scale_x = scale_x;
  g.description.scale_y = scale_y;
  g.frame.gauge = handle;
  g.frame.changed = false;
  gauges_.emplace(handle, std::move(g));
  order_.push_back(handle);
  return handle;
}

void RunnerSession::close(uint32_t gauge) {
  if (!gauges_.count(gauge)) return;
  // Handles from 0x80000000 up were made here and are unknown to the runner, so it is not asked
  // about them.
  if (!stopped_ && gauge < 0x80000000u) {
    request_.clear();
    wire::Writer w(request_);
    w.start(wire::Type::close);
    w.u32(gauge);
    w.finish();
    // The result does not matter: if the exchange fails the session is stopped, and the gauge is
    // forgotten either way.
    exchange(wire::Type::close, wire::Type::closed, program_.deadlines.answer);
  }
  gauges_.erase(gauge);
  std::erase(order_, gauge);
}

const GaugeDescription& RunnerSession::description(uint32_t gauge) const { return find(gauge)->description; }

const GaugeFrame& RunnerSession::frame(uint32_t gauge) const { return find(gauge)->frame; }

void RunnerSession::update(const SimulatorState& state, Update& out) {
  begin_update(state);
  end_update(out);
}

// Sends the state and returns without waiting for the answer, so that a caller can start several
// runners and then collect from each with end_update().
void RunnerSession::begin_update(const SimulatorState& state) {
  updating_ = false;
  if (stopped_) return;
  request_.clear();
  wire::Writer w(request_);
  try {
    wire::put_state(w, state);
  } catch (const wire::Unsendable&) {
    stop("was not sent a state past the wire's bounds");
    return;
  }
  updating_ = send(wire::Type::update, program_.deadlines.answer);
}

// Empties out and clears the changed flags before anything can fail, so a stopped session reports
// no changes while its last frames stay readable.
void RunnerSession::end_update(Update& out) {
  out.sent = {};
  out.changed.clear();
  out.unlisted_reads.clear();
  for (auto& [handle, g] : gauges_) g.frame.changed = false;
  // Taken and cleared at once, so a second end_update() without a new begin_update() returns
  // instead of waiting for an answer.
  const bool sent = updating_;
  updating_ = false;
  if (!sent || !receive(wire::Type::updated)) return;
  try {
    wire::Reader r(body_);
    const size_t n = r.count(order_.size(), 5, "frames");
    // The changed gauges' frames, in opening order; taken in only once the
    // whole answer proves sound.
    std::vector<GaugeFrame> frames;
    frames.reserve(n);
    size_t next = 0;  // where in order_ the next frame may be
    for (size_t i = 0; i < n; ++i) {
      const size_t at = next;
      // The handle is only peeked at: the reader goes back its 4 bytes, because get_frame reads it
      // again.
      const uint32_t handle = r.u32();
      r.back(4);
      while (next < order_.size() && order_[next] != handle) ++next;
      // The search only moves forward. With gauges 1, 2, 3 open, frames 1, 3 pass; for 2, 1 the
      // search for 1 starts behind 2, runs off the end and the answer is refused, as it is for a
      // repeated handle.
      if (next == order_.size())
        throw wire::Damaged("a frame of gauge " + std::to_string(handle) +
                            (at < order_.size() ? ", not open or out of opening order" : ", past the open gauges"));
      // get_frame works on a copy of the last frame, so gauges_ is untouched if a later part of
      // the answer is damaged.
      frames.push_back(gauges_.at(handle).frame);
      wire::get_frame(r, frames.back(), handle);
      ++next;
    }
    Sent sent;
    wire::get_sent(r, sent, runner_bitness_);
    std::vector<uint32_t> unlisted;
    wire::get_tokens(r, unlisted);
    r.done("updated");
    // Nothing below is parsed any more, so the frames, events and reads are taken in together.
    for (GaugeFrame& f : frames) {
      out.changed.push_back(f.gauge);
      f.changed = true;
      gauges_.at(f.gauge).frame = std::move(f);
    }
    out.sent = std::move(sent);
    out.unlisted_reads = std::move(unlisted);
  } catch (const wire::Damaged& e) {
    out.changed.clear();
    stop(std::string("sent a damaged updated answer during update: ") + e.what() + " (killed)");
  }
}

void RunnerSession::paint_surfaces(uint32_t gauge, double scale) {
  // Looked up before the test for a stopped session, so an unknown handle throws in either case.
  Gauge* g = find(gauge);
  if (stopped_ || gauge >= 0x80000000u) return;
  request_.clear();
  wire::Writer w(request_);
  wire::put_paint(w, {gauge, scale});
  if (!exchange(wire::Type::paint, wire::Type::painted, program_.deadlines.answer)) return;
  try {
    wire::Reader r(body_);
    // Parsed into a copy, so a damaged answer leaves the gauge with the frame it had.
    GaugeFrame f = g->frame;
    wire::get_frame(r, f, gauge);
    r.done("painted");
    g->frame = std::move(f);
  } catch (const wire::Damaged& e) {
    stop(std::string("sent a damaged painted answer during paint: ") + e.what() + " (killed)");
  }
}

PointerResult RunnerSession::pointer(uint32_t gauge, Pointer what, int x, int y) {
  // Called only for its throw on an unknown handle; the gauge's frame does not change until the
  // next update or paint.
  find(gauge);
  PointerResult result;
  if (stopped_ || gauge >= 0x80000000u) return result;
  request_.clear();
  wire::Writer w(request_);
  wire::put_pointer(w, {gauge, what, x, y});
  if (!exchange(wire::Type::pointer, wire::Type::pointed, program_.deadlines.answer)) return result;
  try {
    wire::Reader r(body_);
    result.taken = r.boolean();
    wire::get_sent(r, result.sent, runner_bitness_);
    r.done("pointed");
    return result;
  } catch (const wire::Damaged& e) {
    stop(std::string("sent a damaged pointed answer during pointer: ") + e.what() + " (killed)");
    // An empty result, not the partly filled one: what was read before the damage is dropped.
    return {};
  }
}

Hover RunnerSession::hover(uint32_t gauge, int x, int y) {
  find(gauge);
  // Without a runner there is nothing to ask, so the page gets a default Hover with no tooltip.
  if (stopped_ || gauge >= 0x80000000u) return {};
  request_.clear();
  wire::Writer w(request_);
  wire::put_hover(w, {gauge, x, y});
  if (!exchange(wire::Type::hover, wire::Type::hovered, program_.deadlines.answer)) return {};
  try {
    wire::Reader r(body_);
    Hover result = wire::get_hovered(r);
    r.done("hovered");
    return result;
  } catch (const wire::Damaged& e) {
    stop(std::string("sent a damaged hovered answer during hover: ") + e.what() + " (killed)");
    return {};
  }
}

}  // namespace session
