// Altimeter and turn coordinator.
#include <cmath>
#include <cstdio>

#include "artwork/painting.h"
#include "artwork/sets/sets.h"

namespace artwork {
namespace {

// ---- Altimetro: three pointers about (149, 150) on one table that puts 0
// and 999 one pixel apart just right of twelve o'clock.
constexpr int kAltPivotX = 149, kAltPivotY = 150;
double altitude_angle(double units) {
  return table_angle(kAltPivotX, kAltPivotY, {{156, 41, 0}, {155, 41, 999}}, units);
}
// The barometric card turns about (154, 156); its window lies at (229, 130)
// and shows the ring of labels between these radii.
constexpr double kCardCentreX = 154.5, kCardCentreY = 156.5;
constexpr int kWindowX = 229, kWindowY = 130;
constexpr double kWindowInner = 76, kWindowOuter = 110;

void altimeter_dial(Picture& p) {
  Canvas c(p);
  const double px = kAltPivotX + 0.5, py = kAltPivotY + 0.5;
  instrument_case(c, px, py, 149, 143);
  for (int u = 0; u < 1000; u += 20) {
    const bool major = u % 100 == 0;
    tick(c, px, py, altitude_angle(u), major ? 124 : 133, 142, major ? 3 : 1.5, kWhite);
  }
  for (int n = 0; n < 10; ++n) {
    const char s[2] = {static_cast<char>('0' + n), 0};
    numeral(c, Font::sans_bold, 24, px, py, 112, altitude_angle(n * 100), s, kWhite);
  }
  text(c, Font::sans_bold, 13, px, py - 52, "ALTITUDE", kWhite);
  text(c, Font::sans, 10, px, py - 36, "100 FEET", kLightGrey);
  text(c, Font::sans, 10, px - 46, py + 32, "1000 FEET", kLightGrey);
  text(c, Font::sans, 10, px, py + 60, "10000 FEET", kLightGrey);
  // The card's window: a framed wedge, an index at its middle.
  arc_path(c, kCardCentreX, kCardCentreY, (kWindowInner + kWindowOuter) / 2, -17, 17);
  stroke(c, rgb(90, 90, 94), kWindowOuter - kWindowInner + 6);
  arc_path(c, kCardCentreX, kCardCentreY, (kWindowInner + kWindowOuter) / 2, -16, 16);
  stroke(c, rgb(10, 10, 10), kWindowOuter - kWindowInner);
  polygon_path(c, {kWindowX - 4.0, kCardCentreY - 5, kWindowX + 3.0, kCardCentreY, kWindowX - 4.0, kCardCentreY + 5});
  fill(c, kWhite);
  // The setting knob at the lower left.
  knob(c, 38.5, 273.5, 30);
  text(c, Font::sans_bold, 9, 38.5, 273.5, "BARO", kWhite);
}

// The barometric card: labels 28.1 to 31.5 inches of mercury, 10° apart,
// growing clockwise from three o'clock, each reading outward along its
// radius so that it stands level in the window. The ring of labels lies
// inside the window's wedge whether the host shows the 261-pixel card at its
// size times the texture scale 1.1 or divided by it.
constexpr double kLabelRadius = 92;
void barometric_card(Picture& p) {
  Canvas c(p);
  const double cx = p.width / 2.0, cy = p.height / 2.0;
  disc(c, cx, cy, 128, rgb(232, 230, 222));
  disc(c, cx, cy, 70, rgb(200, 198, 190));
  for (int k = 0; k <= 34; ++k) {
    char s[8];
    std::snprintf(s, sizeof s, "%.1f", 28.1 + k * 0.1);
    const double a = k * 10.0;
    text_turned(c, Font::sans_bold, 10, polar_x(cx, kLabelRadius, a), polar_y(cy, kLabelRadius, a), a, s, kInk);
    tick(c, cx, cy, a + 5, 82, 100, 1, rgb(150, 150, 150));
  }
}

// The card's window: a wedge of the ring between the two radii.
void barometric_window(Picture& p) {
  Canvas c(p);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const double r = std::hypot(kWindowX + x + 0.5 - kCardCentreX, kWindowY + y + 0.5 - kCardCentreY);
      if (r >= kWindowInner && r <= kWindowOuter) pixel_rect(c, x, y, 1, 1, kOpening);
    }
}

// Ten-thousands: short and broad, a large grey round hub at (17, 16).
void pointer_ten_thousands(Picture& p) {
  Canvas c(p);
  polygon_path(c, {17, 8, 62, 10, 80.5, 16.5, 62, 23, 17, 25});
  fill(c, kWhite);
  hub(c, 17.5, 16.5, 15.5, kGrey);
}

// Thousands: medium, with a broad arrow head; pivot (15, 12).
void pointer_thousands(Picture& p) {
  Canvas c(p);
  polygon_path(c, {0, 10, 72, 10.5, 72, 2, 103.5, 12.5, 72, 23, 72, 14.5, 0, 15});
  fill(c, kWhite);
  disc(c, 15.5, 12.5, 6, kGrey);
}

// Hundreds: long and thin; pivot (50, 7), a short tail behind it.
void pointer_hundreds(Picture& p) {
  Canvas c(p);
  polygon_path(c, {2, 5, 150, 6, 173.5, 7.5, 150, 9, 2, 10});
  fill(c, kWhite);
  disc(c, 50.5, 7.5, 6.5, rgb(60, 60, 62));
  disc(c, 50.5, 7.5, 2.5, kGrey);
}

// ---- Turn: the needle stands on (148, 248), its table puts 0 at (150, 30)
// and the standard rate 546 at (186, 35).
constexpr int kTurnPivotX = 148, kTurnPivotY = 248;
double turn_angle(double rate) {
  return table_angle(kTurnPivotX, kTurnPivotY,
                     {{70, 50, -900}, {114, 35, -546}, {150, 30, 0}, {186, 35, 546}, {230, 50, 900}}, rate);
}
// The ball rests with its centre at (155, 189) and rises 2.5 pixels at the
// tube's ends.
constexpr double kBallX = 155, kBallY = 189;
double tube_centre(double x) { return kBallY - 0.00035 * (x - kBallX) * (x - kBallX); }

void turn_dial(Picture& p) {
  Canvas c(p);
  instrument_case(c, 151, 151, 150, 138);
  const double px = kTurnPivotX + 0.5, py = kTurnPivotY + 0.5;
  for (double rate : {0.0, 546.0}) {
    const double a = turn_angle(rate);
    cairo_move_to(c, polar_x(px, 218, a), polar_y(py, 218, a));
    cairo_line_to(c, polar_x(px, 234, a - 2.2), polar_y(py, 234, a - 2.2));
    cairo_line_to(c, polar_x(px, 234, a + 2.2), polar_y(py, 234, a + 2.2));
    cairo_close_path(c);
    fill(c, kWhite);
  }
  // The inclinometer: a glass tube, light fluid, two reference lines.
  auto tube = [&](double half) {
    cairo_move_to(c, 68, tube_centre(68) - half);
    for (double x = 68; x <= 242; x += 2) cairo_line_to(c, x, tube_centre(x) - half);
    for (double x = 242; x >= 68; x -= 2) cairo_line_to(c, x, tube_centre(x) + half);
    cairo_close_path(c);
  };
  tube(20);
  fill(c, rgb(60, 60, 64));
  tube(17);
  gradient_fill(c, 0, kBallY - 17, 0, kBallY + 17, rgb(236, 236, 226), rgb(176, 178, 168));
  for (double x : {kBallX - 18, kBallX + 18}) {
    cairo_move_to(c, x, tube_centre(x) - 17);
    cairo_line_to(c, x, tube_centre(x) + 17);
    stroke(c, kInk, 2.5);
  }
  text(c, Font::sans_bold, 12, 151, 90, "TURN", kLightGrey);
}

void turn_ball(Picture& p) {
  Canvas c(p);
  circle_path(c, 15, 19, 14.5);
  cairo_pattern_t* g = cairo_pattern_create_radial(10, 13, 1, 15, 19, 14.5);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.55, 0.55, 0.58);
  cairo_pattern_add_color_stop_rgb(g, 0.4, 0.16, 0.16, 0.18);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.07, 0.07, 0.08);
  cairo_set_source(c, g);
  cairo_fill(c);
  cairo_pattern_destroy(g);
}

// Long white turn needle, a dark round hub at its left end (pivot 16, 17).
void turn_needle(Picture& p) {
  Canvas c(p);
  polygon_path(c, {16, 13.5, 226, 16, 229.5, 17.5, 226, 19, 16, 21.5});
  fill(c, kWhite);
  hub(c, 16.5, 17.5, 16, rgb(34, 34, 36));
}

const ArtworkEntry kEntries[] = {
    {4400, 307, 311, 8, "Altimetro: dial 0 to 9, legends, barometric window at the right, knob lower left",
     altimeter_dial},
    {4401, 81, 33, 8, "Altimetro: short broad pointer with a large grey hub (ten-thousands)", pointer_ten_thousands},
    {4402, 104, 27, 8, "Altimetro: medium pointer with a broad arrow head (thousands)", pointer_thousands},
    {4403, 174, 17, 8, "Altimetro: long thin pointer (hundreds)", pointer_hundreds},
    {4405, 261, 262, 8, "Altimetro: barometric card 28.1 to 31.5, 10° apart, clockwise from three o'clock",
     barometric_card},
    {4406, 36, 53, 8, "Altimetro: the card's window, a near-black wedge on pure black", barometric_window,
     Role::window},
    {289, 302, 302, 8, "Turn: dial, index marks at the top and upper right, inclinometer tube", turn_dial},
    {290, 30, 38, 8, "Turn: dark ball", turn_ball},
    {293, 230, 35, 8, "Turn: long white turn needle with a dark round hub", turn_needle},
};

}  // namespace

std::span<const ArtworkEntry> altimeter_turn_art() { return kEntries; }

}  // namespace artwork
