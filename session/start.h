// The session a module file gets: in this process (InProcessSession over
// the caller's host), or in a runner of its own (RunnerSession):
//
//   a Linux module (ELF)       in process; with isolate, in `panelhost runner`
//   a Windows module (PE)      in `panelhost.exe runner` under Wine: the
//                              32-bit host for an i386 module, the 64-bit one
//                              for an x86-64 module (the PE header's machine)
//
// Where Wine or the Windows host is missing, a Windows module is refused with
// a line saying what to install or build. A reload is a new start(): a fresh
// runner for the module (or for its rebuilt file).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/host.h"
#include "session/session.h"

namespace session {

struct StartOptions {
  // In-process sessions load into this host (which must outlive them); with
  // none, every module goes to a runner.
  host::Host* host = nullptr;
  std::vector<std::string> module_path;  // folders a relative path or a bare name is looked up in
  bool isolate = false;                  // Linux modules in runners of their own too

  std::string runner;  // the Linux runner (panelhost); empty: this panelhost, or the one beside this program
  // The Windows hosts: empty: panelhost32.exe / panelhost64.exe beside this
  // program or in runner_folders, else the mingw-i686 / mingw-x64 build's
  // bin/panelhost.exe beside this build.
  std::string windows_runner32, windows_runner64;
  std::vector<std::string> runner_folders;
  std::string wine;         // the Wine loader; empty: Debian's, or wine / wine64 on PATH
  std::string wine_prefix;  // WINEPREFIX for the runners; empty: the environment's

  // How long each answer may take, in seconds (see Deadlines).
  double start_seconds = 5, load_seconds = 5, answer_seconds = 2;
  double wine_start_seconds = 30, wine_load_seconds = 10;  // Wine starts its server, maybe its prefix
};

// The module's session. Throws host::Error for a module that cannot be
// loaded (no such file, refused by the host or the runner, no Wine); a
// runner that fails while starting gives a stopped session instead.
std::unique_ptr<Session> start(const std::string& path, const StartOptions& options);

// One update of several sessions from the same state, out[i] for
// sessions[i]: the runners among them work at once (each is asked before any
// answer is read), the sessions in this process meanwhile. The same as
// calling update() on each in turn, only sooner.
void update_all(std::span<Session* const> sessions, const SimulatorState& state, std::vector<Session::Update>& out);

// What start() would run a module file in: "in process", "runner", "wine 32",
// "wine 64", or "" for a file it cannot tell (left to the host to refuse).
std::string placement(const std::string& file, bool isolate);

}  // namespace session
