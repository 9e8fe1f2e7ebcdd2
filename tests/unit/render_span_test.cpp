// The turned-bitmap loop against its plain form: every pixel of the clip
// sampled on its own, with no narrowing, no skipped hole and no vector
// instructions. The fast loop must give the same picture, bit for bit, on
// bitmaps and transforms that reach every edge of its shortcuts.
#include <gtest/gtest.h>

#if defined(PANEL_HAVE_RENDERER)
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "host/render_span.h"

namespace {

using host::render::detail::Clip;
using host::render::detail::draw_turned;
using host::render::detail::draw_turned_plain;
using host::render::detail::find_row_spans;
using host::render::detail::FixedInverse;
using host::render::detail::PaddedBitmap;
using host::render::detail::SpanMask;
using host::render::detail::Target;

uint32_t premultiplied(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return (a << 24) | ((r * a / 255) << 16) | ((g * a / 255) << 8) | (b * a / 255);
}

// A small generator, so that the pictures are the same on every run.
struct Noise {
  uint32_t state;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

enum class Shape {
  ring,         // opaque ring, soft edges, a clear hole in the middle
  ring_marks,   // the same, half transparent, with marks reaching into the hole
  needle,       // a thin bar in a mostly transparent bitmap, off its centre
  solid,        // opaque all over
  speck,        // one visible pixel
  transparent,  // nothing visible
};

std::vector<uint32_t> make_bitmap(Shape shape, int w, int h) {
  std::vector<uint32_t> p(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  Noise noise{12345};
  const double cx = w / 2.0, cy = h / 2.0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double r = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      const uint32_t grey = 40 + noise.next() % 200;
      uint32_t& out = p[static_cast<size_t>(y) * w + x];
      switch (shape) {
        case Shape::ring:
        case Shape::ring_marks: {
          const double inner = 0.36 * w, outer = 0.47 * w;
          double a = std::clamp(std::min(r - inner, outer - r) + 0.5, 0.0, 1.0);
          if (shape == Shape::ring_marks) {
            a *= 0.5;
            if (std::abs(x + 0.5 - cx) < 1.5 && y < cy && r > 0.2 * w) a = 1;  // a mark into the hole
          }
          const auto alpha = static_cast<uint32_t>(std::lround(a * 255));
          if (alpha) out = premultiplied(alpha, grey, 255 - grey, grey / 2);
          break;
        }
        case Shape::needle:
          if (y >= h / 3 && y < h / 3 + 3 && x > w / 5 && x < w - 3)
            out = premultiplied(y == h / 3 ? 128 : 255, 250, grey, 20);
          break;
        case Shape::solid: out = premultiplied(255, grey, grey, 255 - grey); break;
        case Shape::speck:
          if (x == w / 3 && y == h / 4) out = premultiplied(255, 255, 255, 255);
          break;
        case Shape::transparent: break;
      }
    }
  return p;
}

// From picture points to bitmap points: the bitmap's centre shown at
// (px, py), magnified, turned clockwise by degrees.
FixedInverse inverse_of(int w, int h, double magnify, double degrees, double px, double py) {
  const double t = degrees * std::numbers::pi / 180, k = std::cos(t) / magnify, s = std::sin(t) / magnify;
  // bitmap = R(-t) (picture - p) / magnify + centre
  const double a = k, b = s, d = -s, e = k;
  const double c = w / 2.0 - (a * px + b * py), f = h / 2.0 - (d * px + e * py);
  auto fixed = [](double v) { return static_cast<int32_t>(std::lround(v * 65536)); };
  return {fixed(a), fixed(b), fixed(c), fixed(d), fixed(e), fixed(f)};
}

struct Case {
  const char* name;
  Shape shape;
  int bitmap_w, bitmap_h;
  double magnify, degrees, centre_x, centre_y;  // on a 120 x 100 picture
  bool through_window;                          // a disc with soft edges and a hole
  Clip clip;
};

TEST(TurnedBitmaps, FastLoopDrawsWhatThePlainOneDraws) {
  const Clip all{-10, -10, 200, 200};
  const Case cases[] = {
      {"ring upright, centred", Shape::ring, 64, 64, 1.0, 0, 60, 50, false, all},
      {"ring turned, enlarged", Shape::ring, 64, 64, 1.8, 33, 60, 50, false, all},
      {"ring turned, reduced", Shape::ring, 90, 90, 1 / 1.05, -127.5, 61.3, 49.7, false, all},
      {"ring at twice the size", Shape::ring, 64, 64, 2.0, 211, 60, 50, false, all},
      {"ring off centre, cut by the left and top edges", Shape::ring, 64, 64, 1.3, 71, 8, 5, false, all},
      {"ring past the right and bottom edges", Shape::ring, 64, 64, 1.0, 12, 115, 96, false, all},
      {"ring within a clip box crossing the hole", Shape::ring, 64, 64, 1.5, 45, 60, 50, false, {18, 30, 77, 61}},
      {"ring through a window", Shape::ring, 64, 64, 1.2, 20, 60, 50, true, all},
      {"half-transparent ring with marks in the hole", Shape::ring_marks, 64, 64, 1.4, 160, 58, 52, true, all},
      {"needle, box around its bar", Shape::needle, 80, 20, 1.0, 37, 60, 50, false, all},
      {"needle at twice the size, cut by an edge", Shape::needle, 80, 20, 2.0, -100, 30, 20, false, all},
      {"needle through a window", Shape::needle, 80, 20, 1.0, 250, 60, 50, true, all},
      {"solid, turned", Shape::solid, 40, 30, 1.7, 9, 60, 50, false, all},
      {"solid through a window", Shape::solid, 200, 200, 1.82, -14, 60, 50, true, all},
      {"one visible pixel", Shape::speck, 30, 30, 3.0, 61, 60, 50, false, all},
      {"nothing visible", Shape::transparent, 30, 30, 1.0, 0, 60, 50, false, all},
      {"quarter turn, exact steps", Shape::ring, 64, 64, 1.0, 90, 60, 50, false, all},
  };
  constexpr int kW = 120, kH = 100;

  // The window: a disc with a soft edge, a clear hole and a closed notch.
  const int mw = 100, mh = 90, mx = 10, my = 5;
  std::vector<uint8_t> mask_bits(static_cast<size_t>(mw) * mh, 0);
  for (int y = 0; y < mh; ++y)
    for (int x = 0; x < mw; ++x) {
      const double r = std::hypot(x + 0.5 - mw / 2.0, y + 0.5 - mh / 2.0);
      double a = std::clamp(42 - r, 0.0, 1.0);
      if (r < 6 || (y > 60 && x > 45 && x < 55)) a = 0;
      mask_bits[static_cast<size_t>(y) * mw + x] = static_cast<uint8_t>(std::lround(a * 255));
    }
  std::vector<std::pair<int, int>> rows;
  find_row_spans(mask_bits.data(), mw, mw, mh, rows);
  const SpanMask mask{mask_bits.data(), mw, mx, my, mw, mh, rows.data()};

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> source = make_bitmap(c.shape, c.bitmap_w, c.bitmap_h);
    PaddedBitmap bitmap;
    bitmap.assign(source.data(), c.bitmap_w, c.bitmap_w, c.bitmap_h);
    if (c.shape == Shape::ring) {
      EXPECT_GT(bitmap.clear_radius, 0) << "the ring's hole is found";
    }
    const FixedInverse inverse = inverse_of(c.bitmap_w, c.bitmap_h, c.magnify, c.degrees, c.centre_x, c.centre_y);

    // What lies below: some of it opaque, some half transparent.
    std::vector<uint32_t> below(static_cast<size_t>(kW) * kH);
    Noise noise{99};
    for (uint32_t& p : below) p = noise.next() % 3 ? premultiplied(255, noise.next() & 255, 90, 200) : 0x40102030u;
    std::vector<uint32_t> fast = below, plain = below;
    const Target fast_target{fast.data(), kW, kW, kH}, plain_target{plain.data(), kW, kW, kH};
    draw_turned(bitmap, inverse, fast_target, c.clip, c.through_window ? &mask : nullptr);
    draw_turned_plain(bitmap, inverse, plain_target, c.clip, c.through_window ? &mask : nullptr);

    int differing = 0, first = -1;
    for (size_t i = 0; i < fast.size(); ++i)
      if (fast[i] != plain[i]) {
        if (first < 0) first = static_cast<int>(i);
        ++differing;
      }
    EXPECT_EQ(differing, 0) << "first at (" << first % kW << ", " << first / kW << ")";
    if (c.shape != Shape::transparent) {
      EXPECT_TRUE(plain != below) << "the case draws something";
    }
  }
}

}  // namespace
#endif
