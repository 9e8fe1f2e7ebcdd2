// Altimeter and turn coordinator.
#include "artwork/painting.h"
#include "artwork/sets/sets.h"

namespace artwork {
namespace {

const ArtworkEntry kEntries[] = {
    {289, 302, 302, 8, "Turn: dial with index marks and the inclinometer tube", placeholder},
    {290, 30, 38, 8, "Turn: dark ball", placeholder},
    {293, 230, 35, 8, "Turn: long white turn needle, dark round hub at its left end", placeholder},
    {4400, 307, 311, 8, "Altimetro: dial, numerals 0 to 9, window for the barometric card", placeholder},
    {4401, 81, 33, 8, "Altimetro: short broad pointer with a large grey hub (10000 ft)", placeholder},
    {4402, 104, 27, 8, "Altimetro: medium pointer with a broad arrow head (1000 ft)", placeholder},
    {4403, 174, 17, 8, "Altimetro: long thin pointer (100 ft)", placeholder},
    {4405, 261, 262, 8, "Altimetro: barometric card, labels 28.1 to 31.5, 10 degrees apart", placeholder},
    {4406, 36, 53, 8, "Altimetro: the card's window, a near-black wedge on pure black", opening},
};

}  // namespace

std::span<const ArtworkEntry> altimeter_turn_art() { return kEntries; }

}  // namespace artwork
