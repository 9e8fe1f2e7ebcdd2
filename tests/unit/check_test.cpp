// panelhost check: differences at the script line of the expectation, as a
// unified diff; named cases; --update rewrites the expectations in place.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/script.h"

namespace {

std::string write(const std::string& name, const std::string& text) {
  const std::string file = testing::TempDir() + "/" + name + ".scn";
  std::ofstream(file, std::ios::binary) << text;
  return file;
}

std::string read(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Check, DifferencesAreReportedAtTheExpectation) {
  struct Case {
    const char* name;
    std::string script;
    std::string report;  // FILE stands for the script's path
  } cases[] = {
      {"all lines as expected", "window 1\n> window 1 hidden\n", ""},
      {"one wrong line", "window 1\n> window 1 hidden\nwindow 2\n> window 2 shown\nwindow 3\n> window 3 hidden\n",
       "FILE: output differs from the expected lines\n--- FILE (expected)\n+++ FILE (actual)\n"
       "FILE:4: 1 expected line missing, 1 unexpected line printed\n"
       "@@ -1,3 +1,3 @@\n window 1 hidden\n-window 2 shown\n+window 2 hidden\n window 3 hidden\n"},
      {"one extra line is one difference",
       "window 1\nwindow 2\n> window 2 hidden\nwindow 3\n> window 3 hidden\nwindow 4\n> window 4 hidden\n",
       "FILE: output differs from the expected lines\n--- FILE (expected)\n+++ FILE (actual)\n"
       "FILE:1: 0 expected lines missing, 1 unexpected line printed\n"
       "@@ -1,3 +1,4 @@\n+window 1 hidden\n window 2 hidden\n window 3 hidden\n window 4 hidden\n"},
      {"a named case", "case first\nwindow 1\n> window 1 hidden\ncase second try\nwindow 2\n> window 2 open\n",
       "FILE: output differs from the expected lines\n--- FILE (expected)\n+++ FILE (actual)\n"
       "FILE:6: case second try: 1 expected line missing, 1 unexpected line printed\n"
       "@@ -1,2 +1,2 @@\n window 1 hidden\n-window 2 open\n+window 2 hidden\n"},
      {"a bad line stops the run and is the difference",
       "window 1\n> window 1 hidden\nwindow x\nwindow 2\n> window 2 hidden\n",
       "FILE: output differs from the expected lines\n--- FILE (expected)\n+++ FILE (actual)\n"
       "FILE:5: 1 expected line missing, 1 unexpected line printed\n"
       "@@ -1,2 +1,2 @@\n window 1 hidden\n-window 2 hidden\n+FILE:3: not a window id: x\n"},
  };
  for (const Case& c : cases) {
    const std::string file = write("check_case", c.script);
    std::ostringstream report;
    const bool ok = host::check_script(file, {}, report);
    std::string expected = c.report;
    for (size_t at; (at = expected.find("FILE")) != std::string::npos;) expected.replace(at, 4, file);
    EXPECT_EQ(ok, c.report.empty()) << c.name;
    EXPECT_EQ(report.str(), expected) << c.name;
  }
}

TEST(Check, UpdateRewritesTheExpectationsInPlace) {
  struct Case {
    const char* name;
    std::string script;
    std::string updated;
  } cases[] = {
      {"a wrong line replaced where it stood", "# windows\nwindow 1\n> window 1 shown\n\nwindow 2\n> window 2 hidden\n",
       "# windows\nwindow 1\n> window 1 hidden\n\nwindow 2\n> window 2 hidden\n"},
      {"a missing line after the line that printed it", "window 1\nwindow 2\n> window 2 hidden\n",
       "window 1\n> window 1 hidden\nwindow 2\n> window 2 hidden\n"},
      {"lines no longer printed removed", "fail 3\n> event 1 0\n> event 2 0\nwindow 1\n> window 1 hidden\n",
       "fail 3\nwindow 1\n> window 1 hidden\n"},
      {"expectations already right untouched", "window 1\n\n> window 1 hidden\n", "window 1\n\n> window 1 hidden\n"},
      {"line ends kept", "window 1\r\n> window 1 shown\r\n", "window 1\r\n> window 1 hidden\r\n"},
  };
  for (const Case& c : cases) {
    const std::string file = write("update_case", c.script);
    std::ostringstream report;
    EXPECT_TRUE(host::check_script(file, {.update = true}, report)) << c.name << ": " << report.str();
    EXPECT_EQ(read(file), c.updated) << c.name;
    std::ostringstream again;
    EXPECT_TRUE(host::check_script(file, {}, again)) << c.name << ": " << again.str();
  }
}

}  // namespace
