// The scenario-script reader with any text. Lines run against this build's
// modules; a load names one of them (a script that names any other file would
// have the fuzzer load libraries of the system), and a render writes nowhere.
//
// The modules stay mapped from the start (the fuzzer reads their coverage
// counters after every input, so they must never be unmapped), and so keep
// their module variables from one script to the next. The GPS records are
// never published here: the flight map would keep the address of one
// script's records into the next (the flight map has a target of its own).
#include <dlfcn.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/fuzz_host.h"

namespace {

// The line as it may run here, or empty.
std::string tamed(const std::string& line) {
  std::istringstream words(line.substr(0, line.find('#')));  // as the reader sees it
  std::string first, second, third;
  words >> first >> second >> third;
  if (first == "load") {
    for (const char* m : fuzz::kModules)
      if (second == m) return line;
    return {};
  }
  if (first == "gps" && second == "publish") return {};
  if (first == "render") {
    std::string rest;
    std::getline(words, rest);
    return "render " + second + " /dev/null " + rest;
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const char* m : fuzz::kModules) {
    const std::string path = std::string(PANEL_MODULE_DIR) + "/" + m + ".so";
    if (!dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE)) return 1;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream lines(text);
  std::ostringstream script;
  std::string line;
  while (std::getline(lines, line)) script << tamed(line) << '\n';
  std::istringstream in(script.str());
  host::ScriptRunner runner(fuzz::nowhere());
  runner.host().module_path = {PANEL_MODULE_DIR};
  std::ostringstream errors;
  runner.run(in, errors);
  return 0;
}
