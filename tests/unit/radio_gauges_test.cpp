// The radio stack's gauges as the simulator finds them in RadioKavrel and
// Gauge_Kavrel5: the modules' linkage versions and table order, each
// header's version and size value, the shape of the mouse lists, the failure
// records in their order, and every element's picture, place, draw flags and
// variables. Both modules carry the same data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/script.h"
#include "tests/unit/declared_data.h"

namespace {

using test_data::failures;
using test_data::mouse_types;

using namespace frame;

// Path, kind, bitmap, position, draw flags; an icon's token, states and
// switch mode; a moving image's tokens and ranges.
void elements(ElementHeader* e, const std::string& path, std::vector<std::string>& out) {
  // Indexed by the element's raw kind number, so the order of these names must follow the
  // numbering of the kinds. A number of 7 or more prints as "?" instead of reading past the end.
  static const char* const kinds[] = {"static", "needle", "string", "slider", "icon", "moving", "sprite"};
  // The header's fields are packed, so they are copied into aligned locals before use.
  const uint32_t kind = e->kind, bitmap = e->bitmap, flags = e->draw_flags;
  const Point position = e->position, offset = e->offset;
  // A longer head would be cut by snprintf, not overflow. The deepest path expected here, ten
  // levels, takes 19 characters.
  char head[128];
  std::snprintf(head, sizeof head, "%s %s %u (%d,%d) (%d,%d) 0x%X", path.c_str(), kind < 7 ? kinds[kind] : "?", bitmap,
                position.x, position.y, offset.x, offset.y, flags);
  std::string line = head;
  const auto n = [](double v) { return host::format_number(v); };
  const auto token = [](uint32_t t) { return std::to_string(t); };  // a packed field, passed by value
  // Kinds other than icon and moving image add nothing to the head, so a static element's line
  // ends with its draw flags.
  if (kind == kIcon) {
    const Icon& i = element_as<Icon>(e);
    const uint32_t states = i.states, mode = i.switch_mode;
    line += " token " + token(i.variable.token) + " states " + std::to_string(states) + " mode " + std::to_string(mode);
  } else if (kind == kMovingImage) {
    const MovingImage& m = element_as<MovingImage>(e);
    const double min_x = m.min_x, max_x = m.max_x, min_y = m.min_y, max_y = m.max_y;
    // A callback on the x axis adds " called" to the line. The expected lists never have that
    // word, so each moving image in them must have a null x callback.
    const ElementCallback callback_x = m.callback_x;
    line += " x " + token(m.variable_x.token) + " " + n(min_x) + ".." + n(max_x) + (callback_x ? " called" : "") +
            " y " + token(m.variable_y.token) + " " + n(min_y) + ".." + n(max_y);
  }
  // The line goes out before the children's lines, so a parent comes just ahead of its subtree.
  // The expected lists depend on this order.
  out.push_back(line);
  // A null list means no children; otherwise a null entry ends it. The limit of 64 bounds the walk
  // if that entry is absent.
  ElementHeader* const* children = e->children;
  // Path numbers start at 1: children[0] of "1" is "1.1", and its own first child is "1.1.1".
  for (size_t i = 0; children && children[i] && i < 64; ++i)
    elements(children[i], path + "." + std::to_string(i + 1), out);
}

// What one gauge must give, kept as text so that a mismatch prints readably: its mouse types, its
// failure records by element path, and one line for each element in the order of the walk.
struct GaugeCase {
  const char* name;
  const char* mouse;
  const char* failures;
  std::vector<std::string> elements;
};

// Built on the first call and shared by both modules' checks, so a change to a row applies to
// both.
const std::vector<GaugeCase>& radio_gauges() {
  static const std::vector<GaugeCase> cases = {
      {"radioKavrel",
       "1 1 2 2 2 2 3 1 2 2 2 2 3 2 2 3 0",
       "1.1:20/1,21/1,9/0 1.1.1:20/1,21/1,9/0 1.1.1.1:20/1,21/1,9/0 1.1.1.1.1:20/1,21/1,9/0 "
       "1.1.1.1.1.1:21/1,5/0 1.1.1.1.1.1.1:21/1,5/0 1.1.1.1.1.1.1.1:21/1,5/0 1.1.1.1.1.1.1.1.1:21/1,5/0 "
       "1.1.1.1.1.1.1.1.1.1:21/1,5/0",
       {"1 static 272 (0,0) (0,0) 0x3", "1.1 moving 274 (250,112) (0,0) 0x3 x 0 0..0 y 23 0..9",
        "1.1.1 moving 274 (235,112) (0,0) 0x3 x 0 0..0 y 23 0..9",
        "1.1.1.1 moving 274 (205,112) (0,0) 0x3 x 0 0..0 y 23 0..9",
        "1.1.1.1.1 moving 274 (190,112) (0,0) 0x3 x 0 0..0 y 23 0..9",
        "1.1.1.1.1.1 moving 274 (440,112) (0,0) 0x3 x 0 0..0 y 18 0..9",
        "1.1.1.1.1.1.1 moving 274 (420,112) (0,0) 0x3 x 0 0..0 y 16 0..9",
        "1.1.1.1.1.1.1.1 moving 274 (405,112) (0,0) 0x3 x 0 0..0 y 16 0..9",
        "1.1.1.1.1.1.1.1.1 moving 274 (390,112) (0,0) 0x3 x 0 0..0 y 16 0..9",
        "1.1.1.1.1.1.1.1.1.1 moving 274 (375,112) (0,0) 0x3 x 0 0..0 y 18 0..9",
        "1.2 icon 277 (30,47) (0,0) 0x3 token 0 states 2 mode 0",
        "1.3 icon 277 (547,50) (0,0) 0x3 token 0 states 2 mode 0"}},
      {"RadioAudio",
       "1 2 2 2 2 2 2 2 3 0",
       "1.1:20/2,21/2 1.2:20/2,21/2 1.3:20/2,21/2 1.4:20/2,21/2 1.5:20/2,21/2 1.6:20/2,21/2 1.7:20/2,21/2",
       {"1 static 288 (0,0) (0,0) 0x1", "1.1 icon 290 (244,73) (0,0) 0x3 token 874 states 2 mode 0",
        "1.2 icon 290 (294,75) (0,0) 0x3 token 875 states 2 mode 0",
        "1.3 icon 290 (342,75) (0,0) 0x3 token 877 states 2 mode 0",
        "1.4 icon 290 (388,75) (0,0) 0x3 token 878 states 2 mode 0",
        "1.5 icon 290 (484,75) (0,0) 0x3 token 879 states 2 mode 0",
        "1.6 icon 290 (436,76) (0,0) 0x3 token 880 states 2 mode 0",
        "1.7 icon 290 (533,76) (0,0) 0x3 token 881 states 2 mode 0"}},
      {"RadioTrans",
       "1 2 2 2 2 2 2 3 0",
       "1.1.1:21/1,17/0 1.1.1.1:21/1,17/0 1.1.1.1.1:21/1,17/0 1.2:21/1,17/0",
       {"1 static 304 (0,0) (0,0) 0x3", "1.1 moving 305 (304,14) (0,0) 0x3 x 0 0..0 y 38 0..9",
        "1.1.1 moving 305 (246,14) (0,0) 0x3 x 0 0..0 y 38 0..9",
        "1.1.1.1 moving 305 (188,14) (0,0) 0x3 x 0 0..0 y 38 0..9",
        "1.1.1.1.1 moving 305 (130,14) (0,0) 0x3 x 0 0..0 y 38 0..9",
        "1.2 icon 307 (79,22) (0,0) 0x7 token 0 states 1 mode 0",
        "1.3 icon 309 (10,15) (0,0) 0x3 token 0 states 5 mode 0"}},
  };
  return cases;
}

TEST(RadioGauges, InBothModulesInTableOrderWithTheirHeaders) {
  struct ModuleCase {
    const char* name;
    uint32_t linkage_version;
  } modules[] = {{"RadioKavrel", 0x800}, {"Gauge_Kavrel5", 0x900}};
  for (const ModuleCase& mc : modules) {
    SCOPED_TRACE(mc.name);
    // Each module gets a fresh host, so nothing loaded for one can affect the check of the other.
    host::Host h;
    // Set before the load, which is given a bare module name without a folder.
    h.module_path = {PANEL_MODULE_DIR};
    host::Module& m = h.load(mc.name);
    EXPECT_EQ(m.linkage_version(), mc.linkage_version);
    // The radio stack closes the table, in this order.
    std::vector<std::string> table;
    for (const GaugeHeader* g : m.gauges()) {
      const char* name = g->name;  // a packed field: copied, never bound
      table.emplace_back(name);
    }
    // Stops the test here if the table is shorter, since end() - 3 below needs at least three
    // entries.
    ASSERT_GE(table.size(), 3u);
    // Only the last three names are compared; gauges earlier in the table may differ between the
    // modules.
    EXPECT_EQ(std::vector<std::string>(table.end() - 3, table.end()),
              (std::vector<std::string>{"radioKavrel", "RadioAudio", "RadioTrans"}));
    for (const GaugeCase& c : radio_gauges()) {
      SCOPED_TRACE(c.name);
      const GaugeHeader* g = m.find_gauge(c.name);
      // A missing gauge ends the whole test, including the modules and gauges still to come,
      // because the lines below dereference the pointer.
      ASSERT_NE(g, nullptr);
      // Copied first because EXPECT_EQ takes its arguments by reference, which packed fields do
      // not allow.
      const uint32_t version = g->version, size_value = g->size_value, height = g->height_value;
      const uint32_t user_data = g->user_data;
      const GaugeCallback callback = g->callback;
      EXPECT_EQ(version, 800u);
      EXPECT_EQ(size_value, 200u);
      EXPECT_EQ(height, 0u);
      EXPECT_EQ(user_data, 0u);
      EXPECT_EQ(callback, nullptr);
      EXPECT_EQ(mouse_types(g), c.mouse);
      ElementHeader* const* list = g->elements;
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(failures(test_data::described(h, m, g)), c.failures);
      std::vector<std::string> got;
      // Only the first top-level element is walked, as the root "1"; everything expected hangs
      // below it.
      elements(list[0], "1", got);
      // Whole lists are compared, so a missing, extra or reordered element fails as well as a
      // changed one.
      EXPECT_EQ(got, c.elements);
    }
  }
}

}  // namespace
