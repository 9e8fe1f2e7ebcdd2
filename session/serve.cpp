/*
 * Runs one module's session behind a pipe: requests are read whole into a buffer, decoded, carried
 * out on the session, and answered from a second buffer that is written only once complete. A
 * hello must come first and a load must succeed before the requests that need a session; the loop
 * then handles one request at a time, so answers leave in request order. Frame memories kept per
 * gauge handle persist between requests and are passed along whenever a frame is encoded.
 * Exceptions decide what follows: undecodable input ends the loop with status 2, while other
 * standard exceptions become error answers.
 */
#include "session/serve.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>

#include "session/wire.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace session {

namespace {

#if defined(_WIN32)
// _read takes an unsigned count and returns an int, so the cap at 1 GiB keeps the result from
// overflowing; read_exact loops for the rest.
long read_some(int fd, void* p, size_t n) { return _read(fd, p, static_cast<unsigned>(std::min<size_t>(n, 1u << 30))); }
long write_some(int fd, const void* p, size_t n) {
  return _write(fd, p, static_cast<unsigned>(std::min<size_t>(n, 1u << 30)));
}
#else
long read_some(int fd, void* p, size_t n) { return static_cast<long>(::read(fd, p, n)); }
long write_some(int fd, const void* p, size_t n) { return static_cast<long>(::write(fd, p, n)); }
#endif

// Reads n bytes; false at the end of input (or a read error).
bool read_exact(int fd, void* p, size_t n) {
  auto* b = static_cast<uint8_t*>(p);
  while (n) {
    const long got = read_some(fd, b, n);
    if (got < 0 && errno == EINTR) continue;
    // Zero is the end of input. Bytes already read are then given up, so a message cut off midway
    // counts as the end of input too.
    if (got <= 0) return false;
    b += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// A pipe may take only part of the data per call, so this goes on from where the last write
// stopped; false means the other end can no longer be written to.
bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n) {
    const long put = write_some(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

#if defined(_WIN32)
// The fault filter's way out: the answer stream and a message made ahead.
int fault_out = -1;

const char* exception_name(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "array bounds exceeded";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "misaligned data";
    case EXCEPTION_IN_PAGE_ERROR: return "in-page error";
    case EXCEPTION_BREAKPOINT: return "breakpoint";
    default: return "exception";
  }
}

// Builds its message in a buffer of its own, not in the server's answer. As answers are written
// only after handle() returns, a fault inside a session call finds no half-written answer on the
// stream, and this message takes the answer's place.
LONG WINAPI on_fault(EXCEPTION_POINTERS* info) {
  const DWORD code = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0;
  char text[128];
  std::snprintf(text, sizeof text, "exception 0x%08lX (%s)", static_cast<unsigned long>(code), exception_name(code));
  std::fprintf(stderr, "runner: %s in the module\n", text);
  std::vector<uint8_t> message;
  wire::Writer w(message);
  w.start(wire::Type::fault);
  w.u32(code);
  w.string(text);
  w.finish();
  if (fault_out >= 0) write_all(fault_out, message.data(), message.size());
  // The process ends with the exception's code as its status.
  return EXCEPTION_EXECUTE_HANDLER;
}
#endif

class Server {
 public:
  Server(int in, int out, const Loader& load, std::ostream& log) : in_(in), out_(out), load_(load), log_(log) {}

  // Returns 0 when the input ends, on quit, or when an answer cannot be written, and 2 when the
  // handshake fails or a request is damaged.
  int run() {
    wire::Header header;
    if (!next(header)) return 0;
    if (header.type != static_cast<uint32_t>(wire::Type::hello)) {
      log_ << "runner: the first request is " << wire::type_name(header.type) << ", not hello\n";
      return 2;
    }
    wire::Reader hello_reader(body_);
    const wire::Hello hello = wire::get_hello(hello_reader);
    if (hello.version != kVersion) {
      error("the parent speaks version " + std::to_string(hello.version) + " of the runner's protocol, this runner " +
            std::to_string(kVersion));
      return 2;
    }
    peer_bitness_ = static_cast<int>(hello.bitness);
    answer_.clear();
    wire::Writer w(answer_);
    // The pointer size gives this build's own bitness: 4 bytes make 32, 8 bytes make 64.
    wire::put_hello(w, wire::Type::welcome, {kVersion, static_cast<uint32_t>(sizeof(void*) * 8)});
    if (!send()) return 0;
    for (;;) {
      if (!next(header)) return 0;
      answer_.clear();
      try {
        if (header.type == static_cast<uint32_t>(wire::Type::quit)) return 0;
        handle(header.type);
      } catch (const wire::Damaged& e) {
        // No answer is sent here: the runner just ends, and the reason goes to the log.
        log_ << "runner: a damaged " << wire::type_name(header.type) << " request: " << e.what() << '\n';
        return 2;
      } catch (const std::exception& e) {
        // handle() may have begun a message before it threw, and that part must not go out.
        answer_.clear();
        error(e.what());
      }
      if (!send()) return 0;
    }
  }

 private:
  // The next request's header and body; false at the end of input.
  bool next(wire::Header& header) {
    uint8_t bytes[wire::kHeaderBytes];
    if (!read_exact(in_, bytes, sizeof bytes)) return false;
    header = wire::read_header(bytes);  // a request too large: Damaged, out of run()
    // Grown as the bytes arrive, never ahead of them by more than it holds.
    body_.clear();
    while (body_.size() < header.length) {
      const size_t had = body_.size();
      // The first step is at most 64 KiB, and later ones at most double the buffer: a 300 KiB body
      // grows to 64, 128, 256 and then 300. A header that merely claims a great length thus cannot
      // cause a great allocation.
      body_.resize(had + std::min<size_t>(header.length - had, std::max<size_t>(had, 64 << 10)));
      if (!read_exact(in_, body_.data() + had, body_.size() - had)) return false;
    }
    return true;
  }

  bool send() {
    // Empty after error(), which has already sent its own message; without this check that
    // request's answer would be written twice or as nothing.
    if (answer_.empty()) return true;
    return write_all(out_, answer_.data(), answer_.size());
  }

  void error(const std::string& text) {
    answer_.clear();
    wire::Writer w(answer_);
    w.start(wire::Type::error);
    w.string(text.size() > kMaxText ? text.substr(0, kMaxText) : text);
    w.finish();
    send();
    answer_.clear();
  }

  Session& session() {
    if (!session_) throw host::Error("no module is loaded in this runner");
    return *session_;
  }

  // Creates an empty memory on first use, which is why erasing an entry is enough to start a gauge
  // afresh.
  wire::FrameMemory& last(uint32_t gauge) { return last_[gauge]; }

  void handle(uint32_t type) {
    wire::Reader r(body_);
    wire::Writer w(answer_);
    switch (static_cast<wire::Type>(type)) {
      case wire::Type::load: {
        const std::string path = r.string("a module path");
        r.done("load");
        if (session_) throw host::Error("this runner has loaded " + session_->module().name + " already");
        // If the loader throws or gives null, session_ stays null and the parent may send another
        // load.
        session_ = load_(path);
        if (!session_) throw host::Error("cannot load " + path);
        wire::put_module_info(w, session_->module());
        return;
      }
      case wire::Type::open: {
        const wire::Open o = wire::get_open(r);
        Session& s = session();
        const uint32_t gauge = s.open(o.gauge, o.name, o.scale_x, o.scale_y);
        last_.erase(gauge);  // the first frame goes whole
        w.start(wire::Type::opened);
        w.u32(gauge);
        wire::put_description(w, s.description(gauge));
        wire::put_frame(w, s.frame(gauge), last(gauge));
        w.finish();
        return;
      }
      case wire::Type::close: {
        const uint32_t gauge = r.u32();
        r.done("close");
        session().close(gauge);
        // Reached only when close() did not throw, so a refused close leaves the memory as it was.
        last_.erase(gauge);
        w.start(wire::Type::closed);
        w.finish();
        return;
      }
      case wire::Type::update: {
        wire::get_state(r, state_, peer_bitness_);
        Session& s = session();
        // update_ is reused between requests; whatever stayed in it would be sent to the parent
        // again.
        update_.changed.clear();
        update_.sent = {};
        update_.unlisted_reads.clear();
        s.update(state_, update_);
        w.start(wire::Type::updated);
        w.count(update_.changed.size(), kMaxGauges, "frames");
        // Only changed gauges are sent: with three open and two changed, the count is 2 and two
        // frames follow.
        for (uint32_t gauge : update_.changed) wire::put_frame(w, s.frame(gauge), last(gauge));
        wire::put_sent(w, update_.sent);
        wire::put_tokens(w, update_.unlisted_reads);
        w.finish();
        return;
      }
      case wire::Type::paint: {
        const wire::Paint p = wire::get_paint(r);
        Session& s = session();
        s.paint_surfaces(p.gauge, p.scale);
        w.start(wire::Type::painted);
        wire::put_frame(w, s.frame(p.gauge), last(p.gauge));
        w.finish();
        return;
      }
      case wire::Type::pointer: {
        const wire::PointerRequest p = wire::get_pointer(r);
        Session& s = session();
        const PointerResult result = s.pointer(p.gauge, p.what, p.x, p.y);
        w.start(wire::Type::pointed);
        w.boolean(result.taken);
        wire::put_sent(w, result.sent);
        w.finish();
        return;
      }
      case wire::Type::hover: {
        const wire::HoverRequest h = wire::get_hover(r);
        Session& s = session();
        const Hover result = s.hover(h.gauge, h.x, h.y);
        w.start(wire::Type::hovered);
        wire::put_hovered(w, result);
        w.finish();
        return;
      }
      // A second hello lands here as well and ends the runner; quit never does, since run() takes
      // it first.
      default: throw wire::Damaged(std::string("no request of type ") + std::to_string(type));
    }
  }

  int in_, out_;
  const Loader& load_;
  std::ostream& log_;
  // Readers work on body_, so it must stay untouched until the request is handled.
  std::vector<uint8_t> body_, answer_;
  int peer_bitness_ = 64;
  std::unique_ptr<Session> session_;
  std::map<uint32_t, wire::FrameMemory> last_;
  SimulatorState state_;
  Session::Update update_;
};

}  // namespace

int serve(int in, int out, const Loader& load, std::ostream& log) {
#if defined(_WIN32)
  fault_out = out;
  SetUnhandledExceptionFilter(on_fault);
  // Keeps Windows from showing error dialogs, which would hold the process until someone dismissed
  // them.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
#endif
  try {
    // Catches what run() does not: a damaged header or hello, both read outside its own try block.
    return Server(in, out, load, log).run();
  } catch (const wire::Damaged& e) {
    log << "runner: a damaged request: " << e.what() << '\n';
    return 2;
  }
}

}  // namespace session
