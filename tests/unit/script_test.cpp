// Bad script lines: each stops the run with its line number and a message
// that says what is wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "host/script.h"

namespace {

struct BadLine {
  const char* line;
  const char* message;
};

TEST(Script, BadLinesStopWithAClearMessage) {
  const BadLine cases[] = {
      {"load Nope", "error 3: cannot load module Nope: no such file"},
      {"open Kavrel0!Nope", "error 3: module Kavrel0 has no gauge named Nope"},
      {"open Kavrel9!Flaps", "error 3: no module named Kavrel9 is loaded"},
      {"open Kavrel0Flaps", "error 3: usage: open MODULE!GAUGE [NAME]"},
      {"open Kavrel0!Flaps", "error 3: an instance named Flaps is open already"},
      {"show Nobody", "error 3: no open instance named Nobody"},
      {"show Flaps 1.9", "error 3: Flaps has no element 1.9"},
      {"show Flaps 1 1", "error 3: usage: show NAME [PATH]"},
      {"strip Nobody", "error 3: no open instance named Nobody"},
      {"update Nobody", "error 3: no open instance named Nobody"},
      {"set 331 twelve", "error 3: not a number: twelve"},
      {"set 331 1.5.2", "error 3: not a number: 1.5.2"},
      {"set 331 1e999x", "error 3: not a number: 1e999x"},
      {"set 331", "error 3: usage: set TOKEN VALUE | set TOKEN int VALUE"},
      {"set 331 int 2147483648", "error 3: a 32-bit integer out of range: 2147483648"},
      {"set 331 int 0x1g", "error 3: not a 32-bit integer: 0x1g"},
      {"set 331 float 2", "error 3: usage: set TOKEN int VALUE"},
      {"set -1 5", "error 3: a variable token out of range: -1"},
      {"press Flaps 10", "error 3: usage: press NAME X Y"},
      {"press Flaps 10 x", "error 3: not a pixel coordinate: x"},
      {"drag Flaps 10 99999999999", "error 3: a pixel coordinate out of range: 99999999999"},
      {"repeat Flaps 10 10 -1", "error 3: a repeat count out of range: -1"},
      {"routine Flaps launch", "error 3: unknown stage launch"},
      {"fly away", "error 3: unknown command fly"},
  };
  for (const BadLine& c : cases) {
    std::ostringstream out, err;
    host::ScriptRunner runner(out);
    runner.host().module_path = {PANEL_MODULE_DIR};
    std::istringstream script(std::string("load Kavrel0\nopen Kavrel0!Flaps\n") + c.line + "\npress Flaps 10 30\n");
    EXPECT_FALSE(runner.run(script, err)) << c.line;
    EXPECT_EQ(err.str(), std::string(c.message) + "\n") << c.line;
    EXPECT_EQ(out.str(), "") << c.line << ": the run goes no further";
  }
}

TEST(Script, ValuesTheSimulatorMayDeliverAreAccepted) {
  const char* lines[] = {"set 331 nan",     "set 331 inf",      "set 331 -inf", "set 331 1e999",
                         "set 331 -1e-999", "set 331 int 0xFFFFFFFF", "set 331 int -2147483648", "set 331 +2"};
  for (const char* line : lines) {
    std::ostringstream out, err;
    host::ScriptRunner runner(out);
    std::istringstream script(line);
    EXPECT_TRUE(runner.run(script, err)) << line << ": " << err.str();
  }
}

TEST(Script, NumbersPrintInShortestRoundTripForm) {
  const std::pair<double, const char*> cases[] = {
      {0.1, "0.1"}, {-0.0, "0"}, {1e21, "1e+21"}, {222.5, "222.5"}, {NAN, "nan"}, {-INFINITY, "-inf"}, {16383, "16383"}};
  for (const auto& [v, text] : cases) EXPECT_EQ(host::format_number(v), text);
}

}  // namespace
