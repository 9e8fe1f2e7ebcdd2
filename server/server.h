// The workbench's HTTP and WebSocket server (Boost.Beast over Boost.Asio):
// the page's files from its folder, the panel over one WebSocket per page
// at /ws, and a few read-only answers under /api/. Everything, the panel's
// stepping included, runs on the thread that calls run().
//
// Who is answered: a request whose Host is one of the names the server
// listens as (127.0.0.1:PORT, localhost:PORT, [::1]:PORT and the bound
// address), a WebSocket whose Origin is the page's own origin
// (http://HOST:PORT for those names), and, when the server has a token,
// only what carries it (?token= once, then the cookie that answer sets).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/files.h"
#include "server/workbench.h"

namespace server {

struct ServeOptions {
  std::filesystem::path page_folder;               // the only folder files are served from
  std::string bind = "127.0.0.1";                  // loopback unless told otherwise
  uint16_t port = 8080;                            // 0: any free port
  bool deflate = false;                            // offer permessage-deflate to the pages
  std::string token;                               // "": none; else every request and socket carries it
  PathScrubber paths;                              // the machine's folders, never named to a page
  size_t max_waiting = 64;                         // connections waiting for a request's header at once
  std::chrono::milliseconds first_request{10000};  // from the accept to the first request's header
  // Called with each accepted socket's descriptor, its options set (for
  // the tests: the socket is the server's; do not close it).
  std::function<void(int)> accepted;
  std::filesystem::path font_folder;  // the Liberation fonts ("" : the system's)
};

// What the server met, counted as it goes (read from any thread).
struct ServerCounters {
  uint64_t accept_pauses = 0;      // accepts put off: out of descriptors
  uint64_t waiting_dropped = 0;    // waiting connections let go for newer ones
  uint64_t connection_errors = 0;  // connections closed on an exception of their own
};

class Server {
 public:
  Server(Workbench& workbench, ServeOptions options);
  ~Server();
  // Binds and listens; throws std::runtime_error with the reason.
  void listen();
  uint16_t port() const;  // the port bound
  // The Host values answered (after listen()).
  const std::vector<std::string>& host_names() const;
  // Steps the panel and serves pages until stop() (or a signal).
  void run();
  void stop();  // from the server's thread, or from any other
  ServerCounters counters() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The Host values a server bound to bind on port answers as: the loopback
// names, the bound address, and for an unspecified address (0.0.0.0, ::)
// the addresses of the machine's interfaces. Lower case, IPv6 in brackets.
std::vector<std::string> host_names(const std::string& bind, uint16_t port);

// Whether a server bound there must have a token: anything but loopback.
bool needs_token(const std::string& bind);
// A new token: 32 random bytes from the system's CSPRNG, as hex.
std::string new_token();
// a == b, in a time that does not depend on where they differ.
bool same_token(std::string_view a, std::string_view b);

// A WebSocket close reason cut to the protocol's 123 bytes, at a UTF-8
// character boundary.
std::string close_reason_text(std::string_view reason);

}  // namespace server
