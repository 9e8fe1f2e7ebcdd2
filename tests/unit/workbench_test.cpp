// The workbench without a browser: the page folder's files, refused
// messages that change nothing, and the help texts of every help id.
#include "server/workbench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "host/describe.h"
#include "host/host.h"
#include "host/script.h"
#include "panel/script_commands.h"
#include "server/api.h"
#include "server/files.h"
#include "server/panel_cockpit.h"

namespace fs = std::filesystem;

namespace {

// One request target and what it should give. For refused targets file is null, and the test asks
// for a reason instead.
struct PageFileRow {
  const char* name;
  const char* target;
  int status;
  const char* file;  // expected, relative to the folder, on 200
};

TEST(WorkbenchPageFiles, ServesOnlyFilesInsideThePageFolder) {
  // The process id keeps test processes running side by side out of each other's folder. Clearing
  // it first removes what an aborted run with the same id may have left.
  const fs::path base = fs::temp_directory_path() / ("workbench-files-" + std::to_string(::getpid()));
  fs::remove_all(base);
  const fs::path page = base / "web", outside = base / "outside";
  fs::create_directories(page / "sub");
  fs::create_directories(outside);
  for (const fs::path& f : {page / "index.html", page / "app.js", page / "sub" / "x.css", page / ".secret",
                            outside / "secret.txt", base / "web-sibling.txt"})
    std::ofstream(f) << "x";
  // Neither link can be recognised from the request, since "/out.txt" and "/link/secret.txt"
  // contain no parent word. They are told apart from alias.js only by where they resolve to.
  fs::create_symlink(outside / "secret.txt", page / "out.txt");
  fs::create_directory_symlink(outside, page / "link");
  fs::create_symlink(page / "app.js", page / "alias.js");  // a link that stays inside

  // The statuses divide the cases: 400 for a target that is malformed, 403 for one that is well
  // formed but not allowed, 404 for one that names no file. Escapes are decoded before the check,
  // so "%61" serves as "a" while "%2e%2e" is refused as "..". A parent word is refused even where
  // the path would end inside the folder, as in "/sub/../app.js".
  const PageFileRow rows[] = {
      {"the root is the index", "/", 200, "index.html"},
      {"a file", "/app.js", 200, "app.js"},
      {"a query is not part of the path", "/app.js?v=1#top", 200, "app.js"},
      {"a file in a subfolder", "/sub/x.css", 200, "sub/x.css"},
      {"escaped letters", "/%61pp.js", 200, "app.js"},
      {"a link inside the folder", "/alias.js", 200, "app.js"},
      {"parent word", "/../CMakeLists.txt", 403, nullptr},
      {"escaped parent word", "/%2e%2e/CMakeLists.txt", 403, nullptr},
      {"escaped slash and parent", "/sub%2f..%2f..%2fweb-sibling.txt", 403, nullptr},
      {"parent inside the path", "/sub/../app.js", 403, nullptr},
      {"dot word", "/./app.js", 403, nullptr},
      {"empty word", "//app.js", 403, nullptr},
      {"a link to a file outside", "/out.txt", 403, nullptr},
      {"a link to a folder outside", "/link/secret.txt", 403, nullptr},
      {"a hidden file", "/.secret", 403, nullptr},
      {"the sibling with the folder's name as prefix", "/../web-sibling.txt", 403, nullptr},
      {"a missing file", "/nope.js", 404, nullptr},
      {"a folder", "/sub", 404, nullptr},
      {"not a path", "app.js", 400, nullptr},
      {"an empty target", "", 400, nullptr},
      {"a broken escape", "/%zz", 400, nullptr},
      {"a cut escape", "/app.js%2", 400, nullptr},
      {"an escaped NUL", "/app.js%00.png", 400, nullptr},
      {"a backslash", "/sub\\x.css", 400, nullptr},
  };
  for (const PageFileRow& row : rows) {
    const server::PageFile f = server::page_file(page, row.target);
    EXPECT_EQ(f.status, row.status) << row.name << ": " << f.reason;
    if (row.file && f.status == 200) {
      // The served path has its links resolved, so the expectation is made canonical as well:
      // "/alias.js" must give app.js. It also covers a temporary folder that is itself reached
      // through a link.
      EXPECT_EQ(f.path, fs::canonical(page / row.file)) << row.name;
    }
    if (f.status != 200) {
      EXPECT_FALSE(f.reason.empty()) << row.name;
    }
  }
  fs::remove_all(base);
}

// A page that keeps what it is sent: every text, and each gauge's last
// picture.
struct Recorder : server::Client {
  std::vector<std::string> texts;
  size_t pictures = 0;
  std::map<size_t, std::shared_ptr<const std::string>> last;
  void send_text(std::string text) override { texts.push_back(std::move(text)); }
  // Keeps the newest picture of each gauge and counts all of them. The picture is shared, not
  // copied, so a copy of the map made earlier in a test still holds the old pictures after new
  // ones arrive.
  void send_picture(size_t gauge, std::shared_ptr<const std::string> frame) override {
    ++pictures;
    last[gauge] = std::move(frame);
  }
  // The notices among the texts since the last look, and those forgotten.
  std::vector<std::string> notices() {
    // Empties the whole list, not just the notices, so later lookups such as last_of see only what
    // came after this call. Tests also call it for that effect alone, to start from a clean list.
    std::vector<std::string> found;
    for (const std::string& t : texts) {
      const auto j = nlohmann::json::parse(t);
      if (j["type"] == "notice") found.push_back(j["text"]);
    }
    texts.clear();
    return found;
  }
};

// Builds a workbench on the shipped newer panel flying the demo flight. Each call makes a new
// cockpit, so tests share no flight state, but they do share the panel file in the source tree.
std::unique_ptr<server::Workbench> newer_panel() {
  auto cockpit = server::make_panel_cockpit(fs::path(PANEL_SOURCE_DIR) / "panel/aircraft/newer/panel.cfg",
                                            PANEL_MODULE_DIR, "demo");
  return std::make_unique<server::Workbench>(std::move(cockpit), server::WorkbenchOptions{PANEL_MODULE_DIR, "", false});
}

// What a refused message must leave as it was.
std::string snapshot(server::Workbench& w) {
  // Joins the state a message could alter into one text, so that a single comparison covers it.
  // The event log enters by its length only.
  server::Cockpit& c = w.cockpit();
  std::string s = std::to_string(c.time()) + " " + std::to_string(c.paused()) + " " + std::to_string(c.time_rate()) +
                  " " + c.flight() + " events=" + std::to_string(c.event_log().size()) + " windows=";
  for (const auto& win : c.windows()) s += std::to_string(c.window_shown(win.id));
  s += " failures=";
  for (uint32_t k : c.failures()) s += std::to_string(k) + ",";
  // The index of the held alternative goes in beside the number, so a value that turned from an
  // integer into a double of the same size still counts as changed.
  for (const auto& v : c.variables())
    s += " " + std::to_string(c.value(v.token).index()) + std::to_string(host::as_number(c.value(v.token)));
  return s;
}

struct MessageRow {
  const char* name;
  std::string message;
  uint16_t refusal;  // 0: taken
};

TEST(WorkbenchMessages, ABadMessageIsRefusedWithACloseCodeAndChangesNothing) {
  auto workbench = newer_panel();
  Recorder page;
  // The workbench goes on sending to this very object. The page is declared after the workbench
  // and dies first, so each test detaches it before leaving.
  workbench->attach(page);
  // receive returns a refusal or nothing, so a false result means that the message was taken. The
  // hello has to come first: messages before it are refused.
  ASSERT_FALSE(workbench->receive(page, R"({"type":"hello","scale":1})"));
  // The page draws the gauges itself: every shown gauge's displays in one
  // frame message, the flight map's surface as a picture.
  ASSERT_TRUE(std::any_of(page.texts.begin(), page.texts.end(),
                          [](const std::string& t) { return t.find(R"("type":"frame")") != std::string::npos; }));
  ASSERT_GE(page.pictures, 1u);
  Recorder server_drawn;
  workbench->attach(server_drawn);
  ASSERT_FALSE(workbench->receive(server_drawn, R"({"type":"hello","scale":1,"draw":"server"})"));
  // A page that leaves the drawing to the server gets its gauges as pictures, hence the higher
  // number than for the page above, which needs pictures for surfaces only.
  ASSERT_GT(server_drawn.pictures, 10u);
  workbench->detach(server_drawn);
  // One byte over the limit and nothing but spaces. The expected code 1009 shows that the size is
  // judged before the text is parsed, which would have given 1007.
  const std::string big(server::kMaxMessageBytes + 1, ' ');
  // The numbers are WebSocket close codes: 1007 for data that does not fit its type, 1008 for a
  // message that breaks the rules, 1009 for one that is too big. The last two rows are taken and
  // must still change nothing, because a drag or release can arrive after its press was ignored.
  const MessageRow rows[] = {
      {"not JSON", "{type", 1007},
      {"not an object", "[1,2]", 1007},
      {"no type", R"({"gauge":1})", 1007},
      {"type not a text", R"({"type":5})", 1007},
      {"unknown type", R"({"type":"launch"})", 1008},
      {"too large", big, 1009},
      {"unknown gauge", R"({"type":"pointer","gauge":999,"what":"press","x":1,"y":1})", 1008},
      {"negative gauge", R"({"type":"pointer","gauge":-1,"what":"press","x":1,"y":1})", 1008},
      {"gauge as text", R"({"type":"pointer","gauge":"0","what":"press","x":1,"y":1})", 1008},
      {"x as text", R"({"type":"pointer","gauge":0,"what":"press","x":"10","y":1})", 1008},
      {"x not whole", R"({"type":"pointer","gauge":0,"what":"press","x":10.5,"y":1})", 1008},
      {"x beyond the gauge", R"({"type":"pointer","gauge":0,"what":"press","x":100000,"y":1})", 1008},
      {"y below the gauge", R"({"type":"pointer","gauge":0,"what":"press","x":1,"y":-1})", 1008},
      {"x huge", R"({"type":"pointer","gauge":0,"what":"press","x":1e300,"y":1})", 1008},
      {"y missing", R"({"type":"pointer","gauge":0,"what":"press","x":1})", 1008},
      {"unknown pointer event", R"({"type":"pointer","gauge":0,"what":"tap","x":1,"y":1})", 1008},
      {"tooltip outside the gauge", R"({"type":"tooltip","gauge":0,"x":1,"y":99999})", 1008},
      {"unknown window", R"({"type":"window","id":4242,"shown":true})", 1008},
      {"window shown not a flag", R"({"type":"window","id":1003,"shown":"yes"})", 1008},
      {"unknown variable", R"({"type":"set","token":987654,"value":1})", 1008},
      {"value as text", R"({"type":"set","token":128,"value":"1"})", 1008},
      {"unknown failure", R"({"type":"failure","key":999,"on":true})", 1008},
      {"time rate too high", R"({"type":"rate","value":1000})", 1008},
      {"time rate zero", R"({"type":"rate","value":0})", 1008},
      {"a path for a flight", R"({"type":"flight","name":"../../etc/passwd"})", 1008},
      {"unknown flight", R"({"type":"flight","name":"moon"})", 1008},
      {"scale 3", R"({"type":"scale","scale":3})", 1008},
      {"hello drawn by neither", R"({"type":"hello","scale":1,"draw":"tablet"})", 1008},
      {"stop a recording never started", R"({"type":"record","on":false})", 1008},
      {"a drag without a press is ignored", R"({"type":"pointer","gauge":0,"what":"drag","x":1,"y":1})", 0},
      {"a release without a press is ignored", R"({"type":"pointer","gauge":0,"what":"release"})", 0},
  };
  for (const MessageRow& row : rows) {
    // Taken anew for each row, so a row is compared with the state right before it and the rows do
    // not depend on one another.
    const std::string before = snapshot(*workbench);
    const auto refusal = workbench->receive(page, row.message);
    EXPECT_EQ(refusal ? refusal->code : 0, row.refusal) << row.name << (refusal ? ": " + refusal->reason : "");
    if (refusal) {
      EXPECT_FALSE(refusal->reason.empty()) << row.name;
    }
    EXPECT_EQ(snapshot(*workbench), before) << row.name;
  }
  // Sound messages are taken.
  EXPECT_FALSE(workbench->receive(page, R"({"type":"window","id":1003,"shown":true})"));
  EXPECT_TRUE(workbench->cockpit().window_shown(1003));
  EXPECT_FALSE(workbench->receive(page, R"({"type":"pause","on":true})"));
  EXPECT_TRUE(workbench->cockpit().paused());
  EXPECT_FALSE(workbench->receive(page, R"({"type":"flight","name":"cruise"})"));
  EXPECT_EQ(workbench->cockpit().flight(), "cruise");
  EXPECT_TRUE(workbench->cockpit().paused()) << "a new flight keeps the pause";
  EXPECT_FALSE(workbench->receive(page, R"({"type":"set","token":128,"value":8000})"));
  EXPECT_EQ(host::as_number(workbench->cockpit().value(128)), 8000);
  // No step runs between the restart and the next check, so the time is compared with exactly 0.
  EXPECT_FALSE(workbench->receive(page, R"({"type":"restart"})"));
  EXPECT_EQ(workbench->cockpit().time(), 0);
  workbench->detach(page);
}

// A pointer event is handled when it arrives: its key event reaches the
// aircraft and the gauge it changes goes out in the same turn, before any
// update period passes; a press no area takes sends nothing.
TEST(WorkbenchMessages, APressIsShownInTheSameTurn) {
  auto workbench = newer_panel();
  Recorder page;
  workbench->attach(page);
  ASSERT_FALSE(workbench->receive(page, R"({"type":"hello","scale":1})"));
  server::Cockpit& c = workbench->cockpit();
  // The number of gauges serves as "not found", since no index can reach it. The assertion after
  // the loop turns a missing gauge into a clear failure, not an access past the end.
  size_t lever = c.gauges().size();
  for (size_t g = 0; g < c.gauges().size(); ++g)
    if (c.gauges()[g].gauge == "GearPos") lever = g;
  ASSERT_LT(lever, c.gauges().size());
  const host::AreaDescription* down = nullptr;
  for (const host::AreaDescription& a : c.description(lever).gauge.areas)
    if (a.key_event == 66080) down = &a;  // gear down
  ASSERT_NE(down, nullptr);
  // The middle of the area as the tail of a JSON message: a box at x 10 with width 20 gives 20,
  // followed by the y field. The rows below put it directly after "x": and add only the closing
  // brace.
  const std::string at = std::to_string(down->box.x + down->box.width / 2) + R"(,"y":)" +
                         std::to_string(down->box.y + down->box.height / 2);
  // In a frame message a gauge's entry opens with its index, so gauge 7 is looked for as "[7,".
  // Finding it shows that this gauge went out, not merely that some frame did.
  const std::string gauge_entry = "[" + std::to_string(lever) + ",";
  struct Row {
    const char* name;
    std::string message;
    bool frame;  // a frame message showing the lever goes out at once
  } rows[] = {
      {"a press no area takes",
       R"({"type":"pointer","gauge":)" + std::to_string(lever) + R"(,"what":"press","x":0,"y":0})", false},
      {"the release of it", R"({"type":"pointer","gauge":)" + std::to_string(lever) + R"(,"what":"release"})", false},
      {"a press on gear down",
       R"({"type":"pointer","gauge":)" + std::to_string(lever) + R"(,"what":"press","x":)" + at + "}", true},
  };
  // The rows form one sequence: the press that no area takes is released before the press on gear
  // down begins. step is not called anywhere in this test, so whatever is sent comes from receive
  // itself.
  for (const Row& row : rows) {
    page.texts.clear();
    // The log only has to be longer afterwards. A press that is taken must both add an event and
    // send the frame, and the other two rows must do neither.
    const size_t events = c.event_log().size();
    ASSERT_FALSE(workbench->receive(page, row.message)) << row.name;
    const bool framed = std::any_of(page.texts.begin(), page.texts.end(), [&](const std::string& t) {
      return t.find(R"("type":"frame")") != std::string::npos && t.find(gauge_entry) != std::string::npos;
    });
    EXPECT_EQ(framed, row.frame) << row.name;
    EXPECT_EQ(c.event_log().size() > events, row.frame) << row.name;
  }
  EXPECT_EQ(c.event_log().back().id, 66080u);
  workbench->detach(page);
}

TEST(WorkbenchMessages, APageSaysHelloFirst) {
  auto workbench = newer_panel();
  Recorder page;
  workbench->attach(page);
  // No hello was sent, so an otherwise sound message is refused. The pause is checked as well,
  // since a refusal after the effect would be too late.
  const auto refusal = workbench->receive(page, R"({"type":"pause","on":true})");
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->code, 1008);
  EXPECT_FALSE(workbench->cockpit().paused());
  workbench->detach(page);
}

// The read-only answers under /api/: numbers of at most nine digits, a
// reason for every refusal.
TEST(WorkbenchApi, AnswersAndRefusals) {
  auto workbench = newer_panel();
  // A target whose form is wrong gives 400, one that is well formed but names nothing known gives
  // 404. So 999999999, with nine digits, is looked up and not found, while 1234567890, with ten,
  // is refused before any lookup.
  struct Row {
    const char* name;
    const char* target;
    int status;
    const char* content_type;  // on 200
  } rows[] = {
      {"a gauge's elements", "/api/elements?gauge=0", 200, "application/json"},
      {"a gauge's render arguments", "/api/render-arguments?gauge=3", 200, "application/json"},
      {"the statistics", "/api/statistics", 200, "application/json"},
      {"the statistics with a query", "/api/statistics?x=1", 200, "application/json"},
      {"no gauge asked", "/api/elements", 400, nullptr},
      {"another query", "/api/elements?window=1", 400, nullptr},
      {"an empty number", "/api/elements?gauge=", 400, nullptr},
      {"a signed number", "/api/elements?gauge=-1", 400, nullptr},
      {"ten digits", "/api/elements?gauge=1234567890", 400, nullptr},
      {"an unknown gauge", "/api/render-arguments?gauge=999999999", 404, nullptr},
      {"a background of a window without one", "/api/background/1000?v=1", 404, nullptr},
      {"an unknown window", "/api/background/999999999", 404, nullptr},
      {"a background named by a path", "/api/background/../../etc/passwd", 400, nullptr},
      {"no window", "/api/background/", 400, nullptr},
      {"the editor's palette", "/api/palette", 200, "application/json"},
      {"a palette gauge's picture", "/api/palette/Gauge_Kavrel/Egt.png", 200, "image/png"},
      {"a palette gauge of a module the panel does not load", "/api/palette/Kavrel0/Flaps.png", 200, "image/png"},
      {"a gauge the module lacks", "/api/palette/Gauge_Kavrel/Nope.png", 404, nullptr},
      {"a module not in the gauges folder", "/api/palette/Kavrel9/Egt.png", 404, nullptr},
      {"a palette picture by a path", "/api/palette/../../etc/passwd.png", 400, nullptr},
      {"a palette picture without its gauge", "/api/palette/Gauge_Kavrel.png", 400, nullptr},
      {"an unknown answer", "/api/shutdown", 404, nullptr},
      {"a gauge's description", "/api/gauge/0?v=1", 200, "application/json"},
      {"a gauge's bitmaps", "/api/gauge/0/bitmaps.png?v=1", 200, "image/png"},
      {"an unknown gauge's description", "/api/gauge/999999", 404, nullptr},
      {"a gauge named by a path", "/api/gauge/../1", 400, nullptr},
      {"the sans font", "/api/font/LiberationSans-Regular", 200, "font/ttf"},
      {"the mono font in bold", "/api/font/LiberationMono-Bold", 200, "font/ttf"},
      {"a font by a path", "/api/font/../../../etc/passwd", 404, nullptr},
  };
  for (const Row& row : rows) {
    // Called directly, without a server or a connection, so the row tests the answer alone.
    const server::ApiAnswer a = server::api_answer(*workbench, row.target);
    EXPECT_EQ(a.status, row.status) << row.name << ": " << a.reason;
    if (a.status == 200) {
      EXPECT_EQ(a.content_type, row.content_type) << row.name;
      EXPECT_FALSE(a.body.empty()) << row.name;
    } else {
      EXPECT_FALSE(a.reason.empty()) << row.name;
    }
  }
  // A gauge's description and bitmaps are kept by the browser under their
  // tag: asked again with it, the answer is 304 without a body.
  for (const char* target : {"/api/gauge/2", "/api/gauge/2/bitmaps.png"}) {
    const server::ApiAnswer first = server::api_answer(*workbench, target);
    ASSERT_EQ(first.status, 200) << target;
    ASSERT_FALSE(first.etag.empty()) << target;
    const server::ApiAnswer again = server::api_answer(*workbench, target, first.etag);
    EXPECT_EQ(again.status, 304) << target;
    EXPECT_TRUE(again.body.empty()) << target;
    // A tag that does not match must bring the full answer again, or a browser holding an old copy
    // would keep it after the gauge changed.
    EXPECT_EQ(server::api_answer(*workbench, target, "\"another\"").status, 200) << target;
  }
}

TEST(WorkbenchHelp, EveryHelpIdOfTheShippedPanelsHasItsText) {
  for (const char* edition : {"newer", "older"}) {
    auto cockpit = server::make_panel_cockpit(fs::path(PANEL_SOURCE_DIR) / "panel/aircraft" / edition / "panel.cfg",
                                              PANEL_MODULE_DIR, "demo");
    // A set, because many areas may share one help id and each missing text should be counted
    // once. An id of 0 means that the area has no help and is passed over.
    std::set<uint32_t> missing;
    for (size_t g = 0; g < cockpit->gauges().size(); ++g)
      for (const host::AreaDescription& a : cockpit->description(g).gauge.areas)
        if (a.help_id && server::help_text(a.help_id).empty()) missing.insert(a.help_id);
    EXPECT_TRUE(missing.empty()) << edition << ": " << missing.size() << " help ids without a text, the first "
                                 << (missing.empty() ? 0 : *missing.begin());
  }
}

// Every lever, switch, knob and button of every built module, where the
// pointer can work it (a child area that sends a key event or calls a mouse
// function), has a help text at its middle; and every help id any area
// carries has its row in the table.
TEST(WorkbenchHelp, EveryControlOfEveryModuleSaysWhatItIs) {
  std::set<std::string> silent;
  std::set<uint32_t> missing;
  size_t controls = 0;
  for (const char* name : {"Gauge_Kavrel", "Gauge_Kavrel2", "Gauge_Kavrel3", "Gauge_Kavrel4", "Gauge_Kavrel5",
                           "Kavrel0", "Kavrel2", "Kavrel3", "Kavrel4", "Kavrel5", "RadioKavrel"}) {
    // Each module gets a host of its own, so the gauges opened from one cannot affect the next.
    host::Host h;
    h.module_path = {PANEL_MODULE_DIR};
    host::Module& module = h.load(name);
    for (const frame::GaugeHeader* header : module.gauges()) {
      const std::string gauge = header->name;
      const host::GaugeInstance& i = h.open(module.name(), gauge, gauge);
      const host::GaugeDescription d = host::describe(i);
      for (const host::MouseArea& a : i.areas()) {
        if (a.rect->help_id && server::help_text(a.rect->help_id).empty()) missing.insert(a.rect->help_id);
        // Areas that carry help but do nothing when pressed are not controls. Their ids were
        // already checked in the line above, so they are left out of the count and of the hover
        // check.
        const bool acts = a.rect->type == frame::kMouseChild && (a.rect->key_event || a.rect->action.function);
        if (!acts) continue;
        ++controls;
        const int x = a.box.x + a.box.width / 2, y = a.box.y + a.box.height / 2;
        // Asks the way a page does, through the point and not the area: the id is what hover
        // reports at the middle of the box, and the lookup gets the description and the point as
        // well. A control without an id of its own can therefore still have a text.
        if (server::help_text_at(d, i.hover(x, y).help_id, x, y).empty())
          silent.insert(std::string(name) + "!" + gauge + " area " + std::to_string(a.index));
      }
    }
  }
  // Without this the test would also pass if no module had any control left, since both sets would
  // then be empty.
  EXPECT_GT(controls, 100u);
  EXPECT_TRUE(silent.empty()) << silent.size() << " controls without a help text: " << testing::PrintToString(silent);
  EXPECT_TRUE(missing.empty()) << missing.size() << " help ids without a text, the first "
                               << (missing.empty() ? 0 : *missing.begin());
}

}  // namespace

namespace {

// The last message of the type the page was sent.
nlohmann::json last_of(const Recorder& page, const std::string& type) {
  // Searches from the newest text back. Parsing is told not to throw, so a text that is not JSON
  // is skipped. When nothing matches the result is a JSON null, which callers detect with
  // is_object.
  for (auto it = page.texts.rbegin(); it != page.texts.rend(); ++it) {
    const auto m = nlohmann::json::parse(*it, nullptr, false);
    if (m.is_object() && m.value("type", "") == type) return m;
  }
  return nullptr;
}

// The flights beside the panel file are offered with the shipped ones and a
// file given at the start; a page names one of them, never a path. The
// state message tells the failures set by hand from those the aircraft
// works out (cold and dark: no power on either bus).
TEST(WorkbenchFlights, OwnFlightsAndTheFailuresOfEachKind) {
  const fs::path base = fs::temp_directory_path() / ("workbench-flights-" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base / "panel");
  // The panel is copied because flights are looked for beside the panel file, and the test's own
  // must not be put into the source tree. Three flights are placed around it: one beside the
  // panel, one handed over by path, and one that nothing points to.
  fs::copy_file(fs::path(PANEL_SOURCE_DIR) / "panel/aircraft/newer/panel.cfg", base / "panel" / "panel.cfg");
  std::ofstream(base / "panel" / "mine.flight") << "description beside the panel\nheading 123\n";
  std::ofstream(base / "given.flight") << "description given at the start\nengine stopped\n";
  std::ofstream(base / "other.flight") << "description not offered\n";

  auto cockpit =
      server::make_panel_cockpit(base / "panel" / "panel.cfg", PANEL_MODULE_DIR, (base / "given.flight").string());
  server::Workbench workbench(std::move(cockpit), server::WorkbenchOptions{PANEL_MODULE_DIR, "", false});
  EXPECT_EQ(workbench.cockpit().flight(), "given");
  // The three shipped flights and the two of this test, by name without folder or ending and in
  // alphabetical order. The third file, other, must not appear.
  EXPECT_EQ(workbench.cockpit().flights(),
            (std::vector<std::string>{"cold-and-dark", "cruise", "demo", "given", "mine"}));
  Recorder page;
  workbench.attach(page);
  ASSERT_FALSE(workbench.receive(page, R"({"type":"hello","scale":1})"));
  const struct {
    const char* name;
    const char* message;
    bool taken;
  } rows[] = {
      {"the panel's own", R"({"type":"flight","name":"mine"})", true},
      {"a path to one not offered", R"({"type":"flight","name":"../other"})", false},
      {"a path to one offered", R"({"type":"flight","name":"panel/mine.flight"})", false},
      {"a file's name not offered", R"({"type":"flight","name":"other"})", false},
      {"the one given at the start", R"({"type":"flight","name":"given"})", true},
      {"a shipped one", R"({"type":"flight","name":"cold-and-dark"})", true},
  };
  for (const auto& row : rows) {
    // The flight that an earlier row chose stays in force when a row is refused, so the comparison
    // is with the flight just before the message, not with the one at the start.
    const std::string before = workbench.cockpit().flight();
    const auto refusal = workbench.receive(page, row.message);
    EXPECT_EQ(!refusal, row.taken) << row.name;
    if (!row.taken) {
      EXPECT_EQ(workbench.cockpit().flight(), before) << row.name;
    }
  }
  // The failures checked below belong to this flight, so the order of the rows matters: the cold
  // and dark one has to be last.
  ASSERT_EQ(workbench.cockpit().flight(), "cold-and-dark");

  workbench.step();
  auto state = last_of(page, "state");
  ASSERT_TRUE(state.is_object());
  EXPECT_EQ(state["failures"], nlohmann::json({20, 21})) << "no power: the aircraft's own";
  EXPECT_EQ(state["failures_set"], nlohmann::json::array());
  // Two changes by hand: failure 8 switched on, and 20 switched off although the aircraft sets it.
  // Both messages are taken. Afterwards the full list is 8, 20 and 21, while the list of those set
  // by hand holds 8 alone.
  ASSERT_FALSE(workbench.receive(page, R"({"type":"failure","key":8,"on":true})"));
  ASSERT_FALSE(workbench.receive(page, R"({"type":"failure","key":20,"on":false})"));
  for (int k = 0; k < 3; ++k) workbench.step();
  state = last_of(page, "state");
  EXPECT_EQ(state["failures"], nlohmann::json({8, 20, 21})) << "unticking a failure the aircraft works out: it stays";
  EXPECT_EQ(state["failures_set"], nlohmann::json({8})) << "and is not among those set";
  workbench.detach(page);
  fs::remove_all(base);
}

}  // namespace

namespace {

// Binary mode keeps line ends as they are, so that files can be compared byte for byte. A file
// that cannot be opened gives an empty text.
std::string read_file(const fs::path& f) {
  std::ifstream in(f, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A panel file written as a person's editor writes it: whole, and newer.
void write_file(const fs::path& f, const std::string& text) {
  const auto before = fs::exists(f) ? fs::last_write_time(f) : fs::file_time_type::clock::now();
  std::ofstream(f, std::ios::binary | std::ios::trunc) << text;
  // The new time is set one second past the old one, because two writes in quick succession could
  // otherwise carry the same time and look like no change. The stream above is a temporary and
  // already closed here; closing it later would overwrite the time.
  fs::last_write_time(f, before + std::chrono::seconds(1));
}

// Replaces the first occurrence only, and returns the text unchanged when there is none. A test
// that relies on a line must check that it is there, as the panel file test does with the clock's.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The save message the page sends: the panel as the last description
// showed it, edited by edit.
std::string save_message(const nlohmann::json& panel, const std::function<void(nlohmann::json&)>& edit,
                         bool overwrite = false) {
  // The panel message lists windows and gauges side by side, each gauge naming its window, while
  // the save message nests the gauges in their windows. Some names change on the way: id becomes
  // ident, and backgroundName becomes background.
  nlohmann::json windows = nlohmann::json::array();
  for (const auto& w : panel["windows"]) {
    nlohmann::json gauges = nlohmann::json::array();
    for (const auto& g : panel["gauges"])
      if (g["window"] == w["id"])
        gauges.push_back({{"key", g["key"]},
                          {"module", g["module"]},
                          {"gauge", g["gauge"]},
                          {"x", g["x"]},
                          {"y", g["y"]},
                          {"width", g["width"]},
                          {"height", g["height"]}});
    windows.push_back({{"section", w["section"]},
                       {"title", w["title"]},
                       {"ident", w["id"]},
                       {"x", w["x"]},
                       {"y", w["y"]},
                       {"width", w["width"]},
                       {"height", w["height"]},
                       {"visible", w["visible"]},
                       {"background", w["backgroundName"]},
                       {"gauges", gauges}});
  }
  nlohmann::json m = {{"type", "savePanel"}, {"overwrite", overwrite}, {"windows", windows}};
  // Runs on the finished message, so a test can alter any field of it, including ones that make it
  // invalid.
  edit(m);
  return m.dump();
}

// The pointer leads into the cockpit's own list, or is null if no gauge has the name. A reload can
// replace that list, so the tests look the gauge up again after each change.
const server::GaugeInfo* gauge_named(server::Workbench& w, const std::string& name) {
  for (const auto& g : w.cockpit().gauges())
    if (g.gauge == name) return &g;
  return nullptr;
}

// Record as a test: what the pilot does becomes a whole-panel script, which
// the workbench replays on a panel of its own (every module in a runner, a
// detached host) while the live panel flies on, its host still the one the
// modules of this process reach, its radio worked only by the live click.
// The script passes check as exported, beside its panel file.
TEST(WorkbenchRecording, APilotIsReplayedBesideTheLivePanelAndTheScriptPassesCheck) {
  const fs::path base = fs::temp_directory_path() / ("workbench-record-" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base);
  fs::copy_file(fs::path(PANEL_SOURCE_DIR) / "panel/aircraft/newer/panel.cfg", base / "panel.cfg");
  server::Workbench workbench(server::make_panel_cockpit(base / "panel.cfg", PANEL_MODULE_DIR, "cruise"),
                              server::WorkbenchOptions{PANEL_MODULE_DIR, PANEL_PANELHOST, false});
  server::Cockpit& c = workbench.cockpit();
  Recorder page;
  workbench.attach(page);
  ASSERT_FALSE(workbench.receive(page, R"({"type":"hello","scale":1})"));
  // Falls back to 0 for an unknown name, so a renamed gauge would send the clicks below to the
  // first gauge and show up as missing script lines.
  const auto index = [&](const std::string& name) {
    for (size_t g = 0; g < c.gauges().size(); ++g)
      if (c.gauges()[g].gauge == name) return g;
    return size_t{0};
  };
  const std::string radio = std::to_string(index("radioKavrel")), controls = std::to_string(index("Controls"));
  // Sends one pointer message. Releases are given the point 0, 0, as the position plays no part in
  // them. The assertion leaves only this lambda, so the test goes on after a failure in it.
  const auto pointer = [&](const std::string& gauge, const char* what, int x, int y) {
    const std::string m = R"({"type":"pointer","gauge":)" + gauge + R"(,"what":")" + what + R"(","x":)" +
                          std::to_string(x) + R"(,"y":)" + std::to_string(y) + "}";
    ASSERT_FALSE(workbench.receive(page, m)) << m;
  };
  const auto steps = [&](int n) {
    for (int k = 0; k < n; ++k) workbench.step();
  };
  // Flies for a while first, well past the half second checked below, so that the time can show
  // that starting a recording really restarts the flight.
  for (int k = 0; k < 30; ++k) workbench.step();
  ASSERT_FALSE(workbench.receive(page, R"({"type":"record","on":true})"));
  EXPECT_LT(c.time(), 0.5) << "the flight starts again from its start";
  steps(9);
  pointer(controls, "press", 50, 70);  // the throttle up
  // Press at y 70, then three drags to 50, 30 and 10. The script is expected to fold them into one
  // line, drag-along 1002 50 70 50 10 3: the start, the end and the number of moves.
  for (int y : {50, 30, 10}) pointer(controls, "drag", 50, y);
  pointer(controls, "release", 0, 0);
  steps(5);
  pointer(radio, "press", 200, 189);  // the COM whole MHz, clicked
  pointer(radio, "release", 0, 0);
  // Held for six steps before the release, so it must be written as a hold with its duration,
  // 0.34, while the press before it, released at once, becomes a click. Gauge points turn into
  // window points on the way: x 200 and 265 are written as 129 and 171.
  pointer(radio, "press", 265, 189);  // its fraction, held
  steps(6);
  pointer(radio, "release", 0, 0);
  for (const char* m : {R"({"type":"set","token":76,"value":29.5})", R"({"type":"failure","key":3,"on":true})",
                        R"({"type":"window","id":1003,"shown":true})", R"({"type":"rate","value":2})",
                        R"({"type":"pause","on":true})", R"({"type":"pause","on":false})"}) {
    ASSERT_FALSE(workbench.receive(page, m)) << m;
    steps(2);
  }
  // Taken while the recording still runs, as the reference for the replay: the same host must stay
  // current, the radio value must not move, and the clock must have gone on from here.
  const host::Host* live = host::Host::current();
  const host::Value com = c.value(23);
  const double stopped_at = c.time();
  ASSERT_FALSE(workbench.receive(page, R"({"type":"record","on":false})"));
  EXPECT_EQ(last_of(page, "recording").value("replaying", false), true);
  // The replay advances only as the loop below steps the workbench. The deadline makes a replay
  // that never ends fail at the check after the loop, where it would otherwise hang the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (workbench.replays() > 0 && std::chrono::steady_clock::now() < deadline) {
    workbench.step();
    // Checked on every turn, because the replay could take over the current host for a moment and
    // give it back before the end.
    ASSERT_EQ(host::Host::current(), live) << "the replay's host is not the one the live modules reach";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(workbench.replays(), 0u);
  EXPECT_GT(c.time(), stopped_at) << "the live panel flew on";
  // The recorded clicks on the radio are played again in the replay. Had they reached the live
  // panel, its frequency would have moved a second time.
  EXPECT_EQ(host::as_number(c.value(23)), host::as_number(com)) << "the replay's clicks stayed in its own panel";
  const std::string script = last_of(page, "recording").value("script", "");
  // Each expectation begins and ends with a line break, so it matches whole lines and not parts of
  // longer ones. Where it spans two lines, the key event has to follow directly on the action that
  // caused it.
  for (const char* line :
       {"\npanel panel.cfg\nflight cruise\n", "\ndrag-along 1002 50 70 50 10 3\n> event 65820 11118\n",
        "\nclick 1001 129 284\n> event 65637 0\n", "\nhold 1001 171 284 0.34\n> event 65639 0\n",
        "\naircraft 76 29.5\n", "\nfail 3\n", "\nshow-window 1003\n", "\ntime-rate 2\n", "\npause on\n",
        "\npause off\n", "\nadvance 0.5\n"})
    EXPECT_NE(script.find(line), std::string::npos) << line << " in\n" << script;
  // The script may not contain the folder it was recorded in. It names its panel as panel.cfg, so
  // script and panel can be moved together.
  EXPECT_EQ(script.find(base.string()), std::string::npos) << script;
  // Saved next to the panel, because the script's panel line is relative.
  std::ofstream(base / "recorded.scn") << script;
  std::ostringstream report;
  host::CheckOptions options{{PANEL_MODULE_DIR}, false, {panel::script_commands()}};
  EXPECT_TRUE(host::check_script((base / "recorded.scn").string(), options, report)) << report.str() << script;
  workbench.detach(page);
  fs::remove_all(base);
}

// The panel file changes while the workbench flies it: a person's editor
// saving it, a mistake in it (shown with its file and line, the last good
// panel staying), the page's editor saving it; the aircraft flies on.
TEST(WorkbenchPanelFile, ReloadsWhenItChangesAndTheEditorSavesIt) {
  const fs::path base = fs::temp_directory_path() / ("workbench-panel-" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base);
  const fs::path file = base / "panel.cfg";
  const std::string shipped = read_file(fs::path(PANEL_SOURCE_DIR) / "panel/aircraft/newer/panel.cfg");
  write_file(file, shipped);
  const std::string clock = "gauge02=Gauge_Kavrel!Clock, 10, 70, 200";
  // If the shipped panel no longer held this exact line, replaced would return the text unchanged
  // and the rows below would test nothing.
  ASSERT_NE(shipped.find(clock), std::string::npos);

  server::Workbench workbench(server::make_panel_cockpit(file, PANEL_MODULE_DIR, "demo"),
                              server::WorkbenchOptions{PANEL_MODULE_DIR, "", true, true, ""});
  Recorder page;
  workbench.attach(page);
  ASSERT_FALSE(workbench.receive(page, R"({"type":"hello","scale":1})"));
  // Called once before any write, so that the later calls have a known state of the files to
  // compare with.
  workbench.watch_modules();  // the first look
  for (int k = 0; k < 18; ++k) workbench.step();
  const double flown = workbench.cockpit().time();
  ASSERT_GT(flown, 0.9);

  // Each text is made from the shipped panel, but the rows build on each other through the running
  // workbench. In the second one the clock must stay at 12, where the first row put it, and never
  // reach the 14 of the faulty file.
  struct Row {
    const char* name;
    std::string on_disk;  // written by a person's editor ("" : nothing)
    int clock_x;          // where the clock is after
    std::string error;    // the start of the panel error shown, "" for none
  } rows[] = {
      {"a gauge moved by hand", replaced(shipped, clock, "gauge02=Gauge_Kavrel!Clock, 12, 70, 200"), 12, ""},
      {"a mistake: the last good panel stays", replaced(shipped, clock, "gauge02=Gauge_Kavrel!Clok, 14, 70, 200"), 12,
       file.string() + ":21: unknown gauge \"Clok\" in module Gauge_Kavrel"},
      {"mended", replaced(shipped, clock, "gauge02=Gauge_Kavrel!Clock, 16, 70, 200"), 16, ""},
  };
  for (const Row& row : rows) {
    write_file(file, row.on_disk);
    workbench.watch_modules();
    const auto* g = gauge_named(workbench, "Clock");
    ASSERT_TRUE(g) << row.name;
    EXPECT_EQ(g->x, row.clock_x) << row.name;
    const auto panel = last_of(page, "panel");
    EXPECT_EQ(panel["panelError"].get<std::string>().substr(0, row.error.size()), row.error) << row.name;
    if (!row.error.empty()) {
      // The mistake is also sent as a message of its own. Only its beginning is compared, so the
      // text may go on after the module's name.
      EXPECT_EQ(last_of(page, "panelError")["text"].get<std::string>().substr(0, row.error.size()), row.error);
    }
  }
  workbench.step();
  EXPECT_GT(workbench.cockpit().time(), flown) << "the aircraft flies on";

  // The page's editor: the clock moved and a gauge added; only those lines
  // change, and the panel is built from what was saved.
  const std::string before = read_file(file);
  // Edits the save message in two ways. The clock keeps its key, so its own line can be found and
  // changed. The new gauge has an empty key and is given the next free line of the first window.
  const auto move_clock = [](nlohmann::json& m) {
    for (auto& w : m["windows"])
      for (auto& g : w["gauges"])
        if (g["gauge"] == "Clock") g["x"] = 20;
    m["windows"][0]["gauges"].push_back({{"key", ""},
                                         {"module", "Gauge_Kavrel"},
                                         {"gauge", "Gmeter"},
                                         {"x", 1200},
                                         {"y", 300},
                                         {"width", 100},
                                         {"height", 100}});
  };
  ASSERT_FALSE(workbench.receive(page, save_message(last_of(page, "panel"), move_clock)));
  auto saved = last_of(page, "saved");
  ASSERT_TRUE(saved.is_object());
  EXPECT_TRUE(saved["ok"].get<bool>()) << saved["reason"];
  // The expected file is made from the old one by replacing text, so comments, order and spacing
  // elsewhere must survive byte for byte. The new gauge follows gauge16 as gauge17, with its width
  // but without its height.
  std::string expected =
      replaced(before, "gauge02=Gauge_Kavrel!Clock, 16, 70, 200", "gauge02=Gauge_Kavrel!Clock, 20, 70, 200");
  expected = replaced(expected, "gauge16=Gauge_Kavrel!FlightMap, 1135, 186\n",
                      "gauge16=Gauge_Kavrel!FlightMap, 1135, 186\ngauge17=Gauge_Kavrel!Gmeter, 1200, 300, 100\n");
  EXPECT_EQ(read_file(file), expected);
  EXPECT_EQ(gauge_named(workbench, "Clock")->x, 20);
  // The page was sent the panel again after the save, so it shows the added gauge and the next
  // save starts from the new state.
  EXPECT_EQ(last_of(page, "panel")["gauges"].size(), workbench.cockpit().gauges().size());

  // Changed on disk since: not overwritten unless asked.
  write_file(file, expected + "; a person's note\n");
  const auto nudge = [](nlohmann::json& m) { m["windows"][0]["x"] = 4; };
  ASSERT_FALSE(workbench.receive(page, save_message(last_of(page, "panel"), nudge)));
  // A save that fails is no refusal: receive takes the message, the page stays connected, and the
  // outcome comes in the answer. Here conflict is set, which tells the page that it may ask again
  // with overwrite.
  saved = last_of(page, "saved");
  EXPECT_FALSE(saved["ok"].get<bool>());
  EXPECT_TRUE(saved["conflict"].get<bool>());
  EXPECT_EQ(read_file(file), expected + "; a person's note\n");
  ASSERT_FALSE(workbench.receive(page, save_message(last_of(page, "panel"), nudge, true)));
  EXPECT_TRUE(last_of(page, "saved")["ok"].get<bool>());
  // The expected text has no note in it: with overwrite the version on disk gives way to the
  // page's, and the other person's line is lost.
  EXPECT_EQ(read_file(file), replaced(expected, "position=0, 560", "position=4, 560"));

  // What would not read is not saved.
  const auto outside = [](nlohmann::json& m) { m["windows"][0]["gauges"][0]["x"] = 16000; };
  ASSERT_FALSE(workbench.receive(page, save_message(last_of(page, "panel"), outside)));
  saved = last_of(page, "saved");
  EXPECT_FALSE(saved["ok"].get<bool>());
  EXPECT_NE(saved["reason"].get<std::string>().find("reaches outside [Window00]"), std::string::npos)
      << saved["reason"];
  EXPECT_EQ(read_file(file), replaced(expected, "position=0, 560", "position=4, 560"));
  workbench.detach(page);
  fs::remove_all(base);
}

// A workbench started without a panel file of one's own saves nothing, and
// says why; bad save messages are refused as any bad message.
TEST(WorkbenchPanelFile, SavingRefusedWhereNotEditableAndOnBadFields) {
  auto workbench = newer_panel();
  Recorder page;
  workbench->attach(page);
  ASSERT_FALSE(workbench->receive(page, R"({"type":"hello","scale":1})"));
  // This is the shipped file in the source tree and not a copy. Reading it before and after shows
  // that none of the messages wrote to it.
  const std::string before = read_file(fs::path(PANEL_SOURCE_DIR) / "panel/aircraft/newer/panel.cfg");
  // A sound message with nothing edited, so the only ground for the answer to say no is that this
  // workbench does not save.
  ASSERT_FALSE(workbench->receive(page, save_message(last_of(page, "panel"), [](nlohmann::json&) {})));
  EXPECT_FALSE(last_of(page, "saved")["ok"].get<bool>());
  // Each row breaks one field. The last ones guard the format of the file: a gauge's line is split
  // at commas and settings at line ends, so a title holding "\nident=5" would add a setting and a
  // name holding ", 0, 0" would add fields.
  const MessageRow rows[] = {
      {"windows not a list", R"({"type":"savePanel","windows":3})", 1008},
      {"a window without its size",
       R"({"type":"savePanel","windows":[{"section":"","title":"","ident":1,"x":0,"y":0,"visible":true,"background":"","gauges":[]}]})",
       1008},
      {"a gauge's width of 0",
       R"({"type":"savePanel","windows":[{"section":"","title":"","ident":1,"x":0,"y":0,"width":9,"height":9,"visible":true,"background":"","gauges":[{"key":"","module":"Kavrel0","gauge":"Egt","x":0,"y":0,"width":0,"height":1}]}]})",
       1008},
      {"a line end in a title",
       R"({"type":"savePanel","windows":[{"section":"","title":"a\nident=5","ident":1,"x":0,"y":0,"width":9,"height":9,"visible":true,"background":"","gauges":[]}]})",
       1008},
      {"a comma in a gauge name",
       R"({"type":"savePanel","windows":[{"section":"","title":"","ident":1,"x":0,"y":0,"width":9,"height":9,"visible":true,"background":"","gauges":[{"key":"","module":"Kavrel0","gauge":"Egt, 0, 0","x":0,"y":0,"width":1,"height":1}]}]})",
       1008},
      {"overwrite not a flag", R"({"type":"savePanel","overwrite":"yes","windows":[]})", 1008},
  };
  for (const MessageRow& row : rows) {
    const auto refusal = workbench->receive(page, row.message);
    EXPECT_EQ(refusal ? refusal->code : 0, row.refusal) << row.name;
  }
  EXPECT_EQ(read_file(fs::path(PANEL_SOURCE_DIR) / "panel/aircraft/newer/panel.cfg"), before);
  workbench->detach(page);
}

// ------------------------------------------------------ every page ----

struct SamePictureRow {
  const char* name;
  const char* change;        // what changes the gauges between two updates
  const char* other_before;  // what the other page said before it (or null: not there yet)
  const char* other_then;    // what it says in the same update period
};

// What a page drawing the gauges itself holds of every element's display:
// the frame messages it was sent, each over the ones before.
std::map<std::pair<size_t, size_t>, nlohmann::json> page_displays(const Recorder& page) {
  // The key is the gauge's index and the element's index. Later messages replace earlier entries
  // one element at a time, since a frame need not hold them all. The map's order keeps a gauge's
  // elements together, which the stopped module test uses to find them.
  std::map<std::pair<size_t, size_t>, nlohmann::json> shown;
  for (const std::string& t : page.texts) {
    const auto j = nlohmann::json::parse(t);
    if (j["type"] != "frame") continue;
    for (const auto& g : j["gauges"])
      for (const auto& e : g[1]) shown[{g[0].get<size_t>(), e["i"].get<size_t>()}] = e;
  }
  return shown;
}

// Whatever another page asks for in between, every page ends each update
// with the gauges as they stand: the newest pictures (the server's), or
// every display and surface picture (a page that draws).
TEST(WorkbenchPages, EveryPageGetsThePictureDrawnForAnotherInTheSamePeriod) {
  // The rows hold bare pointers into these strings, so the strings have to be named variables that
  // live as long as the rows.
  const std::string set = R"({"type":"set","token":128,"value":8000})";
  const std::string restart = R"({"type":"restart"})";
  const std::string flight = R"({"type":"flight","name":"cruise"})";
  const std::string scale = R"({"type":"scale","scale":1})";
  for (const std::string draw : {"server", "page"}) {
    const std::string hello = R"({"type":"hello","scale":1,"draw":")" + draw + R"("})";
    const std::string hello2 = R"({"type":"hello","scale":2,"draw":")" + draw + R"("})";
    const SamePictureRow rows[] = {
        {"a value set, then another page says hello", set.c_str(), nullptr, hello.c_str()},
        {"a value set, then another page changes its scale", set.c_str(), hello2.c_str(), scale.c_str()},
        {"a restart, then another page says hello", restart.c_str(), nullptr, hello.c_str()},
        {"a restart, then another page changes its scale", restart.c_str(), hello2.c_str(), scale.c_str()},
        {"another flight, then another page says hello", flight.c_str(), nullptr, hello.c_str()},
        {"another flight, then another page changes its scale", flight.c_str(), hello2.c_str(), scale.c_str()},
    };
    for (const SamePictureRow& row : rows) {
      const std::string name = draw + " drawing, " + row.name;
      // A new workbench for each row, so that no picture or display kept from the row before can
      // hide a missing one.
      auto workbench = newer_panel();
      Recorder a, b;
      workbench->attach(a);
      ASSERT_FALSE(workbench->receive(a, hello)) << name;
      if (row.other_before) {
        workbench->attach(b);
        ASSERT_FALSE(workbench->receive(b, row.other_before)) << name;
      }
      // Some way into the flight, then held there.
      ASSERT_FALSE(workbench->receive(a, R"({"type":"rate","value":16})")) << name;
      for (int k = 0; k < 36; ++k) workbench->step();
      ASSERT_FALSE(workbench->receive(a, R"({"type":"pause","on":true})")) << name;
      workbench->step();
      // Copies of what the first page holds now. They are the reference for counting at the end
      // whether the change was visible at all.
      const auto before = a.last;
      const auto displays_before = page_displays(a);

      ASSERT_FALSE(workbench->receive(a, row.change)) << name;
      if (!row.other_before) workbench->attach(b);
      // No step lies between the change and this message. Serving the second page draws the
      // changed gauges early, and the first page must still be told of them afterwards.
      ASSERT_FALSE(workbench->receive(b, row.other_then)) << name;
      workbench->step();
      workbench->step();

      size_t changed = 0;
      for (const auto& [g, frame] : a.last) {
        // Asserted before the lookup below, which would otherwise add an empty pointer for a
        // missing gauge and then read through it.
        ASSERT_TRUE(b.last.count(g)) << name << ": picture " << g;
        EXPECT_TRUE(*frame == *b.last[g]) << name << ": picture " << g << " differs between the pages";
        if (before.count(g) && *before.at(g) != *frame) ++changed;
      }
      EXPECT_EQ(a.last.size(), b.last.size()) << name;
      const auto displays = page_displays(a);
      EXPECT_EQ(displays, page_displays(b)) << name;
      for (const auto& [at, shown] : displays)
        if (displays_before.count(at) && displays_before.at(at) != shown) ++changed;
      // Two pages that both missed the change would agree with each other. Counting the
      // differences from before rules that out.
      EXPECT_GT(changed, 0u) << name << ": the change changed no gauge";
      workbench->detach(a);
      workbench->detach(b);
    }
  }
}

// ----------------------------------------------------- module reloads ----

// A panel of two windows over copies of two modules in a folder of its own,
// so that a module file can be damaged while the workbench runs.
struct ReloadFolder {
  fs::path folder = fs::temp_directory_path() / ("workbench-reload-" + std::to_string(::getpid()));
  fs::path radio = folder / "Gauge_Kavrel5.so";
  std::string good;  // the radio module's bytes
  ReloadFolder() {
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(fs::path(PANEL_MODULE_DIR) / "Gauge_Kavrel5.so", radio);
    fs::copy_file(fs::path(PANEL_MODULE_DIR) / "Kavrel3.so", folder / "Kavrel3.so");
    std::ifstream in(radio, std::ios::binary);
    // The intact bytes are kept in memory, because the damage rows overwrite or remove the file
    // and the test has to restore it afterwards.
    good.assign(std::istreambuf_iterator<char>(in), {});
    // Four gauges: three from the radio module, which gets damaged, and one from Kavrel3, which
    // stays whole and shows that other modules are not affected.
    std::ofstream(folder / "panel.cfg") << "[Panel]\nupdate_rate=18\n\n"
                                           "[Window00]\ntitle=Radio stack\nident=1001\nposition=0, 0\n"
                                           "size=400, 548\nvisible=1\n"
                                           "gauge00=Gauge_Kavrel5!RadioAudio, 0, 0, 400\n"
                                           "gauge01=Gauge_Kavrel5!radioKavrel, 0, 162, 400\n"
                                           "gauge02=Gauge_Kavrel5!RadioTrans, 24, 458\n\n"
                                           "[Window01]\ntitle=Right panel\nident=1005\nposition=400, 0\n"
                                           "size=200, 415\nvisible=1\ngauge00=Kavrel3!PanelRight, 0, 0\n";
  }
  ~ReloadFolder() { fs::remove_all(folder); }
  // The radio module's file written anew (a later time than any before).
  void write_radio(const std::string& bytes) {
    // Written under another name and then moved into place. The running process may have the old
    // library mapped, and writing over that file would change the code under it, while a rename
    // leaves the mapped file as it is.
    const fs::path part = folder / "Gauge_Kavrel5.part";
    std::ofstream(part, std::ios::binary) << bytes;
    fs::rename(part, radio);
    // Every write is dated one second further ahead than the last, counted by writes, so that
    // quick rewrites in one test still have rising times.
    fs::last_write_time(radio, fs::file_time_type::clock::now() + std::chrono::seconds(++writes));
  }
  int writes = 0;
  std::unique_ptr<server::Workbench> workbench() {
    // The cockpit loads its modules from this folder too, and not from the build's, so a rewritten
    // file here is the one the workbench watches and reloads.
    return std::make_unique<server::Workbench>(server::make_panel_cockpit(folder / "panel.cfg", folder, "demo"),
                                               server::WorkbenchOptions{folder, "", true});
  }
};

bool has_text(const std::vector<std::string>& texts, const std::string& part) {
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != t.npos; });
}

struct DamageRow {
  const char* name;
  std::function<void(ReloadFolder&)> damage;
  bool refused;  // a notice says the reload failed (else nothing is reloaded)
};

TEST(WorkbenchReload, ADamagedModuleFileKeepsTheLastGoodModuleAndItsGauges) {
  const DamageRow rows[] = {
      {"cut short", [](ReloadFolder& f) { f.write_radio(f.good.substr(0, f.good.size() / 2)); }, true},
      {"cut inside its headers", [](ReloadFolder& f) { f.write_radio(f.good.substr(0, 100)); }, true},
      {"empty, as a linker starts writing", [](ReloadFolder& f) { f.write_radio(""); }, true},
      {"no library at all", [](ReloadFolder& f) { f.write_radio("not a module\n"); }, true},
      {"another module without the placed gauges",
       [](ReloadFolder& f) {
         // Kavrel3 is a perfectly loadable module, so this row passes the loading itself and must
         // be refused because the panel's radio gauges are not in it.
         std::ifstream in(f.folder / "Kavrel3.so", std::ios::binary);
         f.write_radio(std::string(std::istreambuf_iterator<char>(in), {}));
       },
       true},
      {"the file removed", [](ReloadFolder& f) { fs::remove(f.radio); }, false},
  };
  for (const DamageRow& row : rows) {
    ReloadFolder folder;
    auto workbench = folder.workbench();
    Recorder page;
    workbench->attach(page);
    // With pictures drawn by the server, page.last holds an entry for each gauge, which is how the
    // test sees below that a gauge is still drawn.
    ASSERT_FALSE(workbench->receive(page, R"({"type":"hello","scale":1,"draw":"server"})")) << row.name;
    for (int k = 0; k < 3; ++k) workbench->step();
    const size_t gauges = workbench->cockpit().gauges().size();
    ASSERT_EQ(gauges, 4u) << row.name;
    const auto elements_before = workbench->elements(0);
    ASSERT_TRUE(elements_before) << row.name;
    // Called to discard the texts so far, so that the notices read next stem from the damaged
    // file.
    page.notices();

    row.damage(folder);
    workbench->watch_modules();
    for (int k = 0; k < 5; ++k) workbench->step();
    const auto notices = page.notices();
    // The two texts do not contain each other, so a failed reload cannot pass for a finished one.
    // For the removed file neither may appear, as there is nothing to load.
    EXPECT_EQ(has_text(notices, "reloading Gauge_Kavrel5 failed"), row.refused) << row.name;
    EXPECT_FALSE(has_text(notices, "reloaded Gauge_Kavrel5")) << row.name;
    // The gauges run on: each one answers, takes the pointer and is drawn.
    for (size_t g = 0; g < gauges; ++g) {
      EXPECT_TRUE(workbench->cockpit().gauges()[g].open) << row.name << ": gauge " << g;
      EXPECT_TRUE(workbench->elements(g)) << row.name << ": gauge " << g;
      EXPECT_TRUE(page.last.count(g)) << row.name << ": gauge " << g;
    }
    // Gauge 0 comes from the damaged module. Its elements being unchanged shows that it kept its
    // state and was not opened afresh.
    EXPECT_EQ(workbench->elements(0), elements_before) << row.name;
    EXPECT_FALSE(workbench->receive(page, R"({"type":"pointer","gauge":0,"what":"press","x":1,"y":1})")) << row.name;
    EXPECT_FALSE(workbench->receive(page, R"({"type":"pointer","gauge":0,"what":"release"})")) << row.name;
    EXPECT_FALSE(workbench->receive(page, R"({"type":"tooltip","gauge":1,"x":1,"y":1})")) << row.name;

    // The good file again: reloaded, and every page sees the panel anew.
    folder.write_radio(folder.good);
    // Emptied so that the entries counted below can only be pictures sent after the reload.
    page.last.clear();
    workbench->watch_modules();
    workbench->step();
    EXPECT_TRUE(has_text(page.notices(), "reloaded Gauge_Kavrel5")) << row.name;
    for (size_t g = 0; g < gauges; ++g) EXPECT_TRUE(page.last.count(g)) << row.name << ": gauge " << g;
    workbench->detach(page);
  }
}

// The shipped panel with one module's gauges stopped (not open), as a
// module left them that could not be loaded again after it was checked.
class StoppedModule : public server::Cockpit {
 public:
  // Takes a copy of the gauge list and marks the module's gauges as not open in it. The copy is
  // made once and not refreshed, while the other calls go straight to the wrapped cockpit, whose
  // gauges are still running. A workbench that ignored the open flag would therefore get real
  // answers and be caught.
  StoppedModule(std::unique_ptr<server::Cockpit> inner, const std::string& module) : inner_(std::move(inner)) {
    gauges_ = inner_->gauges();
    for (server::GaugeInfo& g : gauges_)
      if (g.module == module) g.open = false;
  }
  const std::vector<server::WindowInfo>& windows() const override { return inner_->windows(); }
  // The one answer that differs from the wrapped cockpit's. Indices stay the same, so a gauge
  // index means the same gauge in both.
  const std::vector<server::GaugeInfo>& gauges() const override { return gauges_; }
  double update_rate() const override { return inner_->update_rate(); }
  bool window_shown(uint32_t id) const override { return inner_->window_shown(id); }
  void show_window(uint32_t id, bool shown) override { inner_->show_window(id, shown); }
  void advance(double seconds) override { inner_->advance(seconds); }
  void update() override { inner_->update(); }
  const session::GaugeDescription& description(size_t gauge) const override { return inner_->description(gauge); }
  const session::GaugeFrame& frame(size_t gauge) const override { return inner_->frame(gauge); }
  void paint_surfaces(size_t gauge, double scale) override { inner_->paint_surfaces(gauge, scale); }
  std::string module_path(size_t gauge) const override { return inner_->module_path(gauge); }
  bool pointer(size_t gauge, session::Pointer what, int x, int y) override {
    return inner_->pointer(gauge, what, x, y);
  }
  bool repeat() override { return inner_->repeat(); }
  std::optional<size_t> pressed() const override { return inner_->pressed(); }
  session::Hover hover(size_t gauge, int x, int y) override { return inner_->hover(gauge, x, y); }
  host::Value seen(uint32_t token) const override { return inner_->seen(token); }
  const std::vector<server::VariableInfo>& variables() const override { return inner_->variables(); }
  host::Value value(uint32_t token) const override { return inner_->value(token); }
  bool set(uint32_t token, host::Value value) override { return inner_->set(token, value); }
  std::string key_event_name(uint32_t id) const override { return inner_->key_event_name(id); }
  const std::vector<server::LoggedEvent>& event_log() const override { return inner_->event_log(); }
  const std::set<uint32_t>& failures() const override { return inner_->failures(); }
  const std::set<uint32_t>& failures_set() const override { return inner_->failures_set(); }
  std::string failure_name(uint32_t key) const override { return inner_->failure_name(key); }
  bool set_failure(uint32_t key, bool on) override { return inner_->set_failure(key, on); }
  bool paused() const override { return inner_->paused(); }
  void set_paused(bool paused) override { inner_->set_paused(paused); }
  double time_rate() const override { return inner_->time_rate(); }
  void set_time_rate(double rate) override { inner_->set_time_rate(rate); }
  double time() const override { return inner_->time(); }
  void restart() override { inner_->restart(); }
  std::vector<std::string> flights() const override { return inner_->flights(); }
  const std::string& flight() const override { return inner_->flight(); }
  bool choose_flight(const std::string& name) override { return inner_->choose_flight(name); }
  std::vector<std::pair<std::string, std::string>> module_files() const override { return inner_->module_files(); }
  void reload_module(const std::string& module) override { inner_->reload_module(module); }

 private:
  std::unique_ptr<server::Cockpit> inner_;
  std::vector<server::GaugeInfo> gauges_;
};

TEST(WorkbenchReload, AStoppedGaugeIsNeitherDrawnNorWorkedAndTheRestRunsOn) {
  auto cockpit = std::make_unique<StoppedModule>(
      server::make_panel_cockpit(fs::path(PANEL_SOURCE_DIR) / "panel/aircraft/newer/panel.cfg", PANEL_MODULE_DIR,
                                 "demo"),
      "Gauge_Kavrel5");
  server::Workbench workbench(std::move(cockpit), server::WorkbenchOptions{PANEL_MODULE_DIR, "", false});
  // Sorted by the flag and not by module name, so the test follows whatever the cockpit reports.
  // The first assertion makes sure that the module's name still matches something.
  std::vector<size_t> stopped, running;
  for (size_t g = 0; g < workbench.cockpit().gauges().size(); ++g)
    (workbench.cockpit().gauges()[g].open ? running : stopped).push_back(g);
  ASSERT_FALSE(stopped.empty());
  Recorder a, b, c;  // two with the server's pictures, one that draws
  workbench.attach(a);
  workbench.attach(b);
  workbench.attach(c);
  ASSERT_FALSE(workbench.receive(a, R"({"type":"hello","scale":1,"draw":"server"})"));
  ASSERT_FALSE(workbench.receive(b, R"({"type":"hello","scale":2,"draw":"server"})"));
  ASSERT_FALSE(workbench.receive(c, R"({"type":"hello","scale":1})"));
  // The first text sent after the hello has to be the panel, since the page needs it to make sense
  // of what follows.
  const auto panel = nlohmann::json::parse(a.texts.front());
  ASSERT_EQ(panel["type"], "panel");
  for (size_t g : stopped) {
    EXPECT_TRUE(panel["gauges"][g]["stopped"].get<bool>()) << g;
    // No description to fetch: nothing to draw, no areas.
    EXPECT_FALSE(panel["gauges"][g].contains("serial")) << g;
    EXPECT_FALSE(workbench.gauge_description(g)) << g;
    const std::string at = std::to_string(g);
    const std::string messages[] = {
        R"({"type":"pointer","gauge":)" + at + R"(,"what":"press","x":1,"y":1})",
        R"({"type":"pointer","gauge":)" + at + R"(,"what":"drag","x":2,"y":1})",
        R"({"type":"pointer","gauge":)" + at + R"(,"what":"release"})",
        R"({"type":"tooltip","gauge":)" + at + R"(,"x":1,"y":1})",
    };
    // A page may send these before it learns that the gauge stopped, so they are taken without
    // effect. A refusal would cost the page its connection.
    for (const std::string& m : messages) EXPECT_FALSE(workbench.receive(a, m)) << m;
    EXPECT_FALSE(workbench.elements(g)) << g;
    EXPECT_FALSE(workbench.render_arguments(g)) << g;
    EXPECT_EQ(server::api_answer(workbench, "/api/elements?gauge=" + at).status, 404) << g;
  }
  // Changes a value and lets some updates pass, so that there is something to redraw and a stopped
  // gauge would have had occasion to be sent.
  ASSERT_FALSE(workbench.receive(a, R"({"type":"set","token":128,"value":9000})"));
  for (int k = 0; k < 5; ++k) workbench.step();
  // The second page moves from scale 2 to 1, the first page's scale, so that their pictures can be
  // compared byte for byte below.
  ASSERT_FALSE(workbench.receive(b, R"({"type":"scale","scale":1})"));
  workbench.step();
  const auto displays = page_displays(c);
  for (size_t g : stopped) {
    EXPECT_FALSE(a.last.count(g)) << g;
    EXPECT_FALSE(b.last.count(g)) << g;
    // Both bounds are equal exactly when no key has this gauge's index. For gauge 3 they are the
    // first keys from (3, 0) and from (4, 0) on, and any element of gauge 3 would lie between
    // them.
    EXPECT_EQ(displays.lower_bound({g, 0}), displays.lower_bound({g + 1, 0})) << g << ": displays sent";
  }
  for (size_t g : running) {
    // Gauges in hidden windows are passed over, as nothing need have been sent for them.
    if (!workbench.cockpit().window_shown(workbench.cockpit().gauges()[g].window)) continue;
    ASSERT_TRUE(a.last.count(g) && b.last.count(g)) << g;
    EXPECT_TRUE(*a.last[g] == *b.last[g]) << g;
    EXPECT_TRUE(workbench.elements(g)) << g;
  }
  for (size_t g : running) {
    if (!workbench.cockpit().window_shown(workbench.cockpit().gauges()[g].window)) continue;
    // The counterpart to the check on the stopped gauges: a running gauge in a shown window must
    // have at least one display, so an empty result for all gauges cannot pass.
    EXPECT_NE(displays.lower_bound({g, 0}), displays.lower_bound({g + 1, 0})) << g << ": no displays sent";
  }
  workbench.detach(a);
  workbench.detach(b);
  workbench.detach(c);
}

}  // namespace
