// Two gauge descriptions alike in every field (the host's part through its
// JSON, names as bytes), for the tests of values that crossed a wire.
#pragma once

#include <nlohmann/json.hpp>

#include "session/values.h"

namespace session {

inline bool same(const GaugeDescription& a, const GaugeDescription& b) {
  // Through JSON for the host's part (every field it has), the rest by hand.
  if (host::to_json(a.gauge) != host::to_json(b.gauge)) return false;
  if (a.instance != b.instance || a.scale_x != b.scale_x || a.scale_y != b.scale_y ||
      a.bitmaps.size() != b.bitmaps.size())
    return false;
  for (size_t i = 0; i < a.bitmaps.size(); ++i)
    if (a.bitmaps[i].id != b.bitmaps[i].id || a.bitmaps[i].width != b.bitmaps[i].width ||
        a.bitmaps[i].height != b.bitmaps[i].height || a.bitmaps[i].bits_per_pixel != b.bitmaps[i].bits_per_pixel ||
        a.bitmaps[i].pixels != b.bitmaps[i].pixels)
      return false;
  return true;
}

}  // namespace session
