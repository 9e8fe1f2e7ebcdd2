// Small painting helpers shared by the artwork sets.
#pragma once

#include <cstdint>

#include "artwork/bmp_writer.h"

namespace artwork {

// Palette index 0 is pure black (0, 0, 0), the transparent colour; index 1
// near-black (1, 1, 1), the colour of a window's opening.
inline constexpr uint8_t kTransparentIndex = 0;
inline constexpr uint8_t kOpeningIndex = 1;

void fill(Picture& p, int x, int y, int w, int h, uint8_t index);

// Painters for pictures whose whole content the description fixes.
void transparent(Picture& p);  // entirely the transparent colour
void opening(Picture& p);      // uniformly near-black: a window that shows all
// A stand-in until the picture is drawn: a grey field with a light frame.
void placeholder(Picture& p);

}  // namespace artwork
