// The workbench's HTTP and WebSocket server (Boost.Beast over Boost.Asio):
// the page's files from its folder, the panel over one WebSocket per page
// at /ws, and a few read-only answers under /api/. Everything, the panel's
// stepping included, runs on the thread that calls run().
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "server/workbench.h"

namespace server {

struct ServeOptions {
  std::filesystem::path page_folder;  // the only folder files are served from
  std::string bind = "127.0.0.1";     // loopback unless told otherwise
  uint16_t port = 8080;               // 0: any free port
  bool deflate = false;               // offer permessage-deflate to the pages
};

class Server {
 public:
  Server(Workbench& workbench, ServeOptions options);
  ~Server();
  // Binds and listens; throws std::runtime_error with the reason.
  void listen();
  uint16_t port() const;  // the port bound
  // Steps the panel and serves pages until stop() (or a signal).
  void run();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace server
