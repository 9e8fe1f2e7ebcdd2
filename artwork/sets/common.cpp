// The common instrument set of the newer modules (attitude, control
// surfaces, fuel, fuel selector, temperature, whiskey compass), and the
// flight map's bezel.
#include <cmath>

#include "artwork/painting.h"
#include "artwork/sets/compass_card.h"
#include "artwork/sets/sets.h"

namespace artwork {
namespace {

// ---- Attitude. Both textures turn about (137, 134), where the host puts
// their centres; the horizon is seen through a circle of radius 81 there,
// the bank scale through one of radius 122. The textures are drawn at their
// size divided by their texture scale (0.55: a horizon ball 465 pixels
// across; 1.05: a bank ring 244 across, as wide as its window).
constexpr double kBallX = 137.5, kBallY = 134.5;
constexpr double kHorizonRadius = 81, kBankRadius = 122;
constexpr double kHorizonScale = 0.55;  // texture pixels per gauge pixel
constexpr double kPitchPixels = 2.0;    // gauge pixels per degree of pitch

// The fixed aircraft symbol and the bank pointer, in gauge pixels; the
// windows and the case draw them at their own offsets.
void aircraft_symbol(cairo_t* cr, double dx, double dy, Colour c) {
  const double x = kBallX - dx, y = kBallY - dy;
  cairo_rectangle(cr, x - 56, y - 2, 38, 4);
  cairo_rectangle(cr, x + 18, y - 2, 38, 4);
  cairo_rectangle(cr, x - 20, y - 2, 4, 9);
  cairo_rectangle(cr, x + 16, y - 2, 4, 9);
  fill(cr, c);
  disc(cr, x, y, 4.5, c);
  polygon_path(cr, {x - 2, y + 4, x + 2, y + 4, x + 3, y + 62, x + 10, y + 70, x - 10, y + 70, x - 3, y + 62});
  fill(cr, c);
  polygon_path(cr, {x, 58 - dy, x + 7, 71 - dy, x - 7, 71 - dy});  // bank pointer
  fill(cr, c);
}

void attitude_case(Picture& p) {
  Canvas c(p);
  rounded_rect_path(c, 0, 0, p.width, p.height, 18);
  gradient_fill(c, 0, 0, p.width, p.height, rgb(64, 64, 68), rgb(30, 30, 32));
  instrument_case(c, kBallX, kBallY, 134, kBankRadius, rgb(22, 22, 24));
  aircraft_symbol(c, 0, 0, kWhite);
  for (double x : {16.0, 284.0})
    for (double y : {16.0, 293.0}) screw(c, x, y, 8);
  knob(c, kBallX, 288, 16);
  knob(c, 262, 274, 20);
  text(c, Font::sans_bold, 7, 262, 244, "PULL TO", kLightGrey);
  text(c, Font::sans_bold, 7, 262, 253, "CAGE", kLightGrey);
}

void horizon(Picture& p) {
  Canvas c(p);
  const double h = p.height / 2.0, w = p.width;
  cairo_rectangle(c, 0, 0, w, h);
  gradient_fill(c, 0, 0, 0, h, rgb(20, 60, 150), rgb(70, 150, 230));
  rect(c, 0, h, w, h, rgb(40, 37, 34));  // black ground, a shade above the bezel
  rect(c, 0, h - 1, w, 2, kWhite);
  const double per_degree = kPitchPixels * kHorizonScale;
  for (int d = 5; d <= 20; d += 5) {
    const double half = d % 10 == 0 ? 16 : 8;
    rect(c, w / 2 - half, h - d * per_degree - 0.6, 2 * half, 1.2, kWhite);
  }
  for (double a : {-60.0, -40.0, -20.0, 0.0, 20.0, 40.0, 60.0}) {
    cairo_move_to(c, w / 2, h + 1);
    cairo_line_to(c, w / 2 + std::tan(a * kPi / 180) * h, 2 * h);
    stroke(c, kWhite, 1);
  }
}

// A window: a near-black disc of radius r around the ball's centre (its
// rows and columns clipped to the picture), the symbol over it.
void attitude_window(Picture& p, double x, double y, double r) {
  Canvas c(p);
  for (int row = 0; row < p.height; ++row)
    for (int col = 0; col < p.width; ++col)
      if (std::hypot(x + col + 0.5 - kBallX, y + row + 0.5 - kBallY) <= r) pixel_rect(c, col, row, 1, 1, kOpening);
  aircraft_symbol(c, x, y, kWhite);
}
void horizon_window(Picture& p) { attitude_window(p, 55, 53, kHorizonRadius); }
void bank_window(Picture& p) { attitude_window(p, 16, 13, kBankRadius); }

// Bank scale: white marks on a dark ring around a transparent disc.
void bank_scale(Picture& p) {
  Canvas c(p);
  const double x = p.width / 2.0, y = p.height / 2.0;
  ring(c, x, y, 108, 28, rgb(30, 32, 36));
  for (int d : {-90, -60, -30, 30, 60, 90}) tick(c, x, y, d - 90.0, 96, 120, 3, kWhite);
  for (int d : {-20, -10, 10, 20}) tick(c, x, y, d - 90.0, 106, 120, 2, kWhite);
  polygon_path(c, {x, 33, x - 7, 11, x + 7, 11});  // the zero mark
  fill(c, kWhite);
}

// ---- Control_Surfaces

void surfaces_panel(Picture& p) {
  Canvas c(p);
  rounded_rect_path(c, 0, 0, p.width, p.height, 6);
  fill(c, rgb(26, 26, 28));
  // TRIM scale: nine marks, the pointer at (20, 44) points right at them.
  for (int k = -4; k <= 4; ++k) {
    const double y = 49 + k * 10;
    cairo_move_to(c, 28, y);
    cairo_line_to(c, k == 0 ? 40 : 35, y);
    stroke(c, kWhite, k == 0 ? 2 : 1.2);
  }
  const char* const trim[] = {"T", "R", "I", "M"};
  for (int i = 0; i < 4; ++i) text(c, Font::sans_bold, 9, 9, 28 + i * 13, trim[i], kWhite);
  // The box: aileron scale at the top, elevator in the middle, rudder below.
  cairo_rectangle(c, 61.5, 0.5, 74, 93);
  stroke(c, kGrey, 1);
  for (int k = -4; k <= 4; ++k) {
    const double x = 100 + k * 8;
    cairo_move_to(c, x, 13);
    cairo_line_to(c, x, k == 0 ? 18 : 16);
    cairo_move_to(c, x - 1, 81);
    cairo_line_to(c, x - 1, k == 0 ? 76 : 78);
    const double y = 51 + k * 7;
    cairo_move_to(c, 96, y);
    cairo_line_to(c, k == 0 ? 88 : 91, y);
  }
  stroke(c, kWhite, 1.2);
  text(c, Font::sans_narrow, 7, 72, 30, "AIL", kLightGrey);
  text(c, Font::sans_narrow, 7, 72, 51, "ELEV", kLightGrey);
  text(c, Font::sans_narrow, 7, 72, 70, "RUD", kLightGrey);
}

void pointer(Picture& p, std::initializer_list<double> triangle) {
  Canvas c(p);
  polygon_path(c, triangle);
  fill(c, kWhite);
}
void pointer_right(Picture& p) { pointer(p, {0, 0, 6, 5, 0, 10}); }
void pointer_down(Picture& p) { pointer(p, {0, 0, 10, 0, 5, 6}); }
void pointer_left(Picture& p) { pointer(p, {6, 0, 0, 5, 6, 10}); }
void pointer_up(Picture& p) { pointer(p, {5, 0, 10, 6, 0, 6}); }

// ---- Fuel: the dial is placed at (9, 0); the needle turns about (150, 150)
// of the gauge, (141, 150) of the dial.
constexpr int kFuelPivotX = 150, kFuelPivotY = 150, kDialX = 9;
double fuel_angle(double gallons) {
  return table_angle(kFuelPivotX, kFuelPivotY, {{30, 182, 0}, {119, 47, 25}, {246, 93, 50}, {241, 221, 75}}, gallons);
}

void fuel_dial(Picture& p) {
  Canvas c(p);
  const double x = kFuelPivotX - kDialX + 0.5, y = kFuelPivotY + 0.5;
  instrument_case(c, x, y, 141, 130);
  arc_path(c, x, y, 112, fuel_angle(0), fuel_angle(75));
  stroke(c, kWhite, 2);
  for (int g = 0; g <= 75; g += 5) {
    const bool major = g % 25 == 0;
    tick(c, x, y, fuel_angle(g), major ? 96 : 104, 112, major ? 4 : 2, kWhite);
  }
  tick(c, x, y, fuel_angle(0), 94, 116, 6, kRed);
  numeral(c, Font::sans_bold, 24, x, y, 78, fuel_angle(0), "E", kWhite);
  numeral(c, Font::sans_bold, 22, x, y, 76, fuel_angle(25), "25", kWhite);
  numeral(c, Font::sans_bold, 22, x, y, 76, fuel_angle(50), "50", kWhite);
  numeral(c, Font::sans_bold, 22, x, y, 76, fuel_angle(75), "75", kWhite);
  text(c, Font::sans_bold, 16, x, y + 48, "FUEL", kWhite);
  text(c, Font::sans, 11, x, y + 68, "QTY GALS", kLightGrey);
}

void fuel_needle(Picture& p) {
  Canvas c(p);
  polygon_path(c, {6, 9, 96, 11, 111.5, 12.5, 96, 14, 6, 16});
  fill(c, kWhite);
  hub(c, 6.5, 12.5, 6, rgb(60, 60, 64));
}

// ---- Fuel_Selector: the dial's legends and the knob turned to a position.
void fuel_selector(Picture& p, double angle) {
  Canvas c(p);
  rounded_rect_path(c, 0, 0, 39, 44, 4);
  fill(c, rgb(30, 30, 32));
  text(c, Font::sans_bold, 6, 19.5, 4.5, "FUEL", kLightGrey);
  text(c, Font::sans_bold, 7, 4.5, 25, "L", kWhite);
  text(c, Font::sans_bold, 7, 19.5, 11.5, "B", kWhite);
  text(c, Font::sans_bold, 7, 34.5, 25, "R", kWhite);
  text(c, Font::sans_bold, 6, 19.5, 39.5, "OFF", kRed);
  const double x = 19.5, y = 25;
  disc(c, x, y, 9.5, rgb(70, 70, 74));
  polygon_path(c, {polar_x(x, 10, angle), polar_y(y, 10, angle), polar_x(x, 5, angle + 90), polar_y(y, 5, angle + 90),
                   polar_x(x, 7, angle + 180), polar_y(y, 7, angle + 180), polar_x(x, 5, angle - 90),
                   polar_y(y, 5, angle - 90)});
  gradient_fill(c, x - 10, y - 10, x + 10, y + 10, rgb(240, 240, 240), rgb(140, 140, 144));
  tick(c, x, y, angle, 3, 9, 1.5, kRed);
}
void selector_off(Picture& p) { fuel_selector(p, 90); }
void selector_left(Picture& p) { fuel_selector(p, 180); }
void selector_both(Picture& p) { fuel_selector(p, 270); }
void selector_right(Picture& p) { fuel_selector(p, 0); }

// ---- Temperature

void temperature_plate(Picture& p) {
  Canvas c(p);
  const double w = p.width, h = p.height, k = 10;
  polygon_path(c, {k, 0, w - k, 0, w, k, w, h - k, w - k, h, k, h, 0, h - k, 0, k});
  gradient_fill(c, 0, 0, 0, h, rgb(44, 44, 46), rgb(22, 22, 24));
  rect(c, 26, 7, 100, 33, rgb(12, 12, 12));  // behind the digits and the sign
  text(c, Font::sans_bold, 9, 76, 50, "IOAT", kLightGrey);
  for (double x : {9.0, 143.0})
    for (double y : {12.0, 47.0}) screw(c, x, y, 3.5);
}

void unit_sign(Picture& p, const char* unit) {
  Canvas c(p);
  text(c, Font::sans_bold, 15, 12.5, 12.5, unit, kRed);
}
void fahrenheit(Picture& p) { unit_sign(p, "°F"); }
void celsius(Picture& p) { unit_sign(p, "°C"); }

// ---- Whiskey: the card's window lies at (22, 41), its lubber line over
// column 37 of the window.
void compass_bezel(Picture& p) {
  Canvas c(p);
  const double x = 59, y = 62;
  circle_path(c, x, y, 58);
  gradient_fill(c, 0, 0, p.width, p.height, rgb(170, 170, 174), rgb(80, 80, 84));
  circle_path(c, x, y, 50);
  gradient_fill(c, 0, 0, p.width, p.height, rgb(90, 90, 94), rgb(150, 150, 154));
  rounded_rect_path(c, 16, 34, 87, 44, 6);
  fill(c, rgb(12, 12, 12));
  pixel_rect(c, 22 + 36, 26, 3, 8, kWhite);
  pixel_rect(c, 22 + 36, 78, 3, 8, kWhite);
  for (double a : {45.0, 135.0, 225.0, 315.0}) screw(c, polar_x(x, 54, a), polar_y(y, 54, a), 3.5);
}
void sharp_card(Picture& p) { compass_card(p, true); }

// ---- FlightMap

void map_bezel(Picture& p) {
  Canvas c(p);
  rounded_rect_path(c, 0, 0, p.width, p.height, 14);
  gradient_fill(c, 0, 0, p.width, p.height, rgb(150, 100, 60), rgb(84, 52, 28));
  rounded_rect_path(c, 19, 29, 242, 271, 6);
  gradient_fill(c, 0, 29, 0, 300, rgb(60, 38, 20), rgb(170, 120, 76));
  rect(c, 25, 35, 230, 259, rgb(16, 18, 20));
  screw(c, 30, 15, 6);
  screw(c, 246, 15, 6);
  screw(c, 250, 304, 5.5, 120);
}

const ArtworkEntry kCommon[] = {
    {4096, 300, 309, 8, "Attitude: case, bezel, aircraft symbol, bank pointer, screws, knobs", attitude_case},
    {4352, 256, 256, 8, "Attitude: horizon, blue sky over black ground, pitch lines", horizon},
    {4353, 163, 163, 8, "Attitude: window of 4352 with the aircraft symbol and bank pointer", horizon_window,
     Role::window},
    {4608, 256, 256, 8, "Attitude: bank scale marks around a black disc", bank_scale},
    {4609, 245, 206, 8, "Attitude: window of 4608 with the aircraft symbol and bank pointer", bank_window,
     Role::window},
    {4864, 136, 94, 8, "Control_Surfaces: TRIM scale and the box of three scales", surfaces_panel},
    {5120, 6, 10, 8, "Control_Surfaces: white pointer pointing right", pointer_right},
    {5376, 10, 6, 8, "Control_Surfaces: white pointer pointing down", pointer_down},
    {5632, 6, 10, 8, "Control_Surfaces: white pointer pointing left", pointer_left},
    {5888, 10, 6, 8, "Control_Surfaces: white pointer pointing up", pointer_up},
    {6144, 302, 302, 8, "Fuel: dial E 25 50 75, FUEL QTY GALS", fuel_dial},
    {8192, 112, 25, 8, "Fuel: white needle pointing right", fuel_needle},
    {8448, 39, 44, 8, "Fuel_Selector: knob at OFF (down), dial FUEL L B R OFF", selector_off},
    {8449, 39, 44, 8, "Fuel_Selector: knob at L (left)", selector_left},
    {8450, 39, 44, 8, "Fuel_Selector: knob at B (up)", selector_both},
    {8451, 39, 44, 8, "Fuel_Selector: knob at R (right)", selector_right},
    {8704, 152, 59, 8, "Temperature: octagonal black plate, IOAT, four screws", temperature_plate},
    {8960, 25, 25, 8, "Temperature: red °F", fahrenheit},
    {8961, 25, 25, 8, "Temperature: red °C", celsius},
    {9216, 118, 124, 8, "Whiskey: grey housing, black window, white lubber line, screws", compass_bezel},
    {9472, 651, 30, 8, "Whiskey: heading card strip, sharper rendering", sharp_card},
    {9473, 75, 30, 8, "Whiskey: window of 9472, white lubber line in columns 36 to 38", lubber_window, Role::window},
};

const ArtworkEntry kFlightMap[] = {
    {9728, 276, 312, 8, "FlightMap: brown bezel around a dark screen, three screws", map_bezel},
    {9729, 230, 259, 8, "FlightMap: the drawing surface's picture, entirely black", transparent, Role::transparent},
};

}  // namespace

std::span<const ArtworkEntry> common_art() { return kCommon; }
std::span<const ArtworkEntry> flight_map_art() { return kFlightMap; }

}  // namespace artwork
