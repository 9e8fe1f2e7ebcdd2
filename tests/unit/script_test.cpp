// Bad script lines: each stops the run with the file, its line number and a
// message that says what is wrong and, for a misspelt name, what was meant.
#include "host/script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The message is a std::string because some rows build theirs at run time from the search path or
// the gauge list.
struct BadLine {
  const char* name;
  const char* line;
  std::string message;
};

TEST(Script, BadLinesStopWithAClearMessage) {
  // Where the host looks for "Nope": as given, then in the module path, each
  // with the platform's extensions.
  std::string searched;
  // Builds the list in the order of the search: the name as given, the name with each extension,
  // then the same again inside the module directory. With .so as the only extension it would begin
  // "Nope, Nope.so, " and go on with the directory.
  for (const std::filesystem::path& base :
       {std::filesystem::path("Nope"), std::filesystem::path(PANEL_MODULE_DIR) / "Nope"}) {
    searched += (searched.empty() ? "" : ", ") + base.string();
    // The list of extensions ends with a null pointer, not with a count.
    for (const char* const* ext = host::module_extensions(); *ext; ++ext) searched += ", " + base.string() + *ext;
  }
  // The whole list is expected in the module's own order, so a gauge added to Kavrel0 or moved in
  // it changes this text.
  const std::string gauges =
      "(gauges: Wiskeybmp, Flaps, GearPos, Acelerador, Mescla, Paso, TrimVmove, Egt, Warning_stall, GearIndi)";
  const BadLine cases[] = {
      {"module not found names where it looked", "load Nope",
       "flaps.scn:3: cannot load module Nope: no such file (searched: " + searched +
           "; --module-path names where else to look)"},
      {"gauge misspelt in case", "open Kavrel0!gearpos",
       "flaps.scn:3: no gauge gearpos in Kavrel0; did you mean GearPos? " + gauges},
      {"gauge nowhere near", "open Kavrel0!Nope", "flaps.scn:3: no gauge Nope in Kavrel0 " + gauges},
      {"module not loaded", "open Kavrel9!Flaps",
       "flaps.scn:3: no module named Kavrel9 is loaded; did you mean Kavrel0? (modules loaded: Kavrel0)"},
      {"open without the bang", "open Kavrel0Flaps", "flaps.scn:3: usage: open MODULE!GAUGE [NAME]"},
      {"instance twice", "open Kavrel0!Flaps", "flaps.scn:3: an instance named Flaps is open already"},
      {"instance misspelt", "show Flap",
       "flaps.scn:3: no open instance named Flap; did you mean Flaps? (instances: Flaps)"},
      {"instance unknown", "show Nobody", "flaps.scn:3: no open instance named Nobody (instances: Flaps)"},
      {"element unknown", "show Flaps 1.9", "flaps.scn:3: Flaps has no element 1.9"},
      {"show with too many words", "show Flaps 1 1", "flaps.scn:3: usage: show NAME [PATH]"},
      {"strip of nobody", "strip Nobody", "flaps.scn:3: no open instance named Nobody (instances: Flaps)"},
      {"update of nobody", "update Nobody", "flaps.scn:3: no open instance named Nobody (instances: Flaps)"},
      {"word for a number", "set 331 twelve", "flaps.scn:3: not a number: twelve"},
      {"two points", "set 331 1.5.2", "flaps.scn:3: not a number: 1.5.2"},
      {"letters after a huge number", "set 331 1e999x", "flaps.scn:3: not a number: 1e999x"},
      {"set without a value", "set 331", "flaps.scn:3: usage: set TOKEN VALUE | set TOKEN int VALUE"},
      {"integer past 32 bits", "set 331 int 2147483648", "flaps.scn:3: a 32-bit integer out of range: 2147483648"},
      {"bad hex digit", "set 331 int 0x1g", "flaps.scn:3: not a 32-bit integer: 0x1g"},
      {"type word other than int", "set 331 float 2", "flaps.scn:3: usage: set TOKEN int VALUE"},
      {"negative token", "set -1 5", "flaps.scn:3: a variable token out of range: -1"},
      {"press without y", "press Flaps 10", "flaps.scn:3: usage: press NAME X Y"},
      {"coordinate not a number", "press Flaps 10 x", "flaps.scn:3: not a pixel coordinate: x"},
      {"coordinate past 32 bits", "drag Flaps 10 99999999999",
       "flaps.scn:3: a pixel coordinate out of range: 99999999999"},
      {"negative repeat count", "repeat Flaps 10 10 -1", "flaps.scn:3: a repeat count out of range: -1"},
      {"stage unknown", "routine Flaps launch",
       "flaps.scn:3: unknown stage launch (stages: query, install, initialise, update, generate, draw, kill)"},
      {"stage misspelt", "routine Flaps initalise",
       "flaps.scn:3: unknown stage initalise; did you mean initialise? (stages: query, install, initialise, update, "
       "generate, draw, kill)"},
      {"failure key not a number", "fail engine", "flaps.scn:3: not a failure key: engine"},
      {"failure key negative", "repair -2", "flaps.scn:3: a failure key out of range: -2"},
      {"window id not a number", "window altimeter", "flaps.scn:3: not a window id: altimeter"},
      {"window id negative", "window -1", "flaps.scn:3: a window id out of range: -1"},
      {"command misspelt", "sho Flaps",
       "flaps.scn:3: unknown command sho; did you mean show? (panelhost script --help lists the commands)"},
      {"command unknown", "fly away", "flaps.scn:3: unknown command fly (panelhost script --help lists the commands)"},
      {"gps command misspelt", "gps publsh",
       "flaps.scn:3: unknown gps command publsh; did you mean publish? (gps commands: publish, withdraw, size, "
       "position, speed, heading, track, distance, active, waypoint, count, plan, request-plan, accept, "
       "show-request)"},
      {"gps command word count", "gps active 1", "flaps.scn:3: usage: gps active FLAG INDEX"},
  };
  for (const BadLine& c : cases) {
    // Streams and runner are new for every row, so a module or instance from one case cannot help
    // or disturb the next.
    std::ostringstream out, err;
    host::ScriptRunner runner(out);
    runner.host().module_path = {PANEL_MODULE_DIR};
    // The press after the bad line is valid on its own. It is there to show that the run stops at
    // the error and does not carry on with the next line.
    std::istringstream script(std::string("load Kavrel0\nopen Kavrel0!Flaps\n") + c.line + "\npress Flaps 10 30\n");
    EXPECT_FALSE(runner.run(script, err, "flaps.scn")) << c.name;
    // The whole error stream is compared, so a second message or a missing line end fails as well.
    EXPECT_EQ(err.str(), c.message + "\n") << c.name;
    EXPECT_EQ(out.str(), "") << c.name << ": the run goes no further";
  }
}

// Lines and words have a fixed longest length, the same on every build; a NUL
// is named as such, and a megabyte-long word is quoted by its start only
// (issue 11).
TEST(Script, InputBeyondItsBoundsStopsWithAClearMessage) {
  // 1 << 20 is 1048576 characters, sixteen times the longest line, so the line's limit is met
  // before the word's.
  const std::string megabyte_word(1 << 20, 'x');
  struct Case {
    const char* name;
    // A std::string and not a char pointer, because a row contains a NUL byte at which a C string
    // would end. That row has 9 characters before the NUL, hence column 10.
    std::string line;
    std::string message;
  } cases[] = {
      {"a NUL byte", std::string("set 331 1", 9) + '\0' + "2", "flaps.scn:3: a NUL byte in column 10"},
      {"a line one byte too long", "#" + std::string(host::kMaxScriptLine, ' '),
       "flaps.scn:3: a line longer than 65536 bytes"},
      {"a line of the longest length", "#" + std::string(host::kMaxScriptLine - 1, ' ') + "\nset 331 x",
       "flaps.scn:4: not a number: x"},
      {"a word one character too long", "show " + std::string(host::kMaxScriptWord + 1, 'F'),
       "flaps.scn:3: a word longer than 4096 characters: " + std::string(60, 'F') + "..."},
      {"a word of the longest length", "show " + std::string(host::kMaxScriptWord, 'F'),
       "flaps.scn:3: no open instance named " + std::string(240, 'F') + "... (instances: Flaps)"},
      {"a megabyte-long word", "set 331 " + megabyte_word, "flaps.scn:3: a line longer than 65536 bytes"},
      {"a control byte in a message",
       "fly\x01"
       "away",
       "flaps.scn:3: unknown command fly\\x01away (panelhost script --help lists the commands)"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    host::ScriptRunner runner(out);
    runner.host().module_path = {PANEL_MODULE_DIR};
    // Joined as std::string, which keeps a NUL inside the line. In the last row the literal is
    // split after \x01, because the 'a' that follows would otherwise be read as one more hex
    // digit.
    std::istringstream script("load Kavrel0\nopen Kavrel0!Flaps\n" + c.line + "\npress Flaps 10 30\n");
    EXPECT_FALSE(runner.run(script, err, "flaps.scn")) << c.name;
    EXPECT_EQ(err.str(), c.message + "\n") << c.name;
  }
}

// for NAME... in VALUE... runs the lines up to its end once per row, each
// $NAME its row's value; a bad line of a block is named with its row.
TEST(Script, RowsRunTheirLinesOncePerRow) {
  struct Case {
    const char* name;
    std::string script;
    // What was printed before the stop is still expected here: with the values 1 x 3 the row of 1
    // prints, x stops the run and 3 is never reached.
    std::string output;
    // The row with seven nested blocks multiplies to 10 x 10 x 10 x 10 x 10 x 10 x 2 = 2000000
    // runs of its inner line, twice the limit. Its output is empty, so the block is refused before
    // its first line runs and not after a million of them.
    std::string error;  // "" where the script runs through
  } cases[] = {
      {"one name, a row a value", "for W in 1 2 3\nwindow $W\nend\n",
       "window 1 hidden\nwindow 2 hidden\nwindow 3 hidden\n", ""},
      {"two names take the values in twos", "for A B in 1 2  3 4\nwindow ${A}\nwindow $B\nend\n",
       "window 1 hidden\nwindow 2 hidden\nwindow 3 hidden\nwindow 4 hidden\n", ""},
      {"blocks nest, the inner values from the outer row", "for A in 1 2\nfor B in $A 9\nwindow $B\nend\nend\n",
       "window 1 hidden\nwindow 9 hidden\nwindow 2 hidden\nwindow 9 hidden\n", ""},
      {"an inner name hides the outer", "for A in 1\nfor A in 2\nwindow $A\nend\nwindow $A\nend\n",
       "window 2 hidden\nwindow 1 hidden\n", ""},
      {"comments are no part of a row", "for W in 1 # $W is the window\nwindow $W # $nothing\nend # rows\n",
       "window 1 hidden\n", ""},
      {"an empty block runs nothing", "for W in 1 2\nend\nwindow 3\n", "window 3 hidden\n", ""},
      {"a bad line names its row", "for W in 1 x 3\nwindow $W\nend\n", "window 1 hidden\n",
       "rows.scn:2: row W=x: not a window id: x"},
      {"a name no block gives", "for W in 1 2\nwindow $V\nend\n", "",
       "rows.scn:2: $V is not a row name here; did you mean W? (row names: W) ($$ stands for a '$')"},
      {"a brace left open", "for W in 1\nwindow ${W\nend\n", "", "rows.scn:2: a ${ without its closing }"},
      {"values that do not fill the last row", "for A B in 1 2 3\nend\n", "",
       "rows.scn:1: for: 3 values for 2 names (each row takes one value per name)"},
      {"no in", "for A 1 2\nend\n", "", "rows.scn:1: usage: for NAME... in VALUE..."},
      {"no values", "for A in\nend\n", "", "rows.scn:1: usage: for NAME... in VALUE..."},
      {"a name that is no name", "for 1A in 2\nend\n", "",
       "rows.scn:1: for: not a row name: 1A (letters, digits and '_', not a digit first)"},
      {"a name twice", "for A A in 1 2\nend\n", "", "rows.scn:1: for: the name A twice"},
      {"a block without its end", "window 1\nfor A in 1\nfor B in 2\nend\nwindow $A\n", "window 1 hidden\n",
       "rows.scn:2: for without its end"},
      {"an end without its block", "window 1\nend\n", "window 1 hidden\n", "rows.scn:2: end without a for"},
      {"an end with words", "for A in 1\nend A\n", "", "rows.scn:2: usage: end"},
      {"nested blocks past the most lines a block runs",
       "for A in 1 2 3 4 5 6 7 8 9 10\nfor B in $A 2 3 4 5 6 7 8 9 10\nfor C in 1 2 3 4 5 6 7 8 9 10\n"
       "for D in 1 2 3 4 5 6 7 8 9 10\nfor E in 1 2 3 4 5 6 7 8 9 10\nfor F in 1 2 3 4 5 6 7 8 9 10\nfor G in 1 2\n"
       "window 1\nend\nend\nend\nend\nend\nend\nend\n",
       "", "rows.scn:8: a block that runs more than 1000000 lines with its rows"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    host::ScriptRunner runner(out);
    // No module is loaded here: the window command works without one and prints a line each time,
    // which makes it a simple record of the rows that ran.
    std::istringstream script(c.script);
    // run() must return true exactly for the rows that expect no error.
    EXPECT_EQ(runner.run(script, err, "rows.scn"), c.error.empty()) << c.name;
    EXPECT_EQ(out.str(), c.output) << c.name;
    EXPECT_EQ(err.str(), c.error.empty() ? "" : c.error + "\n") << c.name;
  }
  // A line run on its own holds no block.
  std::ostringstream out;
  host::ScriptRunner runner(out);
  // A block needs the lines up to its end, which a single line cannot supply. run_line() reports
  // this by throwing, while run() writes its errors to a stream.
  EXPECT_THROW(runner.run_line("for A in 1"), host::ScriptError);
  // Outside every block a '$' is a plain character.
  EXPECT_NO_THROW(runner.run_line("case $5 off"));
}

TEST(Script, ValuesTheSimulatorMayDeliverAreAccepted) {
  // Overflow and underflow are accepted in doubles: 1e999 is past the largest and -1e-999 below
  // the smallest in size. 0xFFFFFFFF is allowed as a 32-bit pattern, though the same number in
  // decimal would exceed the signed range.
  const char* lines[] = {"set 331 nan",
                         "set 331 inf",
                         "set 331 -inf",
                         "set 331 1e999",
                         "set 331 -1e-999",
                         "set 331 int 0xFFFFFFFF",
                         "set 331 int -2147483648",
                         "set 331 +2"};
  for (const char* line : lines) {
    std::ostringstream out, err;
    host::ScriptRunner runner(out);
    // None of these lines ends with a line break, so the last line of a script must run without
    // one.
    std::istringstream script(line);
    EXPECT_TRUE(runner.run(script, err)) << line << ": " << err.str();
  }
}

TEST(Script, NumbersPrintInShortestRoundTripForm) {
  // Shortest means the fewest digits that read back as the same double, so 0.1 stays 0.1. Negative
  // zero prints as plain 0 and loses its sign. NaN can be a row because only the texts are
  // compared, and NaN does not equal itself.
  const std::pair<double, const char*> cases[] = {{0.1, "0.1"}, {-0.0, "0"},         {1e21, "1e+21"}, {222.5, "222.5"},
                                                  {NAN, "nan"}, {-INFINITY, "-inf"}, {16383, "16383"}};
  for (const auto& [v, text] : cases) EXPECT_EQ(host::format_number(v), text);
}

// The help text and the usage messages come from the same rows: every
// command's usage stands in the help, and a wrong word count quotes it.
TEST(Script, HelpAndUsageComeFromTheCommandTable) {
  const std::string help = host::script_help();
  for (const host::ScriptCommand& c : host::host_commands()) {
    // The two leading spaces tie the match to the start of a help row, so a usage that is merely
    // mentioned inside another text is less likely to pass.
    EXPECT_NE(help.find(std::string("  ") + c.usage), std::string::npos) << c.name;
    // A command that takes any number of words cannot be given too many, so there is no usage
    // error to provoke.
    if (c.max_words == host::kAnyWords) continue;
    std::ostringstream out, err;
    host::ScriptRunner runner(out);
    std::string line = c.name;
    // The loop includes max_words itself and so adds one word too many: a command with a limit of
    // 1 gets "NAME 1 1". The command's own name is not counted.
    for (size_t k = 0; k <= c.max_words; ++k) line += " 1";
    std::istringstream script(line);
    EXPECT_FALSE(runner.run(script, err)) << c.name;
    // run() was given no file name here, so the message starts with its default, script.
    EXPECT_EQ(err.str(), std::string("script:1: usage: ") + c.usage + "\n") << c.name;
  }
}

// Commands another part of the project adds are rows of its own table: they
// run, keep their state in the runner, and show in the help.
TEST(Script, AddedCommandsRunAsRows) {
  // The type itself is the key to the state: state<Count>() hands back the same object at each
  // call, beginning with calls at 0.
  struct Count {
    int calls = 0;
  };
  // The table is static, so its rows outlast the runner they are added to. The numbers 0 and 1 are
  // the fewest and the most words, and the handler keeps its count in the runner, not in a
  // variable of its own.
  static const host::ScriptCommand kAdded[] = {
      {"count", "count [STEP]", "counts its calls", 0, 1,
       [](host::ScriptRunner& r, const host::Words&) { r.print("count " + std::to_string(++r.state<Count>().calls)); }},
  };
  std::ostringstream out, err;
  host::ScriptRunner runner(out);
  runner.add_commands(kAdded);
  // The third line has two words where one is the most. It is refused before the handler runs, so
  // the output stops at count 2.
  std::istringstream script("count\ncount 2\ncount 1 2\n");
  EXPECT_FALSE(runner.run(script, err));
  EXPECT_EQ(out.str(), "count 1\ncount 2\n");
  EXPECT_EQ(err.str(), "script:3: usage: count [STEP]\n");
  // The usage is padded to a fixed column before its description, and the spaces in this text have
  // to match that width.
  EXPECT_NE(runner.help().find("  count [STEP]              counts its calls"), std::string::npos);
}

}  // namespace
