// The stand-in's vocabulary: every variable a gauge reads, every key event a
// gauge sends and every failure key an element names, one table each.
#include "sim/catalogue.h"

#include <algorithm>
#include <array>
#include <string>

namespace sim {

namespace {

using enum Delivery;

// This is pi / 180, so multiplying degrees by it gives radians: 90 degrees becomes about 1.5708.
// The control and trim rows in kVariables are in radians, while the trim events are described in
// degrees.
constexpr double kRadiansPerDegree = 0.017453292519943295;
// One trim event's step, 0.5 * 0.0174533 = about 0.0087266 radians. The trim variables range from
// -0.35 to 0.35, so about 40 steps lie between neutral and either end. The rows below give it a
// minus sign for nose down and for left, matching the sign conventions in the trim variables' unit
// texts.
constexpr double kHalfDegree = 0.5 * kRadiansPerDegree;

// ============================================================ variables ====

// Rest: an aircraft standing on a sea-level field at 15 degrees Celsius with
// nothing switched on, radios left tuned, full tanks, gear down.
// One row a line, in columns.
// clang-format off
constexpr Variable kVariables[] = {
    // token name                         unit                                         delivery  minimum   maximum    rest
    {1,   "clock_ticks",             "clock ticks since the start, 18.2 a second",       number,  0,        4.0e9,     0},
    {3,   "clock_hour",              "hour on the 12-hour dial, 0 to 11",                 number,  0,        11,        0},
    {4,   "clock_minute",            "minute",                                            number,  0,        59,        0},
    {5,   "clock_second",            "second",                                            number,  0,        59,        0},
    {16,  "adf_frequency",           "BCD: hundreds, tens and units of kHz",              integer, 0,        0x999,     0x350},
    {18,  "adf_frequency_extra",     "BCD: thousands of kHz in bits 8-11, tenths in 0-3", integer, 0,        0x109,     0},
    {23,  "com_frequency",           "BCD: MHz as 1xx.xx without the leading 1",          integer, 0x1800,   0x3695,    0x2280},
    {38,  "transponder_code",        "BCD: four octal digits",                            integer, 0,        0x7777,    0x1200},
    {39,  "adf_bearing",             "degrees from the nose, clockwise; 90 without signal", number, 0,      360,       90},
    {67,  "stall_warning",           "1 warning, 0 none",                                 number,  0,        1,         0},
    {69,  "turn_ball",               "ball displacement, right positive",                 number,  -127,     127,       0},
    {70,  "turn_rate",               "1/182 degree a second, right positive; 546 standard rate", number, -2000, 2000,   0},
    {74,  "indicated_altitude",      "feet, as the altimeter shows it",                   number,  -2000,    30000,     0},
    {76,  "barometric_setting",      "inches of mercury",                                 number,  28.0,     31.5,      29.92},
    {78,  "pitch",                   "degrees, nose up positive",                         number,  -90,      90,        0},
    {80,  "bank",                    "degrees, right wing down positive",                 number,  -180,     180,       0},
    {83,  "magnetic_heading",        "degrees magnetic",                                  number,  0,        360,       0},
    {128, "throttle_lever",          "0 closed to 16383 open",                            number,  0,        16383,     0},
    {129, "propeller_lever",         "0 decrease to 16383 increase",                      number,  0,        16383,     16383},
    {130, "mixture_lever",           "0 cut-off to 16383 full rich",                      number,  0,        16383,     0},
    {132, "magneto_switch",          "0 off, 1 left, 2 right, 3 both, 4 start",           integer, 0,        4,         0},
    {307, "fuel_selector",           "0 off, 1 both, 2 left, 3 right",                    integer, 0,        3,         1},
    {323, "cabin_air_knob",          "0 in, 1 pulled",                                    integer, 0,        1,         0},
    {329, "flaps_position",          "0 up to 16384 fully down",                          number,  0,        16384,     0},
    {331, "gear_lever",              "0 up, 1 down",                                      number,  0,        1,         1},
    {332, "gear_centre_extension",   "0 up to 16383 down and locked",                     number,  0,        16383,     16383},
    {333, "gear_left_extension",     "0 up to 16383 down and locked",                     number,  0,        16383,     16383},
    {334, "gear_right_extension",    "0 up to 16383 down and locked",                     number,  0,        16383,     16383},
    {335, "units_setting",           "0 US units, 1 metric",                              number,  0,        1,         0},
    {350, "outside_air_temperature", "degrees Celsius / 256",                             number,  -0.25,    0.25,      15.0 / 256},
    {351, "load_factor",             "1/624 g",                                           number,  -3120,    6240,      624},
    {361, "guarded_switch",          "0 off, 1 on",                                       number,  0,        1,         0},
    {363, "generator_switch",        "0 off, 1 on",                                       integer, 0,        1,         0},
    {364, "battery_switch",          "0 off, 1 on",                                       integer, 0,        1,         0},
    {365, "carburettor_heat",        "0 off, 1 on",                                       integer, 0,        1,         0},
    {367, "boost_pump",              "0 off, 1 on",                                       integer, 0,        1,         0},
    {382, "generator_warning",       "1 lit: the bus has power and the generator gives none", number, 0,     1,         0},
    {386, "fuel_quantity",           "gallons, both tanks",                               number,  0,        50,        50},
    {413, "exhaust_gas_temperature", "degrees Rankine",                                   number,  400,      2400,      518.67},
    {607, "hour_meter",              "seconds of engine running",                         number,  0,        3.6e7,     0},
    {740, "avionics_switch",         "0 off, 1 on",                                       integer, 0,        1,         0},
    {782, "elevator_position",       "radians, trailing edge up positive",                number,  -0.35,    0.35,      0},
    {783, "elevator_trim",           "radians, nose up positive",                         number,  -0.35,    0.35,      0},
    {784, "aileron_position",        "radians, right roll positive",                      number,  -0.35,    0.35,      0},
    {785, "aileron_trim",            "radians, right roll positive",                      number,  -0.35,    0.35,      0},
    {786, "rudder_position",         "radians, nose right positive",                      number,  -0.52,    0.52,      0},
    {787, "rudder_trim",             "radians, nose right positive",                      number,  -0.52,    0.52,      0},
    {874, "audio_com1",              "0 off, 1 on",                                       integer, 0,        1,         0},
    {875, "audio_com2",              "0 off, 1 on",                                       integer, 0,        1,         0},
    {877, "audio_nav1",              "0 off, 1 on",                                       integer, 0,        1,         0},
    {878, "audio_nav2",              "0 off, 1 on",                                       integer, 0,        1,         0},
    {879, "audio_dme",               "0 off, 1 on",                                       integer, 0,        1,         0},
    {880, "audio_adf",               "0 off, 1 on",                                       integer, 0,        1,         0},
    {881, "audio_marker",            "0 off, 1 on",                                       integer, 0,        1,         0},
};
// clang-format on

// =========================================================== key events ====

using detail::KeyEventRow;
using detail::Op;
using enum detail::Op;
using detail::kElevatorTrim, detail::kAileronTrim, detail::kRudderTrim;
using detail::kThrottle, detail::kPropeller, detail::kMixture;

// Full travel is taken as 16384, and 16384 / 64 = 256. The lever variables stop at 16383, so the
// steps don't divide the range evenly: 63 steps from 0 reach 16128, and a 64th would give 16384,
// one past the maximum. A lever opened by steps alone therefore needs its last step limited to
// land on 16383.
constexpr double kLeverStep = 256;  // a 64th of a lever's travel

// clang-format off
constexpr KeyEventRow kKeyEvents[] = {
    // id     name                          effect                                                                  op                 target          amount
    {{65571, "carburettor_heat_toggle",   "carburettor heat on or off: a little less power, a little cooler exhaust"}, toggle,     365,            0},
    {{65595, "flaps_up",                  "flaps travel to up (0)"},                                               flaps_set,         0,              0},
    {{65597, "flaps_first_setting",       "flaps travel to the first setting (5500)"},                             flaps_set,         0,              5500},
    {{65598, "throttle_step_up",          "throttle a 64th more open"},                                            lever_step,        kThrottle,      kLeverStep},
    {{65599, "flaps_second_setting",      "flaps travel to the second setting (8192)"},                            flaps_set,         0,              8192},
    {{65602, "throttle_step_down",        "throttle a 64th more closed"},                                          lever_step,        kThrottle,      -kLeverStep},
    {{65603, "flaps_full",                "flaps travel to fully down (16384)"},                                   flaps_set,         0,              16384},
    {{65607, "elevator_trim_nose_down",   "elevator trim half a degree nose down"},                                trim_step,         kElevatorTrim,  -kHalfDegree},
    {{65615, "elevator_trim_nose_up",     "elevator trim half a degree nose up"},                                  trim_step,         kElevatorTrim,  kHalfDegree},
    {{65634, "magnetos_back",             "magneto key one position toward OFF (START, BOTH, RIGHT, LEFT, OFF)"},  magneto_step,      0,              -1},
    {{65635, "magnetos_advance",          "magneto key one position toward START; at START the starter cranks until the engine runs"}, magneto_step, 0, 1},
    {{65636, "com_whole_down",            "COM one MHz down, 118 wrapping to 136"},                                com_step,          0,              -1},
    {{65637, "com_whole_up",              "COM one MHz up, 136 wrapping to 118"},                                  com_step,          0,              1},
    {{65638, "com_fraction_down",         "COM 50 kHz down, .00 wrapping to .95 in the same MHz"},                 com_step,          1,              -1},
    {{65639, "com_fraction_up",           "COM 50 kHz up, .95 wrapping to .00 in the same MHz"},                   com_step,          1,              1},
    {{65648, "adf_hundreds_up",           "ADF 100 kHz up, 17xx wrapping to 1xx"},                                 adf_digit,         0,              0},
    {{65649, "adf_tens_up",               "ADF tens of kHz up, 9 wrapping to 0"},                                  adf_digit,         1,              0},
    {{65650, "adf_units_up",              "ADF units of kHz up, 9 wrapping to 0"},                                 adf_digit,         2,              0},
    {{65651, "transponder_first_up",      "transponder first digit up, 7 wrapping to 0"},                          transponder_digit, 0,              0},
    {{65652, "transponder_second_up",     "transponder second digit up, 7 wrapping to 0"},                         transponder_digit, 1,              0},
    {{65653, "transponder_third_up",      "transponder third digit up, 7 wrapping to 0"},                          transponder_digit, 2,              0},
    {{65654, "transponder_fourth_up",     "transponder fourth digit up, 7 wrapping to 0"},                         transponder_digit, 3,              0},
    {{65657, "clock_hour_back",           "clock one hour back"},                                                  clock_hour,        0,              -1},
    {{65658, "clock_hour_forward",        "clock one hour forward"},                                               clock_hour,        0,              1},
    {{65752, "cabin_air_toggle",          "cabin air knob pulled or pushed in"},                                   toggle,            323,            0},
    {{65758, "flaps_step_up",             "flaps travel one setting up"},                                          flaps_step,        0,              -1},
    {{65759, "flaps_step_down",           "flaps travel one setting down"},                                        flaps_step,        0,              1},
    {{65767, "propeller_set",             "propeller lever to the event's value, 0 to 16383"},                     lever_set,         kPropeller,     0},
    {{65769, "propeller_step_up",         "propeller lever a 64th toward increase"},                               lever_step,        kPropeller,     kLeverStep},
    {{65771, "propeller_step_down",       "propeller lever a 64th toward decrease"},                               lever_step,        kPropeller,     -kLeverStep},
    {{65775, "mixture_step_up",           "mixture a 64th richer"},                                                lever_step,        kMixture,       kLeverStep},
    {{65777, "mixture_step_down",         "mixture a 64th leaner; at 0 cut-off"},                                  lever_step,        kMixture,       -kLeverStep},
    {{65820, "throttle_set",              "throttle to the event's value, 0 to 16383"},                            lever_set,         kThrottle,      0},
    {{65842, "audio_nav1_toggle",         "audio panel NAV 1 on or off"},                                          toggle,            877,            0},
    {{65843, "audio_nav2_toggle",         "audio panel NAV 2 on or off"},                                          toggle,            878,            0},
    {{65844, "audio_dme_toggle",          "audio panel DME on or off"},                                            toggle,            879,            0},
    {{65846, "audio_adf_toggle",          "audio panel ADF on or off"},                                            toggle,            880,            0},
    {{65883, "barometric_up",             "altimeter setting 0.01 inch of mercury up (to 31.50)"},                 barometric_step,   0,              0.01},
    {{65884, "barometric_down",           "altimeter setting 0.01 inch of mercury down (to 28.00)"},               barometric_step,   0,              -0.01},
    {{65919, "mixture_set",               "mixture to the event's value, 0 cut-off to 16383 full rich"},           lever_set,         kMixture,       0},
    {{65955, "fuel_selector_off",         "fuel selector OFF: the engine stops once the lines run dry"},           fuel_selector,     0,              0},
    {{65956, "fuel_selector_both",        "fuel selector BOTH: each tank feeds half"},                             fuel_selector,     0,              1},
    {{65957, "fuel_selector_left",        "fuel selector LEFT: the left tank feeds"},                              fuel_selector,     0,              2},
    {{65958, "fuel_selector_right",       "fuel selector RIGHT: the right tank feeds"},                            fuel_selector,     0,              3},
    {{66079, "gear_up",                   "gear lever up: each leg retracts over seconds"},                        gear,              0,              0},
    {{66080, "gear_down",                 "gear lever down: each leg extends over seconds and locks"},             gear,              0,              1},
    {{66237, "boost_pump_toggle",         "boost pump on or off: on, the engine catches sooner when cranked"},     toggle,            367,            0},
    {{66238, "guarded_switch_toggle",     "the switch under the red guard on or off"},                             toggle,            361,            0},
    {{66241, "battery_switch_toggle",     "battery on or off: the bus has power from the battery"},                toggle,            364,            0},
    {{66242, "generator_switch_toggle",   "generator on or off: with the engine above 1000 RPM it powers the bus"}, toggle,           363,            0},
    {{66276, "aileron_trim_left",         "aileron trim half a degree left"},                                      trim_step,         kAileronTrim,   -kHalfDegree},
    {{66277, "aileron_trim_right",        "aileron trim half a degree right"},                                     trim_step,         kAileronTrim,   kHalfDegree},
    {{66278, "rudder_trim_left",          "rudder trim half a degree left: the ball moves right"},                 trim_step,         kRudderTrim,    -kHalfDegree},
    {{66279, "rudder_trim_right",         "rudder trim half a degree right: the ball moves left"},                 trim_step,         kRudderTrim,    kHalfDegree},
    {{66293, "avionics_switch_toggle",    "avionics on or off: the radios have power from the bus"},               toggle,            740,            0},
    {{66453, "adf_tenths_up",             "ADF tenths of kHz up, 9 wrapping to 0"},                                adf_digit,         3,              0},
    {{66463, "audio_com1_toggle",         "audio panel COM 1 on or off"},                                          toggle,            874,            0},
    {{66464, "audio_com2_toggle",         "audio panel COM 2 on or off"},                                          toggle,            875,            0},
    {{66477, "audio_marker_toggle",       "audio panel marker beacons on or off"},                                 toggle,            881,            0},
};
// clang-format on

constexpr auto kKeyEventEntries = [] {
  // The public lookups need KeyEventEntry objects lying side by side, which a span over kKeyEvents
  // can't give because each row also holds an op, a target and an amount. The length comes from
  // std::size, so a row added to kKeyEvents appears here with no second edit. The braces give
  // every element a value before the loop overwrites it.
  std::array<KeyEventEntry, std::size(kKeyEvents)> entries{};
  // Entry i is copied from row i, with no sorting or skipping. That matching index is what lets
  // find_key_event_row turn an entry's position into its row, and it also means the copy inherits
  // the id order asserted for kKeyEvents.
  for (size_t i = 0; i < entries.size(); ++i) entries[i] = kKeyEvents[i].entry;
  // The lambda is called on the spot and its result initialises a constexpr namespace-scope array,
  // so the copy is made at compile time. The array lasts for the whole program, which keeps the
  // spans and pointers handed out below valid.
  return entries;
}();

// ============================================================= failures ====

// clang-format off
constexpr FailureEntry kFailures[] = {
    {2,  "engine",          "the engine stops and cannot be started; the exhaust and engine controls show it"},
    {3,  "static_port",     "the altimeter's static port: its pointers and card fail"},
    {5,  "adf_receiver",    "the ADF receiver: the radio compass needle and the ADF drums fail"},
    {7,  "altimeter",       "the altimeter fails"},
    {8,  "attitude",        "the attitude indicator fails"},
    {9,  "com_radio",       "the COM radio's drums fail"},
    {10, "fuel_indicator",  "the fuel quantity indicator fails"},
    {12, "compass",         "the magnetic compasses fail"},
    {17, "transponder",     "the transponder's drums and reply lamp fail"},
    {18, "turn_coordinator", "the turn coordinator fails"},
    {kFailureElectrical, "electrical", "the main bus: every electric instrument; reported too while the bus has no power"},
    {kFailureAvionics, "avionics", "the avionics bus: the radios; reported too while it has no power"},
};
// clang-format on

template <typename Row, typename Key>
const Row* find_in(std::span<const Row> rows, Key key, Key Row::*field) {
  // Binary search for the first row whose field is not less than the key, so the rows must already
  // rise by that field; in an unordered table an existing key could be missed. The member pointer
  // lets one function search by token, id or key. Callers spell out the template arguments because
  // an array converts to a span only once Row is known, not during deduction.
  auto it = std::lower_bound(rows.begin(), rows.end(), key, [&](const Row& r, Key k) { return r.*field < k; });
  // The search stops at the next larger row when the key is absent, so equality has to be checked:
  // looking for token 17 stops at 18 and yields null. A key above the last one, such as token 900,
  // gives end, which must be tested first because it can't be dereferenced. The result points into
  // the table itself, not into the span passed in, so it outlives this call.
  return it != rows.end() && (*it).*field == key ? &*it : nullptr;
}

// Scans from the front because the tables are ordered by number, not by name, which rules out the
// binary search used in find_in. The match is exact, including upper and lower case. If two rows
// shared a name, the one with the lower position would be returned and the other could be reached
// only by number.
template <typename Row>
const Row* find_named(std::span<const Row> rows, const std::string& name) {
  // The loop variable must stay a reference: its address is returned, and a by-value copy would
  // leave the caller with a pointer to a dead local.
  for (const Row& r : rows)
    if (name == r.name) return &r;
  // Reached when no row matches, so an unknown name is reported as null and callers have to test
  // the result before using it.
  return nullptr;
}

// Being constexpr, it can run inside the static_assert below, so a misplaced row stops the build
// instead of making a lookup fail at run time.
constexpr bool ids_rise(std::span<const KeyEventRow> rows) {
  // Starts at 1 so that each row can be compared with the one before it; an empty or one-row table
  // skips the loop and passes. The comparison is strict, so a repeated id is refused as well as a
  // falling one. Gaps are fine: 65844 followed by 65846 passes.
  for (size_t i = 1; i < rows.size(); ++i)
    if (!(rows[i - 1].entry.id < rows[i].entry.id)) return false;
  // Checking neighbours is enough for the whole table, since a strict rise between each pair also
  // orders rows that are further apart.
  return true;
}
// The binary search in find_key_event relies on this order. It runs over kKeyEventEntries, but
// that array copies kKeyEvents index by index, so checking the source rows covers both. A new
// event must be inserted at its id's place, not appended: 65845 would go between 65844 and 65846.
static_assert(ids_rise(kKeyEvents), "key events stand in rising id order, each once");

// The counterpart of ids_rise for variables. It is a separate function because the token sits
// directly in Variable, whereas a key event's id is nested in the row's entry.
constexpr bool tokens_rise(std::span<const Variable> rows) {
  // Each token must be strictly greater than the one before, so 130 followed by 132 passes while
  // 130 twice fails.
  for (size_t i = 1; i < rows.size(); ++i)
    if (!(rows[i - 1].token < rows[i].token)) return false;
  // Also the answer for a table of no rows or one row, where there is no pair to compare.
  return true;
}
// Guards the binary search by token in find_variable. Names are not checked here, so a new
// variable's name has to be kept distinct by hand for the lookup by name to reach it.
static_assert(tokens_rise(kVariables), "variables stand in rising token order, each once");

}  // namespace

// The array converts to a span that views the table without copying it, and it stays valid for the
// whole program. Values must be read with each row's unit text: outside_air_temperature rests at
// 15.0 / 256, about 0.0586, and needs multiplying by 256 to give 15 degrees, while a load_factor
// of 624 means 1 g.
std::span<const Variable> variable_catalogue() { return kVariables; }
// Returns a pointer to the table's own row, which the caller must not free, or null for a token
// that has no row.
const Variable* find_variable(uint32_t token) {
  // Token 130 finds mixture_lever; 131 stops at the row for 132, fails the equality check and
  // gives null.
  return find_in<Variable, uint32_t>(kVariables, token, &Variable::token);
}
// Walks the table row by row, so a caller that needs the same variable repeatedly does less work
// by keeping the returned pointer, which stays valid. "fuel_selector" leads to the same row as
// token 307.
const Variable* find_variable(const std::string& name) { return find_named<Variable>(kVariables, name); }

// Exposes only the entry part of each event, in the same order as kKeyEvents. The op, target and
// amount that go with it are available through detail::key_event_rows.
std::span<const KeyEventEntry> key_event_catalogue() { return kKeyEventEntries; }
// The pointer returned is into kKeyEventEntries, not into kKeyEvents. find_key_event_row subtracts
// that array's start from it, so searching another array here would break that calculation.
const KeyEventEntry* find_key_event(uint32_t id) {
  // Id 65597 finds flaps_first_setting, while 65596 stops at that same row, doesn't equal its id
  // and gives null.
  return find_in<KeyEventEntry, uint32_t>(kKeyEventEntries, id, &KeyEventEntry::id);
}
// Searches the same array as the lookup by id, so both overloads give the same pointer for the
// same event and their results can be compared directly.
const KeyEventEntry* find_key_event(const std::string& name) {
  // The row type is given explicitly because kKeyEventEntries is a std::array, from which the
  // compiler can't deduce the span's element type.
  return find_named<KeyEventEntry>(kKeyEventEntries, name);
}

// Views the failure table in place. Its rows belong in rising key order, because find_failure
// searches them by halving; a new failure goes in at its key's position, with the two named
// constants counted at their numeric values.
std::span<const FailureEntry> failure_catalogue() { return kFailures; }
// Gives null for a key without a row, so callers can tell an unknown failure from a known one
// before reading its name or text.
const FailureEntry* find_failure(uint32_t key) {
  // The keys have gaps, so a key can't serve as an index into the table: 5 is adf_receiver
  // although it stands third. Key 4 stops at that row and gives null.
  return find_in<FailureEntry, uint32_t>(kFailures, key, &FailureEntry::key);
}
// Finds the row by its exact text and returns the same pointer as the lookup by key would. Callers
// can use it to get from a name such as "electrical" to the key without knowing the constant.
const FailureEntry* find_failure(const std::string& name) { return find_named<FailureEntry>(kFailures, name); }

namespace detail {

// Gives the full rows, including what each event acts on. In the toggle rows the target is a
// variable's token, such as 323 for cabin_air_knob in event 65752, so changing such a token in
// kVariables means changing its toggle row too. Other ops use target differently: in the
// transponder_digit rows it runs from 0 to 3, one for each digit.
std::span<const KeyEventRow> key_event_rows() { return kKeyEvents; }

// Reuses the lookup by id instead of searching kKeyEvents directly, because the id there lies
// inside the nested entry and find_in takes a pointer to a direct member of the row.
const KeyEventRow* find_key_event_row(uint32_t id) {
  // Null here means that the id is not in the catalogue, and it is passed on to the caller as
  // null.
  const KeyEventEntry* e = find_key_event(id);
  // The distance from the array's start is the entry's index, and the same index in kKeyEvents
  // holds the full row: 65597 is the third entry, so the distance is 2 and the result is
  // &kKeyEvents[2]. The null test must come first, since subtracting pointers is defined only when
  // both belong to the same array.
  return e ? &kKeyEvents[e - kKeyEventEntries.data()] : nullptr;
}

}  // namespace detail

}  // namespace sim
