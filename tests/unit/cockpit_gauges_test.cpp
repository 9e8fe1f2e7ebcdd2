// The cockpit instruments' headers as the simulator finds them in Kavrel0
// and Gauge_Kavrel: their place in the gauge table, their header versions
// and size values, the shape of their mouse lists and the order of their
// failure records; and what a lever does before it was ever pressed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/host.h"

namespace {

using namespace frame;

TEST(CockpitGauges, StandInTableOrderWithTheirSizeValues) {
  struct Case {
    const char* name;
    uint32_t size_value;
  };
  struct ModuleCase {
    const char* file;
    uint32_t version;
    std::vector<Case> gauges;  // in table order
  } modules[] = {
      {"Kavrel0.so",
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
      {"Gauge_Kavrel.so",
       800,
       {{"GearPos", 80},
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
        {"Hobb", 100}}},
  };
  for (const ModuleCase& mc : modules) {
    SCOPED_TRACE(mc.file);
    host::Host h;
    host::Module& m = h.load(std::string(PANEL_MODULE_DIR) + "/" + mc.file);
    std::vector<std::string> table;
    for (const frame::GaugeHeader* g : m.gauges()) {
      const char* name = g->name;  // a packed field: copied, never bound
      table.emplace_back(name);
    }
    auto previous = table.begin();
    for (const Case& c : mc.gauges) {
      const frame::GaugeHeader* g = m.find_gauge(c.name);
      ASSERT_NE(g, nullptr) << c.name;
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

// The record types of a gauge's mouse list in list order (1 parent, 2 child,
// 3 end of parent, 0 end of list), as "1 2 3 0".
std::string mouse_types(const GaugeHeader* g) {
  const MouseRect* list = g->mouse_rects;
  std::string types;
  for (size_t i = 0; list && i < 256; ++i) {
    const uint32_t type = list[i].type;
    types += (types.empty() ? "" : " ") + std::to_string(type);
    if (type == kMouseEndOfList) break;
  }
  return types;
}

// Every element's failure records, depth first in drawing order, as
// "1.1:20/2,2/2 1.2:12/1"; elements without records are left out.
void failures(ElementHeader* e, const std::string& path, std::string& out) {
  const FailureRecord* records = e->failures;
  if (records) {
    out += (out.empty() ? "" : " ") + path + ":";
    for (size_t i = 0; i < 16; ++i) {
      const uint32_t key = records[i].key, action = records[i].action;
      if (key == 0) break;
      out += (i ? "," : "") + std::to_string(key) + "/" + std::to_string(action);
    }
  }
  ElementHeader* const* children = e->children;
  for (size_t i = 0; children && children[i] && i < 64; ++i) failures(children[i], path + "." + std::to_string(i + 1), out);
}

TEST(CockpitGauges, MouseListsAndFailureRecordsInTheirOrder) {
  struct Case {
    const char* gauge;
    const char* mouse;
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
  };
  host::Host h;
  h.module_path = {PANEL_MODULE_DIR};
  const host::Module* modules[] = {&h.load("Kavrel0"), &h.load("Gauge_Kavrel")};
  for (const Case& c : cases) {
    int found = 0;
    for (const host::Module* m : modules) {
      const GaugeHeader* g = m->find_gauge(c.gauge);
      if (!g) continue;
      ++found;
      SCOPED_TRACE(m->name() + "!" + c.gauge);
      EXPECT_EQ(mouse_types(g), c.mouse);
      ElementHeader* const* elements = g->elements;
      ASSERT_NE(elements, nullptr);
      std::string f;
      failures(elements[0], "1", f);
      EXPECT_EQ(f, c.failures);
    }
    EXPECT_GT(found, 0) << c.gauge << " is in neither module";
  }
}

// A lever that was never pressed compares its first drag with 0: a y above
// the zone (negative) is a drag toward the top (y 0 and below it the other
// way, in the levers scenario). The host routes a drag without a press only
// to a point inside the zone, so the lever's function is called directly
// here, on a freshly loaded module.
TEST(CockpitGauges, LeversNeverPressedCompareWithZero) {
  host::Host h;
  host::Module& m = h.load(std::string(PANEL_MODULE_DIR) + "/Kavrel0.so");
  struct Case {
    const char* gauge;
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
    const MouseAction action = list[1].action;
    ASSERT_NE(action.function, nullptr);
    MousePoint point{100, c.y, const_cast<GaugeHeader*>(g)};
    const size_t before = h.simulator().events().size();
    EXPECT_EQ(action.function(&point, kMouseBitDrag), 0);
    ASSERT_EQ(h.simulator().events().size(), before + 1);
    EXPECT_EQ(h.simulator().events().back().id, c.event);
    EXPECT_EQ(h.simulator().events().back().value, 0);
  }
}

}  // namespace
