// A window's ground: the panel's grey with the window's background picture
// stretched over it, at the scale the window is drawn at. The gauges are
// drawn over this.
#include <algorithm>
#include <cmath>

#include "panel/compositing.h"
#include "panel/panel.h"

#if defined(PANEL_HAVE_RENDERER)

namespace panel {

namespace {

// The picture stretched to width x height, each pixel sampled bilinearly at
// its centre (premultiplied channels, so edges of transparency stay clean).
host::render::Image stretched(const host::render::Image& from, int width, int height) {
  host::render::Image out(width, height);
  if (from.width == width && from.height == height) {
    out.pixels = from.pixels;
    return out;
  }
  const double sx = double(from.width) / width, sy = double(from.height) / height;
  for (int y = 0; y < height; ++y) {
    const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, double(from.height - 1));
    const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, from.height - 1);
    const double wy = fy - y0;
    for (int x = 0; x < width; ++x) {
      const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, double(from.width - 1));
      const int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, from.width - 1);
      const double wx = fx - x0;
      const uint32_t a = from.at(x0, y0), b = from.at(x1, y0), c = from.at(x0, y1), d = from.at(x1, y1);
      uint32_t pixel = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const auto ch = [shift](uint32_t p) { return double((p >> shift) & 0xFF); };
        const double top = ch(a) + (ch(b) - ch(a)) * wx, bottom = ch(c) + (ch(d) - ch(c)) * wx;
        pixel |= static_cast<uint32_t>(std::lround(top + (bottom - top) * wy)) << shift;
      }
      out.pixels[static_cast<size_t>(y) * width + x] = pixel;
    }
  }
  return out;
}

}  // namespace

const host::render::Image* Panel::window_ground(const Window& w, int width, int height) {
  if (w.background.empty()) return nullptr;
  Ground& kept = grounds_[w.id];
  if (kept.source.pixels.empty()) {
    std::string error;
    if (!host::render::read_png(w.background.string(), kept.source, error) || kept.source.width <= 0 ||
        kept.source.height <= 0) {
      kept.source = {};
      throw Error(config_.file.string() + ":" + std::to_string(w.background_line) +
                  ": background: " + (error.empty() ? w.background.string() + " is an empty picture" : error));
    }
  }
  if (kept.drawn.width != width || kept.drawn.height != height) {
    kept.drawn = stretched(kept.source, width, height);
    for (uint32_t& p : kept.drawn.pixels) p = over(p, kPanelGrey);
  }
  return &kept.drawn;
}

}  // namespace panel

#endif
