// The control pedestal: throttle quadrant, trim wheels and knob, flap lever,
// fuel selector and boost pump. The newer edition carries the same pictures
// under ids 0x3000 higher (256 to 259 keep theirs).
#include <cmath>

#include "artwork/painting.h"
#include "artwork/sets/sets.h"

namespace artwork {
namespace {

constexpr Colour kBody = rgb(50, 50, 53);
constexpr Colour kPlate = rgb(78, 78, 82);
constexpr Colour kSlot = rgb(14, 14, 14);
constexpr Colour kLegend = rgb(225, 225, 220);

// Slot centres of the quadrant (under the knobs' shafts).
constexpr double kThrottleSlot = 54, kPropellerSlot = 93, kMixtureSlot = 136;
// The rudder-trim knob turns about (208, 103); its table: -30, 0, 30.
constexpr int kKnobX = 208, kKnobY = 103;
double rudder_trim_angle(double degrees) {
  return table_angle(kKnobX, kKnobY, {{166, 125, -30}, {230, 144, 0}, {248, 80, 30}}, degrees);
}
// The fuel selector pointer turns about this point of its picture (placed
// at 148, 318), towards the marks its click zones cover.
constexpr double kSelectorX = 65, kSelectorY = 75;
constexpr double kSelectorAngles[] = {0, 210.8, 270};  // OFF, left 25 gal, top 25 gal

void plate(cairo_t* cr, double x, double y, double w, double h) {
  rounded_rect_path(cr, x, y, w, h, 5);
  gradient_fill(cr, x, y, x, y + h, rgb(96, 96, 100), rgb(64, 64, 68));
  rounded_rect_path(cr, x + 0.5, y + 0.5, w - 1, h - 1, 5);
  stroke(cr, rgb(30, 30, 32), 1);
}

void pedestal(Picture& p) {
  Canvas c(p);
  cairo_rectangle(c, 0, 0, p.width, p.height);
  gradient_fill(c, 0, 0, p.width, 0, rgb(58, 58, 62), rgb(40, 40, 43));
  // Throttle quadrant.
  plate(c, 22, 0, 150, 268);
  for (double x : {kThrottleSlot, kPropellerSlot, kMixtureSlot}) {
    rounded_rect_path(c, x - 4, 16, 8, 244, 4);
    fill(c, kSlot);
  }
  text(c, Font::sans_bold, 8, kThrottleSlot, 8, "OPEN", kLegend);
  text(c, Font::sans_bold, 8, kPropellerSlot, 8, "INC", kLegend);
  text(c, Font::sans_bold, 8, kMixtureSlot, 8, "RICH", kLegend);
  text_turned(c, Font::sans_bold, 8, 30, 230, -90, "CLOSED", kLegend);
  text_turned(c, Font::sans_bold, 8, 74, 236, -90, "DEC", kLegend);
  text_turned(c, Font::sans_bold, 8, 164, 236, -90, "LEAN", kLegend);
  text_turned(c, Font::sans_bold, 8, 30, 120, -90, "THROTTLE", kLegend);
  text_turned(c, Font::sans_bold, 8, 74, 120, -90, "PROP", kLegend);
  text_turned(c, Font::sans_bold, 8, 164, 120, -90, "MIXTURE", kLegend);

  // Rudder trim: a dark well with its marks.
  const double kx = kKnobX + 0.5, ky = kKnobY + 0.5;
  disc(c, kx, ky, 56, rgb(80, 80, 84));
  disc(c, kx, ky, 51, rgb(16, 16, 17));
  for (double t = -30; t <= 30; t += 10)
    tick(c, kx, ky, rudder_trim_angle(t), 52, t == 0 || std::abs(t) == 30 ? 62 : 57, 2, kLegend);
  text(c, Font::sans_bold, 9, polar_x(kx, 62, rudder_trim_angle(-30)) - 8, polar_y(ky, 62, rudder_trim_angle(-30)) + 7,
       "L", kLegend);
  text(c, Font::sans_bold, 9, polar_x(kx, 62, rudder_trim_angle(30)) + 8, polar_y(ky, 62, rudder_trim_angle(30)) - 6,
       "R", kLegend);
  text(c, Font::sans_bold, 8, 208, 40, "RUDDER TRIM", kLegend);
  // The trim readouts' window.
  rounded_rect_path(c, 198, 170, 112, 64, 4);
  fill(c, rgb(28, 28, 30));
  // Aileron trim plate: wing right at its left end, wing left at its right.
  plate(c, 140, 246, 164, 54);
  rect(c, 150, 266, 144, 30, kSlot);
  text(c, Font::sans_bold, 7.5, 178, 256, "WING RIGHT", kLegend);
  text(c, Font::sans_bold, 7.5, 266, 256, "WING LEFT", kLegend);
  // Elevator trim plate at the right edge: nose down above, nose up below.
  plate(c, 312, 86, 44, 196);
  rect(c, 320, 113, 30, 144, kSlot);
  text(c, Font::sans_bold, 8, 334, 96, "NOSE", kLegend);
  text(c, Font::sans_bold, 8, 334, 105, "DN", kLegend);
  text(c, Font::sans_bold, 8, 334, 265, "NOSE", kLegend);
  text(c, Font::sans_bold, 8, 334, 274, "UP", kLegend);
  // Flap lever: a slot and its four settings.
  plate(c, 312, 292, 44, 100);
  rounded_rect_path(c, 330, 300, 6, 80, 3);
  fill(c, kSlot);
  // A tick at the handle's top for each of the four settings.
  for (int drop : {0, 9, 17, 21}) {
    cairo_move_to(c, 346, 303.5 + drop);
    cairo_line_to(c, 351, 303.5 + drop);
    stroke(c, kLegend, 1);
  }
  text(c, Font::sans_narrow, 7, 351, 296, "UP", kLegend, 0);
  text(c, Font::sans_narrow, 7, 351, 333, "DN", kLegend, 0);
  text(c, Font::sans_bold, 8, 334, 386, "FLAPS", kLegend);
  // Fuel selector dial.
  const double fx = 148 + kSelectorX + 0.5, fy = 318 + kSelectorY + 0.5;
  disc(c, fx, fy, 62, rgb(70, 70, 74));
  disc(c, fx, fy, 58, rgb(20, 20, 22));
  for (double a : kSelectorAngles) tick(c, fx, fy, a, 40, 50, 3, kWhite);
  text(c, Font::sans_bold, 9, polar_x(fx, 50, 0) + 2, fy - 9, "OFF", kRed);
  text(c, Font::sans_bold, 8, polar_x(fx, 44, 210.8) + 4, polar_y(fy, 44, 210.8) - 9, "LEFT", kWhite);
  text(c, Font::sans_bold, 8, polar_x(fx, 44, 210.8) + 2, polar_y(fy, 44, 210.8) + 10, "25 GAL", kWhite);
  text(c, Font::sans_bold, 8, fx + 24, fy - 51, "RIGHT", kWhite);
  text(c, Font::sans_bold, 8, fx + 24, fy - 42, "25 GAL", kWhite);
  text(c, Font::sans_bold, 10, fx, fy + 70, "FUEL", kLegend);
  // Boost pump switch plate.
  plate(c, 140, 456, 90, 70);
  text(c, Font::sans_bold, 8, 185, 468, "BOOST PUMP", kLegend);
  text(c, Font::sans_bold, 8, 212, 484, "ON", kLegend);
  text(c, Font::sans_bold, 8, 212, 504, "OFF", kLegend);
  for (double x : {12.0, 340.0})
    for (double y : {290.0, 520.0}) screw(c, x + 0.5, y + 0.5, 5);
}

// A lever knob: a handle at the top of the picture and a shaft down to its
// foot, along the slot at shaft_x.
void lever_shaft(cairo_t* cr, double shaft_x, double top, double bottom) {
  cairo_rectangle(cr, shaft_x - 3, top, 6, bottom - top);
  gradient_fill(cr, shaft_x - 3, 0, shaft_x + 3, 0, rgb(220, 220, 224), rgb(90, 90, 94));
}

void throttle_knob(Picture& p) {
  Canvas c(p);
  lever_shaft(c, kThrottleSlot - 32, 30, p.height);
  rounded_rect_path(c, 1, 2, 56, 42, 12);
  gradient_fill(c, 0, 2, 0, 44, rgb(64, 64, 68), rgb(20, 20, 22));
  rounded_rect_path(c, 6, 6, 46, 12, 6);
  set(c, rgb(120, 120, 126), 0.5);
  cairo_fill(c);
}

void propeller_knob(Picture& p) {
  Canvas c(p);
  lever_shaft(c, kPropellerSlot - 76, 24, p.height);
  rounded_rect_path(c, 2, 2, 30, 26, 6);
  gradient_fill(c, 0, 2, 0, 28, rgb(70, 110, 200), rgb(24, 44, 110));
  for (double x = 6; x < 31; x += 4) {  // crinkled edge
    cairo_move_to(c, x, 4);
    cairo_line_to(c, x, 26);
  }
  stroke(c, rgb(30, 50, 120), 1);
}

void mixture_knob(Picture& p) {
  Canvas c(p);
  lever_shaft(c, kMixtureSlot - 109, 20, p.height);
  rounded_rect_path(c, 4, 2, 46, 24, 10);
  gradient_fill(c, 0, 2, 0, 26, rgb(240, 70, 60), rgb(130, 14, 12));
  for (double x = 10; x < 46; x += 5) {
    cairo_move_to(c, x, 5);
    cairo_line_to(c, x, 23);
  }
  stroke(c, rgb(120, 16, 14), 1);
}

// Fuel selector pointer: a tapered handle about its hub.
void selector_pointer(Picture& p, double angle) {
  Canvas c(p);
  const double x = kSelectorX + 0.5, y = kSelectorY + 0.5;
  cairo_save(c);
  cairo_translate(c, x, y);
  cairo_rotate(c, angle * kPi / 180);
  polygon_path(c, {-22, -9, 4, -10, 38, -2.5, 38, 2.5, 4, 10, -22, 9});
  gradient_fill(c, 0, -10, 0, 10, rgb(230, 230, 230), rgb(150, 150, 154));
  polygon_path(c, {18, -1.5, 37, -1, 37, 1, 18, 1.5});
  fill(c, kRed);
  cairo_restore(c);
  hub(c, x, y, 7, rgb(90, 90, 94));
}
void selector_off(Picture& p) { selector_pointer(p, kSelectorAngles[0]); }
void selector_left(Picture& p) { selector_pointer(p, kSelectorAngles[1]); }
void selector_top(Picture& p) { selector_pointer(p, kSelectorAngles[2]); }

// Flap lever handle lettered FLAP, drop rows down from the top.
void flap_handle(Picture& p, double drop) {
  Canvas c(p);
  cairo_translate(c, 0, drop);
  rect(c, 9, 38, 5, 40, rgb(170, 170, 174));
  rounded_rect_path(c, 0.5, 0.5, 22, 40, 4);
  gradient_fill(c, 0, 0, 22, 0, rgb(236, 236, 236), rgb(150, 150, 154));
  const char* const letters[] = {"F", "L", "A", "P"};
  for (int i = 0; i < 4; ++i) text(c, Font::sans_bold, 9, 11.5, 6 + i * 9.5, letters[i], kInk);
}
void flap_handle_0(Picture& p) { flap_handle(p, 0); }
void flap_handle_1(Picture& p) { flap_handle(p, 9); }
void flap_handle_2(Picture& p) { flap_handle(p, 17); }
void flap_handle_3(Picture& p) { flap_handle(p, 21); }

// Rudder trim knob: a segmented ring around a grip, the mark pointing right.
void rudder_knob(Picture& p) {
  Canvas c(p);
  const double x = 48.5, y = 48.5;
  for (int i = 0; i < 16; ++i) {
    arc_path(c, x, y, 42, i * 22.5 + 2, i * 22.5 + 20.5);
    stroke(c, i % 2 ? rgb(150, 150, 154) : rgb(96, 96, 100), 10);
  }
  circle_path(c, x, y, 35);
  gradient_fill(c, x - 35, y - 35, x + 35, y + 35, rgb(110, 110, 116), rgb(30, 30, 32));
  rounded_rect_path(c, x - 30, y - 7, 60, 14, 6);  // the grip bar
  gradient_fill(c, 0, y - 7, 0, y + 7, rgb(150, 150, 156), rgb(50, 50, 54));
  polygon_path(c, {x + 36, y - 5, x + 47, y, x + 36, y + 5});
  fill(c, kWhite);
}

// A trim wheel seen edge-on: ridges on a cylinder, shifted by phase (0..4)
// fifths of their spacing; along x (aileron) or along y (elevator).
void trim_wheel(Picture& p, int phase, bool upright) {
  Canvas c(p);
  if (upright) {
    cairo_translate(c, p.width, 0);
    cairo_rotate(c, kPi / 2);
  }
  const double length = 140, depth = 26, half = length / 2;
  for (int i = 0; i < 140; ++i) {  // shading: bright where the rim faces us
    const double s = std::sin(((i + 0.5) / length - 0.5) * kPi);
    const double shade = std::sqrt(std::max(0.0, 1 - s * s));
    const int v = static_cast<int>(40 + 110 * shade);
    rect(c, i, 2, 1, depth - 4, rgb(v, v, v + 4));
  }
  for (int k = -16; k <= 16; ++k) {
    const double a = (k * 12.0 + phase * 12.0 / 5) * kPi / 180;
    if (std::abs(a) >= kPi / 2) continue;
    const double x = half + half * std::sin(a);
    cairo_move_to(c, x, 2);
    cairo_line_to(c, x, depth - 2);
    stroke(c, rgb(22, 22, 24), 1 + 1.6 * std::cos(a));
  }
  rect(c, 0, 0, length, 2, rgb(30, 30, 32));
  rect(c, 0, depth - 2, length, 2, rgb(30, 30, 32));
}
template <int Phase>
void aileron_wheel(Picture& p) {
  trim_wheel(p, Phase, false);
}
template <int Phase>
void elevator_wheel(Picture& p) {
  trim_wheel(p, Phase, true);
}

void boost_off(Picture& p) {
  Canvas c(p);
  toggle_front(c, 0, 0, p.width, p.height, false);
}
void boost_on(Picture& p) {
  Canvas c(p);
  toggle_front(c, 0, 0, p.width, p.height, true);
}

constexpr uint32_t kNewer = 0x3000;  // newer ids of the per-edition pictures

#define PEDESTAL_EDITION(offset)                                                                                 \
  {274 + (offset), 126, 143, 8, "Controls: fuel selector pointing right (OFF)", selector_off},                   \
      {275 + (offset), 126, 143, 8, "Controls: fuel selector pointing upper left (left 25 gal)", selector_left}, \
      {276 + (offset), 126, 143, 8, "Controls: fuel selector pointing up (top 25 gal)", selector_top},           \
      {288 + (offset), 23, 64, 8, "Controls: flap handle lettered FLAP, full height", flap_handle_0},            \
      {289 + (offset), 23, 64, 8, "Controls: flap handle 9 rows lower", flap_handle_1},                          \
      {290 + (offset), 23, 64, 8, "Controls: flap handle 17 rows lower", flap_handle_2},                         \
      {291 + (offset), 23, 64, 8, "Controls: flap handle 21 rows lower", flap_handle_3},                         \
      {293 + (offset), 96, 96, 8, "Controls: rudder-trim knob with a segmented ring", rudder_knob},              \
      {304 + (offset), 140, 26, 24, "Controls: aileron-trim wheel, phase 0", aileron_wheel<0>},                  \
      {305 + (offset), 140, 26, 24, "Controls: aileron-trim wheel, phase 1", aileron_wheel<1>},                  \
      {306 + (offset), 140, 26, 24, "Controls: aileron-trim wheel, phase 2", aileron_wheel<2>},                  \
      {307 + (offset), 140, 26, 24, "Controls: aileron-trim wheel, phase 3", aileron_wheel<3>},                  \
      {308 + (offset), 140, 26, 24, "Controls: aileron-trim wheel, phase 4", aileron_wheel<4>},                  \
      {320 + (offset), 26, 140, 24, "Controls: elevator-trim wheel, phase 0", elevator_wheel<0>},                \
      {321 + (offset), 26, 140, 24, "Controls: elevator-trim wheel, phase 1", elevator_wheel<1>},                \
      {322 + (offset), 26, 140, 24, "Controls: elevator-trim wheel, phase 2", elevator_wheel<2>},                \
      {323 + (offset), 26, 140, 24, "Controls: elevator-trim wheel, phase 3", elevator_wheel<3>},                \
      {324 + (offset), 26, 140, 24, "Controls: elevator-trim wheel, phase 4", elevator_wheel<4>},                \
      {338 + (offset), 22, 30, 8, "Controls: boost-pump switch, lever down (off)", boost_off}, {                 \
    339 + (offset), 22, 30, 8, "Controls: boost-pump switch, lever up (on)", boost_on                            \
  }

const ArtworkEntry kEntries[] = {
    {256, 359, 539, 8, "Controls: the pedestal", pedestal},
    {257, 128, 158, 8, "Controls: throttle knob, a large black handle", throttle_knob},
    {258, 66, 111, 8, "Controls: propeller knob", propeller_knob},
    {259, 96, 63, 8, "Controls: mixture knob with a red end", mixture_knob},
    PEDESTAL_EDITION(0),
    PEDESTAL_EDITION(kNewer),
};

}  // namespace

std::span<const ArtworkEntry> pedestal_art() { return kEntries; }

}  // namespace artwork
