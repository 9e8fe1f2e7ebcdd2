// Every bitmap the modules carry: its number, size, depth and how to draw it.
#pragma once

#include <cstdint>
#include <optional>

#include "artwork/bmp_writer.h"

namespace artwork {

struct ArtworkEntry {
  uint32_t id;
  int width;
  int height;
  int bits_per_pixel;  // 8, or 24 for the trim-wheel frames
  const char* picture;  // what the bitmap shows
  void (*paint)(Picture& picture);
};

// The entry for bitmap id, or null.
const ArtworkEntry* find_artwork(uint32_t id);

// The bitmap drawn at its size and depth.
Picture draw(const ArtworkEntry& entry);

}  // namespace artwork
