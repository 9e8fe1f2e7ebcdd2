// Exhaust-gas temperature, stall warning lamp, gear and flap indicator.
#include <cairo.h>

#include <cmath>

#include "artwork/painting.h"
#include "artwork/sets/sets.h"

namespace artwork {
namespace {

// ---- Egt: the temperature pointer turns about (150, 216); its table puts
// 500, 1100 and 1700 °F at these dial points.
constexpr int kEgtPivotX = 150, kEgtPivotY = 216;
double egt_angle(double fahrenheit) {
  return table_angle(kEgtPivotX, kEgtPivotY, {{49, 122, 500}, {143, 80, 1100}, {236, 122, 1700}}, fahrenheit);
}
constexpr double kCoverTop = 196;  // the bezel's cover plate starts here

// The lower half: a cover plate over the pointers' hubs, with the knob that
// sets the reference pointer.
void egt_cover(cairo_t* cr) {
  cairo_save(cr);
  circle_path(cr, 151, 151, 150);
  cairo_clip(cr);
  cairo_rectangle(cr, 0, kCoverTop, 302, 302 - kCoverTop);
  gradient_fill(cr, 0, kCoverTop, 0, 302, rgb(70, 70, 74), rgb(30, 30, 32));
  cairo_move_to(cr, 0, kCoverTop + 1);
  cairo_line_to(cr, 302, kCoverTop + 1);
  stroke(cr, rgb(130, 130, 134), 2);
  cairo_restore(cr);
  knob(cr, 160, 232, 24);
  text(cr, Font::sans_bold, 9, 118, 232, "REF", kLightGrey);
  polygon_path(cr, {196, 232, 204, 226, 204, 238});  // the knob's direction marks
  fill(cr, kLightGrey);
  polygon_path(cr, {124, 244, 116, 250, 124, 256});
  fill(cr, kLightGrey);
}

void egt_dial(Picture& p) {
  Canvas c(p);
  instrument_case(c, 151, 151, 150, 136);
  const double px = kEgtPivotX + 0.5, py = kEgtPivotY + 0.5;
  // The unnumbered arc: a tick every 25 °F, longer every 100 °F.
  arc_path(c, px, py, 128, egt_angle(500), egt_angle(1700));
  stroke(c, kWhite, 2);
  for (int t = 500; t <= 1700; t += 25) {
    const bool major = t % 100 == 0;
    tick(c, px, py, egt_angle(t), major ? 110 : 117, 128, major ? 3 : 1.5, kWhite);
  }
  text(c, Font::sans_bold, 20, 151, 150, "EGT", kWhite);
  text(c, Font::sans, 12, 151, 174, "25°F/DIV", kWhite);
  egt_cover(c);
}

void egt_bezel(Picture& p) {
  Canvas c(p);
  egt_cover(c);
}

// White tapered pointer, pivot 10 pixels left of the picture (at y 13).
void egt_pointer(Picture& p) {
  Canvas c(p);
  polygon_path(c, {14, 7.5, 98.5, 12.5, 98.5, 14.5, 14, 19.5});
  fill(c, kWhite);
  rounded_rect_path(c, 0, 5, 18, 17, 2);
  gradient_fill(c, 0, 5, 0, 22, rgb(160, 160, 164), rgb(90, 90, 94));
}

// Reference pointer: a thin bar, grey inner third, yellow outer two thirds
// edged in orange.
void egt_reference(Picture& p) {
  Canvas c(p);
  rect(c, 0, 3, 38, 7, kGrey);
  polygon_path(c, {37, 2, 104, 2, 112.5, 6.5, 104, 11, 37, 11});
  fill(c, kOrange);
  polygon_path(c, {38, 3.5, 103.5, 3.5, 110, 6.5, 103.5, 9.5, 38, 9.5});
  fill(c, kYellow);
}

// ---- Warning_stall

void stall_lamp(Picture& p) {
  Canvas c(p);
  disc(c, 15, 14, 13.5, rgb(90, 10, 10));
  cairo_pattern_t* g = cairo_pattern_create_radial(12, 10, 1, 15, 14, 13);
  cairo_pattern_add_color_stop_rgb(g, 0, 1, 0.85, 0.8);
  cairo_pattern_add_color_stop_rgb(g, 0.35, 1, 0.2, 0.15);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.65, 0.05, 0.05);
  circle_path(c, 15, 14, 12);
  cairo_set_source(c, g);
  cairo_fill(c);
  cairo_pattern_destroy(g);
}

// ---- GearIndi: the flap pointer turns about (165, 30).
constexpr int kFlapPivotX = 165, kFlapPivotY = 30;
double flap_angle(double v) {
  return table_angle(kFlapPivotX, kFlapPivotY, {{226, 30, 0}, {220, 63, 5500}, {203, 86, 8192}, {164, 114, 16384}}, v);
}
struct LightWindow {
  int x, y;
};
constexpr LightWindow kLightWindows[] = {{51, 161}, {145, 162}, {237, 159}};

void gear_dial(Picture& p) {
  Canvas c(p);
  instrument_case(c, 160, 160, 159, 146, rgb(24, 24, 26));
  // Three windows for the gear lights, under an arched line.
  for (const LightWindow& w : kLightWindows) {
    rounded_rect_path(c, w.x - 5, w.y - 5, 56, 60, 4);
    gradient_fill(c, 0, w.y - 5, 0, w.y + 55, rgb(120, 120, 124), rgb(50, 50, 54));
    rect(c, w.x - 1, w.y - 1, 48, 52, rgb(12, 12, 12));
  }
  arc_path(c, 160, 650, 515, 255, 285);
  stroke(c, kWhite, 3);
  // The wing section, ending just ahead of the flap's hinge.
  const double hx = kFlapPivotX + 0.5, hy = kFlapPivotY + 0.5;
  cairo_move_to(c, hx - 3, hy - 1);
  cairo_curve_to(c, hx - 40, hy - 14, hx - 90, hy - 12, hx - 100, hy + 2);
  cairo_curve_to(c, hx - 96, hy + 10, hx - 50, hy + 14, hx - 3, hy + 10);
  cairo_close_path(c);
  stroke(c, kWhite, 2.5);
  // UP, DOWN and the dots of the flap's travel.
  text(c, Font::sans_bold, 18, 262, 31, "UP", kWhite);
  text(c, Font::sans_bold, 18, 118, 118, "DOWN", kWhite);
  for (int i = 0; i <= 16; ++i) {
    const double a = table_angle(kFlapPivotX, kFlapPivotY, {{226, 30, 0}, {164, 114, 16}}, i);
    const bool big = i == 0 || i == 16 || std::abs(a - flap_angle(5500)) < 3 || std::abs(a - flap_angle(8192)) < 3;
    disc(c, polar_x(hx, 74, a), polar_y(hy, 74, a), big ? 3.5 : 1.8, kWhite);
  }
  for (double v : {5500.0, 8192.0})
    disc(c, polar_x(hx, 74, flap_angle(v)), polar_y(hy, 74, flap_angle(v)), 3.5, kWhite);
  text(c, Font::sans_bold, 13, 160, 252, "GEAR", kLightGrey);
}

void light_plate(cairo_t* cr) {
  rect(cr, 0, 0, 46, 50, rgb(52, 52, 54));
  cairo_rectangle(cr, 0.5, 0.5, 45, 49);
  stroke(cr, rgb(30, 30, 32), 1);
}

void gear_light_down(Picture& p) {
  Canvas c(p);
  light_plate(c);
  ring(c, 23, 25, 14, 5, kWhite);  // tyre
  ring(c, 23, 25, 6, 2, kWhite);   // hub
  for (int i = 0; i < 6; ++i) tick(c, 23, 25, i * 60.0, 6, 11, 2, kWhite);
}

void gear_light_transit(Picture& p) {
  Canvas c(p);
  rect(c, 0, 0, 46, 50, kWhite);
  for (int i = -6; i < 10; ++i) {
    const double x = i * 12.0;
    polygon_path(c, {x, 0.0, x + 6, 0.0, x + 6 + 50, 50.0, x + 50, 50.0});
    fill(c, kInk);
  }
}

void gear_light_up(Picture& p) {
  Canvas c(p);
  light_plate(c);
  text(c, Font::sans_bold, 22, 23, 25, "UP", kWhite);
}

// Hatched flap, hinged at (5, 5) on its upper surface, thick end left.
void flap_pointer(Picture& p) {
  Canvas c(p);
  auto outline = [&] {
    cairo_move_to(c, 5.5, 3);
    cairo_line_to(c, 63, 7);
    cairo_curve_to(c, 40, 16, 20, 21, 7, 21);
    cairo_curve_to(c, -1, 21, -1, 3, 5.5, 3);
    cairo_close_path(c);
  };
  outline();
  fill(c, rgb(40, 40, 44));
  cairo_save(c);
  outline();
  cairo_clip(c);
  for (int x = -20; x < 70; x += 5) {
    cairo_move_to(c, x, 24);
    cairo_line_to(c, x + 20, 0);
  }
  stroke(c, kWhite, 1.2);
  cairo_restore(c);
  outline();
  stroke(c, kWhite, 2);
}

const ArtworkEntry kEntries[] = {
    {337, 302, 302, 8, "Egt: dial, unnumbered arc scale, EGT and 25°F/DIV, bezel and knob below", egt_dial},
    {339, 99, 25, 8, "Egt: white tapered pointer with a grey block at its left end", egt_pointer},
    {340, 113, 11, 8, "Egt: reference bar, grey inner third, yellow outer two thirds, orange edge", egt_reference},
    {341, 302, 302, 8, "Egt: the lower half of the bezel with the knob", egt_bezel},
    {352, 30, 28, 8, "Warning_stall: entirely transparent", transparent, Role::transparent},
    {354, 30, 28, 8, "Warning_stall: circular red lamp, lit", stall_lamp},
    {384, 320, 320, 8, "GearIndi: dark dial, three light windows, wing section, UP and DOWN", gear_dial},
    {386, 46, 50, 8, "GearIndi: white wheel on dark grey (gear down)", gear_light_down},
    {387, 46, 50, 8, "GearIndi: black and white diagonal stripes (in transit)", gear_light_transit},
    {388, 46, 50, 8, "GearIndi: UP on dark grey (gear up)", gear_light_up},
    {400, 65, 24, 8, "GearIndi: hatched flap, thick end left, pointing right", flap_pointer},
};

}  // namespace

std::span<const ArtworkEntry> engine_indicators_art() { return kEntries; }

}  // namespace artwork
