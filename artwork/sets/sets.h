// The artwork sets, one per group of gauges.
#pragma once

#include <span>

#include "artwork/catalogue.h"

namespace artwork {

std::span<const ArtworkEntry> engine_controls_art();         // levers, flaps, gear lever, trim wheel
std::span<const ArtworkEntry> engine_indicators_art();       // EGT, stall lamp, gear and flap indicator
std::span<const ArtworkEntry> compasses_art();               // whiskey compass, compass, radio compass
std::span<const ArtworkEntry> altimeter_turn_art();          // altimeter, turn coordinator
std::span<const ArtworkEntry> gmeter_clock_hourmeter_art();  // G-meter, clock, hour meter

}  // namespace artwork
