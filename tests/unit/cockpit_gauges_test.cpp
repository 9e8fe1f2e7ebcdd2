// The cockpit instruments' headers as the simulator finds them in
// Gauge_Kavrel: their place in the gauge table and their size values.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/unit/module_files.h"

namespace {

TEST(CockpitGauges, StandInTableOrderWithTheirSizeValues) {
  host::Host h;
  host::Module& m = h.load(test_files::module_file("Gauge_Kavrel"));
  struct Case {
    const char* name;
    uint32_t size_value;
  } cases[] = {{"Turn", 115}, {"Altimetro", 302}, {"Clock", 70}, {"Gmeter", 70}, {"Hobb", 100}};

  std::vector<std::string> table;
  for (const frame::GaugeHeader* g : m.gauges()) {
    const char* name = g->name;  // a packed field: copied, never bound
    table.emplace_back(name);
  }
  auto previous = table.begin();
  for (const Case& c : cases) {
    const frame::GaugeHeader* g = m.find_gauge(c.name);
    ASSERT_NE(g, nullptr) << c.name;
    const uint32_t version = g->version, size_value = g->size_value;
    EXPECT_EQ(version, 800u) << c.name;
    EXPECT_EQ(size_value, c.size_value) << c.name;
    // In this order, with the module's other gauges possibly between them.
    auto at = std::find(table.begin(), table.end(), c.name);
    EXPECT_TRUE(at >= previous) << c.name << " is out of order";
    previous = at;
  }
}

}  // namespace
