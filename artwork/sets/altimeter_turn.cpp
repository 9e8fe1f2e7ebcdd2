// Altimeter and turn coordinator.
#include "artwork/painting.h"
#include "artwork/sets/sets.h"

namespace artwork {
namespace {

// The card's window: a near-black wedge, its point at the left (toward the
// dial's centre), widening to the full height at the right edge; pure black
// around it.
void card_window(Picture& p) {
  p.palette = {0x000000, 0x010101};
  const int mid = p.height / 2;
  for (int x = 0; x < p.width; ++x) {
    const int half = (mid * (x + 1) + p.width - 1) / p.width;
    fill(p, x, mid - half, 1, 2 * half + 1, kOpeningIndex);
  }
}

const ArtworkEntry kEntries[] = {
    {289, 302, 302, 8, "Turn: dial with index marks and the inclinometer tube", placeholder},
    {290, 30, 38, 8, "Turn: dark ball", placeholder},
    {293, 230, 35, 8, "Turn: long white turn needle, dark round hub at its left end", placeholder},
    {4400, 307, 311, 8, "Altimetro: dial, numerals 0 to 9, window for the barometric card", placeholder},
    {4401, 81, 33, 8, "Altimetro: short broad pointer with a large grey hub (10000 ft)", placeholder},
    {4402, 104, 27, 8, "Altimetro: medium pointer with a broad arrow head (1000 ft)", placeholder},
    {4403, 174, 17, 8, "Altimetro: long thin pointer (100 ft)", placeholder},
    {4405, 261, 262, 8, "Altimetro: barometric card, labels 28.1 to 31.5, 10 degrees apart", placeholder},
    {4406, 36, 53, 8, "Altimetro: the card's window, a near-black wedge on pure black", card_window},
};

}  // namespace

std::span<const ArtworkEntry> altimeter_turn_art() { return kEntries; }

}  // namespace artwork
