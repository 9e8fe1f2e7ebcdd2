#include "artwork/painting.h"

#include <algorithm>

namespace artwork {

void fill(Picture& p, int x, int y, int w, int h, uint8_t index) {
  for (int yy = std::max(0, y); yy < std::min(p.height, y + h); ++yy)
    for (int xx = std::max(0, x); xx < std::min(p.width, x + w); ++xx) p.indices[yy * p.width + xx] = index;
}

void transparent(Picture&) {}

void opening(Picture& p) { fill(p, 0, 0, p.width, p.height, kOpeningIndex); }

void placeholder(Picture& p) {
  if (p.bits_per_pixel != 8) {
    std::fill(p.rgb.begin(), p.rgb.end(), 0x808080);
    return;
  }
  p.palette.resize(4, 0);
  p.palette[2] = 0x808080;
  p.palette[3] = 0xD0D0D0;
  fill(p, 0, 0, p.width, p.height, 3);
  fill(p, 1, 1, p.width - 2, p.height - 2, 2);
}

}  // namespace artwork
