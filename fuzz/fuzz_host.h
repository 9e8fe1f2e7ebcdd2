// What the fuzz targets share: a script runner over this build's modules,
// whose output goes nowhere, and lines run on it whose refusals are results
// like any other.
#pragma once

#include <charconv>
#include <ostream>
#include <streambuf>
#include <string>

#include "host/script.h"

namespace fuzz {

inline constexpr const char* kModules[] = {"Gauge_Kavrel",  "Gauge_Kavrel2", "Gauge_Kavrel3", "Gauge_Kavrel4",
                                           "Gauge_Kavrel5", "Kavrel0",       "Kavrel2",       "Kavrel3",
                                           "Kavrel4",       "Kavrel5",       "RadioKavrel"};

// A stream that drops what it is given.
struct Discard : std::streambuf {
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

inline std::ostream& nowhere() {
  static Discard sink;
  static std::ostream out(&sink);
  return out;
}

inline host::ScriptRunner* make_runner() {
  auto* runner = new host::ScriptRunner(nowhere());  // lives as long as the process
  runner->host().module_path = {PANEL_MODULE_DIR};
  return runner;
}

inline void run(host::ScriptRunner& runner, const std::string& line) {
  try {
    runner.run_line(line);
  } catch (const host::ScriptError&) {
  } catch (const host::Error&) {
  }
}

inline std::string number(double v) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, end);
}

}  // namespace fuzz
