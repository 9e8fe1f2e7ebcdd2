// The workbench without a browser: the page folder's files, refused
// messages that change nothing, and the help texts of every help id.
#include "server/workbench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "server/api.h"
#include "server/files.h"
#include "server/panel_cockpit.h"

namespace fs = std::filesystem;

namespace {

struct PageFileRow {
  const char* name;
  const char* target;
  int status;
  const char* file;  // expected, relative to the folder, on 200
};

TEST(WorkbenchPageFiles, ServesOnlyFilesInsideThePageFolder) {
  const fs::path base = fs::temp_directory_path() / ("workbench-files-" + std::to_string(::getpid()));
  fs::remove_all(base);
  const fs::path page = base / "web", outside = base / "outside";
  fs::create_directories(page / "sub");
  fs::create_directories(outside);
  for (const fs::path& f : {page / "index.html", page / "app.js", page / "sub" / "x.css", page / ".secret",
                            outside / "secret.txt", base / "web-sibling.txt"})
    std::ofstream(f) << "x";
  fs::create_symlink(outside / "secret.txt", page / "out.txt");
  fs::create_directory_symlink(outside, page / "link");
  fs::create_symlink(page / "app.js", page / "alias.js");  // a link that stays inside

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
      EXPECT_EQ(f.path, fs::canonical(page / row.file)) << row.name;
    }
    if (f.status != 200) {
      EXPECT_FALSE(f.reason.empty()) << row.name;
    }
  }
  fs::remove_all(base);
}

// A page that keeps what it is sent.
struct Recorder : server::Client {
  std::vector<std::string> texts;
  size_t pictures = 0;
  void send_text(std::string text) override { texts.push_back(std::move(text)); }
  void send_picture(size_t, std::shared_ptr<const std::string>) override { ++pictures; }
};

std::unique_ptr<server::Workbench> newer_panel() {
  auto cockpit = server::make_panel_cockpit(fs::path(PANEL_SOURCE_DIR) / "panel/aircraft/newer/panel.cfg",
                                            PANEL_MODULE_DIR, "demo");
  return std::make_unique<server::Workbench>(std::move(cockpit), server::WorkbenchOptions{PANEL_MODULE_DIR, "", false});
}

// What a refused message must leave as it was.
std::string snapshot(server::Workbench& w) {
  server::Cockpit& c = w.cockpit();
  std::string s = std::to_string(c.time()) + " " + std::to_string(c.paused()) + " " + std::to_string(c.time_rate()) +
                  " " + c.flight() + " events=" + std::to_string(c.event_log().size()) + " windows=";
  for (const auto& win : c.windows()) s += std::to_string(c.window_shown(win.id));
  s += " failures=";
  for (uint32_t k : c.failures()) s += std::to_string(k) + ",";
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
  workbench->attach(page);
  ASSERT_FALSE(workbench->receive(page, R"({"type":"hello","scale":1})"));
  // The page draws the gauges itself: every shown gauge's displays in one
  // frame message, the flight map's surface as a picture.
  ASSERT_TRUE(std::any_of(page.texts.begin(), page.texts.end(),
                          [](const std::string& t) { return t.find(R"("type":"frame")") != std::string::npos; }));
  ASSERT_GE(page.pictures, 1u);
  Recorder server_drawn;
  workbench->attach(server_drawn);
  ASSERT_FALSE(workbench->receive(server_drawn, R"({"type":"hello","scale":1,"draw":"server"})"));
  ASSERT_GT(server_drawn.pictures, 10u);
  workbench->detach(server_drawn);
  const std::string big(server::kMaxMessageBytes + 1, ' ');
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
  size_t lever = c.gauges().size();
  for (size_t g = 0; g < c.gauges().size(); ++g)
    if (c.gauges()[g].gauge == "GearPos") lever = g;
  ASSERT_LT(lever, c.gauges().size());
  const host::AreaDescription* down = nullptr;
  for (const host::AreaDescription& a : c.description(lever).gauge.areas)
    if (a.key_event == 66080) down = &a;  // gear down
  ASSERT_NE(down, nullptr);
  const std::string at = std::to_string(down->box.x + down->box.width / 2) + R"(,"y":)" +
                         std::to_string(down->box.y + down->box.height / 2);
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
  for (const Row& row : rows) {
    page.texts.clear();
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
    EXPECT_EQ(server::api_answer(*workbench, target, "\"another\"").status, 200) << target;
  }
}

TEST(WorkbenchHelp, EveryHelpIdOfTheShippedPanelsHasItsText) {
  for (const char* edition : {"newer", "older"}) {
    auto cockpit = server::make_panel_cockpit(fs::path(PANEL_SOURCE_DIR) / "panel/aircraft" / edition / "panel.cfg",
                                              PANEL_MODULE_DIR, "demo");
    std::set<uint32_t> missing;
    for (size_t g = 0; g < cockpit->gauges().size(); ++g)
      for (const host::AreaDescription& a : cockpit->description(g).gauge.areas)
        if (a.help_id && server::help_text(a.help_id).empty()) missing.insert(a.help_id);
    EXPECT_TRUE(missing.empty()) << edition << ": " << missing.size() << " help ids without a text, the first "
                                 << (missing.empty() ? 0 : *missing.begin());
  }
}

}  // namespace
