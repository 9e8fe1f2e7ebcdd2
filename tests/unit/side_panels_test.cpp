// The side panels as the simulator finds them in their six modules: the
// header each carries, and every element's picture, place, draw flags,
// token, states, switch mode, callback and failure records, the same in both
// editions of a gauge. What the elements and rectangles do is in the
// panel_*.scn scenarios.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/describe.h"
#include "host/host.h"
#include "tests/unit/declared_data.h"

namespace {

using test_data::mouse_types;

using namespace frame;

struct Placement {
  const char* module;
  uint32_t linkage_version;
  uint32_t header_version;
};

struct GaugeCase {
  const char* gauge;
  uint32_t size_value;
  std::vector<Placement> modules;  // older edition first
  std::vector<std::string> elements;
  const char* mouse_types;
};

// Every element in drawing order: path, kind, bitmap, position, draw flags,
// then for an icon its token, states, switch mode and whether it has a
// callback, and any failure records as key/action; from the host's
// description of the gauge.
std::vector<std::string> describe(const host::GaugeDescription& d, const host::GaugeInstance& instance) {
  std::vector<std::string> out;
  for (size_t k = 0; k < d.elements.size(); ++k) {
    const host::ElementDescription& e = d.elements[k];
    char line[160];
    std::snprintf(line, sizeof line, "%s %s %u (%d,%d) 0x%X", e.path.c_str(),
                  e.kind == kStaticImage ? "static"
                  : e.kind == kIcon      ? "icon"
                                         : "other",
                  e.bitmap, e.position.x, e.position.y, e.draw_flags);
    std::string s = line;
    if (e.kind == kIcon) {
      const Icon& icon = element_as<Icon>(instance.elements()[k].element);
      const uint32_t states = icon.states, mode = icon.switch_mode;
      s += " token " + std::to_string(e.tokens.at(0).token) + " states " + std::to_string(states) + " mode " +
           std::to_string(mode) + (e.has_callback ? " callback" : " no callback");
    }
    if (!e.failures.empty()) {
      s += " fails";
      for (const host::FailureDescription& f : e.failures)
        s += " " + std::to_string(f.key) + "/" + std::to_string(f.action);
    }
    out.push_back(s);
  }
  return out;
}

const GaugeCase kCases[] = {
    {"PanelRight",
     200,
     {{"Kavrel3", 0, 700}, {"Gauge_Kavrel2", 0x900, 800}},
     {
         "1 static 256 (0,0) 0x1",
         "1.1 icon 274 (119,31) 0x3 token 0 states 2 mode 0 callback",                     // starter switch
         "1.2 icon 310 (12,249) 0x3 token 323 states 2 mode 0 no callback",                // push knob
         "1.2.1 icon 277 (17,281) 0x3 token 0 states 2 mode 0 callback",                   // dial handle
         "1.3 icon 280 (112,338) 0x3 token 0 states 2 mode 0 callback",                    // lower lever
         "1.4 icon 274 (146,107) 0x3 token 363 states 2 mode 0 no callback",               // generator
         "1.5 icon 274 (95,110) 0x3 token 364 states 2 mode 0 no callback",                // battery
         "1.6 icon 274 (103,183) 0x3 token 740 states 2 mode 0 no callback",               // avionics
         "1.7 icon 288 (147,193) 0x7 token 382 states 1 mode 0 callback fails 20/3 21/3",  // warning lamp
         "1.8 icon 274 (80,32) 0x3 token 0 states 2 mode 0 callback",                      // guarded switch
         "1.8.1 icon 320 (69,-7) 0x3 token 0 states 2 mode 0 callback",  // its guard, above the top edge
     },
     // starter; dial handle, lower lever, two guard boxes; four switches; push knob
     "1 1 2 3 2 2 2 2 1 2 3 1 2 3 1 2 3 1 2 3 1 2 3 3 0"},
    {"PanelRightVC",
     180,
     {{"Kavrel5", 0, 700}, {"Gauge_Kavrel4", 0x900, 800}},
     {
         "1 static 256 (0,0) 0x1",
         "1.1 icon 274 (119,31) 0x3 token 0 states 2 mode 0 callback",
         "1.2 icon 274 (146,107) 0x3 token 363 states 2 mode 0 no callback",
         "1.3 icon 274 (95,110) 0x3 token 364 states 2 mode 0 no callback",
         "1.4 icon 274 (103,183) 0x3 token 740 states 2 mode 0 no callback",
         "1.5 icon 288 (147,193) 0x7 token 382 states 1 mode 0 callback fails 20/3 21/3",
         "1.6 icon 274 (80,32) 0x3 token 0 states 2 mode 0 callback",
         "1.6.1 icon 320 (69,-7) 0x3 token 0 states 2 mode 0 callback",
     },
     "1 1 2 3 2 2 1 2 3 1 2 3 1 2 3 1 2 3 3 0"},
    {"Panelleft",
     280,
     {{"Kavrel4", 0, 700}, {"Gauge_Kavrel3", 0x900, 800}},
     {
         "1 static 256 (0,0) 0x1",
         "1.1 icon 274 (27,275) 0x3 token 132 states 4 mode 3 callback fails 2/0",      // magneto key
         "1.2 icon 290 (179,279) 0x3 token 365 states 2 mode 0 no callback fails 2/2",  // carburettor heat
     },
     "1 1 2 2 3 1 2 3 3 0"},
};

TEST(SidePanels, HeadersElementsAndMouseListsInBothEditions) {
  host::Host h;
  h.module_path = {PANEL_MODULE_DIR};
  for (const GaugeCase& c : kCases) {
    for (const Placement& p : c.modules) {
      SCOPED_TRACE(std::string(p.module) + "!" + c.gauge);
      const host::Module& m = h.load(p.module);
      EXPECT_EQ(m.linkage_version(), p.linkage_version);
      // The last gauge of its table: the newer modules list the common
      // instruments before it.
      ASSERT_FALSE(m.gauges().empty());
      const GaugeHeader* g = m.gauges().back();
      const char* name = g->name;
      ASSERT_STREQ(name, c.gauge);
      const uint32_t version = g->version, size_value = g->size_value, height = g->height_value;
      const uint32_t user_data = g->user_data;
      const GaugeCallback callback = g->callback;
      EXPECT_EQ(version, p.header_version);
      EXPECT_EQ(size_value, c.size_value);
      EXPECT_EQ(height, 0u);
      EXPECT_EQ(user_data, 0u);
      EXPECT_EQ(callback, nullptr);
      ElementHeader* const* list = g->elements;
      ASSERT_NE(list, nullptr);
      if (p.linkage_version == 0) {
        const ElementHeader* after_root = list[1];
        EXPECT_EQ(after_root, nullptr) << "the older edition's list ends with a null entry";
      }
      const host::GaugeInstance& instance = h.open(m.name(), c.gauge, std::string(p.module) + " " + c.gauge);
      EXPECT_EQ(describe(host::describe(instance), instance), c.elements);
      EXPECT_EQ(mouse_types(g), c.mouse_types);
    }
  }
}

}  // namespace
