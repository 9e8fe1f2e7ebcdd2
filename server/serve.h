// panelhost serve: the workbench from the command line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace server {

struct ServeArguments {
  std::string panel;   // the panel configuration ("" : the shipped one)
  std::string gauges;  // the gauges folder (panelhost works out the default: --module-path, Gauges beside
                       // the panel's folder, the build's modules)
  std::string flight = "demo";
  uint16_t port = 8080;
  bool port_given = false;  // without --port, a taken 8080 gives way to a free port
  std::string bind = "127.0.0.1";
  std::string token;  // "": none on loopback, a new random one on any other address
  bool deflate = false;
  bool stress = false;   // for the benchmark: every instrument moves at every update (Cockpit::stress)
  std::string web_root;  // the page's folder ("" : the source tree's web/, else the installed copy)
};

// The folder the page is served from: web_root made canonical, which must
// hold index.html; without one, the source tree's web/ where it is, else
// share/panelhost/web beside the program's bin/. Throws std::runtime_error
// with the reason.
std::filesystem::path page_folder(const std::string& web_root, const std::filesystem::path& program);

// The panel served without --panel: an installed copy's
// PREFIX/panel.newer/panel.cfg beside the program's bin/, else the source
// tree's newer panel.
std::filesystem::path shipped_panel(const std::filesystem::path& program);

// The folder of the fonts strings are drawn in: an installed copy's
// share/panelhost/fonts beside the program's bin/ where it holds them (a
// Windows one carries them: the system has none), else "" (the system's).
std::filesystem::path font_folder(const std::filesystem::path& program);

// Why the workbench's editor may not save panel (a path as given), or ""
// when it may: it saves only a panel file named on the command line, and
// never a shipped one (the source tree's panel/aircraft, an installed
// PREFIX/panel.older or panel.newer), which an update would replace: copy it
// into an aircraft's folder of one's own and serve that.
std::string why_not_editable(const std::string& panel, const std::filesystem::path& program);

// Runs until interrupted; prints the address to open. Returns the exit status.
int serve(const ServeArguments& arguments);

}  // namespace server
