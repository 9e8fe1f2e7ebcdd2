#include "artwork/catalogue.h"

#include "artwork/sets/sets.h"

namespace artwork {

std::span<const ArtworkSet> artwork_sets() {
  static const ArtworkSet sets[] = {
      {"engine_controls", engine_controls_art()},
      {"engine_indicators", engine_indicators_art()},
      {"compasses", compasses_art()},
      {"altimeter_turn", altimeter_turn_art()},
      {"gmeter_clock_hourmeter", gmeter_clock_hourmeter_art()},
  };
  return sets;
}

const ArtworkEntry* find_artwork(std::string_view set, uint32_t id) {
  for (const ArtworkSet& s : artwork_sets())
    if (s.name == set)
      for (const ArtworkEntry& e : s.entries)
        if (e.id == id) return &e;
  return nullptr;
}

Picture draw(const ArtworkEntry& entry) {
  Picture p;
  p.width = entry.width;
  p.height = entry.height;
  p.bits_per_pixel = entry.bits_per_pixel;
  if (p.bits_per_pixel == 8) {
    p.palette = {0x000000, 0x010101};  // transparent, opening
    p.indices.assign(static_cast<size_t>(p.width) * p.height, 0);
  } else {
    p.rgb.assign(static_cast<size_t>(p.width) * p.height, 0);
  }
  entry.paint(p);
  return p;
}

}  // namespace artwork
