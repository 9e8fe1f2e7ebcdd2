// panelhost validate's checks against the built modules and the fixture
// modules: each damage is reported by the check that names it, with its
// reason, and a module that keeps the rules passes.
#include "host/validate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/unit/module_files.h"

namespace {

using host::CheckOutcome;

// One case of the table below: a single check run on a single file. The path is a std::string
// because it is put together at run time, while the other texts are literals.
struct Row {
  const char* name;
  std::string file;
  const char* check;
  CheckOutcome outcome;
  // An empty text means different things by outcome. On a pass row the check must list no problems
  // at all; on a fail row, such as the file that is not a library, the list is simply not looked
  // at.
  const char* detail;  // a line among the check's problems; "" when it has none
};

// Also called with no_such_module, so the lookup has to hand back a path even when nothing exists
// there.
std::string fixture(const char* name) { return test_files::fixture_file(name); }
std::string module(const char* name) { return test_files::module_file(name); }

TEST(Validate, EachCheckNamesWhatItFinds) {
  // Several fixtures appear twice, once with the check that must fail and once with another that
  // must still pass, which shows that a damage does not spill into unrelated checks. The expected
  // lines repeat the messages word for word, limits such as 4096 records or 1024 entries included,
  // so a change to a message or a limit needs its row changed too.
  const Row rows[] = {
      // The damaged fixtures: one damage each.
      {"missing export", fixture("fixture_missing_export"), "exports", CheckOutcome::fail,
       "does not export ImportTable"},
      {"missing export: nothing to bind", fixture("fixture_missing_export"), "import-table", CheckOutcome::fail,
       "the module does not export ImportTable"},
      {"missing export: its gauge is whole", fixture("fixture_missing_export"), "element-trees", CheckOutcome::pass,
       ""},
      {"unterminated mouse list", fixture("fixture_unterminated_list"), "mouse-lists", CheckOutcome::fail,
       "Lamp: its mouse list has no end record (type 0) in 4096 records"},
      {"unterminated mouse list: its bitmaps are there", fixture("fixture_unterminated_list"), "bitmaps",
       CheckOutcome::pass, ""},
      {"missing background bitmap", fixture("fixture_missing_bitmap"), "bitmaps", CheckOutcome::fail,
       "Lamp 1: its background 353 is not carried (the background gives the gauge its size)"},
      {"missing bitmap: its mouse list ends", fixture("fixture_missing_bitmap"), "mouse-lists", CheckOutcome::pass, ""},
      {"not a gauge module", fixture("fixture_no_exports"), "exports", CheckOutcome::fail,
       "exports not_a_gauge as well"},
      {"not a gauge module: no Linkage", fixture("fixture_no_exports"), "linkage", CheckOutcome::fail,
       "the module does not export Linkage"},
      {"not a library", std::string(PANEL_SOURCE_DIR) + "/tests/scenarios/levers.scn", "exports", CheckOutcome::fail,
       ""},
      {"no such file", fixture("no_such_module"), "gauge-table", CheckOutcome::fail, ""},

      // The malformed fixture breaks every rule it can.
      {"unnamed gauge", fixture("fixture_malformed"), "gauge-table", CheckOutcome::fail,
       "entry 0 has no name: no panel can ask for it"},
      {"a name given twice", fixture("fixture_malformed"), "gauge-table", CheckOutcome::fail,
       "entry 12 (Runaway) is not reachable by name: entry 11 has the same name"},
      {"gauge table without its null", fixture("fixture_malformed"), "gauge-table", CheckOutcome::fail,
       "the gauge table has no null entry in its first 1024 entries"},
      {"header without an element list", fixture("fixture_malformed"), "element-trees", CheckOutcome::fail,
       "NoElements: no element list"},
      {"element listed twice", fixture("fixture_malformed"), "element-trees", CheckOutcome::fail,
       "Cycle 1.2: the element of Cycle 1 again (an element belongs to exactly one list)"},
      {"unknown element kind", fixture("fixture_malformed"), "element-trees", CheckOutcome::fail,
       "Icons 1.2: unknown element kind 42"},
      {"failure records without an end", fixture("fixture_malformed"), "element-trees", CheckOutcome::fail,
       "Failures 1: its failure records have no end record (key 0) in 256"},
      {"a child with a key event and a function", fixture("fixture_malformed"), "mouse-lists", CheckOutcome::fail,
       "Mouse mouse record 4: names both key event 70100 and a mouse function (the host sends the event and never "
       "calls the function)"},
      {"a box of negative size", fixture("fixture_malformed"), "mouse-lists", CheckOutcome::fail,
       "Mouse mouse record 13: a box of negative size -50 x -50"},
      {"a spare end of parent", fixture("fixture_malformed"), "mouse-lists", CheckOutcome::fail,
       "Mouse mouse record 7: a spare end of parent, with no parent open (the host ignores it)"},
      {"table of 0 rows", fixture("fixture_malformed"), "nonlinearity-tables", CheckOutcome::fail,
       "Needles 1.1: a table of 0 rows"},
      {"rows without a table", fixture("fixture_malformed"), "nonlinearity-tables", CheckOutcome::fail,
       "Needles 1.2: no table, but a row count of 7"},
      {"falling rows", fixture("fixture_malformed"), "nonlinearity-tables", CheckOutcome::fail,
       "Needles 1.3: row 1 (50) does not rise above row 0 (100)"},
      {"rows at the infinities", fixture("fixture_malformed"), "nonlinearity-tables", CheckOutcome::fail,
       "Needles 1.4: row 0 has a value that is not a finite number"},
      {"rows of one value", fixture("fixture_malformed"), "nonlinearity-tables", CheckOutcome::fail,
       "Needles 1.5: row 1 (5) does not rise above row 0 (5)"},
      {"malformed gauges, one set of routines", fixture("fixture_malformed"), "standard-routines", CheckOutcome::pass,
       ""},

      // Our own modules: what the host copes with is a warning.
      {"Egt's spare end of parent", module("Kavrel0"), "mouse-lists", CheckOutcome::warn,
       "Egt mouse record 6: a spare end of parent, with no parent open (the host ignores it)"},
      {"the newer pedestal's pictures not carried", module("Gauge_Kavrel"), "bitmaps", CheckOutcome::warn,
       "Controls 1.6: its state picture 12626 is not carried (the host draws nothing for it)"},
      {"24-bit trim-wheel frames", module("Kavrel2"), "bitmaps", CheckOutcome::pass, ""},
      {"the 64-bit edition's module", module("Gauge_Kavrel4"), "element-trees", CheckOutcome::pass, ""},
  };
  for (const Row& row : rows) {
    // All rows share the same assertions, so without the trace a failure would not tell which row
    // it came from.
    SCOPED_TRACE(row.name);
    // The second argument selects checks by name: one name gives one result, whereas the empty
    // list used further down runs them all.
    const host::ModuleValidation v = host::validate_module(row.file, {row.check});
    // An ASSERT because the next line indexes the first result. When it fails it leaves the whole
    // test, so the remaining rows are not run.
    ASSERT_EQ(v.results.size(), 1u);
    const host::CheckResult& r = v.results[0];
    EXPECT_EQ(r.check, row.check);
    EXPECT_EQ(r.outcome, row.outcome) << r.reason;
    // Holds for passes too: a check has to give a reason whatever its outcome.
    EXPECT_FALSE(r.reason.empty());
    // Tests the first character, so it is true for any non-empty text.
    if (*row.detail) {
      // The whole line must match, but other problems may stand beside it. The malformed fixture
      // needs this: three rows run its gauge-table check, and each looks for a different line in
      // the same list.
      EXPECT_NE(std::find(r.details.begin(), r.details.end(), row.detail), r.details.end())
          << "problems: " << testing::PrintToString(r.details);
    } else if (row.outcome == CheckOutcome::pass) {
      // A pass that still lists problems is an error here, even though the outcome itself is as
      // expected.
      EXPECT_TRUE(r.details.empty()) << testing::PrintToString(r.details);
    }
  }
}

// Every built module, of whichever platform and bitness this build makes,
// passes every check; only warnings are allowed.
TEST(Validate, EveryBuiltModulePasses) {
  // The names are written out by hand, so a newly built module is covered by this test only once
  // it is added here.
  for (const char* name : {"Gauge_Kavrel", "Gauge_Kavrel2", "Gauge_Kavrel3", "Gauge_Kavrel4", "Gauge_Kavrel5",
                           "Kavrel0", "Kavrel2", "Kavrel3", "Kavrel4", "Kavrel5", "RadioKavrel"}) {
    SCOPED_TRACE(name);
    const host::ModuleValidation v = host::validate_module(module(name), {});
    // Guards the loop below, which would succeed without testing anything if results were missing
    // or empty.
    EXPECT_EQ(v.results.size(), host::validation_checks().size());
    // Compares against fail instead of requiring pass, because warnings are expected: the table
    // above has Kavrel0 warn in mouse-lists and Gauge_Kavrel in bitmaps.
    for (const host::CheckResult& r : v.results)
      EXPECT_NE(r.outcome, CheckOutcome::fail)
          << r.check << ": " << r.reason << " " << testing::PrintToString(r.details);
  }
}

}  // namespace

namespace {

// A module validate cannot load: the checks that need it are named on one
// line and why once; a module of the other bitness says which panelhost
// loads it.
TEST(Validate, AModuleThatCannotLoadSaysWhyOnce) {
  // The file names are appended directly, which relies on TempDir ending in a path separator.
  const std::string dir = testing::TempDir();
  // The first bytes of an ELF library of the other bitness than this host's
  // (and nothing after them), and a text file.
  const bool host64 = sizeof(void*) == 8;
  std::string other(64, '\0');
  // Six bytes replace six, so the length stays 64. After the four magic bytes comes the class, 1
  // for 32-bit and 2 for 64-bit: a 64-bit host writes 1, a 32-bit host 2. The last byte, 1, means
  // little-endian. The literal is split because E is a hex digit and would otherwise be read as
  // part of the \x7f escape.
  other.replace(0, 6,
                std::string("\x7f"
                            "ELF") +
                    (host64 ? '\x01' : '\x02') + '\x01');
  const std::string other_file = dir + "validate_other_bitness.so", text_file = dir + "validate_text.so";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before validation opens it. Binary mode keeps the bytes as written on every platform.
  std::ofstream(other_file, std::ios::binary) << other;
  std::ofstream(text_file, std::ios::binary) << "not a library at all\n";
  // Eight checks are named. The one left out is exports, which fails by itself for a file that is
  // not a library, and together they make the 9 failures expected below.
  const std::string skipped =
      "  FAIL  not run: linkage, import-table, gauge-table, element-trees, mouse-lists, bitmaps, nonlinearity-tables, "
      "standard-routines\n        why: ";
  // Hides the Row of the first test inside this function; the two have nothing in common but the
  // name.
  struct Row {
    std::string file;
    std::string hint;  // a line that must follow ("" : the hint must not be there)
  } rows[] = {
      {other_file, std::string("        a ") + (host64 ? "32" : "64") + "-bit module loads only in a " +
                       (host64 ? "32" : "64") + "-bit panelhost"},
      {text_file, ""},
  };
  for (const Row& r : rows) {
    std::ostringstream out, err;
    // The empty list asks for every check, and a run with failures returns 1. Only the text sent
    // to out is examined afterwards.
    EXPECT_EQ(host::run_validation({r.file}, {}, false, out, err), 1) << r.file;
    const std::string text = out.str();
    EXPECT_NE(text.find(skipped), std::string::npos) << text;
    // First and last occurrence being the same means there is just one. Both searches would also
    // agree if the text were absent, so it is the expectation above that proves it is there.
    EXPECT_EQ(text.find("not run:"), text.rfind("not run:")) << "one line of checks not run:\n" << text;
    // The leading colon and space keep a count such as 10 passed from matching as 0 passed.
    EXPECT_NE(text.find(": 0 passed, 0 with warnings, 9 failed\n"), std::string::npos) << text;
    // The text searched for leaves out the number, so a hint for either bitness would be caught on
    // the plain text file.
    if (r.hint.empty())
      EXPECT_EQ(text.find("-bit module loads only"), std::string::npos) << text;
    else
      EXPECT_NE(text.find(r.hint), std::string::npos) << text;
  }
}

}  // namespace
