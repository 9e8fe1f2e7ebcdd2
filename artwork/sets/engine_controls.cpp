// Levers, flaps, gear lever and trim wheel.
#include "artwork/painting.h"
#include "artwork/sets/sets.h"

namespace artwork {
namespace {

// The gear lever: a shaft with a wheel-shaped knob; drop moves the whole
// picture down.
void gear_lever(Picture& p, int drop) {
  p.palette = {0x000000, 0x010101, 0x202020, 0xC8C8C8, 0x707070};
  fill(p, 27, 20 + drop, 6, 120, 4);  // shaft
  fill(p, 18, 10 + drop, 24, 24, 3);  // knob
  fill(p, 22, 14 + drop, 16, 16, 2);  // hub
}
void gear_lever_up(Picture& p) { gear_lever(p, 0); }
void gear_lever_down(Picture& p) { gear_lever(p, 23); }

const ArtworkEntry kEntries[] = {
    {288, 100, 236, 8, "Flaps: entirely transparent", transparent},
    {304, 60, 176, 8, "GearPos: entirely transparent", transparent},
    {306, 60, 176, 8, "GearPos: gear lever, knob high (lever up)", gear_lever_up},
    {307, 60, 176, 8, "GearPos: gear lever 23 pixels lower (lever down)", gear_lever_down},
    {320, 256, 256, 8, "Acelerador, Mescla, Paso: entirely transparent", transparent},
    {368, 70, 931, 8, "TrimVmove: entirely transparent", transparent},
};

}  // namespace

std::span<const ArtworkEntry> engine_controls_art() { return kEntries; }

}  // namespace artwork
