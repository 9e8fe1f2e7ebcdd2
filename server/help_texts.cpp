// Our own short help text for every help id the gauges name: what the host
// shows as the tooltip of an area. A second table names the levers and
// switches whose gauge data carry no help id over them (the pedestal's
// engine levers, the newer edition's flap lever, trim wheel and gear lever,
// the audio selectors...), so that every control the pointer can work says
// what it is. The tests hold every acting area of every built module to
// these tables.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/describe.h"
#include "host/host.h"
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

// By gauge name and the area's place in the gauge's mouse list (the same in
// both editions' copies of a gauge).
struct AreaHelpText {
  const char* gauge;
  size_t area;
  const char* text;
};

constexpr const char* kFlaps = "Flaps (click to extend or retract)";
constexpr const char* kElevatorTrim = "Elevator trim (hold to turn)";
constexpr const char* kGuard = "Switch guard (rest the pointer on it to open or close it)";
constexpr const char* kMap = "Flight map (click to add a waypoint)";

constexpr std::array kAreaHelpTexts = {
    AreaHelpText{"CompassNop", 1, "Heading arrow (hold to turn it left)"},
    AreaHelpText{"CompassNop", 2, "Heading arrow (hold to turn it right)"},
    AreaHelpText{"Controls", 1, "Throttle (drag up or down)"},
    AreaHelpText{"Controls", 2, "Propeller lever (drag up or down)"},
    AreaHelpText{"Controls", 3, "Mixture lever (drag up or down)"},
    AreaHelpText{"Controls", 9, kFlaps},
    AreaHelpText{"Controls", 13, kElevatorTrim},
    AreaHelpText{"Controls", 25, "Trim readouts (click to show or hide)"},
    AreaHelpText{"FlightMap", 2, kMap},
    AreaHelpText{"GearPos", 0, "Landing gear lever (click to raise or lower)"},
    AreaHelpText{"PanelRight", 4, "Dial handle (click to turn)"},
    AreaHelpText{"PanelRight", 5, "Lower lever (click to move)"},
    AreaHelpText{"PanelRight", 6, kGuard},
    AreaHelpText{"PanelRight", 7, kGuard},
    AreaHelpText{"PanelRightVC", 4, kGuard},
    AreaHelpText{"PanelRightVC", 5, kGuard},
    AreaHelpText{"RadioAudio", 1, "Audio selector: COM 1"},
    AreaHelpText{"RadioAudio", 2, "Audio selector: COM 2"},
    AreaHelpText{"RadioAudio", 3, "Audio selector: NAV 1"},
    AreaHelpText{"RadioAudio", 4, "Audio selector: NAV 2"},
    AreaHelpText{"RadioAudio", 5, "Audio selector: ADF"},
    AreaHelpText{"RadioAudio", 6, "Audio selector: DME"},
    AreaHelpText{"RadioAudio", 7, "Audio selector: marker beacons"},
    AreaHelpText{"radioKavrel", 13, "COM selector switch"},
    AreaHelpText{"radioKavrel", 14, "ADF selector switch"},
};

}  // namespace

// lower_bound stops at the first row whose id is not below help_id, so the id must still be
// compared: 0xA03D finds its own row, while 0xA03E stops at 0xA701 and gives an empty string.
// Beyond the last row the iterator is end(), which is tested before the row is read.
std::string help_text(uint32_t help_id) {
  const auto it = std::lower_bound(kHelpTexts.begin(), kHelpTexts.end(), help_id,
                                   [](const HelpText& h, uint32_t id) { return h.id < id; });
  return it != kHelpTexts.end() && it->id == help_id ? it->text : "";
}

std::string area_help_text(const std::string& gauge_name, size_t area) {
  for (const AreaHelpText& h : kAreaHelpTexts)
    if (h.area == area && gauge_name == h.gauge) return h.text;
  return "";
}

std::string help_text_at(const host::GaugeDescription& gauge, uint32_t hover_help_id, int64_t x, int64_t y) {
  if (hover_help_id) return help_text(hover_help_id);
  // Else the innermost area under the point with a text of its own.
  std::string own;
  int depth = -1;
  for (const host::AreaDescription& a : gauge.areas) {
    const frame::Box& b = a.box;
    if (x < b.x || y < b.y || x >= int64_t{b.x} + b.width || y >= int64_t{b.y} + b.height || a.depth < depth) continue;
    if (std::string text = area_help_text(gauge.name, a.index); !text.empty()) depth = a.depth, own = std::move(text);
  }
  return own;
}

// The ids come in the table's ascending order.
std::vector<uint32_t> help_ids() {
  std::vector<uint32_t> ids;
  for (const HelpText& h : kHelpTexts) ids.push_back(h.id);
  return ids;
}

}  // namespace server
