// The workbench run long and run wide, as pages drive it: `panelhost serve`
// in a process of its own, on loopback, and plain WebSocket pages (Boost.Beast)
// that say hello and read what the panel sends.
//
//   workbench_soak soak --panelhost FILE --modules DIR --seconds N
//     The demo flight at the highest time rate (started again after an hour
//     of its time), pages connecting and leaving (closing, dropping the
//     connection, being refused), module files replaced by good and by
//     damaged copies. The server's resident memory and open descriptors are
//     sampled every second: the descriptors are as many at the end as at the
//     start, and the memory after the first part of the run stays flat.
//     --samples FILE writes the samples as a table; --memory off leaves the
//     memory unjudged (under a sanitizer, whose quarantine grows it).
//   workbench_soak load --panelhost FILE --modules DIR --seconds N [--pages 50]
//     Many pages at once, slow readers among them, while one of them moves
//     the throttle: every page sees the same state messages in the same
//     order, and the same values at the end; none is let go.
//
// Every loop is bounded by the run's seconds (and a grace after them); the
// server is stopped at the end whatever happened. Exits 0 when every check
// holds, 1 otherwise, 2 for a usage error.

// clang-format off
#include <utility>  // before Asio: its coroutine header uses std::exchange without including it
// clang-format on

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// ------------------------------------------------------------- server ----

// `panelhost serve` on a free loopback port, stopped when this goes.
class ServerProcess {
 public:
  ServerProcess(const std::string& panelhost, const fs::path& gauges) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {panelhost, "serve",  "--gauges",  gauges.string(), "--port",
                                     "0",       "--bind", "127.0.0.1", "--flight",      "demo"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, panelhost.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    output_ = out[0];
    if (spawned != 0) {
      pid_ = 0;
      throw std::runtime_error("cannot run " + panelhost);
    }
    // The address it prints, within half a minute.
    std::string line;
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < until) {
      pollfd p{output_, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char c;
      if (read(output_, &c, 1) != 1) break;
      if (c != '\n') {
        line += c;
        continue;
      }
      const auto at = line.find("http://127.0.0.1:");
      if (at != std::string::npos) {
        port_ = static_cast<uint16_t>(std::stoi(line.substr(at + 17)));
        return;
      }
      line.clear();
    }
    stop();
    throw std::runtime_error("panelhost serve did not say where it listens");
  }
  ~ServerProcess() { stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  pid_t pid() const { return pid_; }
  uint16_t port() const { return port_; }

  // Asks it to stop, then makes it; returns how it ended ("" for a clean exit).
  std::string stop() {
    if (pid_ == 0) return ended_;
    kill(pid_, SIGTERM);
    int status = 0;
    bool gone = false;
    for (int k = 0; k < 100 && !gone; ++k) {
      if (waitpid(pid_, &status, WNOHANG) == pid_)
        gone = true;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!gone) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      ended_ = "it did not stop when asked";
    } else if (WIFSIGNALED(status)) {
      ended_ = "it died of signal " + std::to_string(WTERMSIG(status));
    } else if (WEXITSTATUS(status) != 0) {
      ended_ = "it exited with status " + std::to_string(WEXITSTATUS(status));
    }
    pid_ = 0;
    if (output_ >= 0) close(output_);
    output_ = -1;
    return ended_;
  }

  // Resident memory in KiB and open descriptors, or -1 when unreadable.
  long resident_kib() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string word;
    while (status >> word)
      if (word == "VmRSS:") {
        long kib = -1;
        status >> kib;
        return kib;
      }
    return -1;
  }
  long descriptors() const {
    std::error_code ec;
    long n = 0;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid_) + "/fd", ec), end; !ec && it != end;
         it.increment(ec))
      ++n;
    return ec ? -1 : n;
  }

 private:
  pid_t pid_ = 0;
  int output_ = -1;
  uint16_t port_ = 0;
  std::string ended_;
};

// -------------------------------------------------------------- pages ----

// How a page reads.
struct Reading {
  int delay_ms = 0;  // after every message
  int stall_ms = 0;  // stops reading this long ...
  int every_ms = 0;  // ... once in this long
};

// A page: says hello, reads everything, keeps the state messages.
class Page : public std::enable_shared_from_this<Page> {
 public:
  Page(asio::io_context& io, int scale, Reading reading) : ws_(io), scale_(scale), reading_(reading), wait_(io) {}

  void start(uint16_t port) {
    ws_.next_layer().expires_after(std::chrono::seconds(10));
    ws_.next_layer().async_connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
        [self = shared_from_this(), port](beast::error_code ec) {
          if (ec) return self->fail("connect: " + ec.message());
          self->ws_.next_layer().expires_never();
          self->ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
          // As a page of the server's own: its Host and Origin.
          const std::string host = "127.0.0.1:" + std::to_string(port);
          self->ws_.set_option(websocket::stream_base::decorator(
              [host](websocket::request_type& r) { r.set(beast::http::field::origin, "http://" + host); }));
          self->ws_.read_message_max(64u << 20);
          self->ws_.async_handshake(host, "/ws", [self](beast::error_code ec) {
            if (ec) return self->fail("handshake: " + ec.message());
            self->open_ = true;
            self->started_ = Clock::now();
            self->send(json{{"type", "hello"}, {"scale", self->scale_}}.dump());
            self->read();
          });
        });
  }

  void send(std::string text, bool binary = false) {
    if (!open_ || leaving_) return;
    out_.push_back({std::move(text), binary});
    if (out_.size() == 1) write();
  }

  // Leaves with a close handshake, or by dropping the connection.
  void leave(bool clean) {
    if (!open_ || leaving_) return;
    leaving_ = true;
    wait_.cancel();
    if (!clean) {
      beast::error_code ec;
      ws_.next_layer().socket().shutdown(tcp::socket::shutdown_both, ec);
      ws_.next_layer().close();
      open_ = false;
      return;
    }
    ws_.async_close(websocket::close_code::normal,
                    [self = shared_from_this()](beast::error_code) { self->open_ = false; });
  }

  bool open() const { return open_; }
  bool greeted() const { return panel_seen_ && full_state_.is_object(); }
  const std::string& failure() const { return failure_; }
  // The close code the server gave, or 0.
  int closed_with() const { return closed_with_; }
  const json& full_state() const { return full_state_; }
  const std::vector<std::string>& states() const { return states_; }  // after the full one
  const std::vector<double>& times() const { return times_; }
  const std::vector<std::string>& notices() const { return notices_; }
  double sim_time() const { return times_.empty() ? 0 : times_.back(); }
  uint64_t pictures() const { return pictures_; }
  int scale() const { return scale_; }
  Clock::time_point last_picture_at() const { return last_picture_at_; }
  // Sets a variable and asks for another scale in one breath (no other
  // work of this process between the two), or not at all when a message is
  // still on its way.
  bool set_and_change_scale(uint32_t token, double value, int scale) {
    if (!open_ || leaving_ || !out_.empty()) return false;
    beast::error_code ec;
    ws_.text(true);
    ws_.write(asio::buffer(json{{"type", "set"}, {"token", token}, {"value", value}}.dump()), ec);
    if (!ec) ws_.write(asio::buffer(json{{"type", "scale"}, {"scale", scale}}.dump()), ec);
    if (ec) fail("write: " + ec.message());
    scale_ = scale;
    return !ec;
  }
  // Each gauge's last picture (a hash of it).
  const std::map<uint32_t, size_t>& last_pictures() const { return last_pictures_; }

 private:
  struct Out {
    std::string text;
    bool binary;
  };

  void write() {
    ws_.binary(out_.front().binary);
    ws_.async_write(asio::buffer(out_.front().text), [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->fail("write: " + ec.message());
      self->out_.pop_front();
      if (!self->out_.empty()) self->write();
    });
  }

  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec) {
      open_ = false;
      if (ec == websocket::error::closed) {
        closed_with_ = ws_.reason().code;
        return;
      }
      if (!leaving_) fail("read: " + ec.message());
      return;
    }
    if (ws_.got_text()) {
      const json m = json::parse(beast::buffers_to_string(buffer_.data()), nullptr, false);
      if (m.is_object()) {
        const std::string type = m.value("type", "");
        if (type == "panel") {
          panel_seen_ = true;
        } else if (type == "notice") {
          notices_.push_back(m.value("text", ""));
        } else if (type == "state") {
          if (!full_state_.is_object()) {
            full_state_ = m;
          } else {
            states_.push_back(beast::buffers_to_string(buffer_.data()));
          }
          times_.push_back(m.value("time", 0.0));
        }
      }
    } else {
      // A picture: its gauge from the header, the whole of it as a hash.
      ++pictures_;
      last_picture_at_ = Clock::now();
      const std::string frame = beast::buffers_to_string(buffer_.data());
      if (frame.size() >= 16) {
        uint32_t gauge = 0;
        std::memcpy(&gauge, frame.data() + 4, 4);
        last_pictures_[gauge] = std::hash<std::string>{}(frame);
      }
    }
    buffer_.consume(buffer_.size());
    int pause = reading_.delay_ms;
    if (reading_.every_ms > 0) {
      const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count();
      if (since / reading_.every_ms > stalls_) {
        stalls_ = since / reading_.every_ms;
        pause += reading_.stall_ms;
      }
    }
    if (pause <= 0 || leaving_) return read();
    wait_.expires_after(std::chrono::milliseconds(pause));
    wait_.async_wait([self = shared_from_this()](beast::error_code) { self->read(); });
  }

  void fail(std::string what) {
    open_ = false;
    if (failure_.empty()) failure_ = std::move(what);
  }

  websocket::stream<beast::tcp_stream> ws_;
  int scale_;
  Reading reading_;
  asio::steady_timer wait_;
  beast::flat_buffer buffer_;
  std::deque<Out> out_;
  bool open_ = false, leaving_ = false, panel_seen_ = false;
  Clock::time_point started_;
  int64_t stalls_ = 0;
  std::string failure_;
  int closed_with_ = 0;
  json full_state_;
  std::vector<std::string> states_;
  std::vector<double> times_;
  std::vector<std::string> notices_;
  uint64_t pictures_ = 0;
  Clock::time_point last_picture_at_ = Clock::now();
  std::map<uint32_t, size_t> last_pictures_;
};

// ---------------------------------------------------------- the runs ----

struct Options {
  std::string mode, panelhost;
  fs::path modules, samples;  // samples: where the soak writes its table of samples ("" none)
  double seconds = 30;
  int pages = 50;
  bool memory = true;  // the resident memory is judged (not under a sanitizer)
};

struct Checks {
  int failed = 0;
  void expect(bool ok, const std::string& what) {
    std::cout << (ok ? "ok      " : "FAILED  ") << what << "\n";
    if (!ok) ++failed;
  }
};

// Runs the io context in steps of 100 ms until done says so or the time is up.
void run_until(asio::io_context& io, Clock::time_point until, const std::function<bool()>& done) {
  while (Clock::now() < until && !done()) {
    io.run_for(std::chrono::milliseconds(100));
    if (io.stopped()) io.restart();
  }
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

int soak(const Options& o) {
  Checks checks;
  // The modules in a folder of the run's own, to be replaced while it runs.
  const fs::path folder = fs::temp_directory_path() / ("workbench-soak-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const auto& e : fs::directory_iterator(o.modules))
    if (e.path().extension() == ".so") fs::copy_file(e.path(), folder / e.path().filename());
  const fs::path reloaded = folder / "Gauge_Kavrel2.so";
  std::string good;
  {
    std::ifstream in(reloaded, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  int writes = 0;
  const auto replace = [&](const std::string& bytes) {
    const fs::path part = folder / "Gauge_Kavrel2.part";
    std::ofstream(part, std::ios::binary) << bytes;
    fs::rename(part, reloaded);
    fs::last_write_time(reloaded, fs::file_time_type::clock::now() + std::chrono::seconds(++writes));
  };

  struct Sample {
    double t;
    long kib, fds;
  };
  std::vector<Sample> samples;
  int reloads_good = 0, reloads_damaged = 0, restarts = 0, pages_opened = 0, refused_seen = 0;
  std::string ended;
  {
    ServerProcess server(o.panelhost, folder);
    asio::io_context io;
    auto controller = std::make_shared<Page>(io, 1, Reading{});
    controller->start(server.port());
    const auto start = Clock::now();
    run_until(io, start + std::chrono::seconds(30), [&] { return controller->greeted(); });
    checks.expect(controller->greeted(), "the first page is greeted");
    controller->send(R"({"type":"rate","value":16})");
    run_until(io, Clock::now() + std::chrono::seconds(1), [] { return false; });
    const long descriptors_at_start = server.descriptors();

    std::mt19937 random(12345);
    struct Visitor {
      std::shared_ptr<Page> page;
      double leave_at;
      int how;  // 0 close, 1 drop the connection, 2 send what is refused
    };
    std::vector<Visitor> visitors;
    double next_sample = 0, next_visit = 0.5, next_reload = 4;
    bool damaged_now = false;
    const auto begin = Clock::now();
    while (seconds_since(begin) < o.seconds && controller->open()) {
      io.run_for(std::chrono::milliseconds(100));
      const double t = seconds_since(begin);
      if (t >= next_sample) {
        samples.push_back({t, server.resident_kib(), server.descriptors()});
        next_sample += 1;
      }
      if (t >= next_visit) {
        for (int k = 0; k < 2; ++k) {
          const Reading reading = random() % 3 == 0 ? Reading{20, 0, 0} : Reading{};
          auto page = std::make_shared<Page>(io, 1 + static_cast<int>(random() % 2), reading);
          page->start(server.port());
          visitors.push_back(
              {page, t + 1 + static_cast<double>(random() % 3000) / 1000, static_cast<int>(random() % 3)});
          ++pages_opened;
        }
        next_visit += 1.5;
      }
      for (Visitor& v : visitors)
        if (v.page && t >= v.leave_at) {
          if (v.how == 2 && v.page->open()) {
            v.page->send("a binary message", true);  // refused with 1003: the server closes
            v.how = 3;
            v.leave_at = t + 2;
            continue;
          }
          if (v.how == 3 && v.page->closed_with() == 1003) ++refused_seen;
          v.page->leave(v.how == 0);
          v.page.reset();
        }
      std::erase_if(visitors, [](const Visitor& v) { return !v.page; });
      if (t >= next_reload) {
        // A module rebuilt, or written half and then whole, as a linker does.
        if (damaged_now || writes % 3 != 1) {
          replace(good);
          damaged_now = false;
        } else {
          replace(good.substr(0, good.size() / 3));
          damaged_now = true;
        }
        next_reload += 4;
      }
      if (controller->sim_time() > 3600) {
        controller->send(R"({"type":"restart"})");
        ++restarts;
        run_until(io, Clock::now() + std::chrono::milliseconds(500), [] { return false; });
      }
    }
    for (Visitor& v : visitors) v.page->leave(true);
    visitors.clear();
    run_until(io, Clock::now() + std::chrono::seconds(3), [] { return false; });
    const long descriptors_at_end = server.descriptors();
    for (const std::string& n : controller->notices()) {
      if (n.rfind("reloaded Gauge_Kavrel2", 0) == 0) ++reloads_good;
      if (n.rfind("reloading Gauge_Kavrel2 failed", 0) == 0) ++reloads_damaged;
    }
    checks.expect(controller->open() && controller->failure().empty(),
                  "the first page is served throughout" +
                      (controller->failure().empty() ? "" : " (" + controller->failure() + ")"));
    std::cout << "        simulated " << controller->sim_time() << " s after " << restarts << " restarts; "
              << pages_opened << " pages came and went; " << reloads_good << " reloads, " << reloads_damaged
              << " refused\n";
    checks.expect(reloads_good > 0 && (o.seconds < 20 || reloads_damaged > 0),
                  "module files replaced are reloaded, damaged ones refused");
    checks.expect(pages_opened < 8 || refused_seen > 0, "a page sending a binary message is refused (1003)");
    checks.expect(descriptors_at_end == descriptors_at_start, "open descriptors at the end as at the start (" +
                                                                  std::to_string(descriptors_at_start) + " -> " +
                                                                  std::to_string(descriptors_at_end) + ")");
    controller->leave(true);
    run_until(io, Clock::now() + std::chrono::seconds(2), [&] { return !controller->open(); });
    ended = server.stop();
  }
  checks.expect(ended.empty(), "the server stops cleanly when asked" + (ended.empty() ? "" : ": " + ended));

  // Flat after the first part: the highest memory of the last part of the
  // run is within a few per cent of the highest of the part before it.
  const double warm = std::min(120.0, o.seconds / 3), middle = warm + (o.seconds - warm) / 2;
  long reference = 0, last = 0;
  for (const Sample& s : samples) {
    if (s.t < warm) continue;
    long& highest = s.t < middle ? reference : last;
    highest = std::max(highest, s.kib);
  }
  if (!o.samples.empty()) {
    std::ofstream table(o.samples);
    table << "seconds\tresident_kib\tdescriptors\n";
    for (const Sample& s : samples) table << s.t << "\t" << s.kib << "\t" << s.fds << "\n";
  }
  std::cout << "        resident memory: first sample " << (samples.empty() ? 0 : samples.front().kib)
            << " KiB, highest after " << warm << " s " << reference << " KiB, in the last part " << last << " KiB\n";
  if (o.memory)
    checks.expect(reference > 0 && last > 0 && last <= reference + reference / 20 + 8 * 1024,
                  "resident memory flat after the first part of the run");
  else
    std::cout << "skipped resident memory (a sanitizer's quarantine grows it by design)\n";
  std::error_code ec;
  fs::remove_all(folder, ec);
  std::cout << checks.failed << " failed\n";
  return checks.failed ? 1 : 0;
}

int load(const Options& o) {
  Checks checks;
  std::string ended;
  asio::io_context io;  // before the pages, which close their sockets in it
  std::vector<std::shared_ptr<Page>> pages, late_pages;
  {
    ServerProcess server(o.panelhost, o.modules);
    // Every fifth page reads slowly: a pause after every message, or now
    // and then none at all for a while.
    for (int k = 0; k < o.pages; ++k) {
      Reading reading;
      if (k % 5 == 3) reading = {15, 0, 0};
      if (k % 5 == 4) reading = {0, 1500, 4000};
      pages.push_back(std::make_shared<Page>(io, k % 10 == 9 ? 2 : 1, reading));
      pages.back()->start(server.port());
    }
    const auto all_greeted = [&] {
      return std::all_of(pages.begin(), pages.end(), [](const auto& p) { return p->greeted(); });
    };
    run_until(io, Clock::now() + std::chrono::seconds(60), all_greeted);
    checks.expect(all_greeted(), "every page is greeted");
    Page& controller = *pages.front();
    controller.send(R"({"type":"rate","value":16})");
    // Pages coming in while the throttle moves: each must end up with the
    // same pictures as the others.
    const int late = 6;
    const auto begin = Clock::now();
    double next_move = 0;
    int moves = 0, came = 0;
    while (seconds_since(begin) < o.seconds) {
      io.run_for(std::chrono::milliseconds(50));
      if (seconds_since(begin) >= next_move) {
        controller.send(json{{"type", "set"}, {"token", 128}, {"value", (moves++ * 2731) % 16384}}.dump());
        next_move += 0.25;
      }
      if (came < late && seconds_since(begin) >= o.seconds * (came + 1) / (late + 2)) {
        late_pages.push_back(std::make_shared<Page>(io, came % 2 ? 2 : 1, Reading{}));
        late_pages.back()->start(server.port());
        ++came;
      }
    }
    // Held still; then a page moves the throttle and at once asks for the
    // other scale: what is drawn for it is what the others must get too.
    controller.send(R"({"type":"pause","on":true})");
    run_until(io, Clock::now() + std::chrono::seconds(1), [] { return false; });
    for (size_t round = 0; round < 4 && !late_pages.empty(); ++round) {
      Page& mover = *late_pages[round % late_pages.size()];
      mover.set_and_change_scale(128, 3000.0 * static_cast<double>(round + 1), mover.scale() == 1 ? 2 : 1);
      run_until(io, Clock::now() + std::chrono::milliseconds(500), [] { return false; });
    }
    // Until every page has read what it was sent: no page got a picture
    // for a while (longer than a slow reader's stall), within half a minute.
    const auto quiet = [&] {
      const auto since = Clock::now() - std::chrono::milliseconds(2500);
      for (const auto* list : {&pages, &late_pages})
        for (const auto& p : *list)
          if (p->open() && p->last_picture_at() > since) return false;
      return true;
    };
    run_until(io, Clock::now() + std::chrono::seconds(30), quiet);
    for (auto& p : pages) p->leave(true);
    for (auto& p : late_pages) p->leave(true);
    run_until(io, Clock::now() + std::chrono::seconds(10), [&] {
      return std::none_of(pages.begin(), pages.end(), [](const auto& p) { return p->open(); }) &&
             std::none_of(late_pages.begin(), late_pages.end(), [](const auto& p) { return p->open(); });
    });
    ended = server.stop();
  }
  checks.expect(ended.empty(), "the server stops cleanly when asked" + (ended.empty() ? "" : ": " + ended));

  int let_go = 0;
  std::vector<std::shared_ptr<Page>> everyone = pages;
  everyone.insert(everyone.end(), late_pages.begin(), late_pages.end());
  for (const auto& p : everyone)
    if (!p->failure().empty() || (p->closed_with() != 0 && p->closed_with() != 1000)) {
      if (let_go++ < 3) std::cout << "        a page: " << p->failure() << " close " << p->closed_with() << "\n";
    }
  checks.expect(let_go == 0, "no page is let go (" + std::to_string(let_go) + " were)");

  // The window every page saw: from the latest first update to the earliest
  // last one (the simulated time grows with every update until the pause).
  double from = 0, to = 1e300;
  for (const auto& p : pages) {
    if (p->times().size() < 2) continue;
    from = std::max(from, p->times()[1]);
    to = std::min(to, p->times().back());
  }
  std::vector<std::string> reference;
  json values_reference;
  int differ = 0;
  for (size_t k = 0; k < pages.size(); ++k) {
    const Page& p = *pages[k];
    std::vector<std::string> seen;
    json values = p.full_state().value("values", json::object());
    for (size_t i = 0; i < p.states().size(); ++i) {
      const double t = p.times()[i + 1];
      if (t >= to) break;  // held still at the end: as many updates of that time as a page read
      const json m = json::parse(p.states()[i]);
      for (const auto& [token, value] : m["values"].items()) values[token] = value;
      if (t >= from) seen.push_back(p.states()[i]);
    }
    if (k == 0) {
      reference = seen;
      values_reference = values;
    } else if (seen != reference || values != values_reference) {
      if (differ++ < 3)
        std::cout << "        page " << k << " saw " << seen.size() << " updates (the first " << reference.size() << ")"
                  << (values != values_reference ? ", other values at the end" : "") << "\n";
    }
  }
  uint64_t pictures = 0;
  for (const auto& p : pages) pictures += p->pictures();
  std::cout << "        " << pages.size() << " pages, " << reference.size() << " updates each from " << from << " s to "
            << to << " s of the flight; " << pictures << " pictures in all\n";
  checks.expect(reference.size() >= static_cast<size_t>(o.seconds * 3),
                "the pages saw the panel fly (" + std::to_string(reference.size()) + " updates in common)");
  checks.expect(differ == 0, "every page saw the same values in the same order");

  // Held still at the end: the same last picture of every gauge on every
  // page of a scale, the pages that came later among them.
  std::map<int, const Page*> first_of_scale;
  int other_pictures = 0;
  for (const auto& p : everyone) {
    const Page*& first = first_of_scale[p->scale()];
    if (!first) first = p.get();
    if (p->last_pictures() != first->last_pictures()) ++other_pictures;
  }
  checks.expect(!late_pages.empty() && late_pages.back()->greeted(), "the pages that came later are greeted");
  checks.expect(other_pictures == 0, "every page ends with the same pictures as the others of its scale (" +
                                         std::to_string(other_pictures) + " do not)");
  std::cout << checks.failed << " failed\n";
  return checks.failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto usage = [] {
    std::cerr << "usage: workbench_soak soak|load --panelhost FILE --modules DIR --seconds N [--pages N] [--samples "
                 "FILE] [--memory on|off]\n";
    return 2;
  };
  if (args.empty()) return usage();
  o.mode = args[0];
  for (size_t k = 1; k + 1 < args.size(); k += 2) {
    const std::string& name = args[k];
    const std::string& value = args[k + 1];
    try {
      if (name == "--panelhost")
        o.panelhost = value;
      else if (name == "--modules")
        o.modules = value;
      else if (name == "--seconds")
        o.seconds = std::stod(value);
      else if (name == "--memory" && (value == "on" || value == "off"))
        o.memory = value == "on";
      else if (name == "--samples")
        o.samples = value;
      else if (name == "--pages")
        o.pages = std::stoi(value);
      else
        return usage();
    } catch (const std::exception&) {
      return usage();
    }
  }
  if (args.size() % 2 != 1 || o.panelhost.empty() || o.modules.empty() || !(o.seconds > 0 && o.seconds <= 86400) ||
      o.pages < 2 || o.pages > 500 || (o.mode != "soak" && o.mode != "load"))
    return usage();
  signal(SIGPIPE, SIG_IGN);
  try {
    return o.mode == "soak" ? soak(o) : load(o);
  } catch (const std::exception& e) {
    std::cerr << "workbench_soak: " << e.what() << "\n";
    return 1;
  }
}
