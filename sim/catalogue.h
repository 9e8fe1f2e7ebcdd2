// Inside the stand-in: what each catalogued key event does, as data the
// aircraft's key-event dispatcher reads. One row per key event; the public
// catalogue (id, name, effect) is taken from these rows.
#pragma once

#include <cstdint>
#include <span>

#include "sim/sim.h"

namespace sim::detail {

enum class Op : uint8_t {
  lever_step,         // target: lever; amount: step (signed)
  lever_set,          // target: lever; the event's value is the position
  flaps_set,          // amount: the flap position of the setting
  flaps_step,         // amount: +1 one setting down, -1 one setting up
  gear,               // amount: 1 lever down, 0 lever up
  trim_step,          // target: trim; amount: radians (signed)
  toggle,             // target: the switch's token
  magneto_step,       // amount: +1 toward START, -1 toward OFF
  fuel_selector,      // amount: the selector position
  com_step,           // target: 0 whole megahertz, 1 fraction; amount: +1 or -1
  adf_digit,          // target: 0 hundreds, 1 tens, 2 units, 3 tenths
  transponder_digit,  // target: 0 first (leftmost) to 3 fourth
  barometric_step,    // amount: inches of mercury (signed)
  clock_hour,         // amount: hours (signed)
};

enum Lever : int { kThrottle = 0, kPropeller = 1, kMixture = 2 };
enum Trim : int { kElevatorTrim = 0, kAileronTrim = 1, kRudderTrim = 2 };

struct KeyEventRow {
  KeyEventEntry entry;
  Op op;
  int target;
  double amount;
};

std::span<const KeyEventRow> key_event_rows();
const KeyEventRow* find_key_event_row(uint32_t id);

// The flap settings, top to bottom of the lever: up, two settings, full.
inline constexpr double kFlapSettings[] = {0, 5500, 8192, 16384};

}  // namespace sim::detail
