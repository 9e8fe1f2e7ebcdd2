// The renderer's own loop for turned bitmaps (needles, sprites): bilinear
// samples composited over the picture, visiting only the pixels that the
// turned bitmap covers and, through a window, only its opening.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace host::render::detail {

// A premultiplied bitmap with a one-pixel transparent border all round, so
// that the four pixels a bilinear sample reads are always inside.
struct PaddedBitmap {
  int width = 0, height = 0;     // of the bitmap itself
  std::vector<uint32_t> pixels;  // (width + 2) x (height + 2)
  // The pixels that are not transparent lie in columns [left, right) and
  // rows [top, bottom) (all four 0 when there are none).
  int left = 0, top = 0, right = 0, bottom = 0;
  // Every pixel that is not transparent lies at least clear_radius from the
  // bitmap's centre (a ring's hole; 0 when there is none worth skipping).
  double clear_radius = 0;

  // From premultiplied rows, stride in pixels.
  void assign(const uint32_t* source, int stride, int source_width, int source_height);
  int stride() const { return width + 2; }
  bool empty() const { return pixels.empty(); }
};

// An 8-bit coverage mask lying at (x, y) of the picture, and for each of its
// rows the columns [first, end) that are not 0.
struct SpanMask {
  const uint8_t* bits = nullptr;
  int stride = 0;  // bytes per row
  int x = 0, y = 0, width = 0, height = 0;
  const std::pair<int, int>* rows = nullptr;
};

// The columns of each row of an 8-bit mask that are not 0 ({0, 0} for an
// empty row).
void find_row_spans(const uint8_t* bits, int stride, int width, int height, std::vector<std::pair<int, int>>& rows);

// A premultiplied 0xAARRGGBB picture.
struct Target {
  uint32_t* pixels = nullptr;
  int stride = 0;  // pixels per row
  int width = 0, height = 0;
};

// Picture pixels [left, right) x [top, bottom).
struct Clip {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The box of the pixels of a 32-bit picture that are not 0 (transparent),
// stride in pixels; all four 0 when there is none.
Clip visible_box(const uint32_t* pixels, int stride, int width, int height);

// x' = a x + b y + c, y' = d x + e y + f, in 16.16 fixed point: from a
// picture point to the bitmap point it shows.
struct FixedInverse {
  int32_t a, b, c, d, e, f;
};

// Every picture pixel (x, y) in clip shows the bitmap sampled bilinearly at
// inverse(x + 0.5, y + 0.5) (transparent beyond the bitmap's edges), through
// the mask when one is given, composited over what the picture holds.
void draw_turned(const PaddedBitmap& bitmap, const FixedInverse& inverse, const Target& target, Clip clip,
                 const SpanMask* mask);

// The same picture, every pixel of the clip sampled on its own, without the
// narrowing to the bitmap's footprint, the skipped hole or the processor's
// vector instructions: what draw_turned is checked against.
void draw_turned_plain(const PaddedBitmap& bitmap, const FixedInverse& inverse, const Target& target, Clip clip,
                       const SpanMask* mask);

}  // namespace host::render::detail
