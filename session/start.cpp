/*
 * Turns a module path into a running session. The path is resolved to an existing file, the file's
 * first bytes decide where it runs, and start() then either builds a session on the caller's host
 * or puts together the command line, deadlines and environment of a child runner, directly or
 * through Wine. The helpers that look for a runner or a loader return an empty string when they
 * find nothing, and start() turns that into a host::Error with advice. On Windows only the
 * in-process route is compiled. update_all() takes sessions of both kinds through one update.
 */
#include "session/start.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "session/in_process.h"

#if !defined(_WIN32)
#include <unistd.h>

#include "session/runner_session.h"
#endif

namespace session {

namespace fs = std::filesystem;

namespace {

// The first bytes of a file (at most n).
std::vector<uint8_t> head(const std::string& file, size_t n) {
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes(n);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
  // A short read puts the stream in a failed state, and gcount() then tells how much arrived: a
  // 100-byte file asked for 4096 gives 100 bytes, one that cannot be opened gives none.
  bytes.resize(in ? n : static_cast<size_t>(in.gcount()));
  return bytes;
}

// Little-endian whatever the machine's own order; the caller makes sure that at + 3 lies inside b.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// The file a module path names: as given, or in a folder of the module
// path, with or without one of the module extensions of either system.
std::string resolve(const std::string& path, const std::vector<std::string>& module_path) {
  const fs::path given(path);
  std::vector<fs::path> bases{given};
  // A relative path is tried against the current directory first, then in each folder in order; an
  // absolute one only as given.
  if (given.is_relative())
    for (const std::string& dir : module_path) bases.push_back(fs::path(dir) / given);
  // With an error code the file tests do not throw: a path that cannot be examined counts as no
  // file.
  std::error_code ec;
  for (const fs::path& base : bases) {
    // One base is exhausted before the next: "alt" tries alt, alt.so, alt.dll and alt.gau in one
    // folder, then moves on. A name that already has an extension is tried only as written.
    std::vector<fs::path> candidates{base};
    if (!base.has_extension())
      for (const char* ext : {".so", ".dll", ".gau"}) candidates.push_back(fs::path(base) += ext);
    for (const fs::path& c : candidates)
      if (fs::is_regular_file(c, ec)) return fs::absolute(c, ec).lexically_normal().string();
  }
  return {};
}

#if !defined(_WIN32)
// Empty where the link cannot be read.
std::string this_program() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).string();
}

// Folders carry execute permission too, hence the test for a regular file.
bool executable(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string all = path;
  size_t at = 0;
  while (at <= all.size()) {
    // The last entry has no colon after it: find() gives npos, min() cuts that to the string's
    // end, and the next at lies past the end and stops the loop. Empty entries are skipped, not
    // read as the current directory.
    const size_t end = std::min(all.find(':', at), all.size());
    const std::string dir = all.substr(at, end - at);
    if (!dir.empty() && executable(fs::path(dir) / name)) return (fs::path(dir) / name).string();
    at = end + 1;
  }
  return {};
}

// A runner named in the options is returned as given, without a look at the disk. Otherwise this
// program serves if it is panelhost itself, then one beside it, then one in the neighbouring bin
// folder.
std::string linux_runner(const StartOptions& options) {
  if (!options.runner.empty()) return options.runner;
  const fs::path self = this_program();
  if (self.filename() == "panelhost") return self.string();
  for (const fs::path& p : {self.parent_path() / "panelhost", self.parent_path().parent_path() / "bin" / "panelhost"})
    if (executable(p)) return p.string();
  return {};
}

std::string windows_runner(int bits, const std::string& module, const StartOptions& options,
                           std::vector<std::string>& looked) {
  const std::string& given = bits == 64 ? options.windows_runner64 : options.windows_runner32;
  if (!given.empty()) return given;
  const std::string installed = bits == 64 ? "panelhost64.exe" : "panelhost32.exe";
  const fs::path self_dir = fs::path(this_program()).parent_path();
  // Order is precedence. For /opt/p/Gauges/a.dll the installed layout gives
  // /opt/p/bin/panelhost32.exe when bits is 32.
  std::vector<fs::path> candidates;
  for (const std::string& folder : options.runner_folders) candidates.push_back(fs::path(folder) / installed);
  candidates.push_back(self_dir / installed);
  // The installed layout: PREFIX/Gauges/MODULE beside PREFIX/bin.
  candidates.push_back(fs::path(module).parent_path().parent_path() / "bin" / installed);
  // This build's neighbour: build/linux-x64/bin -> build/mingw-i686/bin.
  candidates.push_back(self_dir.parent_path().parent_path() / (bits == 64 ? "mingw-x64" : "mingw-i686") / "bin" /
                       "panelhost.exe");
  std::error_code ec;
  for (const fs::path& c : candidates) {
    // Noted before the test, so that the refusal in start() can list the places tried.
    looked.push_back(c.lexically_normal().string());
    if (fs::is_regular_file(c, ec)) return fs::absolute(c, ec).lexically_normal().string();
  }
  return {};
}

std::string wine_loader(int bits, const StartOptions& options) {
  if (!options.wine.empty()) return options.wine;
  // Debian's loaders for each bitness, else the ones on PATH.
  const char* debian = bits == 64 ? "/usr/lib/wine/wine64" : "/usr/lib/wine/wine";
  if (executable(debian)) return debian;
  if (std::string p = on_path(bits == 64 ? "wine64" : "wine"); !p.empty()) return p;
  // For 64 bits a plain wine is the last resort; for 32 this repeats the search just made and
  // gives an empty string.
  return on_path("wine");
}

// The module as a program under Wine names it: Wine's drive Z: is the root.
std::string windows_path(const std::string& file) {
  // /opt/g/a.dll becomes Z:\opt\g\a.dll. This needs an absolute path, which resolve() gives.
  std::string p = "Z:" + file;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}
#endif

}  // namespace

std::string placement(const std::string& file, bool isolate) {
  // The PE header has to begin within these bytes; a file where it starts further on gets an empty
  // answer.
  const std::vector<uint8_t> b = head(file, 4096);
  if (b.size() >= 4 && std::memcmp(b.data(),
                                   "\x7f"
                                   "ELF",
                                   4) == 0)
    return isolate ? "runner" : "in process";
  // 0x40 bytes cover the DOS header, whose last four, at 0x3C, hold the offset of the PE header.
  if (b.size() >= 0x40 && b[0] == 'M' && b[1] == 'Z') {
    const uint32_t pe = le32(b, 0x3C);
    // Six bytes are read from pe on, four of signature and two of machine. The size is at least
    // 0x40 here, so the subtraction cannot wrap; with 4096 bytes, pe may be at most 4090.
    if (pe <= b.size() - 6 && std::memcmp(b.data() + pe, "PE\0\0", 4) == 0) {
      const uint32_t machine = uint32_t{b[pe + 4]} | uint32_t{b[pe + 5]} << 8;
      if (machine == 0x14C) return "wine 32";
      if (machine == 0x8664) return "wine 64";
    }
  }
  return {};
}

std::unique_ptr<Session> start(const std::string& path, const StartOptions& options) {
  const std::string file = resolve(path, options.module_path);
  const std::string where = file.empty() ? std::string() : placement(file, options.isolate);
#if defined(_WIN32)
  const bool in_process = true;
#else
  // An empty placement means either that no file was found or that its kind is unknown; both go to
  // the host.
  const bool in_process = where == "in process" || where.empty();
#endif
  if (in_process) {
    if (!options.host) throw host::Error("cannot load module " + path + ": no host to load it in");
    // The host's own checks and refusals (no such file, a damaged file).
    const std::vector<std::string> kept = options.host->module_path;
    options.host->module_path = options.module_path;
    try {
      auto s = std::make_unique<InProcessSession>(*options.host, file.empty() ? path : file);
      options.host->module_path = kept;
      return s;
    } catch (...) {
      options.host->module_path = kept;
      throw;
    }
  }
#if defined(_WIN32)
  // The branch above has returned or thrown by now; this line only gives the function a return on
  // each path.
  return nullptr;
#else
  RunnerProgram program;
  program.module_name = fs::path(file).stem().string();
  program.shown_path = file;
  program.deadlines = {options.start_seconds, options.load_seconds, options.answer_seconds};
  if (where == "runner") {
    const std::string runner = linux_runner(options);
    if (runner.empty())
      throw host::Error("cannot run module " + file + " in a runner: no panelhost found beside this program");
    program.argv = {runner, "runner"};
    program.module_path = file;
    return std::make_unique<RunnerSession>(program);
  }
  // Only "wine 32" and "wine 64" are left at this point.
  const int bits = where == "wine 64" ? 64 : 32;
  const std::string wine = wine_loader(bits, options);
  // A loader found by searching has already passed executable(), so the second test is for one
  // named in the options; the message then shows its path.
  if (wine.empty() || !executable(wine))
    throw host::Error("cannot run Windows module " + file + ": Wine is not installed" +
                      (wine.empty() ? std::string() : " (no " + wine + ")") + ": apt-get install wine " +
                      (bits == 64 ? "wine64" : "wine32:i386") + ", or name its loader with --wine PATH");
  std::vector<std::string> looked;
  const std::string exe = windows_runner(bits, file, options, looked);
  if (exe.empty()) {
    std::string list;
    for (const std::string& l : looked) list += (list.empty() ? "" : ", ") + l;
    throw host::Error("cannot run " + std::to_string(bits) + "-bit Windows module " + file + ": no " +
                      std::to_string(bits) + "-bit Windows panelhost (looked for " + list + "; build it with cmake " +
                      "--preset " + (bits == 64 ? "mingw-x64" : "mingw-i686") + " && cmake --build --preset " +
                      (bits == 64 ? "mingw-x64" : "mingw-i686") + ")");
  }
  program.argv = {wine, exe, "runner"};
  program.module_path = windows_path(file);
  // Wine needs longer to start and to load; the answer deadline set above stays.
  program.deadlines.start = options.wine_start_seconds;
  program.deadlines.load = options.wine_load_seconds;
  // Quiet, and no dialogs: a fault is reported on the wire, not in a window.
  if (!std::getenv("WINEDEBUG")) program.environment.push_back("WINEDEBUG=-all");
  // An empty value or d turns a library off in Wine; without mscoree and mshtml a new prefix does
  // not ask to install Mono or Gecko. As with WINEDEBUG, a setting already in the environment
  // wins.
  if (!std::getenv("WINEDLLOVERRIDES"))
    program.environment.push_back("WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d");
  if (!options.wine_prefix.empty()) program.environment.push_back("WINEPREFIX=" + options.wine_prefix);
  return std::make_unique<RunnerSession>(program);
#endif
}

void update_all(std::span<Session* const> sessions, const SimulatorState& state, std::vector<Session::Update>& out) {
  out.resize(sessions.size());
  // Every runner is asked first, so that they work at once; the sessions in
  // this process update meanwhile; then each runner's answer is taken.
#if defined(_WIN32)
  for (size_t i = 0; i < sessions.size(); ++i) sessions[i]->update(state, out[i]);
#else
  // Each begin_update() here is paired with an end_update() in the last loop.
  for (Session* s : sessions)
    if (auto* runner = dynamic_cast<RunnerSession*>(s)) runner->begin_update(state);
  for (size_t i = 0; i < sessions.size(); ++i)
    if (!dynamic_cast<RunnerSession*>(sessions[i])) sessions[i]->update(state, out[i]);
  // Waiting for the first runner does not hold up the others: three that take 10 ms each can be
  // done in about 10 ms, not 30.
  for (size_t i = 0; i < sessions.size(); ++i)
    if (auto* runner = dynamic_cast<RunnerSession*>(sessions[i])) runner->end_update(out[i]);
#endif
}

}  // namespace session
