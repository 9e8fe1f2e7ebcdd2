// The workbench without a browser: the page folder's files, refused
// messages that change nothing, and the help texts of every help id.
#include "server/workbench.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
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
  ASSERT_GT(page.pictures, 10u);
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
      {"the editor's palette", "/api/palette", 200, "application/json"},
      {"a palette gauge's picture", "/api/palette/Gauge_Kavrel/Egt.png", 200, "image/png"},
      {"a palette gauge of a module the panel does not load", "/api/palette/Kavrel0/Flaps.png", 200, "image/png"},
      {"a gauge the module lacks", "/api/palette/Gauge_Kavrel/Nope.png", 404, nullptr},
      {"a module not in the gauges folder", "/api/palette/Kavrel9/Egt.png", 404, nullptr},
      {"a palette picture by a path", "/api/palette/../../etc/passwd.png", 400, nullptr},
      {"a palette picture without its gauge", "/api/palette/Gauge_Kavrel.png", 400, nullptr},
      {"an unknown answer", "/api/shutdown", 404, nullptr},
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
}

TEST(WorkbenchHelp, EveryHelpIdOfTheShippedPanelsHasItsText) {
  for (const char* edition : {"newer", "older"}) {
    auto cockpit = server::make_panel_cockpit(fs::path(PANEL_SOURCE_DIR) / "panel/aircraft" / edition / "panel.cfg",
                                              PANEL_MODULE_DIR, "demo");
    std::set<uint32_t> missing;
    for (const server::GaugeInfo& g : cockpit->gauges())
      for (const host::MouseArea& a : g.instance->areas())
        if (a.rect->help_id && server::help_text(a.rect->help_id).empty()) missing.insert(a.rect->help_id);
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
    host::Host h;
    h.module_path = {PANEL_MODULE_DIR};
    host::Module& module = h.load(name);
    for (const frame::GaugeHeader* header : module.gauges()) {
      const std::string gauge = header->name;
      const host::GaugeInstance& i = h.open(module.name(), gauge, gauge);
      for (const host::MouseArea& a : i.areas()) {
        if (a.rect->help_id && server::help_text(a.rect->help_id).empty()) missing.insert(a.rect->help_id);
        const bool acts = a.rect->type == frame::kMouseChild && (a.rect->key_event || a.rect->action.function);
        if (!acts) continue;
        ++controls;
        if (server::help_text_at(i, a.box.x + a.box.width / 2, a.box.y + a.box.height / 2).empty())
          silent.insert(std::string(name) + "!" + gauge + " area " + std::to_string(a.index));
      }
    }
  }
  EXPECT_GT(controls, 100u);
  EXPECT_TRUE(silent.empty()) << silent.size() << " controls without a help text: " << testing::PrintToString(silent);
  EXPECT_TRUE(missing.empty()) << missing.size() << " help ids without a text, the first "
                               << (missing.empty() ? 0 : *missing.begin());
}

}  // namespace

namespace {

// The last message of the type the page was sent.
nlohmann::json last_of(const Recorder& page, const std::string& type) {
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
  fs::copy_file(fs::path(PANEL_SOURCE_DIR) / "panel/aircraft/newer/panel.cfg", base / "panel" / "panel.cfg");
  std::ofstream(base / "panel" / "mine.flight") << "description beside the panel\nheading 123\n";
  std::ofstream(base / "given.flight") << "description given at the start\nengine stopped\n";
  std::ofstream(base / "other.flight") << "description not offered\n";

  auto cockpit =
      server::make_panel_cockpit(base / "panel" / "panel.cfg", PANEL_MODULE_DIR, (base / "given.flight").string());
  server::Workbench workbench(std::move(cockpit), server::WorkbenchOptions{PANEL_MODULE_DIR, "", false});
  EXPECT_EQ(workbench.cockpit().flight(), "given");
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
    const std::string before = workbench.cockpit().flight();
    const auto refusal = workbench.receive(page, row.message);
    EXPECT_EQ(!refusal, row.taken) << row.name;
    if (!row.taken) {
      EXPECT_EQ(workbench.cockpit().flight(), before) << row.name;
    }
  }
  ASSERT_EQ(workbench.cockpit().flight(), "cold-and-dark");

  workbench.step();
  auto state = last_of(page, "state");
  ASSERT_TRUE(state.is_object());
  EXPECT_EQ(state["failures"], nlohmann::json({20, 21})) << "no power: the aircraft's own";
  EXPECT_EQ(state["failures_set"], nlohmann::json::array());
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

std::string read_file(const fs::path& f) {
  std::ifstream in(f, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A panel file written as a person's editor writes it: whole, and newer.
void write_file(const fs::path& f, const std::string& text) {
  const auto before = fs::exists(f) ? fs::last_write_time(f) : fs::file_time_type::clock::now();
  std::ofstream(f, std::ios::binary | std::ios::trunc) << text;
  fs::last_write_time(f, before + std::chrono::seconds(1));
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The save message the page sends: the panel as the last description
// showed it, edited by edit.
std::string save_message(const nlohmann::json& panel, const std::function<void(nlohmann::json&)>& edit,
                         bool overwrite = false) {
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
  edit(m);
  return m.dump();
}

const server::GaugeInfo* gauge_named(server::Workbench& w, const std::string& name) {
  for (const auto& g : w.cockpit().gauges())
    if (g.gauge == name) return &g;
  return nullptr;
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
  ASSERT_NE(shipped.find(clock), std::string::npos);

  server::Workbench workbench(server::make_panel_cockpit(file, PANEL_MODULE_DIR, "demo"),
                              server::WorkbenchOptions{PANEL_MODULE_DIR, "", true, true, ""});
  Recorder page;
  workbench.attach(page);
  ASSERT_FALSE(workbench.receive(page, R"({"type":"hello","scale":1})"));
  workbench.watch_modules();  // the first look
  for (int k = 0; k < 18; ++k) workbench.step();
  const double flown = workbench.cockpit().time();
  ASSERT_GT(flown, 0.9);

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
      EXPECT_EQ(last_of(page, "panelError")["text"].get<std::string>().substr(0, row.error.size()), row.error);
    }
  }
  workbench.step();
  EXPECT_GT(workbench.cockpit().time(), flown) << "the aircraft flies on";

  // The page's editor: the clock moved and a gauge added; only those lines
  // change, and the panel is built from what was saved.
  const std::string before = read_file(file);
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
  std::string expected =
      replaced(before, "gauge02=Gauge_Kavrel!Clock, 16, 70, 200", "gauge02=Gauge_Kavrel!Clock, 20, 70, 200");
  expected = replaced(expected, "gauge16=Gauge_Kavrel!FlightMap, 1135, 186\n",
                      "gauge16=Gauge_Kavrel!FlightMap, 1135, 186\ngauge17=Gauge_Kavrel!Gmeter, 1200, 300, 100\n");
  EXPECT_EQ(read_file(file), expected);
  EXPECT_EQ(gauge_named(workbench, "Clock")->x, 20);
  EXPECT_EQ(last_of(page, "panel")["gauges"].size(), workbench.cockpit().gauges().size());

  // Changed on disk since: not overwritten unless asked.
  write_file(file, expected + "; a person's note\n");
  const auto nudge = [](nlohmann::json& m) { m["windows"][0]["x"] = 4; };
  ASSERT_FALSE(workbench.receive(page, save_message(last_of(page, "panel"), nudge)));
  saved = last_of(page, "saved");
  EXPECT_FALSE(saved["ok"].get<bool>());
  EXPECT_TRUE(saved["conflict"].get<bool>());
  EXPECT_EQ(read_file(file), expected + "; a person's note\n");
  ASSERT_FALSE(workbench.receive(page, save_message(last_of(page, "panel"), nudge, true)));
  EXPECT_TRUE(last_of(page, "saved")["ok"].get<bool>());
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
  const std::string before = read_file(fs::path(PANEL_SOURCE_DIR) / "panel/aircraft/newer/panel.cfg");
  ASSERT_FALSE(workbench->receive(page, save_message(last_of(page, "panel"), [](nlohmann::json&) {})));
  EXPECT_FALSE(last_of(page, "saved")["ok"].get<bool>());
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

}  // namespace
