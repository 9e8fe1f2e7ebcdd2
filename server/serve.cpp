#include "server/serve.h"

#include <filesystem>
#include <iostream>

#include "server/server.h"
#include "server/panel_cockpit.h"

namespace server {

int serve(const ServeArguments& a) {
  namespace fs = std::filesystem;
  try {
    const fs::path gauges = a.gauges.empty() ? fs::path(PANEL_BUILD_MODULE_DIR) : fs::path(a.gauges);
    const fs::path panel = a.panel.empty() ? fs::path(PANEL_SHIPPED_PANEL) : fs::path(a.panel);
    std::unique_ptr<Cockpit> cockpit = make_panel_cockpit(panel, gauges, a.flight);
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    Workbench workbench(std::move(cockpit), {fs::absolute(gauges), self, true});
    ServeOptions options;
    options.page_folder = PANEL_PAGE_DIR;
    options.bind = a.bind;
    options.port = a.port;
    options.deflate = a.deflate;
    Server server(workbench, options);
    server.listen();
    const std::string host = a.bind.find(':') != std::string::npos ? "[" + a.bind + "]" : a.bind;
    if (a.bind != "127.0.0.1" && a.bind != "::1" && a.bind != "localhost")
      std::cerr << "panelhost serve: listening on " << a.bind
                << ": anyone who reaches this address can work the panel (there is no login)\n";
    std::cout << "panel workbench: http://" << host << ":" << server.port() << "/" << std::endl;
    server.run();
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "panelhost serve: " << e.what() << '\n';
    return 1;
  }
}

}  // namespace server
