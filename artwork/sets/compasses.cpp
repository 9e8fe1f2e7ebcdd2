// Whiskey compass, compass with settable arrow, radio compass.
#include "artwork/painting.h"
#include "artwork/sets/sets.h"

namespace artwork {
namespace {

// The window: near-black everywhere but a white lubber line in columns 36..38.
void lubber_window(Picture& p) {
  p.palette = {0x000000, 0x010101, 0xFFFFFF};
  opening(p);
  fill(p, 36, 0, 3, p.height, 2);
}

// All transparent but a few near-black pixels, one in each corner.
void whiskey_base(Picture& p) {
  p.palette = {0x000000, 0x010101};
  for (int y : {0, p.height - 1})
    for (int x : {0, p.width - 1}) fill(p, x, y, 1, 1, kOpeningIndex);
}

const ArtworkEntry kEntries[] = {
    {272, 118, 119, 8, "Wiskeybmp: all transparent but a few near-black pixels", whiskey_base},
    {273, 651, 30, 8, "Wiskeybmp: heading card strip N 33 30 W 24 21 S 15 12 E 6 3 N", placeholder},
    {274, 75, 30, 8, "Wiskeybmp: window, near-black with a white lubber line in columns 36 to 38", lubber_window},
    {328, 302, 302, 8, "RadioCompass: fixed card 0 to 33, legend RADIO COMPASS", placeholder},
    {329, 154, 21, 8, "RadioCompass: white pointer with a grey round tail, pointing right", placeholder},
    {4432, 320, 320, 8, "CompassNop: fixed compass rose", placeholder},
    {4433, 240, 27, 8, "CompassNop: thin white heading needle pointing right", placeholder},
    {4434, 240, 52, 8, "CompassNop: broad grey arrow with a white head pointing right", placeholder},
};

}  // namespace

std::span<const ArtworkEntry> compasses_art() { return kEntries; }

}  // namespace artwork
