// Pixels of the panel's pictures: premultiplied 0xAARRGGBB, as the renderer
// draws them.
#pragma once

#include <algorithm>
#include <cstdint>

namespace panel {

// src over dst, both premultiplied 0xAARRGGBB.
inline uint32_t over(uint32_t src, uint32_t dst) {
  const uint32_t sa = src >> 24;
  if (sa == 255) return src;
  if (sa == 0) return dst;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    out |= std::min<uint32_t>(255, s + (d * (255 - sa) + 127) / 255) << shift;
  }
  return out;
}

}  // namespace panel
