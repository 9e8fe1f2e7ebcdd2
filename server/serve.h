// panelhost serve: the workbench from the command line.
#pragma once

#include <cstdint>
#include <string>

namespace server {

struct ServeArguments {
  std::string panel;    // the panel configuration ("" : the shipped one)
  std::string gauges;   // the gauges folder ("" : the build's modules)
  std::string flight = "demo";
  uint16_t port = 8080;
  std::string bind = "127.0.0.1";
  bool deflate = false;
};

// Runs until interrupted; prints the address to open. Returns the exit status.
int serve(const ServeArguments& arguments);

}  // namespace server
