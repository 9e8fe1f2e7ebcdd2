// The windows' background pictures: what lies under the click-area gauges
// of a panel (a lever quadrant under the lever zones, the flap positions
// under the flap zones, the trim wheel's slot), drawn where the shipped panel
// file places those gauges. make_backgrounds writes them as PNG files beside
// the panel files; the panel tests hold every zone here to the gauge's own
// mouse area at its placement.
#pragma once

#include <cairo.h>

#include <span>

namespace artwork {

// A control the picture shows under one mouse area of a placed gauge.
struct ControlZone {
  const char* gauge;        // the gauge's name in the panel file ("Acelerador")
  int area;                 // which of its child mouse areas, in list order
  int x, y, width, height;  // the area's box in window pixels, cut to the gauge
  const char* label;        // what the picture writes for it
};

struct Background {
  const char* file;   // relative to the folder of the panel files: "older/main_panel.png"
  const char* panel;  // the panel file, relative to the same folder
  unsigned window;    // the window's ident
  int width, height;  // the window's size
  std::span<const ControlZone> zones;
};

std::span<const Background> panel_backgrounds();

// Draws the background at scale picture pixels per window pixel (ARGB).
cairo_surface_t* draw_background(const Background& background, double scale);

}  // namespace artwork
