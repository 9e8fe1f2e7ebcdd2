// The side panels: the right panel (two-dimensional cockpit), its virtual
// cockpit copy, and the left panel. PanelRight and PanelRightVC share every
// picture but their background 256, so each has its own set.
#include <cmath>

#include "artwork/painting.h"
#include "artwork/sets/sets.h"

namespace artwork {
namespace {

constexpr Colour kPlateBlack = rgb(26, 26, 28);
constexpr Colour kLegend = rgb(235, 235, 230);

void panel_ground(cairo_t* cr, int w, int h) {
  cairo_rectangle(cr, 0, 0, w, h);
  gradient_fill(cr, 0, 0, w, h, rgb(132, 134, 138), rgb(96, 98, 102));
}

// ---- Right panel

// The switch plates with their legends, and the lamp's lens; the parts both
// PanelRight and PanelRightVC show.
void right_switch_plates(cairo_t* c) {
  // Top plate: guarded switch and starter.
  rounded_rect_path(c, 64, 12, 88, 64, 5);
  fill(c, kPlateBlack);
  text(c, Font::sans_bold, 8, 109.5, 34, "ON", kLegend);
  text(c, Font::sans_bold, 8, 109.5, 51, "OFF", kLegend);
  text(c, Font::sans_bold, 8, 128.5, 64, "STARTER", kLegend);
  // Battery and generator.
  rounded_rect_path(c, 82, 88, 100, 72, 5);
  fill(c, kPlateBlack);
  text(c, Font::sans_bold, 8, 104.5, 100, "ON", kLegend);
  text(c, Font::sans_bold, 8, 104.5, 139, "OFF", kLegend);
  text(c, Font::sans_bold, 8, 104.5, 151, "BATTERY", kLegend);
  text(c, Font::sans_bold, 8, 155.5, 97, "ON", kLegend);
  text(c, Font::sans_bold, 8, 155.5, 136, "OFF", kLegend);
  text(c, Font::sans_bold, 8, 155.5, 148, "GENER", kLegend);
  // Avionics and the warning lamp.
  rounded_rect_path(c, 82, 166, 100, 70, 5);
  fill(c, kPlateBlack);
  text(c, Font::sans_bold, 8, 112.5, 176, "ON", kLegend);
  text(c, Font::sans_bold, 8, 112.5, 212, "OFF", kLegend);
  text(c, Font::sans_bold, 8, 112.5, 224, "AVION", kLegend);
  disc(c, 157.5, 203.5, 13, rgb(150, 150, 154));
  disc(c, 157.5, 203.5, 10.5, rgb(110, 66, 10));  // the lamp's unlit lens
  for (double x : {70.0, 176.0})
    for (double y : {94.0, 230.0}) screw(c, x, y, 3);
}

void right_panel(Picture& p) {
  Canvas c(p);
  panel_ground(c, p.width, p.height);
  right_switch_plates(c);
  // The push knob's bezel, the COLD AIR dial and the lower lever's base.
  disc(c, 33.5, 272.5, 23, rgb(70, 70, 74));
  disc(c, 57, 325, 44, rgb(30, 30, 32));
  disc(c, 57, 325, 41, rgb(200, 200, 196));
  for (int a = 200; a <= 340; a += 20) tick(c, 57, 325, a, 33, 40, 2, kPlateBlack);
  text(c, Font::sans_bold, 9, 57, 377, "COLD AIR", kPlateBlack);
  rounded_rect_path(c, 116, 380, 68, 26, 6);
  fill(c, rgb(60, 60, 64));
  for (double x : {10.0, 190.0})
    for (double y : {10.0, 405.0}) screw(c, x, y, 5);
}

void right_panel_vc(Picture& p) {
  Canvas c(p);
  right_switch_plates(c);
}

void toggle_off(Picture& p) {
  Canvas c(p);
  toggle_front(c, 0, 0, p.width, p.height, false);
}
void toggle_on(Picture& p) {
  Canvas c(p);
  toggle_front(c, 0, 0, p.width, p.height, true);
}

// Dial handle: a T-bar on a hub, turned between its two positions.
void dial_handle(Picture& p, double angle) {
  Canvas c(p);
  const double x = 40, y = 44;
  cairo_save(c);
  cairo_translate(c, x, y);
  cairo_rotate(c, angle * kPi / 180);
  rounded_rect_path(c, -36, -8, 72, 16, 8);
  gradient_fill(c, 0, -8, 0, 8, rgb(90, 90, 96), rgb(24, 24, 26));
  polygon_path(c, {30, -3, 36, 0, 30, 3});
  fill(c, kWhite);
  cairo_restore(c);
  hub(c, x, y, 12, rgb(60, 60, 64));
}
void dial_handle_0(Picture& p) { dial_handle(p, -45); }
void dial_handle_1(Picture& p) { dial_handle(p, 45); }

// Lower lever: an arm from its pivot at the bottom, leaning left or right.
void lower_lever(Picture& p, double angle) {
  Canvas c(p);
  const double x = 38, y = 62;
  const double tx = polar_x(x, 50, angle), ty = polar_y(y, 50, angle);
  cairo_move_to(c, x, y);
  cairo_line_to(c, tx, ty);
  cairo_set_line_cap(c, CAIRO_LINE_CAP_ROUND);
  stroke(c, rgb(180, 180, 184), 7);
  cairo_set_line_cap(c, CAIRO_LINE_CAP_BUTT);
  disc(c, tx, ty, 9, rgb(24, 24, 26));
  hub(c, x, y, 9, rgb(70, 70, 74));
}
void lower_lever_0(Picture& p) { lower_lever(p, 235); }
void lower_lever_1(Picture& p) { lower_lever(p, 305); }

void amber_lamp(Picture& p) {
  Canvas c(p);
  circle_path(c, 10.5, 10.5, 10.5);
  cairo_pattern_t* g = cairo_pattern_create_radial(8, 7, 1, 10.5, 10.5, 10.5);
  cairo_pattern_add_color_stop_rgb(g, 0, 1, 0.95, 0.75);
  cairo_pattern_add_color_stop_rgb(g, 0.45, 1, 0.68, 0.08);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.75, 0.4, 0.02);
  cairo_set_source(c, g);
  cairo_fill(c);
  cairo_pattern_destroy(g);
}

// Push knob: out (a large round knob casting a shadow) or pushed in.
void push_knob(Picture& p, bool in) {
  Canvas c(p);
  const double r = in ? 15 : 19;
  if (!in) disc(c, 24, 26, r, rgb(40, 40, 42));
  circle_path(c, 21.5, 23.5, r);
  gradient_fill(c, 21.5 - r, 23.5 - r, 21.5 + r, 23.5 + r, rgb(120, 120, 126), rgb(26, 26, 28));
  ring(c, 21.5, 23.5, r * 0.6, 1.5, rgb(90, 90, 96));
}
void push_knob_out(Picture& p) { push_knob(p, false); }
void push_knob_in(Picture& p) { push_knob(p, true); }

// Red switch guard, hinged at its top (y 30 of the picture, which sits at
// y -7 of the gauge): closed down over the switch, or flipped up.
void guard(Picture& p, bool open) {
  Canvas c(p);
  if (open) {
    rounded_rect_path(c, 5, 2, 26, 28, 4);
    gradient_fill(c, 0, 2, 0, 30, rgb(120, 14, 12), rgb(200, 30, 26));
  } else {
    rounded_rect_path(c, 5, 31, 26, 44, 4);
    gradient_fill(c, 5, 0, 31, 0, rgb(235, 50, 40), rgb(150, 20, 16));
    for (double y = 40; y < 72; y += 6) {
      cairo_move_to(c, 9, y);
      cairo_line_to(c, 27, y);
    }
    stroke(c, rgb(130, 16, 12), 1);
  }
  rounded_rect_path(c, 3, 27, 30, 6, 3);  // the hinge
  gradient_fill(c, 0, 27, 0, 33, rgb(200, 200, 204), rgb(90, 90, 94));
}
void guard_closed(Picture& p) { guard(p, false); }
void guard_open(Picture& p) { guard(p, true); }

#define RIGHT_PANEL_SHARED                                                                      \
  {274, 19, 21, 8, "PanelRight: toggle switch from above, lever down (off)", toggle_off},       \
      {275, 19, 21, 8, "PanelRight: toggle switch from above, lever up (on)", toggle_on},       \
      {288, 21, 21, 8, "PanelRight: the lit amber lamp", amber_lamp},                           \
      {320, 36, 92, 8, "PanelRight: red switch guard, closed over the switch", guard_closed}, { \
    321, 36, 92, 8, "PanelRight: red switch guard, flipped up", guard_open                      \
  }

const ArtworkEntry kRight[] = {
    {256, 200, 415, 8, "PanelRight: the grey right panel with switch plates, lamp, push knob, COLD AIR dial",
     right_panel},
    RIGHT_PANEL_SHARED,
    {277, 80, 88, 8, "PanelRight: dial handle, first position", dial_handle_0},
    {278, 80, 88, 8, "PanelRight: dial handle, second position", dial_handle_1},
    {280, 76, 77, 8, "PanelRight: lower lever, first position", lower_lever_0},
    {281, 76, 77, 8, "PanelRight: lower lever, second position", lower_lever_1},
    {310, 43, 47, 8, "PanelRight: push knob, out", push_knob_out},
    {311, 43, 47, 8, "PanelRight: push knob, in", push_knob_in},
};

const ArtworkEntry kRightVc[] = {
    {256, 200, 415, 8, "PanelRightVC: the switch plates and the lamp, everything else transparent", right_panel_vc},
    RIGHT_PANEL_SHARED,
};

// ---- Left panel: the magneto key turns about the middle of its picture,
// placed at (27, 275).
constexpr double kKeyX = 40, kKeyY = 29.5;
constexpr double kMagnetoAngles[] = {180, 225, 315, 360};  // OFF LEFT RIGHT BOTH

void left_panel(Picture& p) {
  Canvas c(p);
  panel_ground(c, p.width, p.height);
  // The slot with its small lever.
  rounded_rect_path(c, 40, 40, 60, 170, 6);
  fill(c, kPlateBlack);
  rounded_rect_path(c, 66, 62, 8, 126, 4);
  fill(c, rgb(8, 8, 8));
  text(c, Font::sans_bold, 10, 70, 52, "UP", kLegend);
  text(c, Font::sans_bold, 10, 70, 199, "DOWN", kLegend);
  rounded_rect_path(c, 58, 92, 24, 12, 4);
  gradient_fill(c, 0, 92, 0, 104, rgb(220, 220, 224), rgb(110, 110, 114));
  // The magneto dial.
  const double mx = 27 + kKeyX, my = 275 + kKeyY;
  disc(c, mx, my, 64, rgb(70, 70, 74));
  disc(c, mx, my, 61, kPlateBlack);
  const char* const positions[] = {"OFF", "LEFT", "RIGHT", "BOTH"};
  for (int k = 0; k < 4; ++k) {
    const double a = kMagnetoAngles[k];
    text(c, Font::sans_bold, 9, polar_x(mx, 48, a), polar_y(my, 48, a) - (k == 0 || k == 3 ? 14 : 0), positions[k],
         kLegend);
    tick(c, mx, my, a, 54, 60, 2, kLegend);
  }
  text(c, Font::sans_bold, 9, mx, my + 46, "MAGNETO", kLegend);
  // The carburettor-heat bracket.
  cairo_move_to(c, 172, 268);
  cairo_line_to(c, 172, 352);
  cairo_line_to(c, 244, 352);
  cairo_line_to(c, 244, 268);
  stroke(c, kPlateBlack, 4);
  text(c, Font::sans_bold, 11, 208, 258, "CARB. HEAT", kPlateBlack);
  for (double x : {12.0, 268.0})
    for (double y : {12.0, 366.0}) screw(c, x, y, 5);
}

void magneto_key(Picture& p, double angle) {
  Canvas c(p);
  cairo_save(c);
  cairo_translate(c, kKeyX, kKeyY);
  cairo_rotate(c, angle * kPi / 180);
  polygon_path(c, {-24, -8, 24, -8, 36, 0, 24, 8, -24, 8});
  gradient_fill(c, 0, -8, 0, 8, rgb(240, 60, 50), rgb(140, 14, 12));
  disc(c, -18, 0, 3, rgb(60, 8, 8));
  cairo_restore(c);
  hub(c, kKeyX, kKeyY, 6, rgb(90, 90, 94));
}
template <int Position>
void magneto(Picture& p) {
  magneto_key(p, kMagnetoAngles[Position]);
}

// The carburettor-heat knob's end: pushed in, or pulled out towards us.
void carb_knob(Picture& p, bool out) {
  Canvas c(p);
  const double x = 28.5, y = 33;
  if (out) {
    rect(c, x - 4, y, 8, 30, rgb(190, 190, 194));
    disc(c, x + 2, y + 3, 25, rgb(40, 40, 42));
  }
  const double r = out ? 24 : 18;
  circle_path(c, x, y, r);
  gradient_fill(c, x - r, y - r, x + r, y + r, rgb(120, 120, 126), rgb(24, 24, 26));
  text(c, Font::sans_bold, out ? 9 : 7, x, y, "HEAT", kLegend);
}
void carb_in(Picture& p) { carb_knob(p, false); }
void carb_out(Picture& p) { carb_knob(p, true); }

const ArtworkEntry kLeft[] = {
    {256, 280, 378, 8, "Panelleft: grey left panel, UP/DOWN slot, magneto dial, CARB. HEAT bracket", left_panel},
    {274, 80, 59, 8, "Panelleft: red magneto key pointing at OFF", magneto<0>},
    {275, 80, 59, 8, "Panelleft: red magneto key pointing at LEFT", magneto<1>},
    {276, 80, 59, 8, "Panelleft: red magneto key pointing at RIGHT", magneto<2>},
    {277, 80, 59, 8, "Panelleft: red magneto key pointing at BOTH", magneto<3>},
    {290, 57, 66, 8, "Panelleft: carburettor-heat knob, in", carb_in},
    {291, 57, 66, 8, "Panelleft: carburettor-heat knob, out", carb_out},
};

}  // namespace

std::span<const ArtworkEntry> right_panel_art() { return kRight; }
std::span<const ArtworkEntry> right_panel_vc_art() { return kRightVc; }
std::span<const ArtworkEntry> left_panel_art() { return kLeft; }

}  // namespace artwork
