// The simulator stand-in: its catalogues against every gauge of the eleven
// modules, the effects of its key events, its flights and their determinism.
#include "sim/sim.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "frame/gauge_model.h"
#include "frame/host_services.h"
#include "host/host.h"

namespace {

using frame::ElementHeader;

// Fleet loads the modules in this order, and the first one supplies the service table the others
// are given. The list is written by hand, so a new module takes part in the catalogue and demo
// tests only once it is named here.
constexpr const char* kModules[] = {"Gauge_Kavrel",  "Gauge_Kavrel2", "Gauge_Kavrel3", "Gauge_Kavrel4",
                                    "Gauge_Kavrel5", "Kavrel0",       "Kavrel2",       "Kavrel3",
                                    "Kavrel4",       "Kavrel5",       "RadioKavrel"};

// Both kinds of value are widened to double, which holds every int32_t exactly, so integer and
// floating variables can share one comparison. A BCD code is compared as the plain integer it is
// stored in: 0x2295 becomes 8853.
double number(const sim::Value& v) {
  return std::holds_alternative<double>(v) ? std::get<double>(v) : static_cast<double>(std::get<int32_t>(v));
}

// ------------------------------------------------- the whole fleet ----

// The tokens the gauges' code reads through the host's variable read, seen
// by standing between the modules and the host's panel-service table.
std::set<uint32_t> g_read_tokens;
// The read hook is a plain function with no place for a context pointer, so the function it
// forwards to has to be a global. Each new Fleet sets it again, so two fleets should not be driven
// side by side.
frame::VariableReadOp g_host_read = nullptr;
// The token is noted before the call is passed on, and the host's own answer is returned
// unchanged, so gauges behave as they would without the recorder. A null block has no token to
// note, but it is still forwarded for the host to answer.
int32_t FRAME_CALL recording_read(frame::VariableBlock* block) {
  if (block) g_read_tokens.insert(block->token);
  return g_host_read(block);
}

// Every module loaded into one host, every gauge of each opened once.
struct Fleet {
  // The host owns the modules and gauge instances that the tests walk through. Variables set on it
  // reach the gauges at their next update, and the key events they send collect in its simulator's
  // log.
  host::Host host;
  // A copy of the host's service table with the read function replaced. The modules are given its
  // address, so a Fleet must stay where it was built for as long as its gauges run: copying or
  // moving it would leave them pointing at the old object.
  frame::PanelServices table{};

  // For each module the order is load, redirect its service table, then open its gauges. Opening
  // first would let gauge code run against the host's own table, and its reads would go past the
  // recorder.
  Fleet() {
    host.module_path = {PANEL_MODULE_DIR};
    for (const char* name : kModules) {
      host::Module& m = host.load(name);
      // A null read function marks the first pass. Only then is the host's table copied and its
      // read function saved. Repeating this for a later module would be needless, and copying a
      // table already redirected would make the recorder call itself without end.
      if (!table.read_variable) {
        table = *m.import_table()->services.table;
        g_host_read = table.read_variable;
        table.read_variable = recording_read;
      }
      // All modules end up sharing the one changed table. The rest of its entries are still the
      // host's, so only variable reads take the detour.
      m.import_table()->services.table = &table;
      // The instance name joins module and gauge, because both editions of a gauge carry the same
      // gauge name. The demo test later uses the instance name in its keys, where two gauges with
      // one name would be merged.
      for (frame::GaugeHeader* g : m.gauges()) host.open(name, g->name, std::string(name) + "!" + g->name);
    }
  }
};

// The tokens an element reads, axis by axis.
std::vector<uint32_t> element_tokens(ElementHeader* e) {
  // An axis that has no variable yields token 0, which is kept in the list, so callers have to
  // skip zeros. Kinds without a variable, such as static images, give an empty list. A new element
  // kind needs a case here or its tokens go unchecked.
  switch (e->kind) {
    case frame::kNeedle: return {frame::element_as<frame::Needle>(e).variable.token};
    case frame::kIcon: return {frame::element_as<frame::Icon>(e).variable.token};
    case frame::kSlider: {
      auto& s = frame::element_as<frame::Slider>(e);
      return {s.variable_x.token, s.variable_y.token};
    }
    case frame::kMovingImage: {
      auto& m = frame::element_as<frame::MovingImage>(e);
      return {m.variable_x.token, m.variable_y.token};
    }
    case frame::kSprite: {
      auto& s = frame::element_as<frame::Sprite>(e);
      return {s.variable_x.token, s.variable_y.token, s.variable_turn.token};
    }
    case frame::kString: {
      auto& s = frame::element_as<frame::String>(e);
      return {s.variables[0].token, s.variables[1].token, s.variables[2].token};
    }
    default: return {};
  }
}

// Every mouse area driven as a user can: a press, drags above and below, a
// hold, a move, at its corners and its middle.
void drive_every_area(host::GaugeInstance& g) {
  using E = host::GaugeInstance::MouseEvent;
  // The areas are those of the gauge as it stands, and every event goes through the gauge's own
  // mouse entry, so the hit test, the area's callback and the key event it sends are exercised
  // together.
  for (const host::MouseArea& a : g.areas()) {
    const frame::Box& b = a.box;
    // An area with no width or height is treated as one pixel, so that the far corner, at x + w -
    // 1, does not fall before the near one. With x = 10 and width = 20 the four points have x =
    // 10, 29, 20 and 15.
    const int32_t w = std::max(1, b.width), h = std::max(1, b.height);
    const std::pair<int32_t, int32_t> points[] = {
        {b.x, b.y}, {b.x + w - 1, b.y + h - 1}, {b.x + w / 2, b.y + h / 2}, {b.x + w / 4, b.y + 3 * h / 4}};
    // Several points are needed because a callback may act differently by where in its area it is
    // hit. The fourth point lies a quarter across and three quarters down, away from the middle,
    // where a boundary between two halves would be.
    for (auto [x, y] : points) {
      g.mouse(E::move, x, y);
      g.mouse(E::press, x, y);
      // The drag goes three pixels up, then three below the start, then back, so a control that
      // follows the direction of movement sees both. The two repeats after it stand for a button
      // held down, and the release ends the press before the next point is tried.
      g.mouse(E::drag, x, y - 3);
      g.mouse(E::drag, x, y + 3);
      g.mouse(E::drag, x, y);
      g.mouse(E::repeat, x, y);
      g.mouse(E::repeat, x, y);
      g.mouse(E::release, x, y);
      g.update();
    }
  }
}

// The check runs both ways: every event the gauges send must be in the catalogue, and every
// catalogue row must have been sent at least once. An event is therefore added to or removed from
// the gauges and the catalogue together.
TEST(SimCatalogue, EveryKeyEventAGaugeSendsIsCatalogued) {
  Fleet fleet;
  std::set<uint32_t> sent;
  // The magneto advance and the fuel selector step send by the position they
  // read: every position in turn.
  for (int32_t position = 0; position <= 4; ++position) {
    // Tokens 132 and 307 are the positions those two controls read. Both are set before the gauges
    // are driven, since the event sent depends on the position found: left at one value, the other
    // steps would look like rows that no gauge sends.
    fleet.host.variables().set(132, position);
    fleet.host.variables().set(307, position);
    for (auto& g : fleet.host.instances()) drive_every_area(*g);
  }
  // The log has gathered the events of all five rounds and all gauges, so it is read once at the
  // end. A repeated event is looked up again but counts once in the set.
  for (const host::KeyEvent& e : fleet.host.simulator().events()) {
    sent.insert(e.id);
    EXPECT_NE(sim::find_key_event(e.id), nullptr)
        << "key event " << e.id << " (value " << e.value << ") is not catalogued";
  }
  // And the catalogue holds nothing that no gauge sends.
  for (const sim::KeyEventEntry& k : sim::key_event_catalogue())
    EXPECT_TRUE(sent.count(k.id)) << k.name << " (" << k.id << ") is sent by no gauge";
}

// Tokens are gathered from two sources: those declared in the elements, and those the gauge code
// asks the host for while it updates and handles the mouse. Either alone would miss some, and the
// second half of the test would then report a row as unread.
TEST(SimCatalogue, EveryTokenAGaugeReadsIsCatalogued) {
  Fleet fleet;
  // The set is global and outlives a Fleet, so it may still hold tokens from an earlier test or
  // from opening these gauges. Clearing it here leaves just what the updates and mouse events
  // below read.
  g_read_tokens.clear();
  std::set<uint32_t> read;
  for (auto& g : fleet.host.instances()) {
    g->update();
    for (const host::ElementState& s : g->elements())
      for (uint32_t t : element_tokens(s.element))
        if (t) read.insert(t);
    drive_every_area(*g);
  }
  for (uint32_t t : g_read_tokens)
    if (t) read.insert(t);
  for (uint32_t t : read) EXPECT_NE(sim::find_variable(t), nullptr) << "token " << t << " is not catalogued";
  for (const sim::Variable& v : sim::variable_catalogue())
    EXPECT_TRUE(read.count(v.token)) << v.name << " (" << v.token << ") is read by no gauge";
}

// One set of names serves variables and key events alike, so a name may not be used for both. The
// lookups are compared by address: they must return the catalogue's own row, not an equal copy.
TEST(SimCatalogue, NamesAreUniqueAndLookupsAgree) {
  std::set<std::string> names;
  for (const sim::Variable& v : sim::variable_catalogue()) {
    EXPECT_TRUE(names.insert(v.name).second) << v.name;
    EXPECT_EQ(sim::find_variable(v.name), &v);
    // The resting value must lie inside the range and may sit on either end. It matters because it
    // is what a variable pinned to something that is not a number delivers.
    EXPECT_LE(v.minimum, v.rest) << v.name;
    EXPECT_LE(v.rest, v.maximum) << v.name;
  }
  for (const sim::KeyEventEntry& k : sim::key_event_catalogue()) {
    EXPECT_TRUE(names.insert(k.name).second) << k.name;
    EXPECT_EQ(sim::find_key_event(k.name), &k);
    EXPECT_GE(k.id, 65536u);
  }
  // Two failures of one name would be caught here as well: the lookup can return only one of the
  // two addresses, so the other row would fail the comparison.
  for (const sim::FailureEntry& f : sim::failure_catalogue()) EXPECT_EQ(sim::find_failure(f.name), &f);
  // Token 2 and event 65536 are deliberately uncatalogued, and other tests below use them as their
  // unknown values. 65536 passes the lower bound checked above, so being in range is not enough to
  // be known.
  EXPECT_EQ(sim::find_variable(2), nullptr);
  EXPECT_EQ(sim::find_key_event(65536), nullptr);
  EXPECT_EQ(sim::find_variable("no_such_variable"), nullptr);
}

// ------------------------------------------------------- the demo ----

// What an element of a real gauge makes of a value: one it can show.
bool showable(const host::ElementState& s, bool strictly) {
  // Only needles make use of the strict form, where the ends of the table do not count. For the
  // other kinds both forms give the same answer.
  ElementHeader* e = s.element;
  switch (e->kind) {
    case frame::kNeedle: {
      auto& n = frame::element_as<frame::Needle>(e);
      // This comes before the table test because a needle without a table accepts any finite
      // value, and infinity or NaN would otherwise pass there.
      if (!std::isfinite(s.value)) return false;
      if (!n.table || n.table_rows == 0) return true;
      // The first and last rows are taken as the ends, which relies on the table being in
      // ascending order of value. With ends 0 and 200, a value of 200 is showable but not strictly
      // inside.
      const double lo = n.table[0].value, hi = n.table[n.table_rows - 1].value;
      return strictly ? s.value > lo && s.value < hi : s.value >= lo && s.value <= hi;
    }
    case frame::kIcon: {
      auto& i = frame::element_as<frame::Icon>(e);
      // The cast matters: the state is signed and may be -1, which compared with an unsigned count
      // would turn into a huge number. An icon of 2 states accepts -1, 0 and 1.
      return s.state >= -1 && s.state < static_cast<int32_t>(i.states);
    }
    case frame::kMovingImage: {
      // A drum rolls between its digits: up to, not including, the next one.
      auto& m = frame::element_as<frame::MovingImage>(e);
      // An axis with token 0 is not driven, so its value is ignored. With max_x = 9, a value of
      // 9.7 is accepted, as the drum is then turning past its 9, but 10 is not.
      const bool x = !m.variable_x.token || (s.value >= m.min_x && s.value < m.max_x + 1);
      const bool y = !m.variable_y.token || (s.value_y >= m.min_y && s.value_y < m.max_y + 1);
      return x && y;
    }
    default: return std::isfinite(s.value) && std::isfinite(s.value_y) && std::isfinite(s.value_turn);
  }
}

// Each round copies the aircraft's variables and failures into the host, updates every gauge and
// judges what the elements made of them. The aircraft is advanced last, so the state at 0 s is
// checked too and t stays equal to the aircraft's own time.
TEST(SimDemo, EveryElementShowsTheDemoFlight) {
  Fleet fleet;
  sim::Aircraft aircraft(sim::find_flight("demo"));
  // The records are published once, before the first update. The aircraft keeps writing to the
  // same records as it flies, so the gauges see fresh positions without their being published
  // again.
  fleet.host.publish(frame::kGpsDataName, aircraft.gps_data());
  fleet.host.publish(frame::kGpsRequestName, aircraft.gps_request());
  std::map<std::string, bool> inside;  // instance/element: strictly inside its table once
  for (double t = 0; t <= aircraft.flight().length; t += 2) {
    for (const sim::Variable& v : sim::variable_catalogue()) {
      const sim::Value x = aircraft.value(v.token);
      EXPECT_EQ(std::holds_alternative<int32_t>(x), v.delivery == sim::Delivery::integer) << v.name;
      EXPECT_GE(number(x), v.minimum) << v.name << " at " << t << " s";
      EXPECT_LE(number(x), v.maximum) << v.name << " at " << t << " s";
      // The simulator and the host have separate value types. The alternative is carried over as
      // it is, so an integer variable reaches the gauge as an integer and BCD digits are not
      // passed through a floating value.
      fleet.host.variables().set(v.token, std::holds_alternative<int32_t>(x) ? host::Value{std::get<int32_t>(x)}
                                                                             : host::Value{std::get<double>(x)});
    }
    fleet.host.simulator().active_failures = aircraft.failures();
    for (auto& g : fleet.host.instances()) {
      g->update();
      for (const host::ElementState& s : g->elements()) {
        const auto tokens = element_tokens(s.element);
        // Static images and elements with no variable have no value to judge. They are skipped, as
        // whatever their value fields hold says nothing about the flight.
        if (std::none_of(tokens.begin(), tokens.end(), [](uint32_t k) { return k != 0; })) continue;
        EXPECT_TRUE(showable(s, false)) << g->name() << " " << s.path << " at " << t << " s: " << s.value;
        // The entry starts out false and turns true the first time the needle is strictly inside
        // its table, then stays so. A needle may touch its end stops during the flight, but one
        // that sits there throughout is reported after the loop.
        if (s.element->kind == frame::kNeedle) inside[g->name() + " " + s.path] |= showable(s, true);
      }
    }
    aircraft.advance(2);
  }
  for (const auto& [element, ok] : inside) EXPECT_TRUE(ok) << element << " rests at a table end all flight";
}

// The instruments move for a reason in the demo: every variable takes more
// than one value, but for the few the demo leaves alone (named here with
// why), so that a variable added to the catalogue must be flown too.
TEST(SimDemo, TheInstrumentsMove) {
  sim::Aircraft aircraft(sim::find_flight("demo"));
  // The distinct values each variable has taken, sampled once a second. A change that comes and
  // goes between two samples is not seen.
  std::map<uint32_t, std::set<double>> seen;
  bool stall_lit = false, stall_out_after = false;
  for (double t = 0; t <= aircraft.flight().length; t += 1) {
    for (const sim::Variable& v : sim::variable_catalogue()) seen[v.token].insert(number(aircraft.value(v.token)));
    const bool lit = number(aircraft.value(67)) == 1;
    // This becomes true at a second when the warning is dark after having been lit at an earlier
    // one. Samples of 0, 1, 1, 0 set it at the fourth; a warning that is still lit when the flight
    // ends leaves it false.
    stall_out_after |= stall_lit && !lit;
    stall_lit |= lit;
    aircraft.advance(1);
  }
  const std::set<uint32_t> left_alone = {
      3,                   // the hour: the flight lasts eight minutes
      18,                  // the ADF's thousands and tenths: the beacon is on 350
      323, 335, 361,       // cabin air, units, the guarded switch: nothing to do with flying
      785,                 // aileron trim: no need in a symmetric aircraft
      875, 877, 878, 879,  // audio for radios the demo does not use
  };
  for (const sim::Variable& v : sim::variable_catalogue()) {
    // The exemption is one-sided: a listed variable may move or not without failing the test. Once
    // the demo does fly one of them, its token has to be taken off the list for it to be checked.
    if (left_alone.count(v.token)) continue;
    EXPECT_GT(seen[v.token].size(), 1u) << v.name << " never moves";
  }
  EXPECT_TRUE(stall_lit) << "the stall warning lights in the flare";
  EXPECT_TRUE(stall_out_after) << "and goes out on the ground";
  const frame::GpsRecord& gps = *aircraft.gps_data();
  const uint32_t active = gps.active_waypoint, count = gps.waypoint_count, plan_active = gps.flight_plan_active;
  EXPECT_EQ(active + 1, count) << "the plan advances to its last leg";
  EXPECT_EQ(plan_active, 0u) << "and flies it to its end";
  const sim::State& end = aircraft.state();
  EXPECT_TRUE(end.on_ground) << "landed";
  // The comparison is exact, so the aircraft has to come to a full stop. A speed that merely
  // decays towards zero would fail.
  EXPECT_EQ(end.airspeed, 0) << "and stopped";
  EXPECT_FALSE(end.engine_running) << "the engine shut down";
}

// ------------------------------------------------ the catalogue holds ----

// Every variable as its catalogue row says: the delivery, the range, and
// whole BCD digits (octal ones for the transponder).
void hold_to_catalogue(const sim::Aircraft& a, const std::string& when) {
  // A failed assertion here returns from this helper only, so the caller goes on and later calls
  // can report again. The text in `when` is what tells those reports apart.
  for (const sim::Variable& v : sim::variable_catalogue()) {
    const sim::Value x = a.value(v.token);
    ASSERT_EQ(std::holds_alternative<int32_t>(x), v.delivery == sim::Delivery::integer) << v.name << " " << when;
    ASSERT_TRUE(std::isfinite(number(x))) << v.name << " " << when;
    ASSERT_GE(number(x), v.minimum) << v.name << " " << when;
    ASSERT_LE(number(x), v.maximum) << v.name << " " << when;
    // The unit need only begin with BCD, so a longer unit text is covered too. Such a row must be
    // delivered as an integer, because std::get on the other alternative throws.
    if (std::string(v.unit).rfind("BCD", 0) == 0) {
      const auto code = static_cast<uint32_t>(std::get<int32_t>(x));
      // All eight 4-bit digits are looked at, the unused high ones included. The code 0x2295 gives
      // 5, 9, 2, 2 and then zeros. For token 38 the limit is 7, so 0x1280 would fail at digit 1.
      for (int d = 0; d < 8; ++d)
        ASSERT_LE((code >> (4 * d)) & 15, v.token == 38 ? 7u : 9u) << v.name << " digit " << d << " " << when;
    }
  }
}

// Every shipped flight flown through, then an hour more at the fastest time
// rate; every key event hammered with the widest values; every variable set
// by hand far past its ends: what the aircraft delivers stays in its row.
TEST(SimCatalogue, EveryDeliveredValueStaysInItsRow) {
  // These are both ends of the integer, a value just below zero, and both ends of the lever range.
  // The extremes show up arithmetic that would overflow before the result is limited.
  constexpr int32_t kValues[] = {INT32_MIN, -1, 0, 16383, INT32_MAX};
  for (const std::string& name : sim::flight_names()) {
    SCOPED_TRACE(name);
    sim::Aircraft a(sim::find_flight(name));
    for (double t = 0; t <= a.flight().length + 1; t += 1) {
      hold_to_catalogue(a, "at " + std::to_string(t) + " s");
      a.advance(1);
    }
    a.time_rate = 16;
    // Each call asks for 480 simulated seconds, 30 at rate 16. The flight's inputs are long past
    // by then, so this finds quantities that drift slowly out of their range.
    for (int k = 0; k < 120; ++k) {
      a.advance(30);
      hold_to_catalogue(a, "at rate 16, " + std::to_string(a.time()) + " s");
    }

    a.restart();
    for (const sim::KeyEventEntry& e : sim::key_event_catalogue()) {
      for (int k = 0; k < 60; ++k) {
        // Sixty rounds give each of the five values twelve times. Time moves after every tenth
        // event, so events arrive both in bursts with no step between them and with steps in which
        // their effects work through.
        a.key_event(e.id, kValues[k % std::size(kValues)]);
        if (k % 10 == 9) a.advance(0.25);
      }
      hold_to_catalogue(a, std::string("hammering ") + e.name);
    }
    // The rate is set again after the restart, so this stretch does not depend on whether a
    // restart keeps it.
    a.time_rate = 16;
    a.advance(600);
    hold_to_catalogue(a, "after the hammering");

    a.restart();
    for (const sim::Variable& v : sim::variable_catalogue()) {
      // The list goes just past each end, far past each end, and to a value that is not a number.
      // The last two are integers whatever the variable's delivery, so the conversion between the
      // two alternatives is covered as well.
      const sim::Value extremes[] = {-1e12, v.minimum - 1, v.maximum + 1, 1e12, std::nan(""), INT32_MIN, INT32_MAX};
      for (const sim::Value& x : extremes) {
        a.set(v.token, x);
        a.advance(0.5);
        hold_to_catalogue(a, std::string("set by hand: ") + v.name + " " + std::to_string(number(x)));
      }
      // Releasing hands a pinned variable back to the aircraft before the next one is tried, so
      // that the aircraft works with live values and not a growing set of pinned ones.
      a.release(v.token);
    }
  }
}

// The ends where the aircraft's own working would pass its row.
TEST(SimCatalogue, TheEndsOfTheRows) {
  struct Row {
    const char* name;
    const char* flight;
    // Set by token before any key event. COM codes leave out the leading 1 of the frequency:
    // 0x3599 is 135.99 MHz, and one MHz more would be 0x3699, which is held to the top of the row,
    // 0x3695.
    std::vector<std::pair<uint32_t, sim::Value>> sets;
    std::vector<const char*> keys;
    uint32_t token;
    // Compared exactly, and for codes as the integer: 0x3695 here is 13973 as a number. No time is
    // advanced in this test, so the limits have to hold at the moment of reading, not after the
    // next step.
    double expected;
  } rows[] = {
      {"COM set past its top stops at 136.95", "", {{23, int32_t{0x3699}}}, {}, 23, 0x3695},
      {"COM 122.99 one MHz down keeps its 10 kHz", "", {{23, int32_t{0x2299}}}, {"com_whole_down"}, 23, 0x2199},
      {"COM 135.99 one MHz up: no 136.99", "", {{23, int32_t{0x3599}}}, {"com_whole_up"}, 23, 0x3695},
      {"COM below 118 stops at 118.00", "", {{23, int32_t{0x1000}}}, {}, 23, 0x1800},
      {"ADF below 100 kHz stops at 100.0", "", {{16, int32_t{0x050}}}, {}, 16, 0x100},
      {"indicated altitude bottoms at -2000 ft",
       "elevation -1000\nsea_level_pressure 31.5\n",
       {{76, 28.0}},
       {},
       74,
       -2000},
      {"indicated altitude tops at 30000 ft",
       "elevation 0\naltitude 30000\nairspeed 100\nsea_level_pressure 28\n",
       {{76, 31.5}},
       {},
       74,
       30000},
      {"a pin past the row delivers the row's end", "", {{413, 99999.0}}, {}, 413, 2400},
      {"a pin not a number delivers the rest", "", {{351, std::nan("")}}, {}, 351, 624},
  };
  for (const Row& r : rows) {
    sim::Aircraft a(sim::parse_flight(r.flight, "ends.flight"));
    for (const auto& [token, v] : r.sets) a.set(token, v);
    for (const char* key : r.keys) a.key_event(sim::find_key_event(key)->id, 0);
    EXPECT_EQ(number(a.value(r.token)), r.expected) << r.name;
  }
}

// ------------------------------------------------ determinism ----

std::string trace(sim::Aircraft& a, double piece, double seconds) {
  // The trace is text, one line for each second with every catalogued variable and some of the
  // state. Seventeen significant digits tell any two different doubles apart, so equal strings
  // mean equal values and not merely close ones.
  std::ostringstream out;
  out.precision(17);
  for (double t = 0; t < seconds; t += 1) {
    out << a.time();
    for (const sim::Variable& v : sim::variable_catalogue()) out << ' ' << number(a.value(v.token));
    const sim::State& s = a.state();
    out << ' ' << s.rpm << ' ' << s.airspeed << ' ' << s.latitude << ' ' << s.longitude << '\n';
    // The piece has to add up to a second exactly. A quarter does so in four calls; 0.1 would not,
    // as ten of them sum to just under 1 in binary and an eleventh call would follow.
    for (double d = 0; d < 1; d += piece) a.advance(piece);
  }
  return out.str();
}

// The reference is flown first and the others are compared with it. The quarter-second case shows
// that the way the caller divides time does not matter, which holds because the aircraft advances
// in fixed steps. The first aircraft must be restarted before its second trace, as tracing leaves
// it at the end of the flight.
TEST(SimDeterminism, TheSameFlightGivesTheSameTrace) {
  const sim::Flight demo = sim::find_flight("demo");
  sim::Aircraft first(demo), second(demo), in_quarters(demo);
  const std::string reference = trace(first, 1, demo.length);
  EXPECT_EQ(trace(second, 1, demo.length), reference) << "a second aircraft";
  EXPECT_EQ(trace(in_quarters, 0.25, demo.length), reference) << "advanced in quarters of a second";
  first.restart();
  EXPECT_EQ(trace(first, 1, demo.length), reference) << "after a restart";
}

// ------------------------------------------------ key-event effects ----

constexpr const char* kOnGround = "elevation 0\nset battery_switch 1\n";
// The gear lever starts up so that the gear-down rows have a full travel ahead of them. The lever
// events alone would not show this: on the ground the gear stays down whatever the lever does.
constexpr const char* kAloft =
    "elevation 0\naltitude 4000\nairspeed 110\nengine running\nset battery_switch 1\nset generator_switch 1\n"
    "set mixture_lever 16383\nset throttle_lever 11000\nset gear_lever 0\n";

// Each row builds a fresh aircraft, so rows are independent and can be added in any order. Within
// a row the order is flight text, variables by hand, key events, time, then one reading.
TEST(SimKeyEvents, Effects) {
  struct Row {
    const char* name;
    const char* flight;
    std::vector<std::pair<const char*, double>> start;  // variables set by hand first
    std::vector<const char*> keys;                      // key events, value 0
    double seconds;                                     // then advanced
    const char* variable;
    // Equal ends demand an exact value. A real range is used where the result is not exact, as
    // with trim in radians: half a degree is 0.00872665, between 0.0087266 and 0.0087267. It also
    // serves for gear in transit, where 1 to 16382 means neither end.
    double low, high;  // the value expected, within [low, high]
  } rows[] = {
      // clang-format off
      {"COM whole up wraps 136 to 118", kOnGround, {{"com_frequency", 0x3680}}, {"com_whole_up"}, 0, "com_frequency", 0x1880, 0x1880},
      {"COM whole down wraps 118 to 136", kOnGround, {{"com_frequency", 0x1805}}, {"com_whole_down"}, 0, "com_frequency", 0x3605, 0x3605},
      {"COM fraction up wraps .95 to .00, same MHz", kOnGround, {{"com_frequency", 0x2295}}, {"com_fraction_up"}, 0, "com_frequency", 0x2200, 0x2200},
      {"COM fraction down wraps .00 to .95", kOnGround, {{"com_frequency", 0x2200}}, {"com_fraction_down"}, 0, "com_frequency", 0x2295, 0x2295},
      {"COM fraction up from 122.80", kOnGround, {{"com_frequency", 0x2280}}, {"com_fraction_up"}, 0, "com_frequency", 0x2285, 0x2285},
      {"ADF hundreds 350 to 450", kOnGround, {{"adf_frequency", 0x350}}, {"adf_hundreds_up"}, 0, "adf_frequency", 0x450, 0x450},
      {"ADF hundreds 950 to 1050: units of kHz", kOnGround, {{"adf_frequency", 0x950}}, {"adf_hundreds_up"}, 0, "adf_frequency", 0x050, 0x050},
      {"ADF hundreds 950 to 1050: the thousands", kOnGround, {{"adf_frequency", 0x950}}, {"adf_hundreds_up"}, 0, "adf_frequency_extra", 0x100, 0x100},
      {"ADF hundreds 1750 wraps to 150", kOnGround, {{"adf_frequency", 0x750}, {"adf_frequency_extra", 0x100}}, {"adf_hundreds_up"}, 0, "adf_frequency_extra", 0, 0},
      {"ADF tens 9 wraps to 0, no carry", kOnGround, {{"adf_frequency", 0x395}}, {"adf_tens_up"}, 0, "adf_frequency", 0x305, 0x305},
      {"ADF units 9 wraps to 0", kOnGround, {{"adf_frequency", 0x359}}, {"adf_units_up"}, 0, "adf_frequency", 0x350, 0x350},
      {"ADF tenths 9 wraps to 0, thousands kept", kOnGround, {{"adf_frequency_extra", 0x109}}, {"adf_tenths_up"}, 0, "adf_frequency_extra", 0x100, 0x100},
      {"transponder first digit 7 wraps to 0", kOnGround, {{"transponder_code", 0x7777}}, {"transponder_first_up"}, 0, "transponder_code", 0x0777, 0x0777},
      {"transponder fourth digit up", kOnGround, {{"transponder_code", 0x1200}}, {"transponder_fourth_up"}, 0, "transponder_code", 0x1201, 0x1201},
      {"transponder third digit 7 wraps to 0", kOnGround, {{"transponder_code", 0x1270}}, {"transponder_third_up"}, 0, "transponder_code", 0x1200, 0x1200},
      {"throttle step up from closed", kOnGround, {}, {"throttle_step_up"}, 0, "throttle_lever", 256, 256},
      {"throttle step down stays closed", kOnGround, {}, {"throttle_step_down"}, 0, "throttle_lever", 0, 0},
      {"mixture step up twice", kOnGround, {}, {"mixture_step_up", "mixture_step_up"}, 0, "mixture_lever", 512, 512},
      {"propeller step down from increase", kOnGround, {}, {"propeller_step_down"}, 0, "propeller_lever", 16127, 16127},
      {"propeller step up stays at increase", kOnGround, {}, {"propeller_step_up"}, 0, "propeller_lever", 16383, 16383},
      {"flaps full: half-way after 4 s", kOnGround, {}, {"flaps_full"}, 4, "flaps_position", 8192, 8192},
      {"flaps full: down after 8 s", kOnGround, {}, {"flaps_full"}, 8, "flaps_position", 16384, 16384},
      {"flaps second setting, then held there", kOnGround, {}, {"flaps_second_setting"}, 20, "flaps_position", 8192, 8192},
      {"flaps do not travel without power", "", {}, {"flaps_full"}, 10, "flaps_position", 0, 0},
      {"flaps step down from up: the first setting", kOnGround, {}, {"flaps_step_down"}, 20, "flaps_position", 5500, 5500},
      {"flaps step up from the first setting: up", kOnGround, {{"flaps_position", 5500}}, {"flaps_step_up"}, 20, "flaps_position", 0, 0},
      {"flaps step down from full stays full", kOnGround, {{"flaps_position", 16384}}, {"flaps_step_down"}, 20, "flaps_position", 16384, 16384},
      {"gear up on the ground: the lever goes up", kOnGround, {}, {"gear_up"}, 0, "gear_lever", 0, 0},
      {"gear up on the ground: the squat switch keeps it down", kOnGround, {}, {"gear_up"}, 10, "gear_left_extension", 16383, 16383},
      {"gear down aloft: in transit after 2 s", kAloft, {}, {"gear_down"}, 2, "gear_left_extension", 1, 16382},
      {"gear down aloft: centre locked after 5 s", kAloft, {}, {"gear_down"}, 5, "gear_centre_extension", 16383, 16383},
      {"gear down aloft: left still in transit after 5 s", kAloft, {}, {"gear_down"}, 5, "gear_left_extension", 1, 16382},
      {"gear down aloft: left locked after 6 s", kAloft, {}, {"gear_down"}, 6, "gear_left_extension", 16383, 16383},
      {"gear up aloft: up after 6 s", kAloft, {{"gear_lever", 1}}, {"gear_up"}, 6, "gear_right_extension", 0, 0},
      {"elevator trim nose up, half a degree", kOnGround, {}, {"elevator_trim_nose_up"}, 0, "elevator_trim", 0.0087266, 0.0087267},
      {"aileron trim left, half a degree", kOnGround, {}, {"aileron_trim_left"}, 0, "aileron_trim", -0.0087267, -0.0087266},
      {"rudder trim right, held at its end", kOnGround, {{"rudder_trim", 0.52}}, {"rudder_trim_right"}, 0, "rudder_trim", 0.52, 0.52},
      {"magnetos advance three times: BOTH", kOnGround, {}, {"magnetos_advance", "magnetos_advance", "magnetos_advance"}, 0, "magneto_switch", 3, 3},
      {"magnetos back at OFF stays OFF", kOnGround, {}, {"magnetos_back"}, 0, "magneto_switch", 0, 0},
      {"START with the engine dead and no fuel: back to BOTH after 10 s", kOnGround, {{"magneto_switch", 3}, {"fuel_selector", 0}},
       {"magnetos_advance"}, 11, "magneto_switch", 3, 3},
      {"fuel selector left", kOnGround, {}, {"fuel_selector_left"}, 0, "fuel_selector", 2, 2},
      {"fuel selector right", kOnGround, {}, {"fuel_selector_right"}, 0, "fuel_selector", 3, 3},
      {"fuel selector off", kOnGround, {}, {"fuel_selector_off"}, 0, "fuel_selector", 0, 0},
      {"fuel selector both", kOnGround, {{"fuel_selector", 0}}, {"fuel_selector_both"}, 0, "fuel_selector", 1, 1},
      {"boost pump on", kOnGround, {}, {"boost_pump_toggle"}, 0, "boost_pump", 1, 1},
      {"battery off", kOnGround, {}, {"battery_switch_toggle"}, 0, "battery_switch", 0, 0},
      {"generator on", kOnGround, {}, {"generator_switch_toggle"}, 0, "generator_switch", 1, 1},
      {"avionics on", kOnGround, {}, {"avionics_switch_toggle"}, 0, "avionics_switch", 1, 1},
      {"guarded switch on", kOnGround, {}, {"guarded_switch_toggle"}, 0, "guarded_switch", 1, 1},
      {"cabin air pulled", kOnGround, {}, {"cabin_air_toggle"}, 0, "cabin_air_knob", 1, 1},
      {"carburettor heat twice: off", kOnGround, {}, {"carburettor_heat_toggle", "carburettor_heat_toggle"}, 0, "carburettor_heat", 0, 0},
      {"audio COM 1 on", kOnGround, {}, {"audio_com1_toggle"}, 0, "audio_com1", 1, 1},
      {"audio marker on", kOnGround, {}, {"audio_marker_toggle"}, 0, "audio_marker", 1, 1},
      {"barometric up from 29.92", kOnGround, {}, {"barometric_up"}, 0, "barometric_setting", 29.93, 29.93},
      {"barometric down held at 28.00", kOnGround, {{"barometric_setting", 28.0}}, {"barometric_down"}, 0, "barometric_setting", 28.0, 28.0},
      {"barometric up raises the altimeter 10 ft", kOnGround, {}, {"barometric_up"}, 0, "indicated_altitude", 9.999, 10.001},
      {"clock hour forward", kOnGround, {}, {"clock_hour_forward"}, 0, "clock_hour", 1, 1},
      {"clock hour back from 0: 11", kOnGround, {}, {"clock_hour_back"}, 0, "clock_hour", 11, 11},
      // clang-format on
  };
  for (const Row& r : rows) {
    sim::Aircraft a(sim::parse_flight(r.flight, "test.flight"));
    // Values go in as doubles even for integer variables, and the aircraft delivers them in the
    // catalogued form. The name must be a catalogued one, since the lookup gives null for others
    // and its result is used directly.
    for (auto [name, v] : r.start) a.set(sim::find_variable(name)->token, v);
    for (const char* k : r.keys) EXPECT_TRUE(a.key_event(sim::find_key_event(k)->id, 0)) << r.name;
    // With 0 seconds no step is run, so those rows show what the event does by itself. The timed
    // ones show the travel: full flaps take 8 s for 16384 units, 2048 a second, which makes 8192
    // after 4 s.
    a.advance(r.seconds);
    const double v = number(a.value(sim::find_variable(r.variable)->token));
    EXPECT_GE(v, r.low) << r.name;
    EXPECT_LE(v, r.high) << r.name;
  }
}

// The value sent is held to 0 to 16383, the lever's range, and not refused: 20000 becomes 16383
// and -5 becomes 0. The result is read without advancing, so the limit applies as the event
// arrives.
TEST(SimKeyEvents, SetEventsTakeTheirValueWithinTheLeverRange) {
  struct Row {
    const char* name;
    const char* event;
    int32_t value;
    const char* lever;
    double expected;
  } rows[] = {
      {"throttle set half", "throttle_set", 8192, "throttle_lever", 8192},
      {"throttle set beyond open", "throttle_set", 20000, "throttle_lever", 16383},
      {"mixture set below cut-off", "mixture_set", -5, "mixture_lever", 0},
      {"propeller set 0", "propeller_set", 0, "propeller_lever", 0},
      {"mixture set at the integer's end", "mixture_set", INT32_MAX, "mixture_lever", 16383},
  };
  for (const Row& r : rows) {
    sim::Aircraft a(sim::parse_flight(kOnGround, "test.flight"));
    a.key_event(sim::find_key_event(r.event)->id, r.value);
    EXPECT_EQ(number(a.value(sim::find_variable(r.lever)->token)), r.expected) << r.name;
  }
}

TEST(SimKeyEvents, AnUnknownEventIsLoggedAndChangesNothing) {
  sim::Aircraft a(sim::find_flight("demo"));
  a.advance(60);
  // The values are kept in catalogue order and matched by position in the second loop. No time
  // passes between the two readings, so any difference comes from the unknown events.
  std::vector<double> before;
  for (const sim::Variable& v : sim::variable_catalogue()) before.push_back(number(a.value(v.token)));
  for (uint32_t id : {0u, 65536u, 70000u, 0xFFFFFFFFu}) EXPECT_FALSE(a.key_event(id, 7)) << id;
  size_t i = 0;
  for (const sim::Variable& v : sim::variable_catalogue()) EXPECT_EQ(number(a.value(v.token)), before[i++]) << v.name;
  const auto& log = a.event_log();
  // The size is asserted first because the entries at both ends are read next. Four is the number
  // of unknown events sent; the flight's own inputs come before them in the log.
  ASSERT_GE(log.size(), 4u);
  EXPECT_FALSE(log.back().known);
  EXPECT_EQ(log.back().id, 0xFFFFFFFFu);
  EXPECT_EQ(log.back().value, 7);
  // An exact comparison is sound here because time advances in steps of 1/32 s, a binary fraction
  // that adds up to 60 without rounding.
  EXPECT_EQ(log.back().time, 60);
  EXPECT_TRUE(log.front().known) << "the flight's own key events are logged too";
}

// ---------------------------------------------------- the aircraft ----

TEST(SimAircraft, EngineStartClosesTheLoop) {
  // Cold and dark, then what a pilot does: battery, mixture rich, throttle a
  // crack, magnetos to START.
  sim::Aircraft a(sim::find_flight("cold-and-dark"));
  // Neither failure was set by hand: both are worked out from the power available. The battery
  // clears the electrical one below, and the avionics one stays until the avionics switch is on as
  // well.
  EXPECT_EQ(a.failures(), (std::set<uint32_t>{sim::kFailureElectrical, sim::kFailureAvionics})) << "no power";
  for (const char* k : {"battery_switch_toggle", "fuel_selector_both"}) a.key_event(sim::find_key_event(k)->id, 0);
  a.key_event(sim::find_key_event("mixture_set")->id, 16383);
  a.key_event(sim::find_key_event("throttle_set")->id, 2000);
  EXPECT_EQ(a.failures(), (std::set<uint32_t>{sim::kFailureAvionics})) << "battery on, avionics off";
  EXPECT_EQ(number(a.value(382)), 1) << "the generator lamp lit";
  // Taken before the starter turns, as a base for the rise. The later tests compare temperatures
  // with earlier readings, so they do not depend on the exact figures of the engine model.
  const double egt_cold = number(a.value(413));
  // Four advances take the key from OFF, 0, through 1, 2 and 3 to START, 4. START does not hold:
  // ten seconds later the engine runs and the key reads 3 again.
  for (int i = 0; i < 4; ++i) a.key_event(sim::find_key_event("magnetos_advance")->id, 0);
  EXPECT_EQ(std::get<int32_t>(a.value(132)), 4);
  a.advance(1);
  EXPECT_TRUE(a.state().starter_engaged);
  a.advance(9);
  EXPECT_TRUE(a.state().engine_running);
  EXPECT_EQ(std::get<int32_t>(a.value(132)), 3) << "the key springs back to BOTH";
  EXPECT_GT(a.state().rpm, 900);
  EXPECT_GT(number(a.value(413)), egt_cold + 300) << "the exhaust heats";
  a.key_event(sim::find_key_event("generator_switch_toggle")->id, 0);
  // The lamp is checked after a second of running with the generator on. The avionics failure
  // further down is read straight after its switch, with no step between.
  a.advance(1);
  EXPECT_EQ(number(a.value(382)), 0) << "the generator lamp out";
  a.key_event(sim::find_key_event("avionics_switch_toggle")->id, 0);
  EXPECT_TRUE(a.failures().empty());
  // The throttle open: over the next seconds the exhaust gets hotter.
  const double egt_idle = number(a.value(413));
  a.key_event(sim::find_key_event("throttle_set")->id, 16383);
  a.advance(10);
  EXPECT_GT(number(a.value(413)), egt_idle + 100);
  // Fuel off: the engine runs on the fuel in its lines, then stops.
  a.key_event(sim::find_key_event("fuel_selector_off")->id, 0);
  // Together with the next advance this brackets the fuel left in the lines: still running 3 s
  // after the selector is turned off, stopped by 8 s.
  a.advance(3);
  EXPECT_TRUE(a.state().engine_running);
  a.advance(5);
  EXPECT_FALSE(a.state().engine_running);
}

TEST(SimAircraft, TheFuelSelectorChangesTheTankFed) {
  struct Row {
    const char* name;
    const char* selector;
    bool left_falls, right_falls;
  } rows[] = {
      {"both: each tank", "fuel_selector_both", true, true},
      {"left: the left tank only", "fuel_selector_left", true, false},
      {"right: the right tank only", "fuel_selector_right", false, true},
  };
  for (const Row& r : rows) {
    sim::Aircraft a(sim::find_flight("cruise"));
    a.key_event(sim::find_key_event(r.selector)->id, 0);
    // The readings are taken after the selector is moved, so the fall measured over the minute
    // belongs to the new setting alone.
    const double left = a.state().fuel_left, right = a.state().fuel_right, total = number(a.value(386));
    a.advance(60);
    // The comparison is between two booleans, so a tank that is not selected is checked as well:
    // it must not have fallen. The total falls in every row, which shows that the engine is being
    // fed in each of them.
    EXPECT_EQ(a.state().fuel_left < left, r.left_falls) << r.name;
    EXPECT_EQ(a.state().fuel_right < right, r.right_falls) << r.name;
    EXPECT_LT(number(a.value(386)), total) << r.name;
  }
}

TEST(SimAircraft, FailuresByKeyAndByPower) {
  struct Row {
    const char* name;
    const char* flight;
    // Failures are switched on first and then off, so a key in both lists ends up repaired, as 8
    // does in the third row, leaving only 12.
    std::vector<uint32_t> on, off;
    std::set<uint32_t> reported;
  } rows[] = {
      {"cruise: nothing", "cruise", {}, {}, {}},
      {"attitude failed by hand", "cruise", {8}, {}, {8}},
      {"failed and repaired", "cruise", {8, 12}, {8}, {12}},
      {"electrical failure takes the avionics with it", "cruise", {20}, {}, {20, 21}},
      {"cold and dark: the power failures", "cold-and-dark", {}, {}, {20, 21}},
      {"cold and dark, transponder failed too", "cold-and-dark", {17}, {}, {17, 20, 21}},
  };
  for (const Row& r : rows) {
    sim::Aircraft a(sim::find_flight(r.flight));
    for (uint32_t k : r.on) a.set_failure(k, true);
    for (uint32_t k : r.off) a.set_failure(k, false);
    // The report joins failures set by hand with those that follow from the lack of power.
    // Electrical failure, 20, brings in avionics, 21, at once, without a step being run.
    EXPECT_EQ(a.failures(), r.reported) << r.name;
  }
  sim::Aircraft a(sim::find_flight("cruise"));
  // An uncatalogued key is refused with an error and not ignored, unlike an unknown key event,
  // which is logged and returns false.
  EXPECT_THROW(a.set_failure(99, true), sim::Error);
  a.set_failure(sim::kFailureEngine, true);
  a.advance(5);
  EXPECT_FALSE(a.state().engine_running) << "the engine failure stops the engine";
  a.restart();
  EXPECT_TRUE(a.failures().empty()) << "a restart repairs";
  EXPECT_TRUE(a.state().engine_running);
}

TEST(SimAircraft, PauseTimeRateAndFixedSteps) {
  struct Row {
    const char* name;
    bool paused;
    double rate;
    // The time passed in, one entry for each call. Steps are 1/32 s, 0.03125: two calls of 0.02
    // make 0.04, enough for one step with 0.00875 left over, while a single 0.03 falls short of
    // the first step.
    std::vector<double> calls;
    double time;
  } rows[] = {
      {"one second: 32 steps", false, 1, {1}, 1},
      {"paused: no step", true, 1, {1}, 0},
      {"time rate 4", false, 4, {0.5}, 2},
      {"time rate 0: no step", false, 0, {1}, 0},
      {"a part of a step is kept for the next call", false, 1, {0.02, 0.02}, 1.0 / 32},
      {"less than a step: none yet", false, 1, {0.03}, 0},
      {"not a number: nothing", false, 1, {NAN}, 0},
      {"negative: nothing", false, 1, {-5}, 0},
      {"infinite: nothing", false, 1, {INFINITY}, 0},
  };
  for (const Row& r : rows) {
    sim::Aircraft a(sim::find_flight("cruise"));
    a.paused = r.paused;
    a.time_rate = r.rate;
    for (double c : r.calls) a.advance(c);
    // Exact equality works because every expected time is a whole number of 1/32 s steps. At rate
    // 4, half a second becomes 2 s, which is 64 of them.
    EXPECT_EQ(a.time(), r.time) << r.name;
  }
}

TEST(SimAircraft, VariablesSetByHand) {
  sim::Aircraft a(sim::find_flight("cruise"));
  // A control: the aircraft takes it and goes on from there.
  a.set(128, int32_t{5000});
  // The step is what gives the check its meaning: a lever set by hand must still hold its value
  // once the aircraft has worked through a second.
  a.advance(1);
  EXPECT_EQ(number(a.value(128)), 5000);
  // A value the aircraft works out: pinned until released.
  a.set(413, 1000.0);
  a.advance(1);
  EXPECT_TRUE(a.pinned(413));
  EXPECT_EQ(number(a.value(413)), 1000);
  a.release(413);
  // Read with no step after the release, so the aircraft's own value must be back at once and not
  // at the next advance.
  EXPECT_NE(number(a.value(413)), 1000);
  // Delivered as catalogued, whatever it was set with.
  a.set(132, 2.7);
  // The fraction is dropped and not rounded, as 2.7 gives 2. Comparing whole sim::Value objects
  // checks the type too: a double 2.0 would not be equal.
  EXPECT_EQ(a.value(132), sim::Value{int32_t{2}});
  a.set(23, int32_t{0x2345});
  EXPECT_EQ(a.value(23), sim::Value{int32_t{0x2345}});
  // Writing and reading an unknown token differ on purpose in this check: the write throws, while
  // the read quietly gives a floating 0.
  EXPECT_THROW(a.set(2, 1.0), sim::Error);
  EXPECT_EQ(a.value(2), sim::Value{0.0}) << "an unknown token reads 0";
}

// ------------------------------------------------------------ GPS ----

TEST(SimGps, AMapClickAppendsAWaypointThePlanTakes) {
  host::Host h;
  h.module_path = {PANEL_MODULE_DIR};
  h.load("Gauge_Kavrel");
  host::GaugeInstance& map = h.open("Gauge_Kavrel", "FlightMap", "map");
  sim::Aircraft a(sim::find_flight("cold-and-dark"));
  h.publish(frame::kGpsDataName, a.gps_data());
  h.publish(frame::kGpsRequestName, a.gps_request());
  // The plan starts with two waypoints, so the one the click appends is the third, at index 2.
  ASSERT_EQ(a.gps_data()->waypoint_count, 2u);
  map.update();
  // The press lands at (160, 135), 20 pixels right of and 30 above (140, 165), where the map draws
  // the aircraft. The map only writes a request into the shared record; the plan itself is changed
  // by the aircraft.
  map.mouse(host::GaugeInstance::MouseEvent::press, 25 + 115 + 20, 35 + 130 - 30);  // right of and above the aircraft
  map.mouse(host::GaugeInstance::MouseEvent::release, 0, 0);
  // This has to be checked before the aircraft advances, because the advance takes the request and
  // sets its code back to 0.
  ASSERT_EQ(a.gps_request()->request_code, frame::kGpsRequestAppend) << "the map asked";
  a.advance(0);  // taken even without a step
  const frame::GpsRecord& gps = *a.gps_data();
  ASSERT_EQ(gps.waypoint_count, 3u);
  EXPECT_EQ(gps.waypoints[2].kind, frame::kWaypointKindShown);
  EXPECT_STREQ(gps.waypoints[2].name, "???");
  EXPECT_EQ(a.gps_request()->request_code, 0u) << "the request is done";
  EXPECT_EQ(gps.active_waypoint, 1u) << "the active leg stays";
  // A second click: one more.
  map.mouse(host::GaugeInstance::MouseEvent::press, 60, 60);
  // The second request is taken in an ordinary advance with steps. It works only because the first
  // one was cleared; the count shows that one waypoint was added and the old request was not
  // served again.
  a.advance(1);
  EXPECT_EQ(a.gps_data()->waypoint_count, 4u);
}

TEST(SimGps, TheRecordsFollowTheAircraft) {
  sim::Aircraft a(sim::find_flight("cruise"));
  const frame::GpsRecord* data = a.gps_data();
  // Copied into a local, since the record behind the pointer is rewritten as the aircraft flies
  // and a later read would give the new latitude.
  const int64_t north = data->aircraft.latitude;
  a.advance(60);
  // Gauges are handed this address once and go on reading through it, so neither flying nor a
  // restart may move the record.
  EXPECT_EQ(a.gps_data(), data) << "the records stay where they are";
  const int64_t north_now = data->aircraft.latitude;
  EXPECT_NE(north_now, north);
  // The records are packed: their doubles are read by value.
  const double ground_speed = data->ground_speed, heading = data->heading, distance = data->distance;
  // The record holds metres per second where the aircraft's state holds knots: 110 knots would be
  // 56.6. Heading is likewise turned from degrees to radians, 90 degrees being about 1.5708.
  EXPECT_NEAR(ground_speed, a.state().true_airspeed * 0.514444, 1e-9);
  EXPECT_NEAR(heading, a.state().heading * 3.14159265358979323846 / 180, 1e-12);
  EXPECT_EQ(data->flight_plan_active, 1u);
  EXPECT_GT(distance, 0);
  EXPECT_EQ(data->size, frame::kGpsRecordMinimumSize);
  a.restart();
  EXPECT_EQ(a.gps_data(), data) << "a restart keeps them too";
}

// --------------------------------------------------------- flights ----

TEST(SimFlights, TheShippedFlightsRead) {
  // The comparison is exact and in order. Shipping another flight means changing this list and the
  // messages expected further down that list the flights.
  EXPECT_EQ(sim::flight_names(), (std::vector<std::string>{"cold-and-dark", "cruise", "demo"}));
  for (const std::string& name : sim::flight_names()) {
    const sim::Flight f = sim::find_flight(name);
    EXPECT_EQ(f.name, name);
    EXPECT_FALSE(f.description.empty()) << name;
    EXPECT_GT(f.length, 0) << name;
    EXPECT_GE(f.plan.size(), 2u) << name << ": a plan a map click can append to";
  }
}

TEST(SimFlights, Errors) {
  struct Row {
    const char* name;
    const char* text;
    const char* message;
  } rows[] = {
      {"unknown statement", "speed 100\n", "test.flight:1: unknown statement \"speed\""},
      {"bad number", "\nheading ninety\n", "test.flight:2: bad heading \"ninety\": give a finite number"},
      {"not a number", "heading nan\n", "test.flight:1: bad heading \"nan\""},
      {"out of range", "heading 361\n", "test.flight:1: heading 361 is out of range 0 to 360"},
      {"missing word", "position 47\n", "test.flight:1: usage: position LATITUDE LONGITUDE"},
      {"unknown key event", "at 1 key fly_away\n", "test.flight:1: unknown key event \"fly_away\""},
      {"key event number not catalogued", "at 1 key 70000\n", "test.flight:1: unknown key event \"70000\""},
      {"unknown variable", "set warp_drive 1\n", "test.flight:1: unknown variable \"warp_drive\""},
      {"unknown failure", "at 1 fail wings\n", "test.flight:1: unknown failure \"wings\""},
      {"inputs out of order", "at 5 key gear_up\nat 4 key gear_down\n",
       "test.flight:2: input at 4 s comes before the one on line 1"},
      {"value too big", "at 1 key throttle_set 99999999999\n", "test.flight:1: bad key event value"},
      {"long waypoint name", "waypoint LONGNAME 1 1 0\n", "test.flight:1: waypoint name \"LONGNAME\" is longer than 7"},
      {"bad clock", "clock 25:00\n", "test.flight:1: bad clock \"25:00\""},
      {"unknown manoeuvre", "at 1 fly loop\n", "test.flight:1: unknown manoeuvre \"loop\""},
      {"engine neither", "engine sleeping\n", "test.flight:1: engine is \"running\" or \"stopped\""},
  };
  for (const Row& r : rows) {
    try {
      sim::parse_flight(r.text, "test.flight");
      // Reached only if the parser accepted the text. Without it, a row whose error had
      // disappeared would pass unnoticed.
      ADD_FAILURE() << r.name << ": no error";
    } catch (const sim::Error& e) {
      // Searching backwards from position 0 can match only at the very start, so this is a test
      // for a prefix.
      EXPECT_EQ(std::string(e.what()).rfind(r.message, 0), 0u) << r.name << ": " << e.what();
    }
  }
}

// Every statement and every input without the words it needs (and one with
// a word too many) is refused by name, never read past its line.
TEST(SimFlights, EveryStatementShortOfItsWords) {
  struct Row {
    const char* text;
    const char* message;
  } rows[] = {
      {"position", "usage: position LATITUDE LONGITUDE"},
      {"elevation", "usage: elevation FEET"},
      {"altitude", "usage: altitude FEET"},
      {"airspeed", "usage: airspeed KNOTS"},
      {"heading", "usage: heading DEGREES"},
      {"variation", "usage: variation DEGREES"},
      {"sea_level_pressure", "usage: sea_level_pressure INCHES"},
      {"sea_level_temperature", "usage: sea_level_temperature CELSIUS"},
      {"clock", "usage: clock HH:MM:SS"},
      {"hour_meter", "usage: hour_meter HOURS"},
      {"fuel 20", "usage: fuel LEFT RIGHT"},
      {"engine", "usage: engine running|stopped"},
      {"set throttle_lever", "usage: set NAME VALUE"},
      {"waypoint A 1 2", "usage: waypoint NAME LATITUDE LONGITUDE FEET"},
      {"beacon 350 1", "usage: beacon KHZ LATITUDE LONGITUDE"},
      {"length", "usage: length SECONDS"},
      {"at", "usage: at SECONDS key|set|fly|fail|repair ..."},
      {"at 0", "usage: at SECONDS key|set|fly|fail|repair ..."},
      {"at 0 key", "usage: at T key NAME [VALUE]"},
      {"at 0 set throttle_lever", "usage: at T set NAME VALUE"},
      {"at 0 fly", "usage: at T fly heading DEGREES | altitude FEET [FPM] | plan"},
      {"at 0 fly heading", "usage: at T fly heading DEGREES"},
      {"at 0 fly altitude", "usage: at T fly altitude FEET [FPM]"},
      {"at 0 fly altitude 3000 500 9", "usage: at T fly heading DEGREES | altitude FEET [FPM] | plan"},
      {"at 0 fly plan now", "usage: at T fly plan"},
      {"at 0 fail", "usage: at T fail|repair NAME"},
      {"at 0 repair", "usage: at T fail|repair NAME"},
      {"at 0 fail engine now", "usage: at T fail|repair NAME"},
      {"position 47 11 12", "usage: position LATITUDE LONGITUDE"},
  };
  for (const Row& r : rows) {
    const std::string text = std::string("# a flight\n") + r.text;  // no newline at the end: the words end there
    try {
      sim::parse_flight(text, "short.flight");
      ADD_FAILURE() << r.text << ": no error";
    } catch (const sim::Error& e) {
      // The whole message is compared here, not just its start, so the usage texts have to match
      // to the letter.
      EXPECT_EQ(std::string(e.what()), std::string("short.flight:2: ") + r.message) << r.text;
    }
  }
}

TEST(SimFlights, NamesAndFiles) {
  struct Row {
    const char* name;
    const char* flight;
    const char* message;
  } rows[] = {
      {"unknown name lists the flights", "acrobatics", "there are: cold-and-dark, cruise, demo"},
      {"a path is no name", "../flights/demo", "no flight named \"../flights/demo\""},
      {"empty", "", "no flight named \"\""},
  };
  for (const Row& r : rows) {
    try {
      // Only plain names are looked up. The second row would lead to a flight if it were taken as
      // a path, and it must still be refused.
      sim::find_flight(r.flight);
      ADD_FAILURE() << r.name << ": no error";
    } catch (const sim::Error& e) {
      EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << r.name << ": " << e.what();
    }
  }
  try {
    sim::read_flight(sim::flights_folder() / "missing.flight");
    ADD_FAILURE() << "no error for a missing file";
  } catch (const sim::Error& e) {
    EXPECT_NE(std::string(e.what()).find("missing.flight: cannot read it"), std::string::npos) << e.what();
  }
}

#if defined(_WIN32)
constexpr const char* kDeviceRefusal = "/dev/zero: cannot read it";  // no such file there
#else
// The device exists here, so it has to be refused for not being an ordinary file, and not for
// being absent as in the other branch.
constexpr const char* kDeviceRefusal = "/dev/zero: not a flight file";
#endif

// A flight as a person gives it: a name beside the panel, else shipped; or
// a file, only read, relative to the working folder or the script's.
TEST(SimFlights, ANameOrAFile) {
  namespace fs = std::filesystem;
  // The process id keeps test processes that run at the same time out of each other's folder. A
  // folder left by an earlier process with the same id is removed first, so that the listing below
  // starts clean.
  const fs::path base = fs::temp_directory_path() / ("sim-own-flights-" + std::to_string(::getpid()));
  fs::remove_all(base);
  // A folder with a flight's extension: it must be left out of the listing and be refused when
  // named as a file.
  fs::create_directories(base / "panel" / "sub.flight");
  // The stream is a temporary that ends with the statement, so the file is written and closed
  // before anything reads it.
  std::ofstream(base / "panel" / "mine.flight") << "description mine beside the panel\n";
  std::ofstream(base / "panel" / "demo.flight") << "description the panel's own demo\n";
  std::ofstream(base / "panel" / "bad name.flight") << "description never offered\n";
  std::ofstream(base / "loose.flight") << "description a loose file\nheading 90\n";
  std::ofstream(base / "broken.flight") << "heading 90\nat 0 fly altitude\n";
  // That is 1048577 bytes, one more than 1 MiB. The content is a single long comment, so nothing
  // but the size can be the cause of the refusal.
  std::ofstream(base / "big.flight") << std::string((1 << 20) + 1, '#');
  // Names come back sorted and without their extension. The folder and the file with a space in
  // its name are absent.
  EXPECT_EQ(sim::flight_names_in(base / "panel"), (std::vector<std::string>{"demo", "mine"}));

  struct Row {
    const char* name;
    std::string word;
    std::vector<fs::path> folders;
    // Where a relative file is looked for; empty leaves the working folder as the base.
    fs::path relative_to;
    const char* description;  // or, with error set, the message's part
    bool error;
  } rows[] = {
      {"a name beside the panel", "mine", {base / "panel"}, {}, "mine beside the panel", false},
      {"the panel's own before a shipped one", "demo", {base / "panel"}, {}, "the panel's own demo", false},
      {"a shipped name", "cruise", {base / "panel"}, {}, "", false},
      {"a shipped name without folders", "demo", {}, {}, "", false},
      {"a file", (base / "loose.flight").string(), {}, {}, "a loose file", false},
      {"a file relative to the script", "loose.flight", {}, base, "a loose file", false},
      {"an unknown name lists both",
       "moon",
       {base / "panel"},
       {},
       "no flight named \"moon\" beside the panel or in ",
       true},
      {"the list names the panel's", "moon", {base / "panel"}, {}, "there are: demo, mine, cold-and-dark", true},
      {"a bad line names the file and line",
       (base / "broken.flight").string(),
       {},
       {},
       "broken.flight:2: usage: at T fly altitude FEET [FPM]",
       true},
      {"a missing file", (base / "none.flight").string(), {}, {}, "none.flight: cannot read it", true},
      {"a folder", (base / "panel" / "sub.flight").string(), {}, {}, "sub.flight: a folder, not a flight file", true},
      {"a device is no flight", "/dev/zero", {}, {}, kDeviceRefusal, true},
      {"too large", (base / "big.flight").string(), {}, {}, "big.flight: larger than 1 MiB", true},
  };
  for (const Row& r : rows) {
    try {
      const sim::Flight f = sim::flight_named_or_file(r.word, r.folders, r.relative_to);
      EXPECT_FALSE(r.error) << r.name << ": no error";
      // Shipped flights have an empty description in their rows, which skips the check, so their
      // wording can change without touching this test.
      if (*r.description) {
        EXPECT_EQ(f.description, r.description) << r.name;
      }
    } catch (const sim::Error& e) {
      EXPECT_TRUE(r.error) << r.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(r.description), std::string::npos) << r.name << ": " << e.what();
    }
  }
  // The checks in the loop do not end the test when they fail, so the folder is removed after a
  // failed row too.
  fs::remove_all(base);
}

TEST(SimFlights, TimedInputs) {
  const sim::Flight f = sim::parse_flight(
      "at 0 key battery_switch_toggle\nat 1.5 key 66080\nat 2 set throttle_lever 0x1000\nat 3 fly altitude 3000 700\n"
      "at 3 fly heading 90\nat 4 fly plan\nat 5 fail attitude\nat 6 repair 8\n",
      "t.flight");
  // Asserted before indexing. The two inputs at 3 s are both kept, in the order written, which
  // leaves the failure at index 6 and its repair at index 7.
  ASSERT_EQ(f.inputs.size(), 8u);
  EXPECT_EQ(f.inputs[1].id, 66080u);
  // Numbers may be given in hexadecimal: 0x1000 is 4096.
  EXPECT_EQ(f.inputs[2].number, 4096);
  EXPECT_EQ(f.inputs[3].rate, 700);
  EXPECT_EQ(f.inputs[6].kind, sim::FlightInput::Kind::fail);
  // Failures are accepted by name or by number, and "attitude" gives the same key, 8, that the
  // repair names directly.
  EXPECT_EQ(f.inputs[6].id, 8u);
  // The text has no length statement, so the flight lasts until its last input, at 6 s.
  EXPECT_EQ(f.length, 6);
  sim::Aircraft a(f);
  // This stops between the failure at 5 s and its repair at 6 s. The further second reaches 6.5 s,
  // past the end of the flight, by which time the repair has been applied.
  a.advance(5.5);
  EXPECT_EQ(a.failures().count(8), 1u);
  EXPECT_EQ(number(a.value(128)), 4096);
  EXPECT_EQ(number(a.value(364)), 1);
  a.advance(1);
  EXPECT_EQ(a.failures().count(8), 0u);
}

}  // namespace
