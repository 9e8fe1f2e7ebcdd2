// Every bitmap the modules carry: its set, number, size, depth and how to draw it.
//
// Bitmap numbers repeat between groups of gauges (288 is the flap lever's
// empty picture and the audio panel's face), so a picture is named by its set
// and its number, "engine_controls:288"; a module carries numbers only.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "artwork/bmp_writer.h"

namespace artwork {

// What the host makes of a bitmap's colours, for the checks the tests run.
enum class Role : uint8_t {
  picture,      // drawn; pure black pixels are transparent
  transparent,  // entirely the transparent colour
  window,       // a moving image's or sprite's window: near-black opening, other colours drawn over
};

struct ArtworkEntry {
  uint32_t id;
  int width;
  int height;
  int bits_per_pixel;   // 8, or 24 for the trim-wheel frames
  const char* picture;  // what the bitmap shows
  void (*paint)(Picture& picture);
  Role role = Role::picture;
};

struct ArtworkSet {
  std::string_view name;
  std::span<const ArtworkEntry> entries;
};

// Every set, one per group of gauges (artwork/sets/*.cpp).
std::span<const ArtworkSet> artwork_sets();

// The entry for set:id, or null.
const ArtworkEntry* find_artwork(std::string_view set, uint32_t id);

// The bitmap drawn at its size and depth.
Picture draw(const ArtworkEntry& entry);

}  // namespace artwork
