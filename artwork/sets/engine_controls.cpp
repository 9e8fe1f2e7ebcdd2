// Levers, flaps, gear lever and trim wheel: all but the gear lever are
// invisible click areas over the panel artwork.
#include "artwork/painting.h"
#include "artwork/sets/sets.h"

namespace artwork {
namespace {

// The gear lever: a chrome shaft rising from its slot to a wheel-shaped knob
// (a small tyre on its hub, seen from the side); drop moves the whole
// picture down.
void gear_lever(Picture& p, double drop) {
  Canvas c(p);
  cairo_translate(c, 0, drop);
  const double cx = 30;
  // Shaft, slightly tapered, lit from the left.
  polygon_path(c, {cx - 4, 36, cx + 4, 36, cx + 5, 150, cx - 5, 150});
  gradient_fill(c, cx - 5, 0, cx + 5, 0, rgb(235, 235, 238), rgb(96, 96, 100));
  // Base collar where the shaft leaves the slot.
  rounded_rect_path(c, cx - 10, 142, 20, 10, 3);
  gradient_fill(c, 0, 142, 0, 152, rgb(150, 150, 154), rgb(60, 60, 64));
  // The wheel: black tyre with a tread, a white-walled hub.
  disc(c, cx, 24, 17, rgb(28, 28, 30));
  for (int i = 0; i < 20; ++i) tick(c, cx, 24, i * 18.0, 14.5, 17, 2, rgb(60, 60, 62));
  ring(c, cx, 24, 10.5, 2, rgb(220, 220, 220));
  hub(c, cx, 24, 8, rgb(100, 100, 104));
  disc(c, cx, 24, 2.5, rgb(40, 40, 42));
}
void gear_lever_up(Picture& p) { gear_lever(p, 0); }
void gear_lever_down(Picture& p) { gear_lever(p, 23); }

const ArtworkEntry kEntries[] = {
    {288, 100, 236, 8, "Flaps: entirely transparent", transparent, Role::transparent},
    {304, 60, 176, 8, "GearPos: entirely transparent", transparent, Role::transparent},
    {306, 60, 176, 8, "GearPos: gear lever with a wheel-shaped knob, lever up (knob high)", gear_lever_up},
    {307, 60, 176, 8, "GearPos: the same lever 23 pixels lower (lever down)", gear_lever_down},
    {320, 256, 256, 8, "Acelerador, Mescla, Paso: entirely transparent", transparent, Role::transparent},
    {368, 70, 931, 8, "TrimVmove: entirely transparent", transparent, Role::transparent},
};

}  // namespace

std::span<const ArtworkEntry> engine_controls_art() { return kEntries; }

}  // namespace artwork
