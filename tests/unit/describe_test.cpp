// The host's description of a gauge's declared data, as list and the
// workbench give it: the flight map, whose rows stand in its table.
#include "host/describe.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "host/host.h"

namespace {

// Real panel modules are loaded through the host, and what host::describe reports for an opened
// instance is checked against literals. The first test compares its JSON form with a table of
// rows, the second reads the structure itself while a variable changes type. Each test has its own
// Host, and module_path has to be set before load, and load before open.
TEST(Describe, FlightMapAsDeclared) {
  host::Host h;
  h.module_path = {PANEL_MODULE_DIR};
  h.load("Gauge_Kavrel");
  const host::GaugeDescription d = host::describe(h.open("Gauge_Kavrel", "FlightMap", "map"));
  const nlohmann::json j = host::to_json(d);
  // Each row bundles several JSON values into one array, so a mismatch prints the whole group. j
  // is const, so indexing can't add a missing key; each key and index named here has to exist
  // already.
  struct Row {
    const char* name;
    nlohmann::json got;
    nlohmann::json expected;
  } rows[] = {
      {"header",
       {j["name"], j["size_value"], j["version"], j["callback"], j["width"], j["height"]},
       {"FlightMap", 276, 800, true, 276, 312}},
      {"bezel",
       {j["elements"][0]["path"], j["elements"][0]["kind"], j["elements"][0]["bitmap"], j["elements"][0]["draw_flags"],
        j["elements"][0]["drawing_surface"]},
       {"1", "static", 9728, 0x1, false}},
      {"map surface",
       {j["elements"][1]["path"], j["elements"][1]["position"], j["elements"][1]["draw_flags"],
        j["elements"][1]["drawing_surface"], j["elements"][1]["failures"]},
       {"1.1", {25, 35}, 0x26, true, nlohmann::json::array()}},
      {"areas",
       {j["areas"][0]["type"], j["areas"][1]["type"], j["areas"][1]["key_event"], j["areas"][2]["type"]},
       {"parent", "tooltip", 4, "child"}},
      {"map click area",
       {j["areas"][2]["box"], j["areas"][2]["cursor"], j["areas"][2]["flags"], j["areas"][2]["action"]},
       {{25, 35, 230, 259}, 5, 0x20000000, "function"}},
      {"whole-gauge parent resolved",
       {j["areas"][0]["declared"], j["areas"][0]["box"]},
       {{0, 0, 0, 0}, {0, 0, 276, 312}}},
      {"bitmaps",
       {j["bitmaps"][0]["id"], j["bitmaps"][0]["width"], j["bitmaps"][1]["id"], j["bitmaps"][1]["height"],
        j["bitmaps"].size()},
       {9728, 276, 9729, 259, 2}},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.expected) << r.name;
}

// Tokens with the type the host delivered them in: none before the first
// update, then as the variable was set.
TEST(Describe, TokensAndTheirDeliveredTypes) {
  host::Host h;
  h.module_path = {PANEL_MODULE_DIR};
  h.load("Kavrel0");
  host::GaugeInstance& egt = h.open("Kavrel0", "Egt", "egt");
  // Describes the instance afresh on each call, because an earlier description would not show a
  // later update. elements.at(1) is the second element, and at() throws if the element or its
  // token is absent.
  auto needle_token = [&] { return host::describe(egt).elements.at(1).tokens.at(0); };
  EXPECT_EQ(needle_token().type, "none");
  const uint32_t token = needle_token().token;
  EXPECT_NE(token, 0u);
  h.variables().set(token, 1100.0);
  egt.update();
  EXPECT_EQ(needle_token().type, "number");
  // The same amount as before, now as an integer, so only the type can account for a changed
  // answer.
  h.variables().set(token, int32_t{1100});
  egt.update();
  EXPECT_EQ(needle_token().type, "integer");
}

}  // namespace
