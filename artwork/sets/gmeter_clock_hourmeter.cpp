// G-meter, clock and hour meter.
#include <cstdio>

#include "artwork/painting.h"
#include "artwork/sets/sets.h"

namespace artwork {
namespace {

// ---- Gmeter: three pointers about (152, 161) on this table.
constexpr int kGPivotX = 152, kGPivotY = 161;
// Each row is a dial point and its g value. The scale is uneven, so everything on the dial takes
// its angle from here. The point for 1 g is level with the pivot, which puts 1 g straight left.
double g_angle(double g) {
  return table_angle(kGPivotX, kGPivotY,
                     {{237, 231, -5},
                      {200, 257, -4},
                      {110, 255, -2},
                      {51, 197, 0},
                      {42, 161, 1},
                      {48, 117, 2},
                      {109, 55, 4},
                      {195, 51, 6},
                      {261, 114, 8},
                      {259, 200, 10}},
                     g);
}

void gmeter_dial(Picture& p) {
  Canvas c(p);
  instrument_case(c, 151, 151, 150, 138);
  // The scale is centred on the pointers' pivot, about ten pixels below the centre of the case;
  // the 0.5 moves from a pixel's corner to its middle.
  const double px = kGPivotX + 0.5, py = kGPivotY + 0.5;
  arc_path(c, px, py, 112, g_angle(-5), g_angle(10));
  stroke(c, kWhite, 1.5);
  // Counting in whole half-g steps keeps the remainder tests exact. For example, half = 3 is 1.5 g
  // with a short tick from 106, 6 is 3 g from 102, and 8 is 4 g, numbered, from 96.
  for (int half = -10; half <= 20; ++half) {
    const double g = half / 2.0;
    const bool numbered = half % 4 == 0 && half >= -8;
    tick(c, px, py, g_angle(g), numbered ? 96 : half % 2 == 0 ? 102 : 106, 112, numbered ? 3.5 : 1.8, kWhite);
  }
  for (int g = -4; g <= 10; g += 2) {
    // Room for two characters and the terminator, enough for "-4" and "10", with one byte to
    // spare.
    char s[4];
    std::snprintf(s, sizeof s, "%d", g);
    numeral(c, Font::sans_bold, 22, px, py, 78, g_angle(g), s, kWhite);
  }
  // The limit load factors of the category, in red.
  for (double g : {-1.52, 3.8}) tick(c, px, py, g_angle(g), 94, 114, 5, kRed);
  text(c, Font::sans_bold, 12, px, py - 34, "ACCELERATION", kWhite);
  text(c, Font::sans_bold, 14, px, py + 34, "g UNITS", kWhite);
  // The reset knob in the lower left corner.
  knob(c, 20.5, 280.5, 18);
  text(c, Font::sans_bold, 7, 20.5, 280.5, "PUSH", kWhite);
}

// White blade with a dark hub; pivot (15, 8).
void gmeter_pointer(Picture& p) {
  Canvas c(p);
  polygon_path(c, {15, 5.5, 128, 6.5, 144.5, 8.5, 128, 10.5, 15, 11.5});
  fill(c, kWhite);
  // Drawn after the blade so that it covers the blade's blunt root.
  hub(c, 15.5, 8.5, 7.5, rgb(34, 34, 36));
}

// ---- Clock: hands about (154, 148); the minute table runs clockwise from
// (157, 35) for 0 to (145, 37) for 59.
constexpr int kClockX = 154, kClockY = 148;
// The two points lie about 354° apart clockwise, so 59 steps come to about 6° each. Minute 0 sits
// about 1.5° right of vertical.
double minute_angle(double m) { return table_angle(kClockX, kClockY, {{157, 35, 0}, {145, 37, 59}}, m); }

void clock_face(Picture& p) {
  Canvas c(p);
  const double px = kClockX + 0.5, py = kClockY + 0.5;
  instrument_case(c, px, py, 148, 136);
  for (int m = 0; m < 60; ++m) {
    const bool hour = m % 5 == 0;
    tick(c, px, py, minute_angle(m), hour ? 114 : 124, 133, hour ? 4 : 1.8, kWhite);
  }
  const struct {
    int minute;
    const char* label;
  } numerals[] = {{0, "12"}, {15, "3"}, {30, "6"}, {45, "9"}};
  // Numerals use the same angles as the ticks, so they share that slight turn.
  for (const auto& n : numerals) numeral(c, Font::sans_bold, 30, px, py, 94, minute_angle(n.minute), n.label, kWhite);
  text(c, Font::sans_bold, 15, px, py - 42, "CLOCK", kWhite);
  text(c, Font::sans, 12, px, py + 44, "8 DAY", kLightGrey);
  knob(c, 34.5, 266.5, 28);
}

// A leaf-shaped hand from the dark hub at (11, 11) to its tip at x = length.
void hand(Picture& p, double length, double breadth) {
  Canvas c(p);
  const double y = 11.5;
  cairo_move_to(c, 11, y - 2);
  // breadth offsets the curve's control points and is not the half-width reached: with 8, the edge
  // comes only about 6.3 pixels from the centre line, which fits the 23-row picture.
  cairo_curve_to(c, length * 0.4, y - breadth, length * 0.7, y - breadth, length - 0.5, y);
  cairo_curve_to(c, length * 0.7, y + breadth, length * 0.4, y + breadth, 11, y + 2);
  cairo_close_path(c);
  fill(c, kWhite);
  hub(c, 11.5, y, 10.5, rgb(34, 34, 36));
}
// The lengths 88 and 116 repeat the picture widths in kEntries; change them together, or the tip
// is cut off or falls short of the edge.
void hour_hand(Picture& p) { hand(p, 88, 8); }
void minute_hand(Picture& p) { hand(p, 116, 6); }

// Thin second hand, pivot (52, 7), with a counterweight tail.
void second_hand(Picture& p) {
  Canvas c(p);
  polygon_path(c, {10, 6.3, 154.5, 7.2, 154.5, 7.8, 10, 8.7});
  fill(c, kRed);
  rounded_rect_path(c, 2, 3, 26, 9, 4);
  fill(c, kRed);
  disc(c, 52.5, 7.5, 5, kRed);
  disc(c, 52.5, 7.5, 2, rgb(40, 40, 40));
}

// ---- Hobb: plate and drums, 24.8 pixels per digit.
void hour_plate(Picture& p) {
  Canvas c(p);
  rect(c, 0, 0, p.width, p.height, rgb(60, 60, 62));
}
void hour_drum(Picture& p) {
  Canvas c(p);
  // Ten digits at 24.8 pixels fill exactly the 248 rows given in kEntries, so pitch and height
  // must change together.
  digit_strip(c, p.width, 24.8, kWhite, rgb(40, 40, 42), 17);
}
void fraction_drum(Picture& p) {
  Canvas c(p);
  digit_strip(c, p.width, 24.8, kInk, kWhite, 17);
}

// An id is not unique across the sets: 320 is the clock face here but a transparent 256×256
// picture in engine_controls.cpp. Most painters use fixed coordinates, so a new size here does not
// scale their drawing.
const ArtworkEntry kEntries[] = {
    {325, 302, 302, 8, "Gmeter: dial -4 to 10 with ticks, red limits, ACCELERATION g UNITS", gmeter_dial},
    {326, 145, 16, 8, "Gmeter: white pointer blade with a dark hub", gmeter_pointer},
    {320, 306, 302, 8, "Clock: face 12 3 6 9, minute ticks, CLOCK 8 DAY", clock_face},
    {321, 88, 23, 8, "Clock: hour hand with a dark hub", hour_hand},
    {322, 116, 23, 8, "Clock: minute hand with a dark hub", minute_hand},
    {323, 155, 15, 8, "Clock: thin second hand with a counterweight tail", second_hand},
    {4448, 100, 26, 8, "Hobb: uniform dark grey plate", hour_plate},
    {4450, 15, 248, 8, "Hobb: drum strip, white digits 0 to 9 on dark grey, 24.8 per digit", hour_drum},
    {4451, 15, 26, 8, "Hobb: window of 4450, uniformly near-black", opening, Role::window},
    {4453, 15, 248, 8, "Hobb: drum strip, dark digits 0 to 9 on white, 24.8 per digit", fraction_drum},
    {4454, 15, 26, 8, "Hobb: window of 4453, uniformly near-black", opening, Role::window},
};

}  // namespace

// The span points at a static array, so it stays valid after the call.
std::span<const ArtworkEntry> gmeter_clock_hourmeter_art() { return kEntries; }

}  // namespace artwork
