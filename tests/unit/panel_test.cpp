// The panel file and the whole panel: what a panel file may say and how every
// refusal reads, the shipped files of both editions, and the panel's routing
// of the pilot's pointer at window pixels to the gauges.
#include "panel/panel.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#endif
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "host/render.h"
#include "panel/config.h"
#include "panel/config_writer.h"
#if defined(PANEL_HAVE_ARTWORK)
#include "artwork/backgrounds.h"
#endif
#include "panel/ini.h"
#include "tests/unit/module_files.h"

namespace {

namespace fs = std::filesystem;

// One folder per edition, older and newer, each with a panel.cfg. WrittenUnchangedIsTheSameBytes
// expects exactly two such files below it, so a further panel here changes that count.
const fs::path kShipped = fs::path(PANEL_SOURCE_DIR) / "panel" / "aircraft";

// Gives the text of the refusal, or "" when the text is read without one. Only panel::Error is
// caught; another exception type escapes and fails the calling test. The text comes from memory,
// and test.cfg is just the name the messages begin with.
std::string config_error(const std::string& text) {
  try {
    panel::read_config_text(text, "test.cfg");
  } catch (const panel::Error& e) {
    return e.what();
  }
  return "";
}

const char* const kWindowHead = "[Window00]\nident=1000\nsize=400, 300\n";

// The panel-file reader's rows: a whole file's text and the refusal it gets
// ("" where it passes). The writer's round trip runs over the rows that pass.
struct ReaderRow {
  const char* name;
  std::string text;
  std::string message;
};

// A row added here with an empty message must also survive the writer byte for byte, because
// WrittenUnchangedIsTheSameBytes picks up the passing rows.
std::vector<ReaderRow> reader_rows() {
  return {
      {"blanks around the '!' only", std::string(kWindowHead) + "gauge00= ! Egt, 0, 0\n",
       "test.cfg:4: gauge00 names \"! Egt\", not MODULE!GAUGE"},
      {"not MODULE!GAUGE", std::string(kWindowHead) + "gauge00=Egt, 0, 0\n",
       "test.cfg:4: gauge00 names \"Egt\", not MODULE!GAUGE"},
      {"too few fields", std::string(kWindowHead) + "gauge00=Kavrel0!Egt, 0\n",
       "test.cfg:4: gauge00 wants MODULE!GAUGE, X, Y[, W[, H]], not \"Kavrel0!Egt, 0\""},
      {"a coordinate that is not a number", std::string(kWindowHead) + "gauge00=Kavrel0!Egt, 1O, 0, 100\n",
       "test.cfg:4: gauge00 x \"1O\" is not a whole number"},
      {"a fractional width", std::string(kWindowHead) + "gauge00=Kavrel0!Egt, 0, 0, 100.5\n",
       "test.cfg:4: gauge00 width \"100.5\" is not a whole number"},
      {"a negative position", std::string(kWindowHead) + "gauge00=Kavrel0!Egt, -1, 0, 100\n",
       "test.cfg:4: gauge00 x -1 is out of range (0 to 16384)"},
      {"a zero width", std::string(kWindowHead) + "gauge00=Kavrel0!Egt, 0, 0, 0\n",
       "test.cfg:4: gauge00 width 0 is out of range (1 to 16384)"},
      {"a huge number", std::string(kWindowHead) + "gauge00=Kavrel0!Egt, 0, 99999999999999999999, 10\n",
       "test.cfg:4: gauge00 y 99999999999999999999 is out of range (0 to 16384)"},
      {"any module name: the panel finds out when it loads it",
       std::string(kWindowHead) + "gauge00=Kavrel9!Egt, 0, 0\n", ""},
      {"duplicate gauge entry",
       std::string(kWindowHead) + "gauge00=Kavrel0!Egt, 0, 0, 50\ngauge00=Kavrel0!Egt, 60, 0, 50\n",
       "test.cfg:5: duplicate gauge00 in [Window00], first at line 4"},
      {"duplicate section", std::string(kWindowHead) + "[Window00]\n",
       "test.cfg:4: duplicate section [Window00], first at line 1"},
      {"duplicate window ident", std::string(kWindowHead) + "[Window01]\nident=1000\nsize=10, 10\n",
       "test.cfg:4: [Window01] has ident 1000, which [Window00] has already (line 1)"},
      {"window without a size", "[Window00]\nident=1000\n", "test.cfg:1: [Window00] has no size="},
      {"window without an ident", "[Window00]\nsize=10, 10\n", "test.cfg:1: [Window00] has no ident="},
      {"size with one number", "[Window00]\nident=1\nsize=10\n",
       "test.cfg:3: size wants two numbers, X, Y (or W, H), not \"10\""},
      {"visible neither 0 nor 1", std::string(kWindowHead) + "visible=yes\n",
       "test.cfg:4: visible \"yes\" is not 0 or 1"},
      {"unknown entry", std::string(kWindowHead) + "colour=grey\n",
       "test.cfg:4: unknown entry colour in [Window00] (known: title, ident, position, size, visible, background, "
       "gaugeNN)"},
      {"unknown section", "[Windows]\n",
       "test.cfg:1: unknown section [Windows] (a panel file has [Panel] and [WindowNN] sections)"},
      {"no window at all", "[Panel]\nupdate_rate=18\n", "test.cfg:1: the panel has no [WindowNN] section"},
      {"update rate of 0", std::string("[Panel]\nupdate_rate=0\n") + kWindowHead,
       "test.cfg:2: update_rate \"0\" is not a number of updates a second above 0, at most 1000"},
      {"update rate not a number", std::string("[Panel]\nupdate_rate=nan\n") + kWindowHead,
       "test.cfg:2: update_rate \"nan\" is not a number of updates a second above 0, at most 1000"},
      {"entry before any section", std::string("ident=4\n") + kWindowHead,
       "test.cfg:1: ident= before the first [section]"},
      {"line that is no INI line", std::string(kWindowHead) + "gauge00 Kavrel0!Egt\n",
       "test.cfg:4: not a [section], a NAME=VALUE line or a comment"},
      {"section without its bracket", "[Window00\n", "test.cfg:1: a section name without its closing ']'"},
      {"indented line", std::string(kWindowHead) + "  visible=1\n",
       "test.cfg:4: an indented line (a value goes on one line, its name at the line's start)"},
      {"a line beginning with a carriage return", std::string(kWindowHead) + "\rvisible=1\n",
       "test.cfg:4: an indented line (a value goes on one line, its name at the line's start)"},
      {"a line beginning with a form feed", std::string(kWindowHead) + "\fvisible=1\n",
       "test.cfg:4: an indented line (a value goes on one line, its name at the line's start)"},
      {"a section name cut short by inih", std::string(kWindowHead) + "[Window" + std::string(44, '0') + "]\n",
       "test.cfg:4: a section name longer than 49 characters"},
      {"the longest section name passes the reader", "[Window" + std::string(43, '0') + "]\nident=1\nsize=1, 1\n", ""},
      {"line too long", std::string(kWindowHead) + "title=" + std::string(200, 'x') + "\n",
       "test.cfg:4: line longer than 190 characters"},
      {"comments, a byte-order mark and CRLF pass",
       "\xEF\xBB\xBF; a panel\r\n[Window00]\r\nident=1000 ; main\r\n# sizes\r\nsize=400, 300\r\n", ""},
  };
}

TEST(PanelFile, RefusalsNameTheFileTheLineAndTheProblem) {
  // The whole message is compared, so wording, line number and punctuation are all fixed by the
  // rows; an empty message means that the text must pass.
  for (const ReaderRow& c : reader_rows()) EXPECT_EQ(config_error(c.text), c.message) << c.name;
}

// The panel file is UTF-8 text (a byte-order mark allowed): its titles and
// names go to the workbench's pages as they are, so a byte that is not UTF-8
// is refused at its line and column, whatever entry holds it.
struct Utf8Row {
  const char* name;
  std::string line;     // after the window's head (lines 1 to 3)
  std::string message;  // "" where the file passes
};

// Columns count from 1 and point at the first byte of the bad sequence: "title=Alt" is nine
// characters, so 0xED stands in column 10. The messages leave out the ending they share, which the
// test appends.
std::vector<Utf8Row> utf8_rows() {
  // Some sequences look well formed and are still refused: ED A0 80 would be the surrogate U+D800,
  // E0 80 AF a '/' spelled in three bytes, and F4 90 80 80 U+110000. The section name's literal is
  // split because a hex escape takes every hex digit that follows, so the 1 would otherwise join
  // \xAF.
  return {
      {"a title in Latin-1", "title=Alt\xEDmetro", "test.cfg:4: the byte 0xED in column 10 is not UTF-8"},
      {"a module name", "gauge00=Kav\xC3rel0!Egt, 0, 0", "test.cfg:4: the byte 0xC3 in column 12 is not UTF-8"},
      {"a gauge name", "gauge00=Kavrel0!Eg\xFF, 0, 0", "test.cfg:4: the byte 0xFF in column 19 is not UTF-8"},
      {"a background name", "background=pan\xE9l.png", "test.cfg:4: the byte 0xE9 in column 15 is not UTF-8"},
      {"a section name",
       "[Window\xC0\xAF"
       "1]",
       "test.cfg:4: the byte 0xC0 in column 8 is not UTF-8"},
      {"a comment", "; caf\xE9", "test.cfg:4: the byte 0xE9 in column 6 is not UTF-8"},
      {"a sequence cut at the line's end", "title=caf\xC3", "test.cfg:4: the byte 0xC3 in column 10 is not UTF-8"},
      {"an encoded surrogate", "title=\xED\xA0\x80", "test.cfg:4: the byte 0xED in column 7 is not UTF-8"},
      {"an overlong slash", "title=\xE0\x80\xAF", "test.cfg:4: the byte 0xE0 in column 7 is not UTF-8"},
      {"past U+10FFFF", "title=\xF4\x90\x80\x80", "test.cfg:4: the byte 0xF4 in column 7 is not UTF-8"},
      {"a title in UTF-8 passes", "title=Alt\xC3\xADmetro \xE2\x80\x94 \xF0\x9F\x9B\xA9", ""},
  };
}

TEST(PanelFile, TextThatIsNotUtf8IsRefusedAtItsLine) {
  for (const Utf8Row& c : utf8_rows()) {
    const std::string message = config_error(std::string(kWindowHead) + c.line + "\n");
    if (c.message.empty())
      EXPECT_EQ(message, "") << c.name;
    else
      EXPECT_EQ(message, c.message + " (a panel file is UTF-8 text)") << c.name;
  }
  // A byte-order mark is no character of the first line; the title is kept
  // as written.
  const panel::Config config =
      panel::read_config_text("\xEF\xBB\xBF[Window00]\nident=1\nsize=10, 10\ntitle=Alt\xC3\xADmetro\n", "test.cfg");
  // Compared byte for byte: the two bytes of the accented letter must come through without being
  // converted.
  EXPECT_EQ(config.windows.at(0).title, "Alt\xC3\xADmetro");
  // The mark's three bytes are not counted: "[Window" is seven characters, so the bad byte is in
  // column 8 and not 11.
  EXPECT_EQ(config_error("\xEF\xBB\xBF[Window\xB0]\n"),
            "test.cfg:1: the byte 0xB0 in column 8 is not UTF-8 (a panel file is UTF-8 text)");
}

// The blanks around a placement's '!' are layout; a gauge of the other
// edition than the rest of the panel's loads, with one note per module.
TEST(PanelFile, BlanksAroundTheBangAndTheOtherEditionsGauges) {
  struct Row {
    const char* name;
    std::string gauges;
    std::string module, gauge;       // of the first placement
    std::vector<std::string> notes;  // the config's
  } rows[] = {
      {"blanks around the '!'", "gauge00=Gauge_Kavrel ! Egt , 0, 0, 100\n", "Gauge_Kavrel", "Egt", {}},
      {"one edition, no note",
       "gauge00=Kavrel0!Egt, 0, 0, 10\ngauge01=RadioKavrel!RadioTrans, 0, 0, 10\n",
       "Kavrel0",
       "Egt",
       {}},
      {"an older gauge among newer ones",
       "gauge00=Gauge_Kavrel!Egt, 0, 0, 10\ngauge01=Gauge_Kavrel!Clock, 0, 0, 10\ngauge02=Kavrel0!Flaps, 0, 0, 10\n"
       "gauge03=Kavrel0!GearPos, 0, 0, 10\n",
       "Gauge_Kavrel",
       "Egt",
       {"test.cfg:6: Kavrel0!Flaps is of the older edition, and the rest of the panel (2 gauges) of the newer: use "
        "one edition's modules in one aircraft"}},
      {"the edition of most gauges is the panel's",
       "gauge00=Gauge_Kavrel5!radioKavrel, 0, 0, 10\ngauge01=Kavrel0!Flaps, 0, 0, 10\ngauge02=Kavrel0!Egt, 0, 0, 10\n",
       "Gauge_Kavrel5",
       "radioKavrel",
       {"test.cfg:4: Gauge_Kavrel5!radioKavrel is of the newer edition, and the rest of the panel (2 gauges) of the "
        "older: use one edition's modules in one aircraft"}},
  };
  for (const Row& r : rows) {
    const panel::Config c = panel::read_config_text(std::string(kWindowHead) + r.gauges, "test.cfg");
    // Stops the test here when no gauge was read, since the checks below index the first one.
    ASSERT_FALSE(c.windows.at(0).gauges.empty()) << r.name;
    EXPECT_EQ(c.windows[0].gauges[0].module, r.module) << r.name;
    EXPECT_EQ(c.windows[0].gauges[0].gauge, r.gauge) << r.name;
    // The whole list is compared, so a note too many fails as well as one that is absent.
    EXPECT_EQ(c.notes, r.notes) << r.name;
  }
}

// What the modules themselves say, checked when the panel loads them: which
// modules the gauges folder holds, which gauges a module carries and how
// large their bitmaps are.
std::string panel_error(const std::string& text, const fs::path& gauges = PANEL_MODULE_DIR) {
  // Reading the text and building the panel share one try block, so a refusal from either comes
  // back as text. The panel is built only for its checks and goes away at the end of the block.
  try {
    panel::Panel whole(panel::read_config_text(text, "test.cfg"), gauges, sim::find_flight("demo"));
  } catch (const panel::Error& e) {
    return e.what();
  }
  return "";
}

// These refusals need loaded modules, so config_error would not see them. The nearest names are
// drawn from what the gauges folder and the modules really hold, so adding or renaming a module or
// gauge can change the expected lists.
TEST(PanelFile, ModulesAndGaugesAreWhatTheModulesSay) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"unknown module, nearest names in the gauges folder", std::string(kWindowHead) + "gauge00=Kavrel9!Egt, 0, 0\n",
       "test.cfg:4: unknown module \"Kavrel9\" (nearest: Kavrel0, Kavrel2, Kavrel3)"},
      {"unknown gauge, nearest names the module carries",
       std::string(kWindowHead) + "gauge00=Gauge_Kavrel!Altimeter, 0, 0\n",
       "test.cfg:4: unknown gauge \"Altimeter\" in module Gauge_Kavrel (nearest: Altimetro, Gmeter, Attitude)"},
      {"gauge names match case exactly", std::string(kWindowHead) + "gauge00=Kavrel0!egt, 0, 0\n",
       "test.cfg:4: unknown gauge \"egt\" in module Kavrel0 (nearest: Egt, Paso, Flaps)"},
      {"gauge at its own size, one pixel too wide", std::string(kWindowHead) + "gauge00=Kavrel0!Egt, 99, 0\n",
       "test.cfg:4: Kavrel0!Egt at 99, 0 drawn 302x302 reaches outside [Window00] (400x300)"},
      {"scaled gauge's height past the bottom", std::string(kWindowHead) + "gauge00=Kavrel0!Flaps, 0, 100, 100\n",
       "test.cfg:4: Kavrel0!Flaps at 0, 100 drawn 100x236 reaches outside [Window00] (400x300)"},
      {"gauge exactly filling the window passes", std::string(kWindowHead) + "gauge00=Kavrel0!Egt, 98, 0, 302, 300\n",
       ""},
      {"a later gauge's error after an earlier one loaded",
       std::string(kWindowHead) + "gauge00=Kavrel0!Egt, 0, 0, 100\ngauge01=Kavrel0!Eg, 0, 0, 100\n",
       "test.cfg:5: unknown gauge \"Eg\" in module Kavrel0 (nearest: Egt, Paso, Flaps)"},
  };
  for (const Case& c : cases) EXPECT_EQ(panel_error(c.text), c.message) << c.name;
}

#if defined(PANEL_RENDER_FIXTURE)
// A module of another author (the renderer's fixture, whose gauges no roster
// of ours names): its gauges are placed at the sizes it describes, and the
// variables they read that the aircraft does not simulate read as 0 and are
// listed.
TEST(WholePanel, AnyAuthorsModuleIsSizedByItsOwnDescription) {
  const std::string text =
      "[Window00]\nident=1000\nsize=400, 300\nvisible=1\n"
      "gauge00=render_fixture!Needle, 0, 0\n"
      "gauge01=render_fixture!Screen, 150, 0, 120\n";
  // The gauges folder here is the one that holds the fixture, not the build's own module folder,
  // because the module is looked up there by its name.
  panel::Panel whole(panel::read_config_text(text, "test.cfg"), fs::path(PANEL_RENDER_FIXTURE).parent_path(),
                     sim::find_flight("demo"));
  struct Row {
    const char* gauge;
    // Needle names no width and keeps its own 100x100. Screen is given only the width 120, and its
    // height of 90 follows from its own shape.
    int width, height;  // as placed
  } rows[] = {{"Needle", 100, 100}, {"Screen", 120, 90}};
  for (const Row& r : rows) {
    const panel::Panel::Gauge* g = whole.gauge(r.gauge);
    // Stops before the null pointer would be read through in the two checks below.
    ASSERT_NE(g, nullptr) << r.gauge;
    EXPECT_EQ(g->placement->width, r.width) << r.gauge;
    EXPECT_EQ(g->placement->height, r.height) << r.gauge;
  }
  // Token 1 the needle reads at every update, 11 the screen's callback
  // reads itself when it paints (told from the next update on).
  const std::vector<uint32_t> first_read = whole.unsimulated_tokens();
  // The draw lets the screen's callback run, and the update after it brings what the callback read
  // into unsimulated_tokens(). In the other order token 11 would not be listed yet.
  whole.draw_window(1000, 1);
  whole.update();
  // Expects only those of the two tokens that the simulator does not know, so the test still holds
  // if it comes to simulate one of them.
  std::vector<uint32_t> unknown;
  for (uint32_t token : {1u, 11u})
    if (!sim::find_variable(token)) unknown.push_back(token);
  for (uint32_t token : unknown)
    EXPECT_NE(std::find(whole.unsimulated_tokens().begin(), whole.unsimulated_tokens().end(), token),
              whole.unsimulated_tokens().end())
        << token;
  // The other direction: nothing on the list may be a variable that the simulator does have.
  for (uint32_t token : whole.unsimulated_tokens()) EXPECT_EQ(sim::find_variable(token), nullptr) << token;
  // The notes list what the first update read.
  if (!first_read.empty()) {
    // Uses the copy taken before the draw, because the notes tell of the first update and the
    // token list may have grown since.
    ASSERT_FALSE(whole.notes().empty());
    // rfind with position 0 can match only at the very start, so this asks whether the note begins
    // with the text.
    EXPECT_EQ(whole.notes().back().rfind("read, not simulated (they read as 0):", 0), 0u) << whole.notes().back();
  }
}
#endif

// background=FILE names a PNG file in the panel file's folder, relative to
// it; nothing outside that folder is taken.
TEST(PanelFile, BackgroundIsAPngInsideThePanelFolder) {
  // The process id keeps test runs at the same time out of each other's folder, and the removal
  // below clears what an earlier run with the same id may have left.
  const fs::path root = fs::temp_directory_path() / ("panel_background_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "aircraft" / "art");
  fs::copy_file(kShipped / "older" / "main_panel.png", root / "aircraft" / "art" / "main.png");
  // A real PNG outside the panel's folder, so the rows that name it are refused for where it lies
  // and not for its content or absence.
  fs::copy_file(kShipped / "older" / "main_panel.png", root / "outside.png");
  // Has the extension but not the PNG signature, so a check of the name alone would let it
  // through. The temporary stream closes at the end of the statement, so the file is complete
  // before it is read.
  std::ofstream(root / "aircraft" / "text.png") << "not a picture\n";
  // Where the system makes no links (Wine), the link row is left out.
  std::error_code no_links;
  // With an error code the call does not throw; a failure stays in no_links, and the loop below
  // then skips the link row.
  fs::create_symlink(root / "outside.png", root / "aircraft" / "link.png", no_links);
  // This file is never created. Its path only tells the reader which folder backgrounds are
  // relative to and how the messages begin.
  const fs::path file = root / "aircraft" / "panel.cfg";
  const std::string f = file.string();
  // The path rows differ in where the steps lead: art/../art ends inside the folder, while
  // art/../../outside.png goes down one folder and up two and so leaves it. The link's path stays
  // inside but its target does not, so it has a message of its own.
  struct Case {
    const char* name;
    std::string value;
    std::string message;  // "" : read, and the path is the file's
  } cases[] = {
      {"a file below the folder", "art/main.png", ""},
      {"a detour that stays inside", "art/../art/main.png", ""},
      {"an absolute path", (root / "outside.png").string(),
       f + ":4: background \"" + (root / "outside.png").string() +
           "\" is an absolute path: name a file in the panel file's folder"},
      {"a parent word", "../outside.png", f + ":4: background \"../outside.png\" leads out of the panel file's folder"},
      {"a parent word after a folder", "art/../../outside.png",
       f + ":4: background \"art/../../outside.png\" leads out of the panel file's folder"},
      {"the folder itself", ".", f + ":4: background \".\" leads out of the panel file's folder"},
      {"a link pointing out", "link.png",
       f + ":4: background \"link.png\" leads out of the panel file's folder (through a link)"},
      {"backslashes", "art\\main.png", f + ":4: background \"art\\main.png\": separate folders with '/'"},
      {"a missing file", "missing.png", f + ":4: background \"missing.png\": no such file"},
      {"a folder", "art", f + ":4: background \"art\" is not a file"},
      {"not a PNG file", "text.png", f + ":4: background \"text.png\" is not a PNG file"},
      {"nothing named", "", f + ":4: background wants a PNG file, named relative to the panel file"},
  };
  for (const Case& c : cases) {
    if (no_links && c.value == "link.png") continue;
    std::string error;
    // Declared outside the try block so that the window can still be looked at after it.
    panel::Config config;
    try {
      config = panel::read_config_text(std::string(kWindowHead) + "background=" + c.value + "\n", file);
    } catch (const panel::Error& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.message) << c.name;
    // Looks into the config only when the read really passed; after an unexpected refusal it holds
    // no window to index.
    if (c.message.empty() && error.empty()) {
      // Canonical paths make the detour row comparable and also resolve links in the temporary
      // folder's own path.
      EXPECT_EQ(fs::canonical(config.windows[0].background), fs::canonical(root / "aircraft" / "art" / "main.png"))
          << c.name;
      EXPECT_EQ(config.windows[0].background_line, 4) << c.name;
    }
  }
  fs::remove_all(root);
}

TEST(PanelFile, MissingFileIsNamed) {
  try {
    // Unlike read_config_text, this opens the file itself, so it is the call that can find none.
    panel::read_config("/nonexistent/panel.cfg");
    // Without this, a read that throws nothing would pass the test unnoticed.
    FAIL() << "no error";
  } catch (const panel::Error& e) {
    EXPECT_STREQ(e.what(), "/nonexistent/panel.cfg: cannot open the panel file: no such file");
  }
}

TEST(PanelFile, GaugeSizesFromTheFileOrTheBitmap) {
  const panel::Config c =
      panel::read_config_text(std::string("[Panel]\nupdate_rate=30\n") + "[Window00]\nident=1000\nsize=400, 400\n" +
                                  "title=Main\nvisible=1\nposition=-20, 5\n"
                                  "gauge00=Kavrel0!Egt, 0, 0\n"
                                  "gauge01=Kavrel0!Flaps, 10, 20, 50\n"
                                  "gauge02=Kavrel0!GearPos, 30, 40, 120, 20\n",
                              "test.cfg");
  ASSERT_EQ(c.windows.size(), 1u);
  EXPECT_EQ(c.update_rate, 30);
  EXPECT_EQ(c.windows[0].title, "Main");
  EXPECT_TRUE(c.windows[0].visible);
  EXPECT_EQ(c.windows[0].x, -20);
  // The sizes the file leaves out are the module's to say.
  const panel::Panel whole(c, PANEL_MODULE_DIR, sim::find_flight("demo"));
  // The panel completes its own config and leaves c as it was read, so the file's sizes are
  // checked in c and the final ones here.
  const panel::Window& w = whole.config().windows[0];
  struct Row {
    const char* name;
    // 0 stands for a size the file leaves out. Flaps has a 100x236 bitmap, so a width of 50 alone
    // gives 50 * 236 / 100 = 118 for the height, while 120 by 20 is taken as written, out of
    // shape.
    int file_width, file_height;
    int width, height;
  } rows[] = {
      {"own size", 0, 0, 302, 302}, {"width alone keeps the shape", 50, 0, 50, 118}, {"both given", 120, 20, 120, 20}};
  ASSERT_EQ(w.gauges.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(c.windows[0].gauges[k].file_width, rows[k].file_width) << rows[k].name;
    EXPECT_EQ(c.windows[0].gauges[k].file_height, rows[k].file_height) << rows[k].name;
    EXPECT_EQ(w.gauges[k].width, rows[k].width) << rows[k].name;
    EXPECT_EQ(w.gauges[k].height, rows[k].height) << rows[k].name;
    EXPECT_EQ(w.gauges[k].line, static_cast<int>(9 + k)) << rows[k].name;
  }
}

// Where the build reads with inih, the INI layer's own reader (the Windows
// builds') must give the same sections and entries on the same lines.
TEST(PanelFile, OwnReaderAgreesWithInih) {
  // Without inih there is no second reader to compare with, so the test is skipped rather than
  // passed.
  if (!panel::ini::reads_with_inih()) GTEST_SKIP() << "this build reads panel files without inih";
  // The texts go for places where two INI readers easily differ: a ';' with and without a blank
  // before it, ':' as the separator, blanks in names, empty values, a section that comes back,
  // doubled byte-order marks, and lines that begin with other white space. Some may be refused, as
  // long as both readers refuse them alike.
  const char* texts[] = {
      "[A]\nx=1\ny = 2 ; two\n",
      "[ spaced ]\nname : value\n",
      "[A]\nv= ;not a comment\nw=a;b\nz=a ;c\n",
      "; c\n# d\n\n[B]\nempty=\nx==y\n",
      "\xEF\xBB\xBF[C]\r\nk=v\r\n",
      "[A ;b]\n",
      "[A]\nname ;x = y\n",
      "[A]\nnovalue\n",
      "[A]\nx=1\n[B]\nx=2\n[A]\nx=3\n",
      "\xEF\xBB\xBF\xEF\xBB\xBF[A]\nx=1\n",
      "\xEF\xBB\xBF\xEF\xBB\xBFx=1\n",
      "[A]\nx=1\n\ry=2\n",
      "[A]\nx=1\n\vy=2\n",
  };
  for (const char* text : texts) {
    // Each reader's refusal is caught on its own, so one that refuses and one that accepts show up
    // as different messages instead of ending the test.
    std::string inih_error, own_error;
    panel::ini::Document a, b;
    try {
      a = panel::ini::read_ini(text, "t");
    } catch (const panel::Error& e) {
      inih_error = e.what();
    }
    try {
      b = panel::ini::read_ini_builtin(text, "t");
    } catch (const panel::Error& e) {
      own_error = e.what();
    }
    EXPECT_EQ(inih_error, own_error) << text;
    // A refused text leaves its document empty, so two equal refusals compare 0 with 0. The stop
    // on a mismatch keeps the loop below within both lists.
    ASSERT_EQ(a.entries.size(), b.entries.size()) << text;
    for (size_t k = 0; k < a.entries.size(); ++k) {
      EXPECT_EQ(a.entries[k].section, b.entries[k].section) << text;
      EXPECT_EQ(a.entries[k].name, b.entries[k].name) << text;
      EXPECT_EQ(a.entries[k].value, b.entries[k].value) << text;
      // Line numbers must agree too, because refusals and notes name them.
      EXPECT_EQ(a.entries[k].line, b.entries[k].line) << text;
    }
  }
}

// Each shipped panel file loads, every module of its edition opens, and every
// gauge its modules carry is placed somewhere.
TEST(PanelFile, ShippedPanelsPlaceEveryGaugeOfTheirEdition) {
  for (const char* edition : {"older", "newer"}) {
    const panel::Config config = panel::read_config(kShipped / edition / "panel.cfg");
    // Sets drop repeats, so a module or gauge placed several times counts once in these
    // comparisons; the number of placements is checked separately further down.
    std::set<std::string> modules, gauges, wanted_gauges;
    for (const panel::Window& w : config.windows)
      for (const panel::Placement& p : w.gauges) {
        modules.insert(p.module);
        gauges.insert(p.gauge);
      }
    // Compared for equality, so a module added to or dropped from a shipped panel has to be
    // changed here as well.
    const std::set<std::string> wanted_modules =
        std::string(edition) == "older"
            ? std::set<std::string>{"Kavrel0", "Kavrel2", "RadioKavrel", "Kavrel3", "Kavrel4", "Kavrel5"}
            : std::set<std::string>{"Gauge_Kavrel", "Gauge_Kavrel2", "Gauge_Kavrel3", "Gauge_Kavrel4", "Gauge_Kavrel5"};
    EXPECT_EQ(modules, wanted_modules) << edition;
    ASSERT_NE(config.window(1003), nullptr) << edition;
    // Window 1003 starts hidden; the altimeter's click opens it in the pointer tests, which rely
    // on this.
    EXPECT_FALSE(config.window(1003)->visible) << edition;

    panel::Panel whole(config, PANEL_MODULE_DIR, sim::find_flight("demo"));
    // Every gauge the edition's modules carry, as they say.
    for (const std::string& m : modules) {
      // A module that was left out has no session, so a null here means that one of the edition's
      // modules did not open.
      ASSERT_NE(whole.session(m), nullptr) << m;
      // The linkage version 0x900 is what tells the newer edition's modules from the older ones,
      // and this must agree with the folder the panel file came from.
      EXPECT_EQ(whole.session(m)->module().linkage_version == 0x900, std::string(edition) == "newer") << m;
      for (const session::ModuleInfo::Gauge& g : whole.session(m)->module().gauges) wanted_gauges.insert(g.name);
    }
    // Fails both ways: for a gauge that a module carries but no window places, and for one placed
    // under a name no module carries.
    EXPECT_EQ(gauges, wanted_gauges) << edition;
    EXPECT_TRUE(whole.unsimulated_tokens().empty()) << "the stand-in simulates all our gauges read";
    // Counts placements and not names, because one gauge may stand in several windows and each
    // placement needs its own entry in gauges().
    size_t placed = 0;
    for (const panel::Window& w : config.windows) placed += w.gauges.size();
    EXPECT_EQ(whole.gauges().size(), placed) << edition;
    for (const panel::Panel::Gauge& g : whole.gauges()) {
      ASSERT_NE(g.session, nullptr);
      const session::GaugeDescription& d = g.session->description(g.handle);
      // The scale is the placed size over the bitmap's own, worked out in double and then narrowed
      // to float as the description stores it. The two axes are separate, since a gauge may be
      // drawn out of its shape.
      EXPECT_FLOAT_EQ(d.scale_x, float(double(g.placement->width) / d.gauge.width));
      EXPECT_FLOAT_EQ(d.scale_y, float(double(g.placement->height) / d.gauge.height));
    }
  }
}

// The newer main panel's altimeter, 200 pixels wide at (430, 70): its click
// area is the upper 230 bitmap rows and the left 300 columns, so the window
// pixels around those edges probe both sides.
TEST(WholePanel, PointerReachesTheGaugeUnderItAtItsScale) {
  panel::Panel whole(panel::read_config(kShipped / "newer" / "panel.cfg"), PANEL_MODULE_DIR, sim::find_flight("demo"));
  // The gauge starts at (430, 70), so x 625 and 626 lie 195 and 196 pixels into it and y 220 and
  // 221 lie 150 and 151 pixels down. The click area's edges fall between the two of each pair, so
  // an error of one pixel in the scaling flips a row.
  struct Case {
    const char* name;
    uint32_t window;
    int x, y;
    // Being on a gauge and hitting its click area are two things: a press beside the area still
    // lands on the gauge and returns true, but toggles nothing.
    bool on_gauge;
    bool toggles;
  } cases[] = {
      {"last row of the click area", 1000, 530, 220, true, true},
      {"first row below it", 1000, 530, 221, true, false},
      {"last column of the click area", 1000, 625, 100, true, true},
      {"first column past it", 1000, 626, 100, true, false},
      {"between the gauges", 1000, 5, 5, false, false},
      {"a window the panel lacks", 999, 530, 100, false, false},
      {"the hidden window", 1003, 150, 100, false, false},
  };
  for (const Case& c : cases) {
    // Compared with the state after the click, so the row checks for a change and not for a
    // certain state.
    const bool before = whole.window_shown(1003);
    EXPECT_EQ(whole.pointer(c.window, panel::Panel::Pointer::press, c.x, c.y), c.on_gauge) << c.name;
    // Ends the press, so that no button is still held when the next row begins.
    whole.pointer(c.window, panel::Panel::Pointer::release, c.x, c.y);
    EXPECT_EQ(whole.window_shown(1003) != before, c.toggles) << c.name;
    // Hides the window again, so that each row starts from the same state whether or not the one
    // before it opened it.
    whole.show_window(1003, false);
  }
  // Shown, window 1003's own altimeter (full size at (6, 4)) closes it.
  whole.show_window(1003, true);
  // The same point was refused in the table above while the window was hidden; now that it is
  // shown, the press reaches the gauge.
  EXPECT_TRUE(whole.pointer(1003, panel::Panel::Pointer::press, 150, 100));
  // No release has been sent yet, so the press alone must close the window.
  EXPECT_FALSE(whole.window_shown(1003));
}

TEST(WholePanel, AdvancesInWholeUpdatesAndReloadKeepsTheAircraft) {
  panel::Panel whole(panel::read_config(kShipped / "older" / "panel.cfg"), PANEL_MODULE_DIR, sim::find_flight("demo"));
  // The rows run on one panel and build on each other, so their order matters. At 18 updates a
  // second one update is about 0.0556 s: 0.05 is too little and waits, and 0.01 more makes 0.06,
  // enough for one. The aircraft then has 1.0556 s to fly and does it in steps of 1/32 s, 33 of
  // which make 1.03125.
  struct Row {
    const char* name;
    double seconds;
    double time_after;
  } rows[] = {
      {"one second at 18 updates a second", 1.0, 1.0},
      {"less than one update waits", 0.05, 1.0},
      {"and counts with the next, in the aircraft's whole steps", 0.01, 1.0 + 1.0 / 32},
      {"negative does nothing", -3, 1.0 + 1.0 / 32},
      {"not a number does nothing", std::nan(""), 1.0 + 1.0 / 32},
      {"a minute more", 60, 61.0 + 1.0 / 32},
  };
  for (const Row& r : rows) {
    whole.advance(r.seconds);
    EXPECT_NEAR(whole.time(), r.time_after, 1e-9) << r.name;
  }
  const double time = whole.time();
  whole.reload_module("Kavrel0");
  // Exact equality is meant: a reload may not move the aircraft's clock at all.
  EXPECT_EQ(whole.time(), time);
  for (const panel::Panel::Gauge& g : whole.gauges()) {
    ASSERT_NE(g.session, nullptr) << g.placement->gauge;
    // After the reload each gauge must point at the session the panel now holds for its module,
    // and its handle must still find a gauge of that module there. An entry left with the old
    // session would show here.
    EXPECT_EQ(g.session, whole.session(g.placement->module));
    EXPECT_EQ(g.session->description(g.handle).gauge.module, g.placement->module);
  }
  EXPECT_NE(whole.gauge("Egt"), nullptr);
  // A gauge can be asked for by its name alone or, where several windows hold it, with the section
  // that is meant.
  EXPECT_NE(whole.gauge("Egt@Window03"), nullptr);
  // A module that the panel does not use is refused with an error instead of being passed over.
  EXPECT_THROW(whole.reload_module("Kavrel9"), panel::Error);
}

#if defined(PANEL_HAVE_RENDERER)
// A window's picture is its gauges drawn at their places and scales over the
// panel's grey.
TEST(WholePanel, WindowPictureHoldsEveryGaugeAtItsPlace) {
  panel::Panel whole(panel::read_config(kShipped / "newer" / "panel.cfg"), PANEL_MODULE_DIR, sim::find_flight("demo"));
  host::render::Renderer renderer;
  const panel::Panel::Gauge* altimeter = whole.gauge("Altimetro@Window03");
  ASSERT_NE(altimeter, nullptr);
  // Drawn straight from the gauge's session without the panel, at scale 1, as the reference for
  // the window's picture.
  const host::render::Image alone = renderer.render(altimeter->session->description(altimeter->handle),
                                                    altimeter->session->frame(altimeter->handle), 1.0);
  struct Row {
    const char* name;
    double scale;
  } rows[] = {{"design size", 1.0}, {"twice", 2.0}};
  for (const Row& r : rows) {
    const host::render::Image window = whole.render_window(1003, r.scale);
    // Window 1003 is 320 by 320 at its design size, so twice the scale must give 640 by 640.
    EXPECT_EQ(window.width, static_cast<int>(320 * r.scale)) << r.name;
    EXPECT_EQ(window.height, static_cast<int>(320 * r.scale)) << r.name;
    // The pixel (1, 1) lies left of and above the gauge at (6, 4), at scale 2 too, where the gauge
    // starts at (12, 8).
    EXPECT_EQ(window.at(1, 1), 0xFF3A3D40u) << r.name << ": the panel's grey outside the gauge";
  }
  // At the design size the altimeter's opaque pixels are the gauge's own, at (6, 4).
  const host::render::Image window = whole.render_window(1003, 1.0);
  int compared = 0;
  // Every seventh pixel of every seventh row is enough to find a shift or a wrong scale and keeps
  // the loop short.
  for (int y = 0; y < alone.height; y += 7)
    for (int x = 0; x < alone.width; x += 7)
      if ((alone.at(x, y) >> 24) == 0xFF) {
        // Only opaque pixels reach this check, as a partly transparent one is mixed with the grey
        // below it. A failure prints the position.
        EXPECT_EQ(window.at(x + 6, y + 4), alone.at(x, y)) << x << ", " << y;
        ++compared;
      }
  // Makes sure that enough opaque pixels were found; with an empty picture the loop would compare
  // nothing and pass.
  EXPECT_GT(compared, 500);
  EXPECT_THROW(whole.render_window(1003, 0), panel::Error);
  EXPECT_THROW(whole.render_window(42, 1), panel::Error);
}

// The older main panel's background lies under its gauges: at the picture's
// own size every pixel where no gauge draws is the background's, the lever,
// flap and trim zones (which draw nothing) included; a background that
// cannot be read is refused at its line.
TEST(WholePanel, WindowPictureHasItsBackgroundUnderTheGauges) {
  const fs::path file = kShipped / "older" / "panel.cfg";
  panel::Panel whole(panel::read_config(file), PANEL_MODULE_DIR, sim::find_flight("demo"));
  host::render::Image background;
  std::string error;
  ASSERT_TRUE(host::render::read_png((kShipped / "older" / "main_panel.png").string(), background, error)) << error;
  const panel::Window& w = *whole.config().window(1000);
  // The background has twice the window's pixels each way, so drawing at scale 2 puts one picture
  // pixel on one window pixel. Without this nothing could be compared exactly, because the
  // background would be resampled.
  ASSERT_EQ(background.width, 2 * w.width);
  const host::render::Image window = whole.render_window(1000, 2.0);
  ASSERT_EQ(window.width, background.width);
  ASSERT_EQ(window.height, background.height);
  // The gauges of this window that paint something. Their rectangles are left out of the
  // comparison and all others must let the background through, so a painting gauge added to the
  // panel file has to be listed here.
  const std::set<std::string> drawing = {"Warning_stall", "Wiskeybmp", "Egt", "GearIndi", "GearPos"};
  size_t compared = 0, differ = 0;
  for (int y = 0; y < window.height; y += 3)
    for (int x = 0; x < window.width; x += 3) {
      // The placements are in design pixels, and the picture is twice as large, so each edge is
      // doubled before the test. The whole rectangle of a painting gauge is skipped, even where
      // its bitmap is transparent.
      bool under_a_picture = false;
      for (const panel::Placement& p : w.gauges)
        under_a_picture |= drawing.count(p.gauge) && x >= 2 * p.x && x < 2 * (p.x + p.width) && y >= 2 * p.y &&
                           y < 2 * (p.y + p.height);
      if (under_a_picture) continue;
      ++compared;
      // Counted rather than checked one by one, so a shifted background gives a single failure and
      // not thousands.
      differ += window.at(x, y) != background.at(x, y);
    }
  // Guards against a loop that skipped nearly everything and would then find no difference.
  EXPECT_GT(compared, 50000u);
  EXPECT_EQ(differ, 0u);
  // At 1x the same picture, stretched: not the bare grey where a label is.
  const host::render::Image small = whole.render_window(1000, 1.0);
  EXPECT_NE(small.at(700, 212), 0xFF3A3D40u) << "the THROTTLE label";

  // A file that begins as a PNG but is none is refused when drawn.
  const fs::path root = fs::temp_directory_path() / ("panel_broken_background_" + std::to_string(::getpid()));
  fs::create_directories(root);
  // Only the eight signature bytes are right, so the check made when the file is read lets it
  // pass, and the failure comes when the picture is decoded.
  std::ofstream(root / "broken.png", std::ios::binary) << "\x89PNG\r\n\x1a\n and nothing after";
  const fs::path broken = root / "panel.cfg";
  std::ofstream(broken) << "[Window00]\nident=1000\nsize=100, 100\nvisible=1\nbackground=broken.png\n";
  // Building the panel must not throw, as nothing has been drawn yet; only the render below is
  // expected to fail.
  panel::Panel bad(panel::read_config(broken), PANEL_MODULE_DIR, sim::find_flight("demo"));
  try {
    bad.render_window(1000, 1.0);
    // ADD_FAILURE lets the test go on, so the folder below is still removed; FAIL would return at
    // once.
    ADD_FAILURE() << "a broken background drew";
  } catch (const panel::Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind(broken.string() + ":5: background: cannot read ", 0), 0u) << e.what();
  }
  fs::remove_all(root);
}

#if defined(PANEL_HAVE_ARTWORK)
// Every control a background draws lies exactly under the mouse area it
// names, as the shipped panel file places the gauge.
TEST(WholePanel, BackgroundControlsLieUnderTheirMouseAreas) {
  for (const artwork::Background& b : artwork::panel_backgrounds()) {
    panel::Panel whole(panel::read_config(fs::path(PANEL_SOURCE_DIR) / "panel" / "aircraft" / b.panel),
                       PANEL_MODULE_DIR, sim::find_flight("demo"));
    const panel::Window* w = whole.config().window(b.window);
    ASSERT_NE(w, nullptr) << b.file;
    EXPECT_EQ(w->width, b.width) << b.file;
    EXPECT_EQ(w->height, b.height) << b.file;
    // Only the file names are compared, so a different folder alone does not fail this check.
    EXPECT_EQ(w->background.filename(), fs::path(b.file).filename()) << b.file << ": the panel file names it";
    for (const artwork::ControlZone& z : b.zones) {
      const panel::Panel::Gauge* g = nullptr;
      // Matched by the window's address as well as the gauge's name, since the same gauge may
      // stand in another window. Both pointers lead into this panel, so they hold only as long as
      // it lives.
      for (const panel::Panel::Gauge& k : whole.gauges())
        if (k.window == w && k.placement->gauge == z.gauge) g = &k;
      ASSERT_NE(g, nullptr) << z.label << ": " << z.gauge << " is in the window";
      // A zone's area number counts only the areas that can be clicked, in the order the gauge
      // describes them. Parent and tooltip areas are skipped first, so the number is not an index
      // into d.areas.
      std::vector<frame::Box> children;
      const host::GaugeDescription& d = g->session->description(g->handle).gauge;
      for (const host::AreaDescription& a : d.areas)
        if (a.type != frame::kMouseParent && a.type != frame::kMouseTooltip) children.push_back(a.box);
      // Converting to an unsigned type makes a negative number huge, so this one comparison covers
      // both ends before the list is indexed.
      ASSERT_LT(static_cast<size_t>(z.area), children.size()) << z.label;
      const frame::Box& box = children[z.area];
      const panel::Placement& p = *g->placement;
      // Mouse areas are in bitmap pixels and the background's zones in window pixels, so the box
      // is scaled by the placed size over the bitmap's and moved to the placement's corner.
      const double sx = double(p.width) / d.width, sy = double(p.height) / d.height;
      const double left = p.x + box.x * sx, top = p.y + box.y * sy;
      // An area may reach past its bitmap, but the gauge takes clicks only within its own
      // rectangle, so the right and bottom edges are cut there. With a 200-pixel bitmap placed 100
      // wide at x 0, a box from 150 to 250 would end at 125 and is cut to 100.
      const double right = std::min<double>(p.x + p.width, p.x + (box.x + box.width) * sx);
      const double bottom = std::min<double>(p.y + p.height, p.y + (box.y + box.height) * sy);
      // One window pixel of play on each edge allows for zones that are given in rounded pixels.
      EXPECT_NEAR(z.x, left, 1) << z.label;
      EXPECT_NEAR(z.y, top, 1) << z.label;
      EXPECT_NEAR(z.x + z.width, right, 1) << z.label;
      EXPECT_NEAR(z.y + z.height, bottom, 1) << z.label;
    }
  }
}
#endif

// The number of pixels that differ at all. Pictures of different sizes give SIZE_MAX, which no
// upper limit accepts and which is not 0; a check for a lower limit alone would let it pass.
size_t pixels_apart(const host::render::Image& a, const host::render::Image& b) {
  if (a.width != b.width || a.height != b.height) return SIZE_MAX;
  size_t n = 0;
  for (size_t k = 0; k < a.pixels.size(); ++k) n += a.pixels[k] != b.pixels[k];
  return n;
}

// The altimeter's click opens window 1003 in the whole panel's picture, and
// a click on its face there closes it again.
TEST(WholePanel, AltimeterClickShowsWindow1003InThePanelPicture) {
  panel::Panel whole(panel::read_config(kShipped / "newer" / "panel.cfg"), PANEL_MODULE_DIR,
                     sim::find_flight("cruise"));
  // Taken before the click, as the picture that the closed window must bring back at the end.
  const host::render::Image closed = whole.render_sheet(0.5);
  ASSERT_TRUE(whole.pointer(1000, panel::Panel::Pointer::press, 530, 100));
  whole.pointer(1000, panel::Panel::Pointer::release, 530, 100);
  const host::render::Image opened = whole.render_sheet(0.5);
  // Window 1003, 320x320 at half size, takes its place on the sheet.
  EXPECT_GT(pixels_apart(closed, opened), 10000u);
  // At scale 0.5 the window is 160 by 160, so at most 25600 pixels may differ. This limit also
  // catches sheets of different sizes, which the check above would accept.
  EXPECT_LE(pixels_apart(closed, opened), 160u * 160u);  // only window 1003's place changes
  ASSERT_TRUE(whole.pointer(1003, panel::Panel::Pointer::press, 150, 100));
  whole.pointer(1003, panel::Panel::Pointer::release, 150, 100);
  // Nothing advances the aircraft in this test, so the gauges read the same values and the sheet
  // must come back to the last pixel.
  EXPECT_EQ(pixels_apart(closed, whole.render_sheet(0.5)), 0u);
}

// A click on the map appends a waypoint that the aircraft's plan takes and
// the map draws.
TEST(WholePanel, MapClickAppendsAWaypointTheMapDraws) {
  panel::Panel whole(panel::read_config(kShipped / "newer" / "panel.cfg"), PANEL_MODULE_DIR,
                     sim::find_flight("cruise"));
  // A copy of the number and not of the record's address, because the record itself changes with
  // the click.
  const uint32_t before = whole.aircraft().gps_data()->waypoint_count;
  const host::render::Image map_before = whole.render_window(1000, 1.0);
  // The map's surface runs from (1160, 221) to (1390, 480), so the point lies well inside it and
  // leaves room for the box compared below.
  ASSERT_TRUE(whole.pointer(1000, panel::Panel::Pointer::press, 1300, 350));
  whole.pointer(1000, panel::Panel::Pointer::release, 1300, 350);
  // The count is checked only after the panel has advanced, so that the click can reach the
  // aircraft's plan and the map can draw it.
  whole.advance(0.1);
  ASSERT_EQ(whole.aircraft().gps_data()->waypoint_count, before + 1);
  // The map is repainted: of its 230x259 surface at (1160, 221), the pixels
  // around the clicked point change (the new leg and its mark).
  const host::render::Image map_after = whole.render_window(1000, 1.0);
  // Looks only at a box of 40 by 40 around the click. Other gauges may change during the advance,
  // so a difference anywhere in the window would prove nothing about the waypoint.
  size_t changed_near_click = 0;
  for (int y = 330; y < 370; ++y)
    for (int x = 1280; x < 1320; ++x) changed_near_click += map_before.at(x, y) != map_after.at(x, y);
  EXPECT_GT(changed_near_click, 0u);
}

// The flight map keeps the address of the GPS records it found for as long
// as its module is loaded: another flight (or the same one again) is flown
// in the same records, and the map draws it. (The records once went with the
// old aircraft, and the next picture read freed memory.)
TEST(WholePanel, AnotherFlightKeepsTheGpsRecordsTheMapFound) {
  panel::Panel whole(panel::read_config(kShipped / "newer" / "panel.cfg"), PANEL_MODULE_DIR, sim::find_flight("demo"));
  // Only the addresses are kept here, to be compared after every change of flight. The records'
  // contents are meant to change.
  frame::GpsRecord* const records = whole.aircraft().gps_data();
  frame::GpsRecord* const request = whole.aircraft().gps_request();
  // Draws the map once first, so that it has looked up the records before the first change of
  // flight.
  whole.render_window(1000, 1.0);
  struct Row {
    const char* name;
    const char* flight;
  } rows[] = {{"another flight", "cruise"}, {"the same flight again", "cruise"}, {"back to the first", "demo"}};
  for (const Row& row : rows) {
    // Moves the clock away from 0, so that the check for time 0 after the new start really tests
    // something.
    whole.advance(1.0);
    whole.start_flight(sim::find_flight(row.flight));
    EXPECT_EQ(whole.aircraft().gps_data(), records) << row.name;
    EXPECT_EQ(whole.aircraft().gps_request(), request) << row.name;
    EXPECT_EQ(whole.aircraft().time(), 0) << row.name;
    // An aircraft of its own on the same flight gives the count to expect: the kept records must
    // hold the new flight's plan and not what the old one left in them.
    sim::Aircraft fresh(sim::find_flight(row.flight));
    EXPECT_EQ(records->waypoint_count, fresh.gps_data()->waypoint_count) << row.name;
    // Drawing again makes the map read through the address it kept, which is the step that an
    // aircraft with new records would break.
    EXPECT_GT(whole.render_window(1000, 1.0).width, 0) << row.name;
  }
}

// The largest difference of any channel of any pixel.
int channels_apart(const host::render::Image& a, const host::render::Image& b) {
  // Two 8-bit channels differ by at most 255, so 256 for pictures of different sizes is beyond any
  // tolerance.
  if (a.width != b.width || a.height != b.height) return 256;
  int most = 0;
  // Goes through the four bytes of each pixel, alpha included: 0xFF3A3D40 and 0xFF3A3D45 are 5
  // apart.
  for (size_t k = 0; k < a.pixels.size(); ++k)
    for (int shift = 0; shift < 32; shift += 8)
      most = std::max(most, std::abs(int((a.pixels[k] >> shift) & 0xFF) - int((b.pixels[k] >> shift) & 0xFF)));
  return most;
}

// The sheet drawn again and again (windows whose gauges kept their pictures
// left standing) shows what a panel drawing its first sheet shows, whatever
// happened between: flight, a window opened and closed, a window drawn
// alone or at another scale, a module reloaded.
TEST(WholePanel, SheetDrawnAgainShowsWhatAFirstSheetShows) {
  // Steps that change the panel's state carry false and run on both panels; steps that only draw
  // carry true and run on the kept one alone. Marking a state change as drawing would let the two
  // panels drift apart for a reason that has nothing to do with kept pictures.
  struct Step {
    std::function<void(panel::Panel&)> run;
    bool draws;  // left out for the panel that draws only its first sheet
  };
  const Step fly{[](panel::Panel& p) { p.advance(0.5); }, false};
  const Step sheet{[](panel::Panel& p) { p.draw_sheet(0.5); }, true};
  const Step click_altimeter{[](panel::Panel& p) {
                               p.pointer(1000, panel::Panel::Pointer::press, 530, 100);
                               p.pointer(1000, panel::Panel::Pointer::release, 530, 100);
                             },
                             false};
  // Works only while window 1003 is shown, so a row must have click_altimeter before it.
  const Step close_1003{[](panel::Panel& p) {
                          p.pointer(1003, panel::Panel::Pointer::press, 150, 100);
                          p.pointer(1003, panel::Panel::Pointer::release, 150, 100);
                        },
                        false};
  const Step window_alone{[](panel::Panel& p) { p.draw_window(1000, 0.5); }, true};
  const Step other_scale{[](panel::Panel& p) { p.draw_sheet(1.0); }, true};
  const Step reload{[](panel::Panel& p) { p.reload_module("Gauge_Kavrel2"); }, false};
  // The comparison at the end draws one more sheet on both panels, so each row ends in the state
  // that this last sheet has to get right. Where a row ends with fly or a click, the kept pictures
  // are out of date at that moment.
  struct Row {
    const char* name;
    std::vector<Step> steps;
  } rows[] = {
      {"nothing between", {sheet}},
      {"flown between sheets", {sheet, fly, sheet, fly}},
      {"window opened after a sheet", {sheet, click_altimeter}},
      {"window opened and closed", {sheet, click_altimeter, sheet, close_1003}},
      {"a window drawn alone between", {sheet, fly, window_alone, fly}},
      {"the window alone just before", {sheet, fly, window_alone}},
      {"another scale between", {sheet, other_scale, fly}},
      {"a module reloaded", {sheet, reload}},
  };
  const panel::Config config = panel::read_config(kShipped / "newer" / "panel.cfg");
  for (const Row& r : rows) {
    panel::Panel kept(config, PANEL_MODULE_DIR, sim::find_flight("cruise"));
    panel::Panel fresh(config, PANEL_MODULE_DIR, sim::find_flight("cruise"));
    // For {sheet, fly, sheet, fly} the kept panel draws twice and flies two half seconds, while
    // the fresh one only flies them. Both are then at the same time, and only the history of
    // drawing differs.
    for (const Step& step : r.steps) {
      step.run(kept);
      if (!step.draws) step.run(fresh);
    }
    // Pictures redrawn only where they changed are the same within 3 levels.
    EXPECT_LE(channels_apart(kept.draw_sheet(0.5), fresh.draw_sheet(0.5)), 3) << r.name;
  }
}
#endif

}  // namespace

namespace {

// Modules of the other bitness (a 32-bit simulator and the newer edition's
// 64-bit module) are left out with a note naming the panel file's line; the
// panel still opens.
TEST(WholePanel, ModulesOfTheOtherBitnessAreLeftOutWithANote) {
  std::error_code ec;
  const fs::path other = PANEL_OTHER_BITNESS_MODULES;
  // library_file gives a path even where no such file exists, so the result is checked again here.
  // Kavrel0 alone decides whether a build of the other bitness is there.
  if (!fs::is_regular_file(test_files::library_file(other.string(), "Kavrel0"), ec))
    GTEST_SKIP() << "no build of the other bitness in " << other;
  const panel::Config config = panel::read_config(kShipped / "older" / "panel.cfg");
  panel::Panel whole(config, other, sim::find_flight("cruise"));
  // The older panel uses six modules, and each gives one note however many gauges it has. The stop
  // also covers the index below.
  ASSERT_EQ(whole.notes().size(), 6u);  // one a module
  // 32 and 64 add up to 96, so subtracting this host's bits gives the other one's.
  const int bits = static_cast<int>(sizeof(void*) * 8), their_bits = 96 - bits;
  // The note names the line of the first gauge in the file, which is also the first that asks for
  // Kavrel0.
  EXPECT_EQ(whole.notes()[0], (kShipped / "older" / "panel.cfg").string() + ":" +
                                  std::to_string(config.windows[0].gauges[0].line) + ": Kavrel0 is a " +
                                  std::to_string(their_bits) + "-bit module and this host is " + std::to_string(bits) +
                                  "-bit: its gauges are left out");
  // The gauges stay in the list with a null session, so code that walks gauges() must be ready for
  // one.
  for (const panel::Panel::Gauge& g : whole.gauges()) EXPECT_EQ(g.session, nullptr) << g.placement->gauge;
  // A gauge without a session takes no click, so the press counts as landing on nothing.
  EXPECT_FALSE(whole.pointer(1000, panel::Panel::Pointer::press, 635, 130));
  // The aircraft flies on although no gauge is there to be updated.
  whole.advance(1);
  EXPECT_NEAR(whole.time(), 1.0, 1e-9);
}

}  // namespace

// ------------------------------------------------- writing a panel file ----

namespace {

// The lines of b that a does not have and those of a that b lacks, in file
// order ("-old", "+new"), with a line's carriage return shown as "\r".
std::string line_diff(const std::string& a, const std::string& b) {
  // Cuts the text at each newline and keeps empty lines. A last line with or without its newline
  // gives the same list, so a diff does not show that difference; tests that care compare the
  // whole text.
  const auto split = [](const std::string& t) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < t.size()) {
      size_t end = t.find('\n', from);
      if (end == std::string::npos) end = t.size();
      std::string l = t.substr(from, end - from);
      if (!l.empty() && l.back() == '\r') l = l.substr(0, l.size() - 1) + "\\r";
      lines.push_back(l);
      from = end + 1;
    }
    return lines;
  };
  const auto x = split(a), y = split(b);
  // common[i][j] is the length of the longest run of lines, in order but not side by side, that x
  // from i and y from j share. The extra row and column stay 0 and stand for the end of either
  // text.
  std::vector<std::vector<int>> common(x.size() + 1, std::vector<int>(y.size() + 1, 0));
  // Filled from the end, since each cell needs the ones after it. The test i-- > 0 lets an
  // unsigned index run down to 0 without wrapping.
  for (size_t i = x.size(); i-- > 0;)
    for (size_t j = y.size(); j-- > 0;)
      common[i][j] = x[i] == y[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
  std::string out;
  size_t i = 0, j = 0;
  // Walks both texts from the start: equal lines are passed over, otherwise the side is taken
  // whose removal keeps more in common. On a tie the old line goes first, so {a, b} against {a, c}
  // gives "-b" and then "+c". The test for j at the end comes before the table is read at j + 1.
  while (i < x.size() || j < y.size()) {
    if (i < x.size() && j < y.size() && x[i] == y[j]) {
      ++i, ++j;
    } else if (i < x.size() && (j == y.size() || common[i + 1][j] >= common[i][j + 1])) {
      out += "-" + x[i++] + "\n";
    } else {
      out += "+" + y[j++] + "\n";
    }
  }
  return out;
}

// The writer gets the original text along with the config, so blanks and comments that the config
// does not hold can come from there.
std::string write_unchanged(const std::string& text, const fs::path& file) {
  return panel::write_config_text(text, panel::read_config_text(text, file));
}

// Read and written again unchanged, every file the reader takes comes out
// byte for byte: the shipped panels and every passing row of the reader's
// tables.
TEST(PanelFileWriter, WrittenUnchangedIsTheSameBytes) {
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(kShipped)) {
    const fs::path file = entry.path() / "panel.cfg";
    // Entries of the folder without a panel file are passed over; the count after the loop makes
    // sure that this does not hide a shipped one.
    if (!fs::is_regular_file(file)) continue;
    // Binary mode, so that line ends arrive as they are in the file and the comparison is by
    // bytes.
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first iterator keep the compiler from taking the line for a
    // function's declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(write_unchanged(text, file), text) << file;
    ++files;
  }
  EXPECT_EQ(files, 2u);
  for (const ReaderRow& r : reader_rows())
    if (r.message.empty()) {
      EXPECT_EQ(write_unchanged(r.text, "test.cfg"), r.text) << r.name;
    }
  for (const Utf8Row& r : utf8_rows()) {
    const std::string text = std::string(kWindowHead) + r.line + "\n";
    if (r.message.empty()) {
      EXPECT_EQ(write_unchanged(text, "test.cfg"), text) << r.name;
    }
  }
}

// The rows below rely on this layout. The first window has no position or visible entry and the
// second no title or background, so that adding them can be tested; gauge01 has odd blanks and a
// comment, the second gauge00 lacks a blank before its last number, and a blank line precedes the
// second section.
const char* const kEdited =
    "; my panel\n"
    "[Panel]\n"
    "update_rate=18\n"
    "\n"
    "[Window00]\n"
    "title=Main\n"
    "ident=1000\n"
    "size=400, 300                 ; pixels\n"
    "background=art.png\n"
    "gauge00=Kavrel0!Egt, 0, 0, 100\n"
    "gauge01 = Kavrel0 ! Flaps , 110, 0, 50   ; flaps\n"
    "; the end of the main panel\n"
    "\n"
    "[Window01]\n"
    "ident=1001\n"
    "position=10, 20\n"
    "size=200, 200\n"
    "visible=1\n"
    "gauge00=Kavrel0!Egt, 0, 0,100\n";

// Finds a placement by its key, such as gauge01, and gives a reference into c for the row to edit.
// Adding or removing gauges of that window can make the reference stale. A wrong key or window
// throws, so a mistyped row cannot pass by editing nothing.
panel::Placement& placed(panel::Config& c, size_t window, const std::string& key) {
  for (panel::Placement& p : c.windows.at(window).gauges)
    if (p.key == key) return p;
  throw std::runtime_error("no " + key);
}

// The sizes the panel completes when it loads the modules: each placement's
// bitmap as its module says, and a width or height the file leaves out.
panel::Config as_loaded(panel::Config config) {
  // The writer's tests load no modules, so the bitmap sizes are listed here. A gauge that is not
  // in the list makes at() throw, so a row using another one needs an entry.
  const std::map<std::string, std::pair<int, int>> bitmaps = {
      {"Egt", {302, 302}}, {"Flaps", {100, 236}}, {"Paso", {256, 256}}, {"Warning_stall", {30, 28}}};
  for (panel::Window& w : config.windows)
    for (panel::Placement& p : w.gauges) {
      const auto [bw, bh] = bitmaps.at(p.gauge);
      p.bitmap_width = bw, p.bitmap_height = bh;
      p.width = p.file_width ? p.file_width : bw;
      // A height that the file leaves out follows the width in the bitmap's shape: Flaps 50 wide
      // gives 50 * 236 / 100 = 118. The lower limit keeps a flat gauge drawn very narrow from
      // rounding to 0.
      p.height = p.file_height ? p.file_height : std::max(1, static_cast<int>(std::lround(double(p.width) * bh / bw)));
    }
  return config;
}

// Builds a placement as an editor would add it: without a key or a size from the file, so that the
// writer has to choose the number and decide which sizes to write.
panel::Placement new_placement(const std::string& module, const std::string& gauge, int x, int y, int w, int h) {
  panel::Placement p{};
  p.module = module, p.gauge = gauge, p.x = x, p.y = y, p.width = w, p.height = h;
  // The detour through a config of one gauge lets as_loaded look up the bitmap. Only the two
  // bitmap sizes are copied back, because as_loaded also sets the width and height, which would
  // replace the w and h given here.
  panel::Config c;
  c.windows.push_back({});
  c.windows[0].gauges.push_back(p);
  const panel::Config loaded = as_loaded(c);
  p.bitmap_width = loaded.windows[0].gauges[0].bitmap_width;
  p.bitmap_height = loaded.windows[0].gauges[0].bitmap_height;
  return p;
}

// Each kind of edit changes its own lines and no other, and the file written
// reads back as the panel edited.
TEST(PanelFileWriter, EachEditChangesOnlyItsLines) {
  const fs::path folder = fs::temp_directory_path() / ("panel-writer-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  // The signature alone is enough here, as the background is checked when the text is read but
  // never drawn.
  for (const char* png : {"art.png", "other.png"}) std::ofstream(folder / png, std::ios::binary) << "\x89PNG\r\n\x1a\n";
  // Never written to disk; it only gives the folder that the background names are relative to.
  const fs::path file = folder / "panel.cfg";
  using Edit = std::function<void(panel::Config&)>;
  struct Row {
    const char* name;
    Edit edit;
    std::string diff;
  } rows[] = {
      {"a gauge moved", [](panel::Config& c) { placed(c, 0, "gauge00").x = 20; },
       "-gauge00=Kavrel0!Egt, 0, 0, 100\n+gauge00=Kavrel0!Egt, 20, 0, 100\n"},
      {"a gauge written with blanks and a comment moved: the blanks and the comment stay",
       [](panel::Config& c) { placed(c, 0, "gauge01").y = 7; },
       "-gauge01 = Kavrel0 ! Flaps , 110, 0, 50   ; flaps\n+gauge01 = Kavrel0 ! Flaps , 110, 7, 50   ; flaps\n"},
      {"a longer value pushes the comment on by one blank",
       [](panel::Config& c) {
         // The text up to the comment was 28 characters and three blanks, and the new value needs
         // 33. It runs past the place where the comment stood, so one blank is left between them.
         // 60 is not the 236 that Flaps' shape gives for a width of 100, so the height is written.
         auto& p = placed(c, 0, "gauge01");
         p.width = 100, p.height = 60;
       },
       "-gauge01 = Kavrel0 ! Flaps , 110, 0, 50   ; flaps\n+gauge01 = Kavrel0 ! Flaps , 110, 0, 100, 60 ; flaps\n"},
      {"a number written without a blank keeps it", [](panel::Config& c) { placed(c, 1, "gauge00").y = 3; },
       "-gauge00=Kavrel0!Egt, 0, 0,100\n+gauge00=Kavrel0!Egt, 0, 3,100\n"},
      {"sized in its own shape: no height written",
       [](panel::Config& c) {
         // Egt's bitmap is square, so 150 by 150 is its own shape and the width says it all.
         auto& p = placed(c, 0, "gauge00");
         p.width = p.height = 150;
       },
       "-gauge00=Kavrel0!Egt, 0, 0, 100\n+gauge00=Kavrel0!Egt, 0, 0, 150\n"},
      {"sized out of its shape: the height written", [](panel::Config& c) { placed(c, 0, "gauge00").height = 60; },
       "-gauge00=Kavrel0!Egt, 0, 0, 100\n+gauge00=Kavrel0!Egt, 0, 0, 100, 60\n"},
      {"a gauge added after the section's last, numbered on",
       [](panel::Config& c) { c.windows[0].gauges.push_back(new_placement("Kavrel0", "Egt", 200, 10, 50, 50)); },
       "+gauge02=Kavrel0!Egt, 200, 10, 50\n"},
      {"a gauge added at its bitmap's size: no width written",
       [](panel::Config& c) { c.windows[0].gauges.push_back(new_placement("Kavrel0", "Warning_stall", 0, 0, 30, 28)); },
       "+gauge02=Kavrel0!Warning_stall, 0, 0\n"},
      {"a gauge removed", [](panel::Config& c) { c.windows[0].gauges.erase(c.windows[0].gauges.begin()); },
       "-gauge00=Kavrel0!Egt, 0, 0, 100\n"},
      {"the last gauge removed, another added: the number is not used again",
       [](panel::Config& c) {
         // Numbers go on from those in the text and not from those left in the config, so the new
         // gauge becomes gauge02 although gauge01 has just been freed.
         c.windows[0].gauges.pop_back();
         c.windows[0].gauges.push_back(new_placement("Kavrel0", "Egt", 5, 5, 20, 20));
       },
       "-gauge01 = Kavrel0 ! Flaps , 110, 0, 50   ; flaps\n+gauge02=Kavrel0!Egt, 5, 5, 20\n"},
      {"a gauge replaced by another of its key: the name written anew",
       [](panel::Config& c) {
         auto& p = placed(c, 0, "gauge01");
         p.gauge = "Paso";
         // The bitmap sizes still say Flaps' 100x236, in whose shape a width of 20 gives a height
         // of 47, so the 20 is written out. The new value happens to be 28 characters long like
         // the old one, so the comment keeps its place.
         p.width = 20, p.height = 20;
       },
       "-gauge01 = Kavrel0 ! Flaps , 110, 0, 50   ; flaps\n+gauge01 = Kavrel0!Paso, 110, 0, 20, 20   ; flaps\n"},
      {"a title changed", [](panel::Config& c) { c.windows[0].title = "Main panel"; },
       "-title=Main\n+title=Main panel\n"},
      {"a title given where there was none", [](panel::Config& c) { c.windows[1].title = "Radio"; }, "+title=Radio\n"},
      {"a title emptied", [](panel::Config& c) { c.windows[0].title = ""; }, "-title=Main\n"},
      {"a window moved", [](panel::Config& c) { c.windows[1].x = 30, c.windows[1].y = 40; },
       "-position=10, 20\n+position=30, 40\n"},
      {"a window given a position where it had none", [](panel::Config& c) { c.windows[0].x = 5, c.windows[0].y = 6; },
       "+position=5, 6\n"},
      {"a window sized: its comment stays", [](panel::Config& c) { c.windows[0].width = 500; },
       "-size=400, 300                 ; pixels\n+size=500, 300                 ; pixels\n"},
      {"a window hidden", [](panel::Config& c) { c.windows[1].visible = false; }, "-visible=1\n+visible=0\n"},
      {"a window shown where it had no visible=", [](panel::Config& c) { c.windows[0].visible = true; },
       "+visible=1\n"},
      {"a background changed", [&](panel::Config& c) { c.windows[0].background = folder / "other.png"; },
       "-background=art.png\n+background=other.png\n"},
      {"a background given", [&](panel::Config& c) { c.windows[1].background = folder / "art.png"; },
       "+background=art.png\n"},
      {"a background taken away", [](panel::Config& c) { c.windows[0].background.clear(); }, "-background=art.png\n"},
      {"a window added at the end",
       [](panel::Config& c) {
         // The window names no section, so the writer has to number it on as [Window02]. Its gauge
         // has the bitmap's own 302x302 and therefore gets no size.
         panel::Window w{};
         w.title = "Spare", w.id = 1007, w.x = 0, w.y = 0, w.width = 310, w.height = 310, w.visible = true;
         w.gauges.push_back(new_placement("Kavrel0", "Egt", 4, 4, 302, 302));
         c.windows.push_back(w);
       },
       "+\n+[Window02]\n+title=Spare\n+ident=1007\n+position=0, 0\n+size=310, 310\n+visible=1\n"
       "+gauge00=Kavrel0!Egt, 4, 4\n"},
      {"a window removed: its section and the blank line before it", [](panel::Config& c) { c.windows.pop_back(); },
       "-\n-[Window01]\n-ident=1001\n-position=10, 20\n-size=200, 200\n-visible=1\n-gauge00=Kavrel0!Egt, 0, 0,100\n"},
      {"the update rate", [](panel::Config& c) { c.update_rate = 30; }, "-update_rate=18\n+update_rate=30\n"},
  };
  for (const Row& row : rows) {
    // Each row starts again from the text as first written, so the edits do not add up and the
    // rows can stand in any order.
    panel::Config config = as_loaded(panel::read_config_text(kEdited, file));
    row.edit(config);
    const std::string written = panel::write_config_text(kEdited, config);
    EXPECT_EQ(line_diff(kEdited, written), row.diff) << row.name;
    // What was written reads back as the panel edited.
    try {
      // The sizes are completed the same way as before the edit; otherwise a width that the writer
      // left out would read as 0 here and not match.
      const panel::Config again = as_loaded(panel::read_config_text(written, file));
      ASSERT_EQ(again.windows.size(), config.windows.size()) << row.name;
      for (size_t w = 0; w < config.windows.size(); ++w) {
        const panel::Window &a = again.windows[w], &b = config.windows[w];
        EXPECT_EQ(std::tie(a.title, a.id, a.x, a.y, a.width, a.height, a.visible),
                  std::tie(b.title, b.id, b.x, b.y, b.width, b.height, b.visible))
            << row.name;
        // The two paths may be spelled differently, one joined by the reader and one by the row,
        // so both are put in their normal form first.
        EXPECT_EQ(a.background.lexically_normal(), b.background.lexically_normal()) << row.name;
        ASSERT_EQ(a.gauges.size(), b.gauges.size()) << row.name;
        // Key and line are left out of the comparison, because an added gauge has neither until it
        // is written and read.
        for (size_t g = 0; g < a.gauges.size(); ++g)
          EXPECT_EQ(std::tie(a.gauges[g].module, a.gauges[g].gauge, a.gauges[g].x, a.gauges[g].y, a.gauges[g].width,
                             a.gauges[g].height),
                    std::tie(b.gauges[g].module, b.gauges[g].gauge, b.gauges[g].x, b.gauges[g].y, b.gauges[g].width,
                             b.gauges[g].height))
              << row.name;
      }
      EXPECT_EQ(again.update_rate, config.update_rate) << row.name;
    } catch (const panel::Error& e) {
      // Records the refusal with the row's name and lets the remaining rows run.
      ADD_FAILURE() << row.name << ": " << e.what();
    }
  }
  fs::remove_all(folder);
}

// A file of CRLF lines with a byte-order mark, and one whose last line has no
// end: new lines take the file's line ends, untouched ones keep theirs.
TEST(PanelFileWriter, LineEndsAndTheByteOrderMarkStay) {
  // In the second row the old last line has no end, so one must be put in before the new gauge
  // line can follow; the new line then ends with one of its own.
  struct Row {
    const char* name;
    std::string text, expected;
  } rows[] = {
      {"CRLF and a byte-order mark",
       "\xEF\xBB\xBF; mine\r\n[Window00]\r\nident=1000\r\nsize=400, 300\r\ngauge00=Kavrel0!Egt, 0, 0, 100\r\n",
       "\xEF\xBB\xBF; mine\r\n[Window00]\r\nident=1000\r\nsize=400, 300\r\ngauge00=Kavrel0!Egt, 9, 0, 100\r\n"
       "gauge01=Kavrel0!Egt, 200, 0, 50\r\n"},
      {"no end on the last line", "[Window00]\nident=1000\nsize=400, 300\ngauge00=Kavrel0!Egt, 0, 0, 100",
       "[Window00]\nident=1000\nsize=400, 300\ngauge00=Kavrel0!Egt, 9, 0, 100\ngauge01=Kavrel0!Egt, 200, 0, 50\n"},
  };
  for (const Row& row : rows) {
    panel::Config config = as_loaded(panel::read_config_text(row.text, "test.cfg"));
    placed(config, 0, "gauge00").x = 9;
    // 50 by 50 is Egt's own shape, so the expected line gives the width alone.
    config.windows[0].gauges.push_back(new_placement("Kavrel0", "Egt", 200, 0, 50, 50));
    // The whole text is compared, because line_diff would not show whether the last line has its
    // end.
    EXPECT_EQ(panel::write_config_text(row.text, config), row.expected) << row.name;
  }
}

#if !defined(_WIN32)
// Saving goes through a temporary file and a rename: the file is whole,
// old or new, whatever happens. A file changed on disk since it was loaded
// is not overwritten unless asked to; a read-only one not at all.
TEST(PanelFileWriter, SavingIsWholeOrNotAtAll) {
  const fs::path folder = fs::temp_directory_path() / ("panel-save-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path file = folder / "panel.cfg";
  // loaded is the text the panel was read from, which the save compares with the disk; edited is
  // what it should write. edited is 41 bytes long, more than the 16 that the full-disk row allows.
  const std::string loaded = "[Window00]\nident=1\nsize=10, 10\n", edited = loaded + "visible=1\n";
  using Status = panel::SaveResult::Status;
  struct Row {
    const char* name;
    std::function<void()> before;  // what happens to the file after it was loaded
    bool overwrite;
    bool full_disk;  // saved in a child process that may write at most 16 bytes a file
    Status status;
    std::string file_after;  // "" : gone
    std::string message;     // its start
  } rows[] = {
      {"unchanged on disk: saved", [] {}, false, false, Status::saved, edited, ""},
      {"changed on disk: refused", [&] { std::ofstream(file, std::ios::binary) << loaded << "; mine\n"; }, false, false,
       Status::changed_on_disk, loaded + "; mine\n", file.string() + " has changed on disk since it was loaded"},
      {"changed on disk, overwrite asked: saved", [&] { std::ofstream(file, std::ios::binary) << "; mine\n"; }, true,
       false, Status::saved, edited, ""},
      {"gone from the disk: refused", [&] { fs::remove(file); }, false, false, Status::changed_on_disk, "",
       file.string() + " is no longer there"},
      {"read-only: refused, even asked to overwrite",
       [&] { fs::permissions(file, fs::perms::owner_read | fs::perms::group_read); }, true, false, Status::failed,
       loaded, file.string() + " is read-only"},
      {"a full disk: the old file stays whole", [] {}, false, true, Status::failed, loaded,
       "cannot write " + file.string()},
  };
  for (const Row& row : rows) {
    // An earlier row may have left the file read-only, and then it could not be set up again on
    // the next line.
    if (fs::exists(file)) fs::permissions(file, fs::perms::owner_all);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << loaded;
    // Runs after the file has its loaded text again, so it plays the part of a change made between
    // loading and saving.
    row.before();
    panel::SaveResult result;
    if (row.full_disk) {
      // The child's files may not grow past 16 bytes: the write fails as on a
      // full disk. It says how the save went through its exit status.
      int pipe_ends[2];
      ASSERT_EQ(pipe(pipe_ends), 0);
      // The size limit holds for a whole process and would hit the test's own files too, so the
      // save is made in a child and its outcome sent back.
      const pid_t child = fork();
      if (child == 0) {
        close(pipe_ends[0]);
        // Going past the limit raises SIGXFSZ, which by default ends the process. Ignored, it
        // leaves the write to fail with an error that the save can report.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        const panel::SaveResult r = panel::save_config_text(file, loaded, edited, false);
        (void)!write(pipe_ends[1], r.message.data(), r.message.size());
        // _exit leaves at once, so the child neither runs the test program's exit handlers nor
        // flushes output buffers copied from the parent. The status must fit into an exit code.
        _exit(static_cast<int>(r.status));
      }
      // The parent closes its writing end, or the read below would wait forever if the child ended
      // without sending anything.
      close(pipe_ends[1]);
      char buffer[512];
      // Read before waiting for the child. A failed or empty read gives an empty message further
      // down, which then does not match the row's.
      const ssize_t n = read(pipe_ends[0], buffer, sizeof buffer);
      close(pipe_ends[0]);
      int status = 0;
      waitpid(child, &status, 0);
      // Makes sure that the child left by itself and was not killed by a signal, as only then does
      // it have an exit code to turn back into a status.
      ASSERT_TRUE(WIFEXITED(status)) << row.name;
      result.status = static_cast<Status>(WEXITSTATUS(status));
      result.message.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    } else {
      result = panel::save_config_text(file, loaded, edited, row.overwrite);
    }
    EXPECT_EQ(result.status, row.status) << row.name << ": " << result.message;
    // Only the start is compared, so what follows it in the message may vary. A row with an empty
    // message accepts any text.
    EXPECT_EQ(result.message.substr(0, row.message.size()), row.message) << row.name;
    // When the file is gone the stream does not open and the iterators give an empty text, which
    // is what the row writes for a file that is gone.
    std::ifstream in(file, std::ios::binary);
    const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(now, row.file_after) << row.name;
    // No temporary file is left beside it.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(folder)) files += e.is_regular_file();
    // The file itself must be the only one left, also after a failed save, and none at all where
    // it was gone.
    EXPECT_EQ(files, row.file_after.empty() ? 0u : 1u) << row.name;
  }
  fs::permissions(file, fs::perms::owner_all);
  fs::remove_all(folder);
}
#endif

}  // namespace
