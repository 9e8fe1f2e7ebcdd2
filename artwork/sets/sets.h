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
std::span<const ArtworkEntry> pedestal_art();                // the control pedestal, both editions' ids
std::span<const ArtworkEntry> radio_art();                   // COM and ADF radio
std::span<const ArtworkEntry> audio_art();                   // audio panel
std::span<const ArtworkEntry> transponder_art();             // transponder
std::span<const ArtworkEntry> right_panel_art();             // PanelRight
std::span<const ArtworkEntry> right_panel_vc_art();          // PanelRightVC (its own background 256)
std::span<const ArtworkEntry> left_panel_art();              // Panelleft
std::span<const ArtworkEntry> common_art();                  // the common instruments of the newer modules
std::span<const ArtworkEntry> flight_map_art();              // FlightMap

}  // namespace artwork
