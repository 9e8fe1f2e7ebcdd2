// Our own short help text for every help id the gauges name: what the host
// shows as the tooltip of an area. One table; the tests check that every
// help id a shipped gauge carries has its row.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "server/workbench.h"

namespace server {
namespace {

struct HelpText {
  uint32_t id;
  const char* text;
};

// Rows stand in ascending id order because help_text finds them by binary search; a new row goes
// in at its place, not at the end. The array's length follows from the rows.
constexpr std::array kHelpTexts = {
    HelpText{0xA00F, "Carburettor heat (pull for heat)"},
    HelpText{0xA014, "Landing gear lever (click to raise or lower)"},
    HelpText{0xA015, "Flaps (click to extend or retract)"},
    HelpText{0xA02E, "Elevator trim (hold to turn)"},
    HelpText{0xA03D, "Guarded switch"},
    HelpText{0xA701, "COM radio: tune the frequency"},
    HelpText{0xA70A, "Transponder: code and mode"},
    HelpText{0xA718, "ADF radio: tune the frequency"},
    HelpText{0xAA1A, "Reading of this instrument"},
    HelpText{0xAA44, "Starter"},
    HelpText{0xAB00, "Radio compass (ADF bearing)"},
    HelpText{0xAB04, "Generator switch"},
    HelpText{0xAB07, "Altimeter (click the face for the radio stack)"},
    HelpText{0xAB08, "Altimeter setting knob"},
    HelpText{0xAB0D, "Attitude indicator"},
    HelpText{0xAB0F, "Avionics switch"},
    HelpText{0xAB13, "Battery switch"},
    HelpText{0xAB14, "Fuel boost pump"},
    HelpText{0xAB16, "Clock (knob: start, stop, reset)"},
    HelpText{0xAB1D, "Exhaust gas temperature (knob sets the reference pointer)"},
    HelpText{0xAB20, "Engine lever (drag up or down)"},
    HelpText{0xAB26, "Fuel quantity"},
    HelpText{0xAB2D, "Fuel selector"},
    HelpText{0xAB45, "Magneto and starter key"},
    HelpText{0xAB51, "Stall warning lamp"},
    HelpText{0xAB53, "Elevator trim indicator"},
    HelpText{0xAB5C, "Aileron trim"},
    HelpText{0xAB71, "Turn coordinator"},
    HelpText{0xAB77, "Magnetic compass"},
    HelpText{0xAB78, "Rudder trim"},
};

// A row out of order stops the build here, where it would otherwise make lookups miss at run time.
// Equal ids pass, and help_text then answers with the first of them.
static_assert(std::is_sorted(kHelpTexts.begin(), kHelpTexts.end(),
                             [](const HelpText& a, const HelpText& b) { return a.id < b.id; }));

}  // namespace

// lower_bound stops at the first row whose id is not below help_id, so the id must still be
// compared: 0xA03D finds its own row, while 0xA03E stops at 0xA701 and gives an empty string.
// Beyond the last row the iterator is end(), which is tested before the row is read.
std::string help_text(uint32_t help_id) {
  const auto it = std::lower_bound(kHelpTexts.begin(), kHelpTexts.end(), help_id,
                                   [](const HelpText& h, uint32_t id) { return h.id < id; });
  return it != kHelpTexts.end() && it->id == help_id ? it->text : "";
}

// The ids come in the table's ascending order.
std::vector<uint32_t> help_ids() {
  std::vector<uint32_t> ids;
  for (const HelpText& h : kHelpTexts) ids.push_back(h.id);
  return ids;
}

}  // namespace server
