#include "artwork/catalogue.h"

#include <iterator>

namespace artwork {
namespace {

// Palette index 0 is pure black, the transparent colour.
constexpr uint32_t kTransparent = 0x000000;

void fill(Picture& p, int x, int y, int w, int h, uint8_t index) {
  for (int yy = std::max(0, y); yy < std::min(p.height, y + h); ++yy)
    for (int xx = std::max(0, x); xx < std::min(p.width, x + w); ++xx) p.indices[yy * p.width + xx] = index;
}

void transparent(Picture&) {}

// The gear lever: a shaft with a wheel-shaped knob; drop moves the whole
// picture down.
void gear_lever(Picture& p, int drop) {
  p.palette = {kTransparent, 0x202020, 0xC8C8C8, 0x707070};
  fill(p, 27, 20 + drop, 6, 120, 3);   // shaft
  fill(p, 18, 10 + drop, 24, 24, 2);   // knob
  fill(p, 22, 14 + drop, 16, 16, 1);   // hub
}
void gear_lever_up(Picture& p) { gear_lever(p, 0); }
void gear_lever_down(Picture& p) { gear_lever(p, 23); }

const ArtworkEntry kCatalogue[] = {
    {288, 100, 236, 8, "Flaps: entirely transparent", transparent},
    {304, 60, 176, 8, "GearPos: entirely transparent", transparent},
    {306, 60, 176, 8, "GearPos: gear lever, knob high (lever up)", gear_lever_up},
    {307, 60, 176, 8, "GearPos: gear lever 23 pixels lower (lever down)", gear_lever_down},
    {320, 256, 256, 8, "Acelerador, Mescla, Paso: entirely transparent", transparent},
    {368, 70, 931, 8, "TrimVmove: entirely transparent", transparent},
};

}  // namespace

const ArtworkEntry* find_artwork(uint32_t id) {
  for (const ArtworkEntry& e : kCatalogue)
    if (e.id == id) return &e;
  return nullptr;
}

Picture draw(const ArtworkEntry& entry) {
  Picture p;
  p.width = entry.width;
  p.height = entry.height;
  p.bits_per_pixel = entry.bits_per_pixel;
  if (p.bits_per_pixel == 8) {
    p.palette = {kTransparent};
    p.indices.assign(static_cast<size_t>(p.width) * p.height, 0);
  } else {
    p.rgb.assign(static_cast<size_t>(p.width) * p.height, 0);
  }
  entry.paint(p);
  return p;
}

}  // namespace artwork
