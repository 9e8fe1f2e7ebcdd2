// The cockpit instruments' headers as the simulator finds them in Kavrel0
// and Gauge_Kavrel, and the common instruments' in Gauge_Kavrel and
// Gauge_Kavrel2: their place in the gauge table, their header versions
// and size values, the shape of their mouse lists and the order of their
// failure records, every element's picture, place and draw flags; and what a
// lever does before it was ever pressed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/script.h"
#include "tests/unit/declared_data.h"
#include "tests/unit/module_files.h"

namespace {

using test_data::failures;
using test_data::mouse_types;

using namespace frame;

// The listed gauges need not be the whole table: each must exist, carry the given header values
// and stand no earlier than the one listed before it. A gauge added between two others therefore
// passes, while two that change places fail.
TEST(CockpitGauges, StandInTableOrderWithTheirSizeValues) {
  struct Case {
    const char* name;
    uint32_t size_value;
  };
  struct ModuleCase {
    const char* file;
    // One version for all the gauges listed under the module; it is compared with each gauge's own
    // header.
    uint32_t version;
    std::vector<Case> gauges;  // in table order
  } modules[] = {
      {"Kavrel0",
       700,
       {{"Wiskeybmp", 70},
        {"Flaps", 100},
        {"GearPos", 80},
        {"Acelerador", 70},
        {"Mescla", 70},
        {"Paso", 70},
        {"TrimVmove", 20},
        {"Egt", 60},
        {"Warning_stall", 60},
        {"GearIndi", 100}}},
      {"Gauge_Kavrel",
       800,
       {{"Attitude", 100},
        {"Control_Surfaces", 100},
        {"Fuel", 100},
        {"Temperature", 100},
        {"GearPos", 80},
        {"Egt", 60},
        {"Warning_stall", 60},
        {"Wiskeybmp", 70},
        {"GearIndi", 100},
        {"Turn", 115},
        {"Altimetro", 302},
        {"Clock", 70},
        {"Gmeter", 70},
        {"RadioCompass", 110},
        {"CompassNop", 110},
        {"Hobb", 100},
        {"Controls", 100}}},
      {"Gauge_Kavrel2",
       800,
       {{"Attitude", 100},
        {"Control_Surfaces", 100},
        {"Fuel", 100},
        {"Fuel_Selector", 50},
        {"Temperature", 100},
        {"Whiskey", 100}}},
      {"Kavrel2", 700, {{"Controls", 100}}},
  };
  for (const ModuleCase& mc : modules) {
    SCOPED_TRACE(mc.file);
    // A new host for each module, so that nothing loaded for one can take part in the lookups of
    // the next.
    host::Host h;
    host::Module& m = h.load(test_files::module_file(mc.file));
    std::vector<std::string> table;
    for (const frame::GaugeHeader* g : m.gauges()) {
      const char* name = g->name;  // a packed field: copied, never bound
      table.emplace_back(name);
    }
    // The position of the last gauge found, which moves forward through the table. It is an
    // iterator into the vector, so the table must not grow from here on.
    auto previous = table.begin();
    for (const Case& c : mc.gauges) {
      const frame::GaugeHeader* g = m.find_gauge(c.name);
      ASSERT_NE(g, nullptr) << c.name;
      // These are copied out because the header is packed and EXPECT_EQ takes its arguments by
      // reference, which a packed field does not allow. A new field to be checked needs the same
      // copy.
      const uint32_t version = g->version, size_value = g->size_value, height = g->height_value;
      const uint32_t user_data = g->user_data;
      const frame::GaugeCallback callback = g->callback;
      EXPECT_EQ(version, mc.version) << c.name;
      EXPECT_EQ(size_value, c.size_value) << c.name;
      EXPECT_EQ(height, 0u) << c.name;
      EXPECT_EQ(user_data, 0u) << c.name;
      EXPECT_EQ(callback, nullptr) << c.name;
      // In this order, with the module's other gauges possibly between them.
      auto at = std::find(table.begin(), table.end(), c.name);
      EXPECT_TRUE(at >= previous) << c.name << " is out of order";
      previous = at;
    }
  }
}

// A mouse list is compared as the row of its record types, up to and including the closing 0. A 1
// opens a parent and a 3 is an end record: Control_Surfaces has five of each, the outer parent and
// the four inside it. Egt has two parents but three end records, and the list must keep that
// shape.
TEST(CockpitGauges, MouseListsAndFailureRecordsInTheirOrder) {
  struct Case {
    const char* gauge;
    const char* mouse;
    // Groups parted by spaces, each beginning with an element's path: 1.1 is the first child of
    // the first element. Hobb has one group for each of its six children. The order inside a group
    // counts as well, because the text is compared whole; an empty string means that no record is
    // found on the gauge.
    const char* failures;
  } cases[] = {
      {"Acelerador", "1 2 3 0", ""},
      {"Mescla", "1 2 3 0", ""},
      {"Paso", "1 2 3 0", ""},
      {"Flaps", "1 2 2 2 2 3 0", ""},
      {"GearPos", "1 2 2 3 0", ""},
      {"TrimVmove", "1 2 2 3 0", ""},
      // Two parents closed by three end records.
      {"Egt", "1 1 2 2 3 3 3 0", "1.1:20/2,2/2"},
      {"Warning_stall", "1 3 0", "1.1:20/3,21/3"},
      {"GearIndi", "1 3 0", ""},
      {"Wiskeybmp", "1 3 0", "1.1:12/1"},
      {"CompassNop", "1 2 2 3 0", "1.1.1:12/1"},
      {"RadioCompass", "1 3 0", "1.1:20/2,21/2,5/2"},
      {"Altimetro", "1 2 1 2 2 3 3 0", "1.1:7/1,3/1 1.1.1:7/1,3/1 1.1.1.1:7/1,3/1 1.1.1.1.1:7/1,3/1"},
      {"Turn", "1 3 0", "1:18/0 1.1.1:18/1,20/2"},
      {"Gmeter", "1 2 3 0", "1.1:20/2 1.1.1:20/2 1.1.1.1:20/2"},
      {"Clock", "1 1 2 2 3 3 0", ""},
      {"Hobb", "1 3 0", "1.1:20/1 1.2:20/1 1.3:20/1 1.4:20/1 1.5:20/1 1.6:20/1"},
      // The common instruments.
      {"Attitude", "1 3 0", "1:8/0 1.1:8/0 1.1.1:8/0"},
      // Four help parents inside the whole-gauge one.
      {"Control_Surfaces", "1 1 3 1 3 1 3 1 3 3 0", ""},
      {"Fuel", "1 3 0", "1:20/2,10/1 1.1:20/2,10/1"},
      {"Fuel_Selector", "1 2 3 0", ""},
      {"Temperature", "1 3 0", "1.1:20/3 1.2:20/3"},
      {"Whiskey", "1 3 0", "1.1:12/1"},
  };
  host::Host h;
  h.module_path = {PANEL_MODULE_DIR};
  // All three modules live in one host, and pointers to them are kept while the later ones load,
  // so load has to return references that stay valid across further calls.
  const host::Module* modules[] = {&h.load("Kavrel0"), &h.load("Gauge_Kavrel"), &h.load("Gauge_Kavrel2")};
  for (const Case& c : cases) {
    // Some gauges stand in two modules, Egt in Kavrel0 and Gauge_Kavrel for one, and each copy has
    // to match the same expectation. Missing from one module is fine; missing from all three fails
    // after the loop, so a misspelt name cannot pass unnoticed.
    int found = 0;
    for (const host::Module* m : modules) {
      const GaugeHeader* g = m->find_gauge(c.gauge);
      if (!g) continue;
      ++found;
      SCOPED_TRACE(m->name() + "!" + c.gauge);
      EXPECT_EQ(mouse_types(g), c.mouse);
      ElementHeader* const* elements = g->elements;
      // ASSERT leaves the whole test function, not just this turn of the loop: the gauges after a
      // failure here are not looked at.
      ASSERT_NE(elements, nullptr);
      EXPECT_EQ(failures(test_data::described(h, *m, g)), c.failures);
    }
    EXPECT_GT(found, 0) << c.gauge << " is in none of the modules";
  }
}

// Every element in drawing order (depth first, children in list order): its
// path, kind, bitmap, position, offset (needle pivot, sprite centre) and draw
// flags, and what its kind adds: variable tokens, an icon's states and switch
// mode, a moving image's ranges, a slider's scales, a sprite's scales and
// texture scale.
void elements(ElementHeader* e, const std::string& path, std::vector<std::string>& out) {
  // Indexed by the element's kind, so the order must follow the kind constants, and the 7 in the
  // range check below must grow with the table. A kind beyond it prints as "?" and gets no extra
  // fields.
  static const char* const kinds[] = {"static", "needle", "string", "slider", "icon", "moving", "sprite"};
  // Copied out of the packed record before use, as is done for the fields of each kind below.
  const uint32_t kind = e->kind, bitmap = e->bitmap, flags = e->draw_flags;
  const Point position = e->position, offset = e->offset;
  // snprintf cuts a longer text rather than running past the end. The deepest path expected in
  // this file, eight levels, takes 15 characters, which leaves ample room for the numbers.
  char head[128];
  std::snprintf(head, sizeof head, "%s %s %u (%d,%d) (%d,%d) 0x%X", path.c_str(), kind < 7 ? kinds[kind] : "?", bitmap,
                position.x, position.y, offset.x, offset.y, flags);
  std::string line = head;
  // Doubles go through the host's own number format, so a scale reads the same here as in the
  // expected text, for example -0.0109869987.
  const auto n = [](double v) { return host::format_number(v); };
  const auto token = [](uint32_t t) { return std::to_string(t); };  // a packed field, passed by value
  // The kind has to be tested before element_as views the header as the larger record. Static and
  // string elements match no branch, so their lines end with the draw flags.
  if (kind == kNeedle) {
    line += " token " + token(element_as<Needle>(e).variable.token);
  } else if (kind == kIcon) {
    const Icon& i = element_as<Icon>(e);
    const uint32_t states = i.states, mode = i.switch_mode;
    line += " token " + token(i.variable.token) + " states " + std::to_string(states) + " mode " + std::to_string(mode);
  } else if (kind == kMovingImage) {
    const MovingImage& m = element_as<MovingImage>(e);
    const double min_x = m.min_x, max_x = m.max_x, min_y = m.min_y, max_y = m.max_y;
    line += " x " + token(m.variable_x.token) + " " + n(min_x) + ".." + n(max_x) + " y " + token(m.variable_y.token) +
            " " + n(min_y) + ".." + n(max_y);
  } else if (kind == kSlider) {
    const Slider& sl = element_as<Slider>(e);
    const double sx = sl.scale_x, sy = sl.scale_y;
    line +=
        " tokens " + token(sl.variable_x.token) + "," + token(sl.variable_y.token) + " scales " + n(sx) + "," + n(sy);
  } else if (kind == kSprite) {
    const Sprite& sp = element_as<Sprite>(e);
    const double sx = sp.scale_x, sy = sp.scale_y, st = sp.scale_turn;
    const float tx = sp.texture_scale_x, ty = sp.texture_scale_y;
    char texture[64];  // single precision, as the record holds it
    // A float holding 1.1 becomes about 1.10000002 as a double; %g rounds to six digits and prints
    // 1.1 again, where a longer format would show the conversion.
    std::snprintf(texture, sizeof texture, " texture %g,%g", static_cast<double>(tx), static_cast<double>(ty));
    line += " tokens " + token(sp.variable_x.token) + "," + token(sp.variable_y.token) + "," +
            token(sp.variable_turn.token) + " scales " + n(sx) + "," + n(sy) + "," + n(st) + texture;
  }
  // The element's line goes in before its children are visited, which gives the depth first order
  // of the expected lists.
  out.push_back(line);
  ElementHeader* const* children = e->children;
  // A null list means no children, and a null entry ends one; at most 64 children are visited.
  // Paths count from 1, so children[0] of "1.1" becomes "1.1.1".
  for (size_t i = 0; children && children[i] && i < 64; ++i)
    elements(children[i], path + "." + std::to_string(i + 1), out);
}

// Each element becomes one line of text, so a failure shows which field of which element moved. As
// in the mouse list test, a gauge found in two modules must have the same elements in both, bitmap
// numbers included.
TEST(CockpitGauges, ElementsTheirPicturesPlacesAndDrawFlags) {
  struct Case {
    const char* gauge;
    // Read "1.1 needle 339 (150,216) (-10,13) 0x3 token 413" as path, kind, bitmap, position,
    // offset, draw flags, then what the kind adds. The bitmap 4294967295 of the string elements is
    // 0xFFFFFFFF printed as an unsigned number.
    std::vector<std::string> elements;
  } cases[] = {
      {"Acelerador", {"1 static 320 (0,0) (0,0) 0x1"}},
      {"Mescla", {"1 static 320 (0,0) (0,0) 0x1"}},
      {"Paso", {"1 static 320 (0,0) (0,0) 0x1"}},
      {"Flaps", {"1 static 288 (0,0) (0,0) 0x1"}},
      {"GearPos", {"1 static 304 (0,0) (0,0) 0x1", "1.1 icon 306 (0,0) (0,0) 0x3 token 331 states 2 mode 0"}},
      {"TrimVmove", {"1 static 368 (0,0) (0,0) 0x1"}},
      {"Egt",
       {"1 static 337 (0,0) (0,0) 0x1", "1.1 needle 339 (150,216) (-10,13) 0x3 token 413",
        "1.1.1 needle 340 (151,225) (-30,6) 0x3 token 0", "1.1.1.1 static 341 (0,0) (0,0) 0x3"}},
      {"Warning_stall", {"1 static 352 (0,0) (0,0) 0x3", "1.1 icon 354 (0,0) (0,0) 0x7 token 67 states 1 mode 0"}},
      {"GearIndi",
       {"1 static 384 (0,0) (0,0) 0x1", "1.1 icon 386 (51,161) (0,0) 0x3 token 333 states 3 mode 0",
        "1.2 icon 386 (145,162) (0,0) 0x3 token 332 states 3 mode 0",
        "1.3 icon 386 (237,159) (0,0) 0x3 token 334 states 3 mode 0", "1.4 needle 400 (165,30) (5,5) 0x3 token 329"}},
      {"Wiskeybmp", {"1 static 272 (0,0) (0,0) 0x1", "1.1 moving 273 (22,41) (0,0) 0x3 x 83 0..360 y 0 0..0"}},
      {"CompassNop",
       {"1 static 4432 (0,0) (0,0) 0x1", "1.1 needle 4434 (152,160) (108,25) 0x3 token 0",
        "1.1.1 needle 4433 (152,160) (108,13) 0x3 token 83"}},
      {"RadioCompass", {"1 static 328 (0,0) (0,0) 0x81", "1.1 needle 329 (145,150) (13,11) 0x3 token 39"}},
      {"Altimetro",
       {"1 static 4400 (0,0) (0,0) 0x81",
        "1.1 sprite 4405 (229,130) (154,156) 0x81 tokens 0,0,76 scales 0,0,1 texture 1.1,1.1",
        "1.1.1 needle 4401 (149,150) (17,16) 0x3 token 74", "1.1.1.1 needle 4402 (149,150) (15,12) 0x3 token 74",
        "1.1.1.1.1 needle 4403 (149,150) (50,7) 0x3 token 74"}},
      {"Turn",
       {"1 static 289 (0,0) (0,0) 0x1", "1.1 slider 290 (140,170) (0,0) 0x3 tokens 69,69 scales 0.554688,1",
        "1.1.1 needle 293 (148,248) (16,17) 0x3 token 70"}},
      {"Gmeter",
       {"1 static 325 (0,0) (0,0) 0x3", "1.1 needle 326 (152,161) (15,8) 0x3 token 351",
        "1.1.1 needle 326 (152,161) (15,8) 0x3 token 351", "1.1.1.1 needle 326 (152,161) (15,8) 0x3 token 351"}},
      {"Clock",
       {"1 static 320 (0,0) (0,0) 0x1", "1.1 needle 321 (154,148) (11,11) 0x3 token 3",
        "1.1.1 needle 322 (154,148) (11,11) 0x3 token 4", "1.1.1.1 needle 323 (154,148) (52,7) 0x3 token 5"}},
      {"Hobb",
       {"1 static 4448 (0,0) (0,0) 0x4003", "1.1 moving 4450 (0,0) (0,0) 0x3 x 0 0..0 y 607 0..9",
        "1.2 moving 4450 (17,0) (0,0) 0x3 x 0 0..0 y 607 0..9", "1.3 moving 4450 (34,0) (0,0) 0x3 x 0 0..0 y 607 0..9",
        "1.4 moving 4450 (51,0) (0,0) 0x3 x 0 0..0 y 607 0..9", "1.5 moving 4453 (68,0) (0,0) 0x3 x 0 0..0 y 607 0..99",
        "1.6 moving 4453 (85,0) (0,0) 0x3 x 0 0..0 y 607 0..99"}},
      // The common instruments.
      {"Attitude",
       {"1 static 4096 (0,0) (0,0) 0x1",
        "1.1 sprite 4352 (55,53) (137,134) 0x81 tokens 0,78,80 scales 0,2,-1 texture 0.55,0.55",
        "1.1.1 sprite 4608 (16,13) (137,134) 0x81 tokens 0,0,80 scales 0,0,-1 texture 1.05,1.05"}},
      {"Control_Surfaces",
       {"1 static 4864 (0,0) (0,0) 0x1", "1.1 slider 5120 (20,44) (0,0) 0x3 tokens 0,783 scales 0,-100",
        "1.2 slider 5376 (95,6) (0,0) 0x3 tokens 784,0 scales 100,0",
        "1.3 slider 5632 (98,46) (0,0) 0x3 tokens 0,782 scales 0,-70",
        "1.4 slider 5888 (94,83) (0,0) 0x3 tokens 786,0 scales 80,0"}},
      {"Fuel", {"1 static 6144 (9,0) (0,0) 0x1", "1.1 needle 8192 (150,150) (6,12) 0x83 token 386"}},
      {"Fuel_Selector", {"1 static 8448 (0,0) (0,0) 0x11", "1.1 icon 8448 (0,0) (0,0) 0x3 token 307 states 4 mode 3"}},
      {"Temperature",
       {"1 static 8704 (0,0) (0,0) 0x1", "1.1 string 4294967295 (28,9) (0,0) 0x7",
        "1.2 icon 8960 (99,9) (0,0) 0x0 token 335 states 2 mode 0"}},
      {"Whiskey", {"1 static 9216 (0,0) (0,0) 0x1", "1.1 moving 9472 (22,41) (0,0) 0x3 x 83 0..360 y 0 0..0"}},
  };
  host::Host h;
  h.module_path = {PANEL_MODULE_DIR};
  const host::Module* modules[] = {&h.load("Kavrel0"), &h.load("Gauge_Kavrel"), &h.load("Gauge_Kavrel2")};
  for (const Case& c : cases) {
    int found = 0;
    for (const host::Module* m : modules) {
      const GaugeHeader* g = m->find_gauge(c.gauge);
      if (!g) continue;
      ++found;
      SCOPED_TRACE(m->name() + "!" + c.gauge);
      ElementHeader* const* list = g->elements;
      ASSERT_NE(list, nullptr);
      std::vector<std::string> got;
      // The walk starts at the first entry of the gauge's list and names it "1"; further entries
      // at the top level, if there were any, would not be compared.
      elements(list[0], "1", got);
      EXPECT_EQ(got, c.elements);
    }
    EXPECT_GT(found, 0) << c.gauge << " is in none of the modules";
  }
}

// A lever that was never pressed compares its first drag with 0: a y above
// the zone (negative) is a drag toward the top (y 0 and below it the other
// way, in the levers scenario). The host routes a drag without a press only
// to a point inside the zone, so the lever's function is called directly
// here, on a freshly loaded module.
TEST(CockpitGauges, LeversNeverPressedCompareWithZero) {
  host::Host h;
  // One load serves all three levers. Each gauge appears in a single case, so its function is
  // called once only, before any press.
  host::Module& m = h.load(test_files::module_file("Kavrel0"));
  struct Case {
    const char* gauge;
    // -1 is the smallest step above the zone, just enough to differ from the 0 a lever starts
    // with.
    int32_t y;
    uint32_t event;
  } cases[] = {
      {"Acelerador", -1, 65598},
      {"Mescla", -1, 65775},
      {"Paso", -1, 65769},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gauge);
    const GaugeHeader* g = m.find_gauge(c.gauge);
    ASSERT_NE(g, nullptr);
    const MouseRect* list = g->mouse_rects;
    // The levers' lists are "1 2 3 0" by type, so entry 0 is the parent and entry 1 the record
    // that holds the function.
    const MouseAction action = list[1].action;
    ASSERT_NE(action.function, nullptr);
    // The function receives the gauge through the point, as a pointer that is not const, while the
    // header was looked up as const; hence the cast.
    MousePoint point{100, c.y, const_cast<GaugeHeader*>(g)};
    // The three cases share one simulator and its events add up, so each compares with the count
    // just before its own call.
    const size_t before = h.simulator().events().size();
    EXPECT_EQ(action.function(&point, kMouseBitDrag), 0);
    // This has to stop the test: back() on an empty list would be undefined, and with no new event
    // it would show the one from the case before.
    ASSERT_EQ(h.simulator().events().size(), before + 1);
    EXPECT_EQ(h.simulator().events().back().id, c.event);
    EXPECT_EQ(h.simulator().events().back().value, 0);
  }
}

// The control pedestal in its two modules: one tree, one mouse list, one
// failure record, its pictures under each module's numbers.
TEST(CockpitGauges, PedestalElementsMouseListAndFailures) {
  // The two lists differ in the bitmap numbers alone. In Gauge_Kavrel the icons and the needle are
  // numbered 12288 higher, as 320 becomes 12608 and 293 becomes 12581, while the static picture
  // and the three sliders keep 256 to 259.
  struct Case {
    const char* module;
    std::vector<std::string> elements;
  } cases[] = {
      {"Kavrel2",
       {"1 static 256 (0,0) (0,0) 0x1", "1.1 icon 320 (322,115) (0,0) 0x1 token 0 states 5 mode 0",
        "1.1.1 icon 304 (152,268) (0,0) 0x1 token 0 states 5 mode 0",
        "1.1.1.1 needle 293 (208,103) (48,48) 0x3 token 787",
        "1.1.1.1.1 icon 274 (148,318) (0,0) 0x3 token 307 states 3 mode 0",
        "1.1.1.1.1.1 slider 259 (109,200) (0,0) 0x3 tokens 0,130 scales 0,-0.0109869987",
        "1.1.1.1.1.1.1 slider 258 (76,160) (0,0) 0x3 tokens 0,129 scales 0,-0.011",
        "1.1.1.1.1.1.1.1 slider 257 (32,230) (0,0) 0x3 tokens 0,128 scales 0,-0.012207779",
        "1.2 icon 288 (321,303) (0,0) 0x3 token 329 states 4 mode 0", "1.3 string 4294967295 (203,175) (0,0) 0x7",
        "1.4 string 4294967295 (203,195) (0,0) 0x7", "1.5 string 4294967295 (203,215) (0,0) 0x7",
        "1.6 icon 338 (174,479) (0,0) 0x3 token 367 states 2 mode 0"}},
      {"Gauge_Kavrel",
       {"1 static 256 (0,0) (0,0) 0x1", "1.1 icon 12608 (322,115) (0,0) 0x1 token 0 states 5 mode 0",
        "1.1.1 icon 12592 (152,268) (0,0) 0x1 token 0 states 5 mode 0",
        "1.1.1.1 needle 12581 (208,103) (48,48) 0x3 token 787",
        "1.1.1.1.1 icon 12562 (148,318) (0,0) 0x3 token 307 states 3 mode 0",
        "1.1.1.1.1.1 slider 259 (109,200) (0,0) 0x3 tokens 0,130 scales 0,-0.0109869987",
        "1.1.1.1.1.1.1 slider 258 (76,160) (0,0) 0x3 tokens 0,129 scales 0,-0.011",
        "1.1.1.1.1.1.1.1 slider 257 (32,230) (0,0) 0x3 tokens 0,128 scales 0,-0.012207779",
        "1.2 icon 12576 (321,303) (0,0) 0x3 token 329 states 4 mode 0", "1.3 string 4294967295 (203,175) (0,0) 0x7",
        "1.4 string 4294967295 (203,195) (0,0) 0x7", "1.5 string 4294967295 (203,215) (0,0) 0x7",
        "1.6 icon 12626 (174,479) (0,0) 0x3 token 367 states 2 mode 0"}},
  };
  host::Host h;
  h.module_path = {PANEL_MODULE_DIR};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    const host::Module& module = h.load(c.module);
    // Both modules give the pedestal the same gauge name, so the module loaded decides which copy
    // is tested.
    const GaugeHeader* g = module.find_gauge("Controls");
    ASSERT_NE(g, nullptr);
    ElementHeader* const* list = g->elements;
    ASSERT_NE(list, nullptr);
    std::vector<std::string> got;
    elements(list[0], "1", got);
    EXPECT_EQ(got, c.elements);
    // Three levers, then the selector's, flap lever's, elevator wheel's, knob's
    // and aileron wheel's groups, the readout zone, the boost switch's group.
    EXPECT_EQ(mouse_types(g), "1 2 2 2 1 2 2 2 3 1 2 2 3 1 2 2 3 1 2 2 3 1 2 2 3 2 1 2 3 3 0");
    // The only failure record sits on the root's sixth child, the icon with token 367.
    EXPECT_EQ(failures(test_data::described(h, module, g)), "1.6:2/2");

    // The knob's table in degrees, turning at most 6 degrees an update.
    ElementHeader* const* pedestal_children = list[0]->children;
    ElementHeader* const* elevator_children = pedestal_children[0]->children;
    ElementHeader* const* aileron_children = elevator_children[0]->children;
    const Needle& knob = element_as<Needle>(aileron_children[0]);
    const NonlinearityRow* rows = knob.table;
    const uint32_t row_count = knob.table_rows, max_turn = knob.max_turn;
    // Must stop the test when it fails, because the loop below reads three rows whatever the count
    // says.
    ASSERT_EQ(row_count, 3u);
    EXPECT_EQ(max_turn, 6u);
    // Each row is x, y and the value at that point: the knob runs from -30 through 0 to 30.
    const int32_t expected_rows[3][3] = {{166, 125, -30}, {230, 144, 0}, {248, 80, 30}};
    for (int i = 0; i < 3; ++i) {
      // Point and value are copied out of the row first, for the same reason as the header fields:
      // the checks bind references.
      const Point point = rows[i].point;
      const double value = rows[i].value;
      EXPECT_EQ(point.x, expected_rows[i][0]) << i;
      EXPECT_EQ(point.y, expected_rows[i][1]) << i;
      // Exact comparison is sound here, as -30, 0 and 30 have no rounding in a double.
      EXPECT_EQ(value, expected_rows[i][2]) << i;
    }

    // The three readouts share every string field but place, token and callback.
    const uint32_t tokens[] = {787, 783, 785};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      // The readouts are children 2, 3 and 4 counted from 0, after the two icons at 1.1 and 1.2.
      // Another child put in before them would shift the index and make this read a different kind
      // of element as a string.
      const String& s = element_as<String>(pedestal_children[2 + i]);
      // A string element has room for several variables; the readouts use the first, and the other
      // two tokens have to stay 0.
      const uint32_t t0 = s.variables[0].token, t1 = s.variables[1].token, t2 = s.variables[2].token;
      const int32_t width = s.box_width, height = s.box_height;
      const uint32_t text = s.text_colour, background = s.background_colour, highlight = s.highlight_colour;
      const uint32_t weight = s.font_weight, charset = s.charset, format = s.text_format, max_chars = s.max_chars;
      const ElementCallback callback = s.callback;
      EXPECT_EQ(t0, tokens[i]);
      EXPECT_EQ(t1, 0u);
      EXPECT_EQ(t2, 0u);
      EXPECT_EQ(width, 100);
      EXPECT_EQ(height, 15);
      EXPECT_EQ(text, 0x00FF0000u);
      EXPECT_EQ(background, 0x00646464u);
      EXPECT_EQ(highlight, 0x005C5C5Cu);
      // Wrapped in std::string so that the characters are compared and not the address.
      EXPECT_EQ(std::string(s.font_face), "courier");
      EXPECT_EQ(weight, 400u);
      EXPECT_EQ(charset, 1u);
      EXPECT_EQ(format, 0x25u);
      EXPECT_EQ(max_chars, 10u);
      // Only its presence is checked: the callback may differ from readout to readout and has a
      // different address in each module.
      EXPECT_NE(callback, nullptr);
    }
  }
}

}  // namespace
