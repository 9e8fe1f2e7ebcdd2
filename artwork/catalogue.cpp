/*
 * Gathers the entries of the separate artwork sets into one table, finds an entry by set name and
 * number, and runs its paint function to produce the Picture.
 */
#include "artwork/catalogue.h"

#include "artwork/sets/sets.h"

namespace artwork {

std::span<const ArtworkSet> artwork_sets() {
  // Static because the returned span, and the entry pointers found through it, must outlive the
  // call.
  static const ArtworkSet sets[] = {
      {"engine_controls", engine_controls_art()},
      {"engine_indicators", engine_indicators_art()},
      {"compasses", compasses_art()},
      {"altimeter_turn", altimeter_turn_art()},
      {"gmeter_clock_hourmeter", gmeter_clock_hourmeter_art()},
      {"pedestal", pedestal_art()},
      {"radio", radio_art()},
      {"audio", audio_art()},
      {"transponder", transponder_art()},
      {"right_panel", right_panel_art()},
      {"right_panel_vc", right_panel_vc_art()},
      {"left_panel", left_panel_art()},
      {"common", common_art()},
      {"flight_map", flight_map_art()},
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

// Size and depth are filled in before painting, since the Canvas takes its surface size and pixel
// format from them.
Picture draw(const ArtworkEntry& entry) {
  Picture p;
  p.width = entry.width;
  p.height = entry.height;
  p.bits_per_pixel = entry.bits_per_pixel;
  entry.paint(p);  // through a Canvas, which fills palette and pixels
  return p;
}

}  // namespace artwork
