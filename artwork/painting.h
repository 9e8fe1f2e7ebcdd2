// Painting helpers shared by the artwork sets: a cairo canvas that hands its
// drawing to a Picture (quantised to a palette, or 24-bit), fonts, and the
// pieces instruments are made of (faces, bezels, ticks, numerals, knobs,
// screws, switches, drum strips).
//
// Colour rules every picture keeps: pure black (0, 0, 0) is transparent and
// nothing drawn ever comes out as it; near-black (1, 1, 1) is a window's
// opening, drawn only on purpose (kOpening, without antialiasing). Every other
// drawn colour is at least kDarkest bright, so "black" paint is kInk.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <string_view>

#include "artwork/bmp_writer.h"

namespace artwork {

// Palette index 0 is pure black (0, 0, 0), the transparent colour; index 1
// near-black (1, 1, 1), the colour of a window's opening.
inline constexpr uint8_t kTransparentIndex = 0;
inline constexpr uint8_t kOpeningIndex = 1;
// Any drawn pixel darker than this in every channel is lifted to it, so that
// no drawing can read as transparent or as an opening.
inline constexpr int kDarkest = 8;

inline constexpr double kPi = std::numbers::pi;

struct Colour {
  double r, g, b;  // 0..255
};
constexpr Colour rgb(int r, int g, int b) { return {double(r), double(g), double(b)}; }

inline constexpr Colour kOpening = rgb(1, 1, 1);
inline constexpr Colour kInk = rgb(18, 18, 20);   // instrument black
inline constexpr Colour kFace = rgb(26, 26, 28);  // dial faces
inline constexpr Colour kWhite = rgb(240, 240, 236);
inline constexpr Colour kLightGrey = rgb(190, 190, 190);
inline constexpr Colour kGrey = rgb(128, 128, 130);
inline constexpr Colour kDarkGrey = rgb(64, 64, 66);
inline constexpr Colour kPanelGrey = rgb(112, 114, 118);  // the side panels
inline constexpr Colour kRed = rgb(210, 30, 28);
inline constexpr Colour kAmber = rgb(255, 170, 20);
inline constexpr Colour kYellow = rgb(250, 215, 30);
inline constexpr Colour kOrange = rgb(240, 120, 20);
inline constexpr Colour kGreen = rgb(40, 170, 60);
inline constexpr Colour kSky = rgb(40, 120, 215);

// Draws into a transparent ARGB canvas of the picture's size; the destructor
// hands the drawing to the picture. Pixels less than half covered stay
// transparent; the others keep their own colour (not darkened by their
// coverage), so edges against transparent black leave no dark fringe.
class Canvas {
 public:
  explicit Canvas(Picture& picture);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  operator cairo_t*() const { return cr_; }
  int width() const { return picture_.width; }
  int height() const { return picture_.height; }

 private:
  Picture& picture_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// The drawing of a canvas surface as a picture: quantised to at most 254
// colours after the two reserved ones (8 bits), or straight (24 bits).
void finish_picture(cairo_surface_t* surface, Picture& picture);

// ---- Paint

void set(cairo_t* cr, Colour c, double alpha = 1.0);
void fill(cairo_t* cr, Colour c);  // fills and clears the path
void stroke(cairo_t* cr, Colour c, double width);
void rect(cairo_t* cr, double x, double y, double w, double h, Colour c);
void rounded_rect_path(cairo_t* cr, double x, double y, double w, double h, double r);
void circle_path(cairo_t* cr, double cx, double cy, double r);
void disc(cairo_t* cr, double cx, double cy, double r, Colour c);
void ring(cairo_t* cr, double cx, double cy, double r, double width, Colour c);
void polygon_path(cairo_t* cr, std::initializer_list<double> xy);  // x0, y0, x1, y1, ...
// A vertical or horizontal gradient fill of the current path, from a to b.
void gradient_fill(cairo_t* cr, double x0, double y0, double x1, double y1, Colour a, Colour b);
// Sharp-edged rectangle in exact pixels (no antialiasing): for openings.
void pixel_rect(cairo_t* cr, int x, int y, int w, int h, Colour c);

// ---- Text (Liberation fonts, loaded from their files)

enum class Font { sans, sans_bold, sans_narrow, mono, mono_bold, serif_bold };
// Text whose ink is centred on (x, y); anchor_x 0 puts its left edge there,
// 1 its right edge.
void text(cairo_t* cr, Font font, double size, double x, double y, std::string_view s, Colour c, double anchor_x = 0.5);
// Text centred on (x, y), turned clockwise by angle degrees.
void text_turned(cairo_t* cr, Font font, double size, double x, double y, double angle, std::string_view s, Colour c);
double text_width(cairo_t* cr, Font font, double size, std::string_view s);

// ---- Dials. Angles in degrees clockwise from +x (y grows downward), the
// convention of needles; a pixel (x, y) has its centre at (x + 0.5, y + 0.5).

struct Row {
  int x, y;
  double value;
};
// Where a needle with this pivot and nonlinearity table points for value:
// the host's linear interpolation, clockwise from one row's direction to the
// next.
double table_angle(int pivot_x, int pivot_y, std::initializer_list<Row> rows, double value);
// The point at radius r from (cx, cy) at angle.
double polar_x(double cx, double r, double angle);
// An arc of the circle from angle a0 clockwise to a1, as a new sub-path.
void arc_path(cairo_t* cr, double cx, double cy, double r, double a0, double a1);
double polar_y(double cy, double r, double angle);

void tick(cairo_t* cr, double cx, double cy, double angle, double r1, double r2, double width, Colour c);
void numeral(cairo_t* cr, Font font, double size, double cx, double cy, double r, double angle, std::string_view s,
             Colour c);
// A round instrument: a dark case ring (metallic gradient) with a face inside.
void instrument_case(cairo_t* cr, double cx, double cy, double r_outer, double r_face, Colour face = kFace);
void screw(cairo_t* cr, double cx, double cy, double r, double slot_angle = 30);
// A knurled round knob seen from the front.
void knob(cairo_t* cr, double cx, double cy, double r, Colour body = rgb(52, 52, 56), int ridges = 24);
// A chrome hub / pivot cap.
void hub(cairo_t* cr, double cx, double cy, double r, Colour c = rgb(70, 70, 74));

// ---- Parts of switch panels

// A toggle switch seen from the front: a round nut, and a bat lever pointing
// up (up = true) or down, filling the box (x, y, w, h).
void toggle_front(cairo_t* cr, double x, double y, double w, double h, bool up);
// A drum strip: digits 0 (top) to 9 (bottom) at pitch pixels, centred in
// each band.
void digit_strip(cairo_t* cr, int w, double pitch, Colour digit, Colour background, double size,
                 Font font = Font::sans_bold);

// ---- Whole pictures whose content is fixed

void transparent(Picture& p);  // entirely the transparent colour
void opening(Picture& p);      // uniformly near-black: a window that shows all

}  // namespace artwork
