// The workbench's real server, its loop running on a thread of its own on a
// loopback port, fed one connection per input: what a page's browser (or
// anything else that reaches the port) may send. The first byte picks how
// the rest goes:
//
//   even   the bytes as they are, an HTTP request or anything else; then the
//          sending side is shut and the answer read to its end
//   odd    the page's WebSocket: the upgrade as the page makes it, then each
//          line of the rest as a frame of its own, its first letter the kind:
//            t  a text frame of the rest of the line   b  a binary frame
//            p  a ping   f  the text in two fragments   c  a close frame
//            r  the rest of the line as raw bytes, not framed
//          any other line is a text frame as it stands (a JSON message);
//          then a close, and the server's frames read to the end
//
// What the server must never do: throw out of a connection (each
// connection's exceptions are counted; any is a finding), send a close
// reason over the protocol's 123 bytes or not whole UTF-8, close with a code
// it does not use, or stop answering.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "fuzz/fuzz_host.h"
#include "server/panel_cockpit.h"
#include "server/server.h"
#include "server/workbench.h"

namespace {

namespace fs = std::filesystem;

fs::path base;
server::Server* running;
uint16_t port;

[[noreturn]] void finding(const std::string& what, const std::string& detail) {
  std::fprintf(stderr, "fuzz_server_loop: %s: %s\n", what.c_str(), detail.c_str());
  std::abort();
}

int connect_to_server() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) finding("no socket", std::to_string(errno));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) finding("the server takes no connection", "");
  return fd;
}

void send_all(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;  // the server let the connection go: what it sent is read below
    sent += static_cast<size_t>(n);
  }
}

// The server's frames after its 101 answer, as far as they are whole; a
// close frame's code and reason are checked. Returns whether the close came.
bool check_frames(const std::string& answer, const std::string& input);

// Everything the server sends until it closes, its close frame has come, or
// it has been quiet for a quarter of a second (a server that has sent its close frame may
// wait for the peer's, which a broken stream never brings).
std::string read_to_end(int fd, const std::string& input, bool websocket) {
  std::string got;
  char buffer[1 << 16];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 250) == 0) return got;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return got;
    got.append(buffer, static_cast<size_t>(n));
    if (websocket && check_frames(got, input)) return got;
  }
}

// The server still answers: a request on a connection of its own.
void check_answering(const std::string& input) {
  const int fd = connect_to_server();
  const std::string request =
      "GET /app.js HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  send_all(fd, request);
  std::string got;
  char buffer[4096];
  while (got.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) == 0) finding("the server stopped answering", input);
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (got.rfind("HTTP/1.1 200", 0) != 0) finding("the server stopped answering", input + " -> " + got);
}

std::string ws_frame(uint8_t opcode, const std::string& payload, bool fin = true) {
  std::string f;
  f += static_cast<char>((fin ? 0x80 : 0) | opcode);
  const size_t n = payload.size();
  if (n < 126) {
    f += static_cast<char>(0x80 | n);
  } else if (n < 65536) {
    f += static_cast<char>(0x80 | 126);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n & 0xff);
  } else {
    f += static_cast<char>(0x80 | 127);
    for (int k = 7; k >= 0; --k) f += static_cast<char>((n >> (8 * k)) & 0xff);
  }
  f += std::string(4, '\0');  // the mask 0000: the payload as it is
  return f + payload;
}

bool whole_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

bool check_frames(const std::string& answer, const std::string& input) {
  const auto end = answer.find("\r\n\r\n");
  if (answer.rfind("HTTP/1.1 101", 0) != 0 || end == std::string::npos) return false;
  size_t at = end + 4;
  while (at + 2 <= answer.size()) {
    const auto b0 = static_cast<unsigned char>(answer[at]), b1 = static_cast<unsigned char>(answer[at + 1]);
    if (b1 & 0x80) finding("a masked frame from the server", input);
    uint64_t n = b1 & 0x7f;
    size_t head = 2;
    if (n == 126) {
      if (at + 4 > answer.size()) return false;
      n = (static_cast<unsigned char>(answer[at + 2]) << 8) | static_cast<unsigned char>(answer[at + 3]);
      head = 4;
    } else if (n == 127) {
      if (at + 10 > answer.size()) return false;
      n = 0;
      for (int k = 0; k < 8; ++k) n = (n << 8) | static_cast<unsigned char>(answer[at + 2 + k]);
      head = 10;
    }
    if (at + head + n > answer.size()) return false;  // not all here yet
    if ((b0 & 0x0f) == 0x8) {
      if (n > 125) finding("a close frame over 125 bytes", input);
      if (n >= 2) {
        const int code =
            (static_cast<unsigned char>(answer[at + head]) << 8) | static_cast<unsigned char>(answer[at + head + 1]);
        const std::string reason = answer.substr(at + head + 2, n - 2);
        if (code != 1000 && code != 1002 && code != 1003 && code != 1007 && code != 1008 && code != 1009)
          finding("a close code the server does not use: " + std::to_string(code), input);
        if (!whole_utf8(reason)) finding("a close reason that is not whole UTF-8", input);
      }
      return true;
    }
    at += head + n;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const char* m : fuzz::kModules) {
    const std::string path = std::string(PANEL_MODULE_DIR) + "/" + m + ".so";
    if (!dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE)) return 1;
  }
  base = fs::temp_directory_path() / ("fuzz-server-loop-" + std::to_string(::getpid()));
  fs::create_directories(base / "web" / "sub");
  for (const fs::path& f : {base / "web" / "index.html", base / "web" / "app.js", base / "web" / "sub" / "x.css",
                            base / "web" / ".secret", base / "secret.txt"})
    std::ofstream(f) << "x";
  fs::create_symlink(base / "secret.txt", base / "web" / "out.txt");
  std::atexit([] { fs::remove_all(base); });

  auto cockpit = server::make_panel_cockpit(fs::path(PANEL_SOURCE_DIR) / "panel/aircraft/newer/panel.cfg",
                                            PANEL_MODULE_DIR, "demo");
  // The workbench, its server and their thread live as long as the process.
  auto* workbench = new server::Workbench(std::move(cockpit),
                                          server::WorkbenchOptions{PANEL_MODULE_DIR, base / "no-such-program", false});
  server::ServeOptions options;
  options.page_folder = base / "web";
  options.port = 0;
  options.paths.add(PANEL_MODULE_DIR, ".");
  options.paths.add(base, ".");
  running = new server::Server(*workbench, options);
  running->listen();
  port = running->port();
  std::thread([] { running->run(); }).detach();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string rest = input.substr(1);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const int fd = connect_to_server();
  std::string answer;
  if ((data[0] & 1) == 0) {
    send_all(fd, rest);
    ::shutdown(fd, SHUT_WR);
    answer = read_to_end(fd, input, false);
  } else {
    std::string bytes = "GET /ws HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    std::istringstream lines(rest);
    std::string line;
    while (std::getline(lines, line)) {
      const std::string tail = line.empty() ? "" : line.substr(1);
      switch (line.empty() ? '\0' : line[0]) {
        case 't': bytes += ws_frame(0x1, tail); break;
        case 'b': bytes += ws_frame(0x2, tail); break;
        case 'p': bytes += ws_frame(0x9, tail.substr(0, 125)); break;
        case 'c': bytes += ws_frame(0x8, tail.substr(0, 125)); break;
        case 'r': bytes += tail; break;
        case 'f':
          bytes += ws_frame(0x1, tail.substr(0, tail.size() / 2), false);
          bytes += ws_frame(0x0, tail.substr(tail.size() / 2));
          break;
        default: bytes += ws_frame(0x1, line); break;
      }
    }
    bytes += ws_frame(0x8, std::string("\x03\xe8", 2));
    send_all(fd, bytes);
    // A frame the input left unfinished ends here too.
    ::shutdown(fd, SHUT_WR);
    answer = read_to_end(fd, input, true);
  }
  ::close(fd);
  if (answer.empty() && (data[0] & 1)) finding("no answer to the page's upgrade", input);
  check_answering(input);
  if (const auto errors = running->counters().connection_errors)
    finding(std::to_string(errors) + " exception(s) out of a connection", input);
  return 0;
}
