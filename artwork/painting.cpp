/*
 * Draws bitmaps with cairo and turns the result into a Picture, either indexed or 24-bit. A Canvas
 * holds the surface while the paint, text, dial and switch helpers draw through its context; when
 * it is destroyed, finish_picture sorts the pixels into transparent, opening and drawn and stores
 * them. Indexed pictures keep their exact colours if these fit beside two reserved palette
 * entries, and go through libimagequant otherwise. The path helpers only build a shape, which the
 * next fill or stroke uses up. Text relies on one shared set of fonts, loaded at first use.
 */
#include "artwork/painting.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <libimagequant.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace artwork {

// ---------------------------------------------------------------- canvas

Canvas::Canvas(Picture& picture)
    : picture_(picture),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height)),
      cr_(cairo_create(surface_)) {
  // Butt caps end a line exactly at its end point, so a tick keeps the radii it was given.
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
}

// The Picture receives its pixels here and not before, so the Canvas must go out of scope before
// the Picture is read, and the Picture must outlive the Canvas. The surface is read after the
// context is gone and before it is freed itself.
Canvas::~Canvas() {
  cairo_destroy(cr_);
  finish_picture(surface_, picture_);
  cairo_surface_destroy(surface_);
}

namespace {

enum class Kind : uint8_t { transparent, opening, drawn };

// Channels must lie in 0 to 255; nothing is masked, so a larger value would spill into its
// neighbour.
uint32_t pack(int r, int g, int b) { return static_cast<uint32_t>(r << 16 | g << 8 | b); }

// Lifts a drawn colour that would read as transparent or as an opening.
uint32_t drawn_colour(int r, int g, int b) {
  // The test looks at the brightest channel, so a deep blue with enough blue in it keeps its hue,
  // while a colour dark in all three becomes a neutral grey.
  if (std::max({r, g, b}) < kDarkest) r = g = b = kDarkest;
  return pack(r, g, b);
}

// Quantises with libimagequant. One thread, so that the palette does not
// depend on how many cores the build machine has.
void quantise(const std::vector<Kind>& kinds, const std::vector<uint32_t>& colours, Picture& p) {
  // A static initialiser runs once, so the thread count is set ahead of the first quantisation and
  // applies to later ones.
  static const bool single_thread = (omp_set_num_threads(1), true);
  (void)single_thread;
  const size_t n = kinds.size();
  std::vector<liq_color> rgba(n);
  for (size_t i = 0; i < n; ++i) {
    // Pixels that are not drawn stay at alpha 0, which keeps the reserved colours out of the
    // opaque palette entries.
    if (kinds[i] != Kind::drawn) continue;
    rgba[i] = {static_cast<unsigned char>(colours[i] >> 16), static_cast<unsigned char>(colours[i] >> 8),
               static_cast<unsigned char>(colours[i]), 255};
  }
  liq_attr* attr = liq_attr_create();
  liq_set_max_colors(attr, 254);  // with the reserved two, at most 256
  liq_set_speed(attr, 3);
  liq_image* image = liq_image_create_rgba(attr, rgba.data(), p.width, p.height, 0);
  liq_result* result = nullptr;
  if (!image || liq_image_quantize(image, attr, &result) != LIQ_OK) {
    std::fprintf(stderr, "make_bitmaps: the quantiser failed\n");
    std::abort();
  }
  // Without dithering, flat areas stay flat instead of being speckled with neighbouring colours.
  liq_set_dithering_level(result, 0);
  std::vector<unsigned char> remapped(n);
  liq_write_remapped_image(result, image, remapped.data(), remapped.size());
  const liq_palette* palette = liq_get_palette(result);

  // Translates libimagequant's palette positions into ours. Entries that are mostly transparent
  // are skipped and keep -1. If its entry 0 is transparent, entry 1 becomes position 2, after the
  // two reserved colours.
  std::array<int, 256> map{};
  map.fill(-1);
  int first_opaque = -1;
  for (unsigned k = 0; k < palette->count; ++k) {
    const liq_color c = palette->entries[k];
    if (c.a < 128) continue;
    map[k] = static_cast<int>(p.palette.size());
    if (first_opaque < 0) first_opaque = map[k];
    // The lift is applied again because an averaged colour can be darker than those it came from:
    // a dark red and a dark green mix to about half of each channel.
    p.palette.push_back(drawn_colour(c.r, c.g, c.b));
  }
  for (size_t i = 0; i < n; ++i) {
    if (kinds[i] != Kind::drawn) continue;
    const int m = map[remapped[i]];
    // A drawn pixel matched to a skipped entry takes the first opaque colour, as -1 would turn
    // into index 255.
    p.indices[i] = static_cast<uint8_t>(m >= 0 ? m : first_opaque);
  }
  liq_result_destroy(result);
  liq_image_destroy(image);
  liq_attr_destroy(attr);
}

}  // namespace

// Works in two passes: the first classifies each pixel and recovers its colour, the second stores
// the picture in the form bits_per_pixel asks for. The surface must be ARGB32 and have the
// Picture's width and height.
void finish_picture(cairo_surface_t* surface, Picture& p) {
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const size_t n = static_cast<size_t>(p.width) * p.height;
  std::vector<Kind> kinds(n, Kind::transparent);
  std::vector<uint32_t> colours(n, 0);
  for (int y = 0; y < p.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < p.width; ++x) {
      const uint32_t v = row[x];
      const int a = static_cast<int>(v >> 24);
      // Bitmaps here have no partial transparency, so a smoothed edge is cut at half coverage:
      // below 128 the pixel is transparent, from there on it is solid.
      if (a < 128) continue;
      // Cairo stores colours multiplied by alpha; this divides it out with rounding. A stored 64
      // at alpha 128 gives (16320 + 64) / 128 = 128. The test above keeps the divisor at 128 or
      // more.
      auto straight = [a](uint32_t c) { return std::min(255, static_cast<int>((c * 255 + a / 2) / a)); };
      const int r = straight((v >> 16) & 0xFF), g = straight((v >> 8) & 0xFF), b = straight(v & 0xFF);
      const size_t i = static_cast<size_t>(y) * p.width + x;
      // An opening must be fully opaque and exactly 1, 1, 1. A smoothed edge of an opening fails
      // this and is stored as a drawn colour.
      if (a == 255 && r == 1 && g == 1 && b == 1) {
        kinds[i] = Kind::opening;
      } else {
        kinds[i] = Kind::drawn;
        colours[i] = drawn_colour(r, g, b);
      }
    }
  }

  if (p.bits_per_pixel == 24) {
    p.rgb.assign(n, 0);
    for (size_t i = 0; i < n; ++i)
      p.rgb[i] = kinds[i] == Kind::opening ? 0x010101 : kinds[i] == Kind::drawn ? colours[i] : 0;
    return;
  }

  // The reserved colours take places 0 and 1, so drawn colours start at 2.
  p.palette = {0x000000, 0x010101};
  p.indices.assign(n, kTransparentIndex);
  std::vector<uint32_t> distinct;
  for (size_t i = 0; i < n; ++i)
    if (kinds[i] == Kind::drawn) distinct.push_back(colours[i]);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  // 254 colours and the two reserved ones make 256, the most an 8-bit index can address.
  if (distinct.size() <= 254) {
    // Few colours: the palette holds them exactly.
    p.palette.insert(p.palette.end(), distinct.begin(), distinct.end());
    for (size_t i = 0; i < n; ++i) {
      if (kinds[i] == Kind::opening) p.indices[i] = kOpeningIndex;
      if (kinds[i] != Kind::drawn) continue;
      // The list is sorted and free of duplicates, so a colour's place in it is its palette place
      // less 2: the third smallest gets index 4.
      p.indices[i] =
          static_cast<uint8_t>(2 + (std::lower_bound(distinct.begin(), distinct.end(), colours[i]) - distinct.begin()));
    }
    return;
  }
  // quantise writes indices for drawn pixels only, so openings are marked here and the rest keep
  // the transparent index.
  for (size_t i = 0; i < n; ++i)
    if (kinds[i] == Kind::opening) p.indices[i] = kOpeningIndex;
  quantise(kinds, colours, p);
}

// ---------------------------------------------------------------- paint

void set(cairo_t* cr, Colour c, double alpha) {
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha);
}

// cairo_fill clears the path, so a shape that is filled and then outlined has to be built twice.
// stroke does the same.
void fill(cairo_t* cr, Colour c) {
  set(cr, c);
  cairo_fill(cr);
}

void stroke(cairo_t* cr, Colour c, double width) {
  set(cr, c);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

void rect(cairo_t* cr, double x, double y, double w, double h, Colour c) {
  cairo_rectangle(cr, x, y, w, h);
  fill(cr, c);
}

void rounded_rect_path(cairo_t* cr, double x, double y, double w, double h, double r) {
  // The radius is held to half the shorter side so that the corners cannot overlap: a 10 by 30 box
  // asked for radius 8 gets 5 and becomes a pill.
  r = std::min({r, w / 2, h / 2});
  const double pi = std::numbers::pi;
  // Without a new sub-path, cairo_arc would draw a line from the previous current point to the
  // first corner. Between the corners that same joining line makes the straight sides.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -pi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, pi / 2);
  cairo_arc(cr, x + r, y + h - r, r, pi / 2, pi);
  cairo_arc(cr, x + r, y + r, r, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

void circle_path(cairo_t* cr, double cx, double cy, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * std::numbers::pi);
  cairo_close_path(cr);
}

void disc(cairo_t* cr, double cx, double cy, double r, Colour c) {
  circle_path(cr, cx, cy, r);
  fill(cr, c);
}

// The line is centred on r: radius 10 and width 2 cover 9 to 11.
void ring(cairo_t* cr, double cx, double cy, double r, double width, Colour c) {
  circle_path(cr, cx, cy, r);
  stroke(cr, c, width);
}

// Takes x, y pairs and needs at least one pair; an odd number left at the end is ignored.
void polygon_path(cairo_t* cr, std::initializer_list<double> xy) {
  const double* v = xy.begin();
  cairo_move_to(cr, v[0], v[1]);
  for (size_t i = 2; i + 1 < xy.size(); i += 2) cairo_line_to(cr, v[i], v[i + 1]);
  cairo_close_path(cr);
}

// The gradient runs along the line between the two points, in the path's own coordinates, and each
// end colour continues beyond its point. Equal y values give a purely horizontal blend.
void gradient_fill(cairo_t* cr, double x0, double y0, double x1, double y1, Colour a, Colour b) {
  cairo_pattern_t* g = cairo_pattern_create_linear(x0, y0, x1, y1);
  cairo_pattern_add_color_stop_rgb(g, 0, a.r / 255, a.g / 255, a.b / 255);
  cairo_pattern_add_color_stop_rgb(g, 1, b.r / 255, b.g / 255, b.b / 255);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
}

// Smoothing is off so that no edge pixel is blended; opening depends on this, since a blended
// pixel would no longer count as an opening. The restore gives later shapes their smoothing back.
void pixel_rect(cairo_t* cr, int x, int y, int w, int h, Colour c) {
  cairo_save(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_rectangle(cr, x, y, w, h);
  fill(cr, c);
  cairo_restore(cr);
}

// ---------------------------------------------------------------- text

namespace {

// The faces are indexed by the value of Font, so the order of the files must follow that enum.
// They stay loaded until the program ends.
struct Fonts {
  FT_Library library = nullptr;
  std::array<cairo_font_face_t*, 6> faces{};
  cairo_font_options_t* options = nullptr;

  Fonts() {
    static const char* const files[] = {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf",
                                        "LiberationSans-Regular.ttf", "LiberationMono-Regular.ttf",
                                        "LiberationMono-Bold.ttf",    "LiberationSerif-Bold.ttf"};
    // PANEL_FONT_DIR replaces the default folder. A font missing there ends the program instead of
    // letting cairo substitute another.
    const char* dir = std::getenv("PANEL_FONT_DIR");
    const std::string folder = dir ? dir : "/usr/share/fonts/truetype/liberation2";
    if (FT_Init_FreeType(&library) != 0) fail("FreeType does not start");
    for (size_t i = 0; i < faces.size(); ++i) {
      FT_Face face = nullptr;
      const std::string path = folder + "/" + files[i];
      if (FT_New_Face(library, path.c_str(), 0, &face) != 0) fail(("no font " + path + " (fonts-liberation2)").c_str());
      faces[i] = cairo_ft_font_face_create_for_ft_face(face, 0);
    }
    // The same glyphs on every machine: no hinting, grey antialiasing.
    options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  }
  [[noreturn]] static void fail(const char* why) {
    std::fprintf(stderr, "make_bitmaps: %s\n", why);
    std::exit(1);
  }
};

// Loading waits for the first text call, so pictures without text need no fonts installed.
Fonts& fonts() {
  static Fonts f;
  return f;
}

void select(cairo_t* cr, Font font, double size) {
  Fonts& f = fonts();
  cairo_set_font_face(cr, f.faces[static_cast<size_t>(font)]);
  cairo_set_font_options(cr, f.options);
  cairo_matrix_t m;
  // sans_narrow is made by squeezing the glyphs to 0.8 of their width.
  cairo_matrix_init_scale(&m, font == Font::sans_narrow ? size * 0.8 : size, size);
  cairo_set_font_matrix(cr, &m);
}

}  // namespace

double text_width(cairo_t* cr, Font font, double size, std::string_view s) {
  // cairo wants a terminated string, which a string_view need not be.
  const std::string str(s);
  select(cr, font, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, str.c_str(), &e);
  // This is the width of the ink, without the space at either side, matching what text uses to
  // place a legend.
  return e.width;
}

void text(cairo_t* cr, Font font, double size, double x, double y, std::string_view s, Colour c, double anchor_x) {
  const std::string str(s);
  select(cr, font, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, str.c_str(), &e);
  // Vertical centring on the digits' and capitals' height, so that a row of
  // legends shares one baseline whatever letters they hold.
  cairo_text_extents_t cap;
  cairo_text_extents(cr, "0", &cap);
  // The bearing is removed so that the ink, not the pen, meets x. Ink 20 wide with bearing 1, at x
  // 100 and anchor 0.5, starts the pen at 89 and covers 90 to 110. y_bearing is negative: a "0" 8
  // high with bearing -8, at y 50, puts the baseline at 54 and covers 46 to 54.
  cairo_move_to(cr, x - e.x_bearing - e.width * anchor_x, y - cap.y_bearing - cap.height / 2);
  set(cr, c);
  cairo_show_text(cr, str.c_str());
  // cairo_show_text leaves a current point behind, which the next shape could be joined to.
  cairo_new_path(cr);
}

void text_turned(cairo_t* cr, Font font, double size, double x, double y, double angle, std::string_view s, Colour c) {
  cairo_save(cr);
  // Moving the origin before rotating makes the text turn about x, y. Positive angles turn
  // clockwise, so -90 reads upwards.
  cairo_translate(cr, x, y);
  cairo_rotate(cr, angle * std::numbers::pi / 180);
  text(cr, font, size, 0, 0, s, c);
  cairo_restore(cr);
}

// ---------------------------------------------------------------- dials

namespace {

// Degrees from 0 up to 360, with 0 to the right and 90 downwards, since y grows down the picture.
double direction(int px, int py, int x, int y) {
  double a = std::atan2(double(y - py), double(x - px)) * 180 / std::numbers::pi;
  if (a < 0) a += 360;
  return a;
}

}  // namespace

// Finds a needle's angle by interpolating between rows, each a value and a point the needle passes
// through. Rows must be present and rise in value. With value 0 at direction 270 and value 10 at
// 90, the turn is 180, so 5 gives 360: angles may run past 360. Values outside the table are held
// at its ends.
double table_angle(int pivot_x, int pivot_y, std::initializer_list<Row> rows, double value) {
  const Row* r = rows.begin();
  double angle = direction(pivot_x, pivot_y, r[0].x, r[0].y);
  // Written as a negated test so that a NaN also gets the first row's angle.
  if (!(value > r[0].value)) return angle;
  for (size_t i = 1; i < rows.size(); ++i) {
    double turn = direction(pivot_x, pivot_y, r[i].x, r[i].y) - direction(pivot_x, pivot_y, r[i - 1].x, r[i - 1].y);
    // Rows are read as going clockwise, so a step from 350 to 10 is a turn of 20, not -340.
    if (turn < 0) turn += 360;
    // Two rows of equal value cannot cause a division by zero, since a value that has reached the
    // first is not below the second.
    if (value < r[i].value) return angle + turn * (value - r[i - 1].value) / (r[i].value - r[i - 1].value);
    angle += turn;
  }
  return angle;
}

double polar_x(double cx, double r, double angle) { return cx + r * std::cos(angle * std::numbers::pi / 180); }
double polar_y(double cy, double r, double angle) { return cy + r * std::sin(angle * std::numbers::pi / 180); }

void arc_path(cairo_t* cr, double cx, double cy, double r, double a0, double a1) {
  cairo_new_sub_path(cr);
  // cairo_arc sweeps towards larger angles and adds full turns to a1 if it is smaller: 350 to 10
  // draws 20 degrees.
  cairo_arc(cr, cx, cy, r, a0 * std::numbers::pi / 180, a1 * std::numbers::pi / 180);
}

// A negative radius reaches across the centre, which is how screw draws its slot as one line.
void tick(cairo_t* cr, double cx, double cy, double angle, double r1, double r2, double width, Colour c) {
  cairo_move_to(cr, polar_x(cx, r1, angle), polar_y(cy, r1, angle));
  cairo_line_to(cr, polar_x(cx, r2, angle), polar_y(cy, r2, angle));
  stroke(cr, c, width);
}

void numeral(cairo_t* cr, Font font, double size, double cx, double cy, double r, double angle, std::string_view s,
             Colour c) {
  text(cr, font, size, polar_x(cx, r, angle), polar_y(cy, r, angle), s, c);
}

// Three circles are laid from the outside in, each leaving a ring of the one before. With radii
// 100 and 90 the rings are 100 to 95 and 95 to 90. The second gradient runs from dark to light,
// against the first, so the rim appears to fall inwards.
void instrument_case(cairo_t* cr, double cx, double cy, double r_outer, double r_face, Colour face) {
  circle_path(cr, cx, cy, r_outer);
  gradient_fill(cr, cx - r_outer, cy - r_outer, cx + r_outer, cy + r_outer, rgb(96, 96, 100), rgb(30, 30, 32));
  circle_path(cr, cx, cy, (r_outer + r_face) / 2);
  gradient_fill(cr, cx - r_outer, cy - r_outer, cx + r_outer, cy + r_outer, rgb(34, 34, 36), rgb(70, 70, 74));
  disc(cr, cx, cy, r_face, face);
}

void screw(cairo_t* cr, double cx, double cy, double r, double slot_angle) {
  circle_path(cr, cx, cy, r);
  gradient_fill(cr, cx - r, cy - r, cx + r, cy + r, rgb(200, 200, 204), rgb(90, 90, 94));
  ring(cr, cx, cy, r - 0.5, 1, rgb(60, 60, 62));
  tick(cr, cx, cy, slot_angle, -r * 0.8, r * 0.8, std::max(1.0, r / 4), rgb(50, 50, 52));
}

void knob(cairo_t* cr, double cx, double cy, double r, Colour body, int ridges) {
  // Knurled rim: alternating notches around the edge.
  for (int i = 0; i < ridges; ++i) {
    // Each ridge is a pie slice followed by a gap of equal size: 12 ridges give slices of 15
    // degrees every 30. The disc drawn next covers all but the outer 7 percent.
    const double a0 = 360.0 * i / ridges, a1 = a0 + 180.0 / ridges;
    const double pi = std::numbers::pi;
    cairo_move_to(cr, cx, cy);
    cairo_arc(cr, cx, cy, r, a0 * pi / 180, a1 * pi / 180);
    cairo_close_path(cr);
  }
  fill(cr, rgb(int(body.r * 0.6) + 10, int(body.g * 0.6) + 10, int(body.b * 0.6) + 10));
  circle_path(cr, cx, cy, r * 0.93);
  gradient_fill(
      cr, cx - r, cy - r, cx + r, cy + r,
      rgb(int(std::min(255.0, body.r * 2.2)), int(std::min(255.0, body.g * 2.2)), int(std::min(255.0, body.b * 2.2))),
      body);
  // The cap's gradient is the reverse of the one around it, which makes it look dished.
  circle_path(cr, cx, cy, r * 0.72);
  gradient_fill(
      cr, cx - r, cy - r, cx + r, cy + r, body,
      rgb(int(std::min(255.0, body.r * 1.8)), int(std::min(255.0, body.g * 1.8)), int(std::min(255.0, body.b * 1.8))));
}

void hub(cairo_t* cr, double cx, double cy, double r, Colour c) {
  circle_path(cr, cx, cy, r);
  gradient_fill(cr, cx - r, cy - r, cx + r, cy + r,
                rgb(int(std::min(255.0, c.r * 2)), int(std::min(255.0, c.g * 2)), int(std::min(255.0, c.b * 2))), c);
}

// ---------------------------------------------------------------- switches

void toggle_front(cairo_t* cr, double x, double y, double w, double h, bool up) {
  const double cx = x + w / 2, cy = y + h / 2;
  const double nut = std::min(w, h) * 0.42;
  // Hexagonal nut and round bushing.
  cairo_new_sub_path(cr);
  // With no current point, the first cairo_line_to acts as a move. Corners at 30, 90 and so on
  // leave the flat sides left and right.
  for (int i = 0; i < 6; ++i) cairo_line_to(cr, polar_x(cx, nut, 30 + 60 * i), polar_y(cy, nut, 30 + 60 * i));
  cairo_close_path(cr);
  gradient_fill(cr, cx - nut, cy - nut, cx + nut, cy + nut, rgb(210, 210, 214), rgb(100, 100, 104));
  disc(cr, cx, cy, nut * 0.62, rgb(70, 70, 74));
  // The bat: from the bushing to a rounded tip, towards the top or bottom.
  const double tip_y = up ? y + w * 0.3 : y + h - w * 0.3;
  const double half = std::max(1.5, w * 0.17);
  cairo_move_to(cr, cx - half * 0.8, cy);
  cairo_line_to(cr, cx - half, tip_y);
  cairo_line_to(cr, cx + half, tip_y);
  cairo_line_to(cr, cx + half * 0.8, cy);
  cairo_close_path(cr);
  gradient_fill(cr, cx - half, 0, cx + half, 0, rgb(120, 120, 124), rgb(235, 235, 238));
  circle_path(cr, cx, tip_y, half * 1.35);
  gradient_fill(cr, cx - half * 1.4, tip_y - half, cx + half * 1.4, tip_y + half, rgb(250, 250, 252),
                rgb(140, 140, 144));
}

void digit_strip(cairo_t* cr, int w, double pitch, Colour digit, Colour background, double size, Font font) {
  // At pitch 20 the strip is 201 high, with 0 centred at 10 and 9 at 190.
  cairo_rectangle(cr, 0, 0, w, pitch * 10 + 1);
  fill(cr, background);
  for (int d = 0; d < 10; ++d) {
    const char s[2] = {static_cast<char>('0' + d), 0};
    text(cr, font, size, w / 2.0, pitch * d + pitch / 2, s, digit);
  }
}

// ---------------------------------------------------------------- whole pictures

void transparent(Picture& p) { Canvas c(p); }

// The Picture is filled when c is destroyed at the closing brace.
void opening(Picture& p) {
  Canvas c(p);
  pixel_rect(c, 0, 0, p.width, p.height, kOpening);
}

}  // namespace artwork
