// The host's fault-injecting mode: every shipped scenario runs with each
// panel service call failing in turn (once, and from then on), with lookups
// answering null, variable reads leaving their block unchanged or giving NaN
// and the panel-window toggle failing. Every run must end as a script does,
// without a crash; the sanitizer build checks that nothing is read or written
// out of bounds. What each gauge then shows is its own (tested where its
// description says how it degrades).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/script.h"
#include "panel/script_commands.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> scenario_names() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::path(PANEL_SOURCE_DIR) / "tests" / "scenarios", ec))
    if (entry.path().extension() == ".scn") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the script under faults; returns the number of service calls made.
// A script stopped by a failed service is a result too; without faults it
// must run to its end.
uint64_t run_with(const std::string& script, const host::ServiceFaults& faults, bool must_finish = false) {
  std::ostringstream out, err;
  host::ScriptRunner runner(out);
  runner.host().module_path = {PANEL_MODULE_DIR};
  runner.add_commands(panel::script_commands());
  runner.script_folder = (fs::path(PANEL_SOURCE_DIR) / "tests" / "scenarios").string();
  runner.host().faults = faults;
  std::istringstream in(script);
  const bool finished = runner.run(in, err);
  if (must_finish) {
    EXPECT_TRUE(finished) << err.str();
  }
  return runner.host().service_calls();
}

// Each failing call means one more run of the whole scenario: the calls
// tried are every call while the runs stay within this many service calls in
// all, and evenly spread beyond (the long flights of the panel scenarios make
// thousands of calls, and every run flies them again), the last always.
constexpr uint64_t kCallsPerLoop = 200000;

class FaultLoop : public testing::TestWithParam<std::string> {};

TEST_P(FaultLoop, EveryServiceFailingInTurn) {
  const std::string script = read_text(fs::path(PANEL_SOURCE_DIR) / "tests" / "scenarios" / (GetParam() + ".scn"));
  using Read = host::ServiceFaults::Read;
  const uint64_t calls = run_with(script, {}, true);
  struct Mode {
    const char* name;
    host::ServiceFaults faults;
  } modes[] = {
      {"lookups answer null", {.lookup_answers_null = true}},
      {"reads leave the block unchanged", {.read = Read::unchanged}},
      {"reads give NaN", {.read = Read::nan}},
      {"the window toggle fails", {.toggle_fails = true}},
  };
  for (const Mode& m : modes) run_with(script, m.faults);
  const uint64_t tries =
      std::clamp<uint64_t>(kCallsPerLoop / std::max<uint64_t>(calls, 1), 1, std::max<uint64_t>(calls, 1));
  const uint64_t step = (calls + tries - 1) / tries;
  for (uint64_t n = 1; n <= calls; n = n + step > calls && n != calls ? calls : n + step) {
    run_with(script, {.failing_call = n, .failed_read = n % 2 ? Read::unchanged : Read::nan});
    run_with(script, {.failing_call = n, .from_then_on = true});
  }
  RecordProperty("service_calls", static_cast<int>(calls));
  std::printf("%s: %llu service calls, failed in turn every %llu\n", GetParam().c_str(),
              static_cast<unsigned long long>(calls), static_cast<unsigned long long>(step));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FaultLoop, testing::ValuesIn(scenario_names()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
