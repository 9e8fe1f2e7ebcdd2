// A gauge session as plain values: what crosses between a running module and
// whoever looks at it (the panel, the renderer, a script, the workbench, a
// runner in another process). Nothing here points into a module's memory, so
// the same values come from a module loaded in this process, from a child
// process of ours, or from a Windows module in a runner under Wine.
//
// Outward, once per gauge: its description (what `describe` says) with every
// bitmap it names as pixels. Then, per update: what every element shows, the
// finished pixels of every drawing surface painted, the key events the gauge
// sent and the windows it toggled. Inward: the variables, the failures, the
// pointer, the windows' visibility and the GPS records.
//
// The wire form of these values (runner.h) carries kVersion in its first
// message; every size below has its bound, checked wherever values arrive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/gps.h"
#include "host/describe.h"
#include "host/host.h"

namespace session {

inline constexpr uint32_t kVersion = 1;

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
  host::GaugeDescription gauge;    // header, element tree, mouse areas, bitmaps used
  float scale_x = 1, scale_y = 1;  // screen pixels per bitmap pixel, as opened
  std::vector<Bitmap> bitmaps;     // every carried bitmap the elements name, by id
};

// A drawing surface's finished picture: the element (index in drawing order)
// and the pixels the gauge painted, 0x00RRGGBB rows, top row first, of the
// bitmap's size times the drawing scale asked for.
struct SurfacePicture {
  uint32_t element = 0;
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

// One gauge after an update (or a pointer event): what every element shows
// now, in drawing order (one Display per element of the description), and the
// drawing surfaces painted since the last frame. `changed` is false when no
// element shows anything other than the last frame's (the displays are still
// all there; a front end may skip the gauge).
struct GaugeFrame {
  uint32_t gauge = 0;  // the session's handle of the gauge
  bool changed = true;
  std::vector<host::Display> elements;
  std::vector<SurfacePicture> surfaces;
};

// What the gauges sent the simulator and the panel.
struct Sent {
  std::vector<host::KeyEvent> events;    // in the order sent
  std::vector<uint32_t> window_toggles;  // panel windows the gauges toggled, in order
};

// The simulator's side, handed in before every update: every variable the
// aircraft delivers, the failures it reports, which windows are shown, and
// the GPS records the flight map reads (with their plans).
struct SimulatorState {
  std::vector<std::pair<uint32_t, host::Value>> variables;
  std::vector<uint32_t> failures;
  std::vector<std::pair<uint32_t, bool>> windows;  // window id, shown
  std::optional<frame::GpsRecord> gps_data;        // absent: not published
  std::vector<frame::Waypoint> gps_plan;           // the data record's waypoints
};

// What the flight map wrote into the GPS request record during an update,
// handed back to the aircraft (which answers an append request with a plan).
struct GpsRequest {
  frame::GpsRecord record{};
  std::vector<frame::Waypoint> plan;
};

enum class Pointer : uint8_t { press, drag, repeat, release, move };

// Why a session's gauges stopped: the runner crashed, hung past its
// deadline, sent something damaged or too large, or exited.
struct Stopped {
  std::string module;  // the module's base name
  std::string reason;  // "killed by signal 11 (SIGSEGV)", "no answer in 2 s", ...
};

}  // namespace session
