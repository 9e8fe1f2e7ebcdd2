// A gauge session as plain values: what crosses between a running module and
// whoever looks at it (the panel, the renderer, a script, the workbench, a
// runner in another process). Nothing here points into a module's memory, so
// the same values come from a module loaded in this process, from a child
// process of ours, or from a Windows module in a runner under Wine.
//
// Outward, once per gauge: its description (what `describe` says, with every
// parameter drawing needs) with every bitmap it names as pixels. Then, per
// update: what every element shows, the finished pixels of every drawing
// surface, the key events the gauges sent, the windows they toggled and what
// the flight map wrote into the GPS request record. Inward: the variables,
// the failures, the windows' visibility and the GPS records (before every
// update), and pointer events.
//
// The wire form of these values (session/wire.h) carries kVersion in its
// first message; every size below has its bound, checked wherever values
// arrive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame/gps.h"
#include "host/describe.h"
#include "host/display.h"

namespace session {

inline constexpr uint32_t kVersion = 3;

// Bounds on what a session may hand over: a value past one is refused where
// it arrives (a runner that sends one is stopped as damaged).
inline constexpr size_t kMaxGauges = 1024;              // gauges of one module
inline constexpr size_t kMaxElements = 4096;            // elements of one gauge
inline constexpr size_t kMaxAreas = 4096;               // mouse areas of one gauge
inline constexpr size_t kMaxBitmaps = 4096;             // bitmaps one gauge names
inline constexpr int kMaxBitmapSide = 8192;             // pixels, either side of a bitmap or surface
inline constexpr size_t kMaxPixels = 16u << 20;         // pixels of one bitmap or surface
inline constexpr size_t kMaxText = 4096;                // bytes of a string element's text, a name
inline constexpr size_t kMaxEventsPerUpdate = 4096;     // key events one update or pointer event may send
inline constexpr size_t kMaxVariables = 65536;          // variables in one update
inline constexpr size_t kMaxWaypoints = 64;             // waypoints of a GPS plan either way
inline constexpr size_t kMaxMessageBytes = 256u << 20;  // one message of the runner's wire form

// A bitmap a gauge names, as pixels: 0x00RRGGBB rows, top row first.
struct Bitmap {
  uint32_t id = 0;
  int width = 0, height = 0;
  int bits_per_pixel = 0;  // as the module carries it: 8 (palette) or 24
  std::vector<uint32_t> pixels;
};

// What one gauge is, sent once when it is opened (and again after a reload).
struct GaugeDescription {
  // A number no other description in this process has had: a new one at
  // every open (session::next_serial()). What the renderer keeps for a gauge
  // between pictures is kept under it.
  uint64_t serial = 0;
  std::string instance;            // the name the gauge was opened as
  host::GaugeDescription gauge;    // header, element tree, mouse areas, bitmaps used
  float scale_x = 1, scale_y = 1;  // screen pixels per bitmap pixel, as opened
  std::vector<Bitmap> bitmaps;     // every carried bitmap the elements name, by rising id

  const Bitmap* bitmap(uint32_t id) const;  // null when the module does not carry it
};

// A drawing surface's last finished picture: the element (index in drawing
// order) and the pixels the gauge painted, 0x00RRGGBB rows, top row first, of
// the bitmap's size times the drawing scale painted at. A new surface starts
// as its bitmap (at that scale); the picture changes only when the gauge
// finishes one (clears bit 31 of the element's draw flags after painting).
struct SurfacePicture {
  uint32_t element = 0;
  int width = 0, height = 0;
  // Counts the pictures that differed from the one before: the same number,
  // the same pixels (a wire sends the pixels only when it moved).
  uint64_t generation = 0;
  std::vector<uint32_t> pixels;
  bool painted = false;  // the last paint finished a picture (else it shows the one before)
};

// One gauge after an update, a pointer event or a paint: what every element
// shows now, in drawing order (one Display per element of the description),
// what each one's last update worked out (its Reading: what a script's show,
// strip and trend print; the renderer never looks), and the last finished
// picture of every drawing surface painted so far (a surface never painted
// has none: it shows its bitmap). `changed` is false when no element shows or
// reads anything other than on the frame before and no surface picture moved
// on (the displays are still all there; a front end may skip the gauge).
struct GaugeFrame {
  uint32_t gauge = 0;  // the session's handle of the gauge
  bool changed = true;
  std::vector<host::Display> elements;
  // One per element, or none at all from a session that keeps no readings
  // (then each element reads what it shows, unfailed).
  std::vector<host::Reading> readings;
  std::vector<SurfacePicture> surfaces;  // in drawing order

  const SurfacePicture* surface(uint32_t element) const;  // null when none
  // Element i's reading: readings[i], or what it shows where there are none.
  host::Reading reading(size_t i) const;
};

// What the flight map wrote into the GPS request record (an append request:
// the plan it wants), handed to the aircraft, which answers with a new plan
// in the next SimulatorState. The record's waypoint pointer means nothing
// here: the plan carries the waypoints.
struct GpsRequest {
  frame::GpsRecord record{};
  std::vector<frame::Waypoint> plan;  // at most kMaxWaypoints
};

// What the gauges sent the simulator and the panel, in one update or pointer
// event.
struct Sent {
  std::vector<host::KeyEvent> events;     // in the order sent
  std::vector<uint32_t> window_toggles;   // panel windows the gauges toggled, in order
  std::optional<GpsRequest> gps_request;  // what the map wrote, when it wrote
};

// The simulator's side, handed in before every update: every variable the
// aircraft delivers, the failures it reports, which windows are shown, and
// the GPS records the flight map reads (with their plans). A variable keeps
// the value it was last listed with; one never listed reads as the double 0
// (and is told back, Session::Update::unlisted_reads).
struct SimulatorState {
  std::vector<std::pair<uint32_t, host::Value>> variables;
  std::vector<uint32_t> failures;
  std::vector<std::pair<uint32_t, bool>> windows;  // window id, shown; one never listed is hidden
  std::optional<frame::GpsRecord> gps_data;        // absent: not published (its waypoint pointer means nothing)
  std::vector<frame::Waypoint> gps_plan;           // the data record's waypoints, at most kMaxWaypoints
};

enum class Pointer : uint8_t { press, drag, repeat, release, move };

// What rests under a pointer that hovers over a gauge, as the host finds it:
// the cursor the area there names (-1 none), the help id of the innermost
// parent area with one (0 none), and the gauge's tooltip text with its
// inserts formatted now (code page 1252, as the module wrote it; absent when
// the gauge has no tooltip).
struct Hover {
  int32_t cursor = -1;
  uint32_t help_id = 0;
  std::optional<std::string> tooltip;
};

// Why a session's gauges stopped: the runner crashed, hung past its
// deadline, sent something damaged or too large, or exited.
struct Stopped {
  std::string module;  // the module's base name
  std::string reason;  // "killed by signal 11 (SIGSEGV)", "no answer in 2 s", ...
};

// A serial for a new GaugeDescription (never 0, never given twice).
uint64_t next_serial();

}  // namespace session
