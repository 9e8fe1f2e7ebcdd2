// Exhaust-gas temperature, stall lamp, gear and flap indicator.
#include <algorithm>

#include "artwork/painting.h"
#include "artwork/sets/sets.h"

namespace artwork {
namespace {

// The bezel and knob fill the lower half only; the rows above are
// transparent, so that the dial and the pointers show there.
void lower_bezel(Picture& p) {
  Picture lower{.width = p.width, .height = p.height - p.height / 2, .bits_per_pixel = 8};
  lower.palette = p.palette;
  lower.indices.assign(static_cast<size_t>(lower.width) * lower.height, kTransparentIndex);
  placeholder(lower);
  p.palette = lower.palette;
  std::copy(lower.indices.begin(), lower.indices.end(),
            p.indices.begin() + static_cast<size_t>(p.height / 2) * p.width);
}

const ArtworkEntry kEntries[] = {
    {337, 302, 302, 8, "Egt: dial, arc scale across the upper half, legends EGT and 25°F/DIV", placeholder},
    {339, 99, 25, 8, "Egt: white tapered pointer pointing right, grey block at its left end", placeholder},
    {340, 113, 11, 8, "Egt: thin bar pointing right, grey inner third, yellow outer two thirds", placeholder},
    {341, 302, 302, 8, "Egt: lower half of the bezel with the adjusting knob", lower_bezel},
    {352, 30, 28, 8, "Warning_stall: entirely transparent", transparent},
    {354, 30, 28, 8, "Warning_stall: circular red lamp, lit", placeholder},
    {384, 320, 320, 8, "GearIndi: dark dial, three square windows, wing outline, UP and DOWN", placeholder},
    {386, 46, 50, 8, "GearIndi: white wheel symbol on dark grey (down)", placeholder},
    {387, 46, 50, 8, "GearIndi: diagonal black and white stripes (in transit)", placeholder},
    {388, 46, 50, 8, "GearIndi: the letters UP on dark grey (up)", placeholder},
    {400, 65, 24, 8, "GearIndi: hatched flap outline pointing right", placeholder},
};

}  // namespace

std::span<const ArtworkEntry> engine_indicators_art() { return kEntries; }

}  // namespace artwork
