/*
 * Takes the workbench from its arguments to a running server. The program's own path comes first,
 * because the page, panel and font lookups each try an installed copy two levels above it before
 * anything else they fall back on. Those results feed a cockpit, the cockpit goes into a
 * Workbench, and a Server is started on that Workbench. Failures along the way are thrown as
 * exceptions and end in one catch, which prints them and gives exit code 1.
 */
#include "server/serve.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>

#include "server/panel_cockpit.h"
#include "server/server.h"

namespace server {

namespace {

// This program's file, or "" where the system does not say.
std::filesystem::path own_program() {
#if defined(_WIN32)
  wchar_t buffer[32768];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, sizeof buffer / sizeof buffer[0]);
  // A return equal to the buffer's size means the path was cut short, so it counts as unknown,
  // like 0, rather than as a wrong file.
  if (n == 0 || n >= sizeof buffer / sizeof buffer[0]) return {};
  return std::filesystem::path(std::wstring(buffer, n));
#else
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec);
#endif
}

}  // namespace

// A web root that was given must work or this throws; there is no falling back to another folder.
// Without one, a program at /opt/x/bin/panelhost looks in /opt/x/share/panelhost/web, then in
// PANEL_PAGE_DIR.
std::filesystem::path page_folder(const std::string& web_root, const std::filesystem::path& program) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto holds_page = [&](const fs::path& dir) { return fs::is_regular_file(dir / "index.html", ec); };
  if (!web_root.empty()) {
    const fs::path dir = fs::canonical(web_root, ec);
    if (ec) throw std::runtime_error("--web-root " + web_root + ": " + ec.message());
    if (!fs::is_directory(dir, ec)) throw std::runtime_error("--web-root " + web_root + " is not a folder");
    if (!holds_page(dir)) throw std::runtime_error("--web-root " + web_root + " holds no index.html");
    return dir;
  }
  // An installed copy, PREFIX/bin/panelhost beside PREFIX/share/panelhost/web,
  // serves its own page before the source tree's.
  const fs::path installed = program.parent_path().parent_path() / "share" / "panelhost" / "web";
  // With an empty program path, installed would be the relative share/panelhost/web and be sought
  // in the current folder, hence the first test.
  if (!program.empty() && holds_page(installed)) return fs::canonical(installed, ec);
  if (holds_page(PANEL_PAGE_DIR)) return fs::canonical(PANEL_PAGE_DIR, ec);
  throw std::runtime_error(std::string("no page folder: neither ") + PANEL_PAGE_DIR + " nor " + installed.string() +
                           " holds index.html (give --web-root DIR)");
}

std::filesystem::path shipped_panel(const std::filesystem::path& program) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path installed = program.parent_path().parent_path() / "panel.newer" / "panel.cfg";
  if (!program.empty() && fs::is_regular_file(installed, ec)) return installed;
  return PANEL_SHIPPED_PANEL;
}

std::filesystem::path font_folder(const std::filesystem::path& program) {
  std::error_code ec;
  const auto installed = program.parent_path().parent_path() / "share" / "panelhost" / "fonts";
  if (!program.empty() && std::filesystem::is_regular_file(installed / "LiberationSans-Regular.ttf", ec))
    return installed;
  return {};
}

// Returns the reason the panel file may not be edited, or "" when it may. An empty panel argument
// means the shipped one was chosen by default.
std::string why_not_editable(const std::string& panel, const std::filesystem::path& program) {
  namespace fs = std::filesystem;
  const std::string copy = ": copy it into a folder of your own and serve that with --panel FILE to edit it";
  if (panel.empty()) return "the workbench shows the shipped panel" + copy;
  std::error_code ec;
  const fs::path file = fs::weakly_canonical(panel, ec);
  // Two levels up from the panel file, so the folders beside the shipped panel's own count as
  // shipped too.
  std::vector<fs::path> shipped = {fs::path(PANEL_SHIPPED_PANEL).parent_path().parent_path()};
  if (!program.empty())
    for (const char* edition : {"panel.older", "panel.newer"})
      shipped.push_back(program.parent_path().parent_path() / edition);
  for (const fs::path& folder : shipped) {
    const fs::path real = fs::weakly_canonical(folder, ec);
    if (ec) continue;
    // Compares whole path components, not characters: /a/panel.newer leads
    // /a/panel.newer/panel.cfg but not /a/panel.newer2/panel.cfg. Reaching real's end means the
    // file lies inside that folder.
    const auto [end, _] = std::mismatch(real.begin(), real.end(), file.begin(), file.end());
    if (end == real.end()) return file.string() + " is a shipped panel file" + copy;
  }
  return "";
}

int serve(const ServeArguments& a) {
  namespace fs = std::filesystem;
  try {
    const fs::path self = own_program();
    const fs::path panel = a.panel.empty() ? shipped_panel(self) : fs::path(a.panel);
    if (a.gauges.empty()) throw std::runtime_error("no gauges folder (give --gauges DIR or --module-path DIR)");
    const fs::path gauges = a.gauges;
    // Found before the cockpit is made, so a bad --web-root stops the command before gauge modules
    // are loaded.
    const fs::path pages = page_folder(a.web_root, self);
    std::unique_ptr<Cockpit> cockpit = make_panel_cockpit(panel, gauges, a.flight);
    // Passes the argument as given, not the resolved panel: its emptiness is what marks the
    // default.
    const std::string not_editable = why_not_editable(a.panel, self);
    WorkbenchOptions wo{fs::absolute(gauges), self, true, not_editable.empty(), not_editable};
    wo.stress = a.stress;
    Workbench workbench(std::move(cockpit), wo);
    ServeOptions options;
    options.page_folder = pages;
    options.bind = a.bind;
    options.port = a.port;
    options.deflate = a.deflate;
    options.font_folder = font_folder(self);
    // Off loopback the page is the token's holder's alone; on loopback too
    // when one is given.
    options.token = !a.token.empty() ? a.token : needs_token(a.bind) ? new_token() : "";
    // The token is put unescaped into the ?token= address printed below, so characters that would
    // end or split a query are refused, as is everything outside printable ASCII.
    if (options.token.find_first_of(" ;,=&?#%\"\\") != std::string::npos ||
        std::any_of(options.token.begin(), options.token.end(), [](char c) {
          return static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7e;
        }))
      throw std::runtime_error("--token: letters, digits and marks other than ; , = & ? # % \" \\ only");
    // What the page is told names no folder of this machine: paths below the
    // gauges folder, the panel's folder or the page's come relative to them.
    options.paths.add(fs::absolute(gauges), ".");
    options.paths.add(fs::absolute(panel).parent_path(), ".");
    options.paths.add(pages, ".");
    options.paths.add(self, "panelhost");
    options.paths.add(fs::temp_directory_path(), "TMP");
    auto server = std::make_unique<Server>(workbench, options);
    try {
      server->listen();
    } catch (const std::runtime_error& e) {
      // A port asked for by the user is never swapped for another, and with port 0 a second try
      // would ask for the same thing.
      if (a.port_given || a.port == 0) throw;
      // Another program (or another workbench) holds the usual port: take a
      // free one rather than stop; the address printed below is the one to open.
      std::cerr << "panelhost serve: " << e.what() << "; taking a free port instead (give --port to choose one)\n";
      options.port = 0;
      server = std::make_unique<Server>(workbench, options);
      server->listen();
    }
    // An IPv6 address needs brackets in a URL, or its colons would run into the port's: ::1
    // becomes [::1].
    const std::string host = a.bind.find(':') != std::string::npos ? "[" + a.bind + "]" : a.bind;
    const std::string query = options.token.empty() ? "" : "?token=" + options.token;
    if (needs_token(a.bind)) {
      std::cerr << "panelhost serve: listening on " << a.bind
                << ": whoever reaches this address and holds the token can work the panel. The token is the only "
                   "login, and everything, the token too, goes over plain HTTP (no TLS): anyone who can watch the "
                   "network can read it. Use a network you trust.\n";
      // After the loopback names and the bound address: the interfaces' ones.
      for (size_t k = 4; k < server->host_names().size(); ++k)
        std::cerr << "panelhost serve: also as http://" << server->host_names()[k] << "/" << query << '\n';
    }
    // The port is asked of the server, since after the fallback it differs from a.port. The flush
    // gets the line out before run() takes over, even into a pipe.
    std::cout << "panel workbench: http://" << host << ":" << server->port() << "/" << query << std::endl;
    server->run();
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "panelhost serve: " << e.what() << '\n';
    return 1;
  }
}

}  // namespace server
