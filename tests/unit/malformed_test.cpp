// The host drives a module of deliberately malformed gauges (see
// tests/fixtures/malformed.cpp) without crashing: a runaway record list is
// cut short, a cycle is not followed twice, a bad value gives a defined
// picture. The sanitizer build checks that nothing is read out of bounds.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "host/describe.h"
#include "host/host.h"
#include "host/script.h"
#include "host/text.h"
#include "tests/unit/module_files.h"

namespace {

const std::string kFixture = test_files::fixture_file("fixture_malformed");

class Malformed : public testing::Test {
 protected:
  void SetUp() override { module_ = &host_.load(kFixture); }
  host::GaugeInstance& open(const char* gauge) { return host_.open("fixture_malformed", gauge, gauge); }

  host::Host host_;
  host::Module* module_ = nullptr;
};

TEST_F(Malformed, TheGaugeTableIsReadNoFurtherThanItsLimit) {
  // 1100 entries before the null; the host takes the first 1024.
  EXPECT_EQ(module_->gauges().size(), 1024u);
  EXPECT_NE(module_->find_gauge("Runaway"), nullptr);
  EXPECT_EQ(module_->find_gauge(""), nullptr);  // the unnamed header matches no name
}

TEST_F(Malformed, AHeaderWithoutARootIsRefused) {
  for (const char* gauge : {"NoElements", "EmptyElements"}) {
    try {
      open(gauge);
      ADD_FAILURE() << gauge << " opened";
    } catch (const host::Error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("gauge ") + gauge + " has no root element");
    }
    EXPECT_EQ(host_.instance(gauge), nullptr);
  }
}

TEST_F(Malformed, TreesAreCutAtACycleAndAtTheirDepthLimit) {
  struct Case {
    const char* gauge;
    size_t elements;
    std::string last_path;
    int last_depth;
  } cases[] = {
      {"Cycle", 3, "1.1.1", 2},  // root, A, B: each once
      {"Deep", 65, "1", 64},     // 300 deep: the root and 64 levels below it
  };
  for (int level = 0; level < 64; ++level) cases[1].last_path += ".1";
  for (const Case& c : cases) {
    host::GaugeInstance& g = open(c.gauge);
    g.update();
    g.update();
    ASSERT_EQ(g.elements().size(), c.elements) << c.gauge;
    EXPECT_EQ(g.elements().back().path, c.last_path) << c.gauge;
    EXPECT_EQ(g.elements().back().depth, c.last_depth) << c.gauge;
  }
}

TEST_F(Malformed, NeedlesWithoutUsableRowsPointSomewhereDefined) {
  host::GaugeInstance& g = open("Needles");
  // Directions from the pivot: row points at 0, 90, 180 and 270 degrees.
  struct Case {
    const char* what;
    uint32_t token;
    size_t element;  // index in elements(): 0 is the root
    double value;
    double angle;
  } cases[] = {
      {"a table of 0 rows: the value is the angle", 501, 1, 123.5, 123.5},
      {"no table, 7 rows: the value is the angle", 502, 2, 200, 200},
      {"falling rows: below the first", 503, 3, 50, 0},
      {"falling rows: passed over to the rising pair", 503, 3, 150, 247.5},
      {"falling rows: beyond the last", 503, 3, 250, 270},
      {"a row at minus infinity gives no fraction", 504, 4, -5, 0},
      {"a row at infinity gives no fraction", 504, 4, 5, 90},
      {"rows of one value: at it", 505, 5, 5, 0},
      {"rows of one value: beyond it", 505, 5, 6, 180},
  };
  for (const Case& c : cases) {
    host_.variables().set(c.token, c.value);
    g.update();
    EXPECT_DOUBLE_EQ(g.elements()[c.element].angle, c.angle) << c.what;
  }
  // An enormous value without a table, then NaN everywhere: angles stay turns.
  for (double v : {double(NAN), double(INFINITY), -1e300}) {
    for (uint32_t token = 501; token <= 505; ++token) host_.variables().set(token, v);
    g.update();
    for (const host::ElementState& s : g.elements()) {
      if (s.element->kind != frame::kNeedle) continue;
      EXPECT_TRUE(s.angle >= 0 && s.angle < 360) << s.path << " at " << v << ": " << s.angle;
    }
  }
}

TEST_F(Malformed, StringsReadNoMoreThanTheirLimit) {
  host::GaugeInstance& g = open("Strings");
  g.update();
  const std::vector<std::string> expected = {"xxx", std::string(10, 'y'), "", std::string(20, 'w'), ""};
  ASSERT_EQ(g.elements().size(), expected.size() + 1);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(g.elements()[i + 1].text, expected[i]) << i;
}

TEST_F(Malformed, AFailureListWithoutItsEndIsCutShort) {
  host::GaugeInstance& g = open("Failures");
  g.update();  // key 99 not reported: the whole list is searched, and no further
  EXPECT_FALSE(g.elements()[0].failed);
  host_.simulator().active_failures.insert(99);
  g.update();
  EXPECT_TRUE(g.elements()[0].failed);
  EXPECT_EQ(g.elements()[0].failure_action, 1u);
}

// Mouse events on the Mouse gauge; each mouse function reports its point and
// flags as key events 70000 (x), 70001 (y) and 70002 (flags).
TEST_F(Malformed, MouseRectanglesWithBadBoxesAndBadNesting) {
  using E = host::GaugeInstance::MouseEvent;
  struct Step {
    E event;
    int32_t x, y;
  };
  struct Case {
    const char* what;
    float scale_x, scale_y;
    std::vector<Step> steps;
    std::string events;  // "ID VALUE" of every key event, in order
    std::string result;  // of the last step's mouse function
  } cases[] = {
      {"outer child, relative to its box", 1, 1, {{E::press, 15, 15}}, "70000 5 70001 5 70002 536870912", "77"},
      {"screen pixels at scale 2 x 3", 2, 3, {{E::press, 15, 15}}, "70000 10 70001 15 70002 536870912", "77"},
      {"the one listed last among equals names a key event: sent, no call",
       1,
       1,
       {{E::press, 110, 110}},
       "70100 0",
       "none"},
      {"nested child, then a drag outside it goes to it, relative to its box",
       1,
       1,
       {{E::press, 140, 120}, {E::drag, 5, 5}},
       "70000 40 70001 20 70002 536870912 70000 4294967201 70001 4294967201 70002 8388608",
       "77"},
      {"no press held: a drag goes to the rectangle under the pointer",
       1,
       1,
       {{E::press, 140, 120}, {E::release, 0, 0}, {E::drag, 141, 121}},
       "70000 40 70001 20 70002 536870912 70000 41 70001 21 70002 8388608",
       "77"},
      {"a repeat does not reach a rectangle that takes no repeat",
       1,
       1,
       {{E::press, 141, 121}, {E::repeat, 141, 121}},
       "70000 41 70001 21 70002 536870912",
       "none"},
      {"a box of negative size holds nothing", 1, 1, {{E::press, 160, 160}}, "", "none"},
      {"a box past the 32-bit range stops at its end",
       1,
       1,
       {{E::press, INT32_MAX, INT32_MAX}},
       "70000 0 70001 0 70002 536870912",
       "77"},
      {"a box from the 32-bit minimum",
       1,
       1,
       {{E::move, -5, -5}},
       "70000 2147483643 70001 2147483643 70002 4194304",
       "77"},
      {"no box holds a point beyond them all", 1, 1, {{E::press, INT32_MIN, INT32_MAX}}, "", "none"},
  };
  int opened = 0;
  for (const Case& c : cases) {
    host::GaugeInstance& g = host_.open("fixture_malformed", "Mouse", "Mouse" + std::to_string(++opened));
    g.scale_x = c.scale_x;
    g.scale_y = c.scale_y;
    const size_t before = host_.simulator().events().size();
    for (const Step& s : c.steps) g.mouse(s.event, s.x, s.y);
    std::string events;
    for (size_t k = before; k < host_.simulator().events().size(); ++k) {
      const host::KeyEvent& e = host_.simulator().events()[k];
      events +=
          (events.empty() ? "" : " ") + std::to_string(e.id) + " " + std::to_string(static_cast<uint32_t>(e.value));
    }
    EXPECT_EQ(events, c.events) << c.what;
    const auto r = g.last_mouse_result();
    EXPECT_EQ(r ? std::to_string(*r) : "none", c.result) << c.what;
  }
}

TEST_F(Malformed, AMouseListWithoutItsEndIsCutShort) {
  host::GaugeInstance& g = open("Runaway");
  EXPECT_EQ(g.areas().size(), 4096u);  // the parent and 4095 of its 4999 children
  g.mouse(host::GaugeInstance::MouseEvent::press, 0, 0);
  EXPECT_EQ(g.last_mouse_result().value_or(-1), 77);
}

// A gauge named in 8-bit characters (code page 1252, as the older edition's
// modules may be): its description still makes JSON, the name read as that
// code page, and the workbench's messages do not break on it.
TEST_F(Malformed, ANameThatIsNotUtf8StillDescribesAsJson) {
  host::GaugeInstance& gauge = open("Alt\xEDmetro");
  std::string text;
  ASSERT_NO_THROW(text = host::to_json(host::describe(gauge)).dump());
  EXPECT_NE(text.find("\"name\":\"Alt\xC3\xADmetro\""), std::string::npos) << text;
  EXPECT_EQ(host::utf8_or_1252("Alt\xC3\xADmetro"), "Alt\xC3\xADmetro");  // UTF-8 already: kept
}

// Every gauge that opens goes through a whole scenario: update, show, areas,
// the mouse and the standard routines, whose root is the unnamed first gauge's.
TEST(MalformedScript, EveryGaugeRunsThroughAScenario) {
  std::ostringstream out, err;
  host::ScriptRunner runner(out);
  runner.host().module_path = {PANEL_FIXTURE_DIR};
  std::string script = "load fixture_malformed\nset 601 nan\n";
  for (const char* gauge : {"Cycle", "Deep", "Needles", "Icons", "Strings", "Failures", "Mouse", "Runaway"}) {
    const std::string g = gauge;
    script += "open fixture_malformed!" + g + "\nupdate " + g + "\nupdate " + g + "\nshow " + g + "\nareas " + g +
              "\npress " + g + " 0 0\nrepeat " + g + " 0 0 3\ndrag " + g + " 1 1\nrelease " + g + "\nmove " + g +
              " 2 2\nroutine " + g + " draw\n";
  }
  std::istringstream in(script);
  ASSERT_TRUE(runner.run(in, err)) << err.str();
  const std::string shown = out.str();
  for (const char* line :
       {"Icons 1.1 icon state=0 bitmap=none", "Icons 1.2 unknown kind=42", "routine draw root=unnamed result=0"})
    EXPECT_NE(shown.find(line), std::string::npos) << line << " in\n" << shown;
}

TEST(MalformedIcons, AnIconOfNoStatesShowsNothingWhateverItsValue) {
  host::Host h;
  h.load(kFixture);
  host::GaugeInstance& g = h.open("fixture_malformed", "Icons", "Icons");
  const std::pair<double, int32_t> cases[] = {
      {0, 0}, {1, 1}, {-1, -1}, {NAN, 0}, {1e30, INT32_MAX}, {-1e30, INT32_MIN}};
  for (const auto& [value, state] : cases) {
    h.variables().set(601, value);
    g.update();
    EXPECT_EQ(g.elements()[1].state, state) << value;
  }
}

}  // namespace
