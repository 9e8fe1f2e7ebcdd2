// The workbench's server with what a page may send: one page's WebSocket
// messages (any JSON text: pointer events, tooltips, variable edits,
// failures, windows, controls, recordings) and HTTP request targets (the
// page's files and the answers under /api/). No socket: each line of the
// input goes to the functions the server hands them to.
//
//   GET TARGET   a request target ("/app.js?v=1", "/api/elements?gauge=3")
//   step         one update period of the workbench
//   anything     a text message of the page
//
// A file is only ever served from inside the page folder, never a hidden one
// and never through a link that leads out; a refused message names its
// reason and closes with one of the codes the server knows.
//
// The workbench and its panel live as long as the process (the modules stay
// mapped: the fuzzer reads their coverage counters after every input); each
// input is a page of its own, attached, greeted and let go.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "fuzz/fuzz_host.h"
#include "server/api.h"
#include "server/files.h"
#include "server/panel_cockpit.h"
#include "server/workbench.h"

namespace {

namespace fs = std::filesystem;

fs::path base, page_folder;
server::Workbench* workbench;

[[noreturn]] void finding(const std::string& what, const std::string& detail) {
  std::fprintf(stderr, "fuzz_server_messages: %s: %s\n", what.c_str(), detail.c_str());
  std::abort();
}

// A page that drops what it is sent.
struct Page : server::Client {
  void send_text(std::string) override {}
  void send_picture(size_t, std::shared_ptr<const std::string>) override {}
};

void request(const std::string& target) {
  if (target.rfind("/api/", 0) == 0) {
    const server::ApiAnswer a = server::api_answer(*workbench, target);
    if (a.status != 200 && a.status != 400 && a.status != 404) finding("an unknown status", target);
    if (a.status != 200 && a.reason.empty()) finding("a refusal without its reason", target);
    return;
  }
  const server::PageFile f = server::page_file(page_folder, target);
  if (f.status == 200) {
    const fs::path root = fs::canonical(page_folder);
    const auto [end, _] = std::mismatch(root.begin(), root.end(), f.path.begin(), f.path.end());
    if (end != root.end()) finding("a file outside the page folder", target + " -> " + f.path.string());
    if (!fs::is_regular_file(f.path)) finding("not a file", target + " -> " + f.path.string());
    for (auto word = std::next(f.path.begin(), std::distance(root.begin(), root.end())); word != f.path.end(); ++word)
      if (word->string().front() == '.') finding("a hidden file", target + " -> " + f.path.string());
  } else if (f.status != 400 && f.status != 403 && f.status != 404) {
    finding("an unknown status " + std::to_string(f.status), target);
  } else if (f.reason.empty()) {
    finding("a refusal without its reason", target);
  }
}

void message(Page& page, const std::string& text) {
  const auto refusal = workbench->receive(page, text);
  if (!refusal) return;
  if (refusal->code != 1003 && refusal->code != 1007 && refusal->code != 1008 && refusal->code != 1009)
    finding("an unknown close code " + std::to_string(refusal->code), text);
  if (refusal->reason.empty()) finding("a refusal without its reason", text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const char* m : fuzz::kModules) {
    const std::string path = std::string(PANEL_MODULE_DIR) + "/" + m + ".so";
    if (!dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE)) return 1;
  }
  // The page folder: a few files, a hidden one, links that stay inside and
  // lead out; beside it what must never be served.
  base = fs::temp_directory_path() / ("fuzz-server-" + std::to_string(::getpid()));
  page_folder = base / "web";
  fs::create_directories(page_folder / "sub");
  fs::create_directories(base / "outside");
  for (const fs::path& f :
       {page_folder / "index.html", page_folder / "app.js", page_folder / "sub" / "x.css", page_folder / ".secret",
        page_folder / "sub" / ".hidden", base / "outside" / "secret.txt", base / "web-sibling.txt"})
    std::ofstream(f) << "x";
  fs::create_symlink(base / "outside" / "secret.txt", page_folder / "out.txt");
  fs::create_directory_symlink(base / "outside", page_folder / "link");
  fs::create_symlink(page_folder / "app.js", page_folder / "alias.js");
  std::atexit([] { fs::remove_all(base); });

  // A recording's replay runs a program: here one that cannot be run.
  auto cockpit = server::make_panel_cockpit(fs::path(PANEL_SOURCE_DIR) / "panel/aircraft/newer/panel.cfg",
                                            PANEL_MODULE_DIR, "demo");
  workbench = new server::Workbench(std::move(cockpit),
                                    server::WorkbenchOptions{PANEL_MODULE_DIR, base / "no-such-program", false});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream lines(text);
  std::string line;
  Page page;
  page.greeted = true;  // a hello draws every gauge: only when the input says it
  workbench->attach(page);
  while (std::getline(lines, line)) {
    if (line.rfind("GET ", 0) == 0)
      request(line.substr(4));
    else if (line == "step")
      workbench->step();
    else
      message(page, line);
  }
  workbench->detach(page);
  return 0;
}
