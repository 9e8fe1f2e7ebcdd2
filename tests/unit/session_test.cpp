// The in-process session: a module's gauges worked through values only, as
// the panel works them. Two sessions share one host here, as in a panel.
#include <gtest/gtest.h>

#include <algorithm>

#include "session/in_process.h"
#include "tests/unit/module_files.h"

namespace {

using session::InProcessSession;
using session::Pointer;
using session::SimulatorState;

// A state with just these variables, as pairs of number and value, and these failed keys; all else
// keeps its default.
SimulatorState with(std::vector<std::pair<uint32_t, host::Value>> variables, std::vector<uint32_t> failures = {}) {
  SimulatorState s;
  s.variables = std::move(variables);
  s.failures = std::move(failures);
  return s;
}

TEST(InProcessSession, ModuleInfoComesFromTheLoadedModule) {
  // The sessions work on this host, so it is declared before them and destroyed after them. The
  // other tests keep the same order.
  host::Host h;
  InProcessSession older(h, test_files::module_file("Kavrel0"));
  InProcessSession newer(h, test_files::module_file("Gauge_Kavrel"));
  struct Case {
    const InProcessSession* session;
    const char* gauge;
    uint32_t size_value;
    // A size_value of 0 means the row does not check it; only FlightMap's is compared.
    int width, height;
  } cases[] = {
      {&older, "Acelerador", 0, 256, 256},
      {&older, "TrimVmove", 0, 70, 931},
      {&newer, "FlightMap", 276, 276, 312},
      {&newer, "Controls", 0, 359, 539},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gauge);
    const session::ModuleInfo::Gauge* g = c.session->module().gauge(c.gauge);
    ASSERT_NE(g, nullptr);
    if (c.size_value) {
      EXPECT_EQ(g->size_value, c.size_value);
    }
    EXPECT_EQ(g->width, c.width);
    EXPECT_EQ(g->height, c.height);
  }
  EXPECT_EQ(older.module().name, "Kavrel0");
  EXPECT_EQ(older.module().gauges.size(), 10u);
  EXPECT_EQ(older.module().gauges.front().name, "Wiskeybmp");
  EXPECT_EQ(newer.module().linkage_version, 0x900u);
  // The module is loaded into this process, so its pointers must be as wide as the test's own: 8
  // bytes give 64.
  EXPECT_EQ(newer.module().bitness, static_cast<int>(sizeof(void*) * 8));
  // A gauge the module lacks, here a name one letter short, throws instead of giving a handle.
  EXPECT_THROW(older.open("Acelerado", "x", 1, 1), host::Error);
}

TEST(InProcessSession, VariablesInFramesOut) {
  host::Host h;
  InProcessSession older(h, test_files::module_file("Kavrel0"));
  InProcessSession newer(h, test_files::module_file("Gauge_Kavrel"));
  const uint32_t old_lamp = older.open("Warning_stall", "old", 1, 1);
  const uint32_t new_lamp = newer.open("Warning_stall", "new", 1, 1);
  EXPECT_FALSE(older.frame(old_lamp).elements.at(1).known) << "never updated";
  // The rows are one sequence, since changed compares with the update before. State and hidden are
  // separate: without a warning the state is -1, while a failed lamp keeps its state 0 and is
  // hidden instead.
  struct Row {
    const char* name;
    double stall;
    std::vector<uint32_t> failures;
    int32_t state;
    bool hidden;
    bool changed;  // since the row before
  } rows[] = {
      {"warning: the lit lamp", 1, {}, 0, false, true},
      {"the same again: no change", 1, {}, 0, false, false},
      {"no warning: nothing drawn", 0, {}, -1, false, true},
      {"warning with the lamp failed dark (key 21, action 3)", 1, {21}, 0, true, true},
      {"repaired", 1, {}, 0, false, true},
  };
  // One Update serves both sessions and all rows. The lists are compared exactly, so each update
  // must replace what the last one left rather than add to it.
  session::Session::Update out;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Both modules get the same values and must give the same result, each through its own session
    // and handle.
    for (InProcessSession* s : {&older, &newer}) {
      s->update(with({{67, r.stall}}, r.failures), out);
      const uint32_t handle = s == &older ? old_lamp : new_lamp;
      const session::GaugeFrame& f = s->frame(handle);
      EXPECT_EQ(f.gauge, handle);
      // Stops the test here if the frame is too short for the elements read by index below.
      ASSERT_EQ(f.elements.size(), s->description(handle).gauge.elements.size());
      EXPECT_EQ(f.elements[1].state, r.state);
      EXPECT_EQ(f.elements[1].hidden, r.hidden);
      EXPECT_EQ(f.changed, r.changed);
      EXPECT_EQ(out.changed, r.changed ? std::vector<uint32_t>{handle} : std::vector<uint32_t>{});
    }
  }
}

TEST(InProcessSession, DescriptionCarriesTheBitmapsAsPixels) {
  host::Host h;
  InProcessSession s(h, test_files::module_file("Gauge_Kavrel"));
  const uint32_t a = s.open("FlightMap", "map", 2, 2);
  // The same gauge opened twice: each instance has a description of its own, told apart by its
  // serial.
  const uint32_t b = s.open("FlightMap", "map2", 1, 1);
  const session::GaugeDescription& d = s.description(a);
  EXPECT_NE(d.serial, s.description(b).serial);
  EXPECT_EQ(d.instance, "map");
  EXPECT_EQ(d.scale_x, 2);
  EXPECT_EQ(d.gauge.name, "FlightMap");
  ASSERT_EQ(d.bitmaps.size(), 2u);
  // Bitmaps are found by their number, and one the gauge does not have gives null. The bezel is as
  // large as the gauge itself, with one entry per pixel: 276 times 312 is 86112.
  const session::Bitmap* bezel = d.bitmap(9728);
  ASSERT_NE(bezel, nullptr);
  EXPECT_EQ(bezel->width, 276);
  EXPECT_EQ(bezel->height, 312);
  EXPECT_EQ(bezel->pixels.size(), 276u * 312u);
  EXPECT_EQ(d.bitmap(9730), nullptr);
  EXPECT_TRUE(d.gauge.elements.at(1).drawing_surface);
}

TEST(InProcessSession, PointerEventsSendKeyEventsAndToggles) {
  host::Host h;
  InProcessSession older(h, test_files::module_file("Kavrel0"));
  InProcessSession newer(h, test_files::module_file("Gauge_Kavrel"));
  const uint32_t throttle = older.open("Acelerador", "Acelerador", 1, 1);
  const uint32_t altimeter = newer.open("Altimetro", "alt", 1, 1);
  session::Session::Update out;
  older.update({}, out);
  struct Row {
    const char* name;
    InProcessSession* session;
    uint32_t gauge;
    Pointer what;
    int x, y;
    bool taken;
    std::vector<host::KeyEvent> events;
    // The rows depend on their order, because a press takes hold and the later drag and release
    // belong to it. After the press at y 110, a drag to 109 counts as above and one to 130 as
    // below, as y grows downwards. Once released, a second release finds nothing held and is not
    // taken.
    std::vector<uint32_t> toggles;
  } rows[] = {
      {"the lever's press sends nothing", &older, throttle, Pointer::press, 50, 110, true, {}, {}},
      {"a drag above it: throttle up", &older, throttle, Pointer::drag, 50, 109, true, {{65598, 0}}, {}},
      {"a drag below: throttle down", &older, throttle, Pointer::drag, 50, 130, true, {{65602, 0}}, {}},
      {"the release", &older, throttle, Pointer::release, 50, 130, true, {}, {}},
      {"a release with nothing held", &older, throttle, Pointer::release, 50, 130, false, {}, {}},
      {"the altimeter's click area toggles window 1003", &newer, altimeter, Pointer::press, 0, 0, true, {}, {1003}},
      {"its release", &newer, altimeter, Pointer::release, 0, 0, true, {}, {}},
      {"its setting knob sends its own key event", &newer, altimeter, Pointer::press, 10, 250, true, {{65884, 0}}, {}},
      {"knob released", &newer, altimeter, Pointer::release, 10, 250, true, {}, {}},
      {"just outside the click area: nothing", &newer, altimeter, Pointer::press, 300, 0, false, {}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const session::PointerResult result = r.session->pointer(r.gauge, r.what, r.x, r.y);
    EXPECT_EQ(result.taken, r.taken);
    EXPECT_EQ(result.sent.events, r.events);
    EXPECT_EQ(result.sent.window_toggles, r.toggles);
    EXPECT_FALSE(result.sent.gps_request);
  }
  // The press in the table did not just report the toggle: it also changed the window in the
  // shared host.
  EXPECT_TRUE(h.window_shown(1003));
  // The next update's state says which windows are shown.
  SimulatorState hidden;
  // What the simulator's state says about a window replaces what the toggle did.
  hidden.windows = {{1003, false}};
  newer.update(hidden, out);
  EXPECT_FALSE(h.window_shown(1003));
}

frame::Waypoint waypoint(double north_metres, const char* name) {
  frame::Waypoint w{};
  w.kind = frame::kWaypointKindShown;
  w.position = host::position_from(north_metres, 0, 1000);
  // Cuts a name that is too long for the array and still ends it with a zero.
  std::snprintf(w.name, sizeof w.name, "%s", name);
  return w;
}

TEST(InProcessSession, FlightMapPaintsFromTheStateAndHandsBackItsRequest) {
  host::Host h;
  InProcessSession s(h, test_files::module_file("Gauge_Kavrel"));
  const uint32_t map = s.open("FlightMap", "map", 1, 1);
  SimulatorState state;
  frame::GpsRecord data{};
  data.size = frame::kGpsRecordMinimumSize;
  data.aircraft = host::position_from(0, 0, 1000);
  state.gps_data = data;
  // Two waypoints, so the one the click adds later is the third.
  state.gps_plan = {waypoint(0, "A"), waypoint(5000, "B")};
  session::Session::Update out;
  s.update(state, out);
  EXPECT_FALSE(out.sent.gps_request);
  EXPECT_TRUE(s.frame(map).surfaces.empty()) << "not painted yet: the surface shows its bitmap";

  struct Row {
    const char* name;
    double scale;
    int width, height;
    bool moved;  // a new picture
  } rows[] = {
      {"first paint at 1x", 1, 230, 259, true},
      {"the same picture again", 1, 230, 259, false},
      {"at 2x: a new surface", 2, 460, 518, true},
  };
  // Starting from 0 makes the first row ask for a generation other than 0. After that each row
  // compares with the one before: the same picture keeps its number and a new one changes it.
  uint64_t generation = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    s.paint_surfaces(map, r.scale);
    const session::GaugeFrame& f = s.frame(map);
    ASSERT_EQ(f.surfaces.size(), 1u);
    const session::SurfacePicture& p = f.surfaces[0];
    EXPECT_EQ(p.element, 1u);
    EXPECT_EQ(p.width, r.width);
    EXPECT_EQ(p.height, r.height);
    EXPECT_EQ(p.pixels.size(), static_cast<size_t>(r.width) * static_cast<size_t>(r.height));
    EXPECT_EQ(p.generation != generation, r.moved);
    generation = p.generation;
    // The white aircraft at the map's centre (115, 130) times the scale.
    EXPECT_EQ(p.pixels[static_cast<size_t>(130 * r.scale) * static_cast<size_t>(r.width) +
                       static_cast<size_t>(115 * r.scale)],
              0xFFFFFFu);
  }

  // A click on the map appends a waypoint: the request comes back as values.
  const session::PointerResult click = s.pointer(map, Pointer::press, 25 + 115 + 10, 35 + 130);
  EXPECT_TRUE(click.taken);
  ASSERT_TRUE(click.sent.gps_request);
  EXPECT_EQ(click.sent.gps_request->record.request_code, frame::kGpsRequestAppend);
  ASSERT_EQ(click.sent.gps_request->plan.size(), 3u);
  EXPECT_STREQ(click.sent.gps_request->plan[2].name, "???");
  EXPECT_STREQ(click.sent.gps_request->plan[1].name, "B");
  // Handed over once.
  EXPECT_FALSE(s.pointer(map, Pointer::release, 0, 0).sent.gps_request);
}

}  // namespace

namespace {

// Closing gauges (one by one, then the rest with the session) leaves the
// others working; the host's instance closes by a copy of the name it is
// given, which may be the closing instance's own (under AddressSanitizer a
// name read after its instance was freed shows).
TEST(InProcessSession, ClosingGaugesLeavesTheOthers) {
  host::Host h;
  {
    // The inner scope ends the session while the host lives on, so the host can be asked
    // afterwards what is left in it.
    InProcessSession s(h, test_files::module_file("Kavrel0"));
    const uint32_t a = s.open("Egt", "a", 1, 1), b = s.open("Egt", "b", 1, 1), c = s.open("Egt", "c", 1, 1);
    s.close(b);  // the host's close given the instance's own name
    s.close(a);
    EXPECT_EQ(h.instance_names(), std::vector<std::string>{"c"});
    session::Session::Update out;
    s.update(with({{413, 1559.67}}), out);
    // A closed handle is answered in two ways: instance() gives null, while frame() throws.
    EXPECT_EQ(s.instance(a), nullptr);
    EXPECT_NEAR(s.frame(c).elements.at(1).angle, 267.053553, 1e-6);
    EXPECT_THROW(s.frame(b), host::Error);
  }
  // The gauge c was still open at the end of the scope, so it was the session's end that closed
  // it.
  EXPECT_TRUE(h.instance_names().empty());
  EXPECT_EQ(h.module("Kavrel0"), nullptr) << "the session unloads its module";
}

}  // namespace
