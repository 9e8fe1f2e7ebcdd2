#include "artwork/backgrounds.h"

#include <string_view>

#include "artwork/painting.h"

namespace artwork {
namespace {

// ============================================ the older main panel ====

// Window 1000 of panel/aircraft/older/panel.cfg, 1060x490: Flaps at 430, 70
// at its own size; Acelerador, Mescla and Paso at 610, 740 and 870, y 70,
// half size (128 pixels); TrimVmove at 1010, 10, 35 wide.
const ControlZone kOlderMainZones[] = {
    {"Flaps", 0, 435, 95, 30, 30, "UP"},
    {"Flaps", 1, 435, 160, 30, 30, "1"},
    {"Flaps", 2, 435, 200, 30, 30, "2"},
    {"Flaps", 3, 435, 250, 30, 30, "FULL"},
    {"Acelerador", 0, 615, 75, 123, 123, "THROTTLE"},
    {"Mescla", 0, 745, 75, 123, 123, "MIXTURE"},
    {"Paso", 0, 875, 75, 123, 123, "PROP"},
    {"TrimVmove", 0, 1010, 10, 27, 225, "NOSE DN"},
    {"TrimVmove", 1, 1010, 240, 27, 225, "NOSE UP"},
};

constexpr Colour kPaint = rgb(58, 61, 66);  // the panel's paint
constexpr Colour kPaintLow = rgb(44, 46, 50);
constexpr Colour kRecess = rgb(30, 31, 34);  // plates sunk into the panel
constexpr Colour kSlot = rgb(14, 14, 16);
constexpr Colour kLegend = rgb(226, 226, 218);  // white legends
constexpr Colour kLegendDim = rgb(160, 162, 160);

const ControlZone& zone(std::string_view label) {
  for (const ControlZone& z : kOlderMainZones)
    if (label == z.label) return z;
  return kOlderMainZones[0];
}

void plate(cairo_t* cr, double x, double y, double w, double h) {
  rounded_rect_path(cr, x, y, w, h, 6);
  gradient_fill(cr, 0, y, 0, y + h, kRecess, rgb(38, 39, 43));
  rounded_rect_path(cr, x + 0.5, y + 0.5, w - 1, h - 1, 6);
  stroke(cr, rgb(84, 87, 92), 1);
}

// The dashed outline of a zone that takes the pointer.
void zone_outline(cairo_t* cr, const ControlZone& z) {
  const double dash[] = {4, 3};
  cairo_set_dash(cr, dash, 2, 0);
  rounded_rect_path(cr, z.x + 1.5, z.y + 1.5, z.width - 3, z.height - 3, 4);
  stroke(cr, rgb(110, 114, 120), 1);
  cairo_set_dash(cr, nullptr, 0, 0);
}

// One lever of the quadrant: its slot down the zone's middle, its name
// under the zone, the ends of its travel at the slot's ends.
void lever(cairo_t* cr, const ControlZone& z, Colour knob, const char* top, const char* bottom) {
  zone_outline(cr, z);
  const double cx = z.x + z.width / 2.0;
  rounded_rect_path(cr, cx - 5, z.y + 14, 10, z.height - 28, 5);
  fill(cr, kSlot);
  for (int k = 0; k <= 8; ++k) {  // the travel in eighths
    const double y = z.y + 19 + k * (z.height - 38) / 8.0;
    rect(cr, cx - 16, y - 0.5, k % 4 == 0 ? 8 : 5, 1, kLegendDim);
    rect(cr, cx + (k % 4 == 0 ? 8 : 11), y - 0.5, k % 4 == 0 ? 8 : 5, 1, kLegendDim);
  }
  text(cr, Font::sans_bold, 8, cx, z.y + 7, top, kLegendDim);
  text(cr, Font::sans_bold, 8, cx, z.y + z.height - 6, bottom, kLegendDim);
  // The name, with the knob's colour beside it.
  const double w = text_width(cr, Font::sans_bold, 12, z.label);
  disc(cr, cx - w / 2 - 9, z.y + z.height + 14, 4.5, knob);
  ring(cr, cx - w / 2 - 9, z.y + z.height + 14, 4.5, 1, rgb(120, 120, 124));
  text(cr, Font::sans_bold, 12, cx + 4, z.y + z.height + 14, z.label, kLegend);
}

void older_main(cairo_t* cr, const Background& b) {
  // The panel: paint, darker toward the bottom, a rim and screws.
  cairo_rectangle(cr, 0, 0, b.width, b.height);
  gradient_fill(cr, 0, 0, 0, b.height, kPaint, kPaintLow);
  cairo_rectangle(cr, 0.5, 0.5, b.width - 1, b.height - 1);
  stroke(cr, rgb(92, 95, 100), 1);
  for (const auto& [x, y] : {std::pair{8.0, 8.0}, {8.0, 482.0}, {592.0, 482.0}, {240.0, 8.0}}) screw(cr, x, y, 4.5, 40);

  // Recesses behind the two round instruments and the stall light's name.
  for (const double cx : {110.0, 320.0}) {
    circle_path(cr, cx, 170, 103);
    gradient_fill(cr, cx - 103, 67, cx + 103, 273, rgb(24, 25, 28), rgb(70, 73, 78));
  }
  text(cr, Font::sans_bold, 8, 115, 60, "STALL", kLegendDim);

  // Flaps: a plate down the zones' column, a slot through the detents, each
  // setting's name beside its zone.
  plate(cr, 428, 70, 100, 236);
  const ControlZone& up = zone("UP");
  const ControlZone& full = zone("FULL");
  rounded_rect_path(cr, up.x + up.width / 2.0 - 3, up.y + up.height / 2.0, 6, full.y - up.y, 3);
  fill(cr, kSlot);
  for (const char* name : {"UP", "1", "2", "FULL"}) {
    const ControlZone& z = zone(name);
    zone_outline(cr, z);
    const double cy = z.y + z.height / 2.0;
    rect(cr, z.x + z.width - 4, cy - 0.75, 12, 1.5, kLegend);
    text(cr, Font::sans_bold, 12, z.x + z.width + 12, cy, z.label, kLegend, 0);
  }
  text(cr, Font::sans_bold, 12, 478, 294, "FLAPS", kLegend);

  // The gear lever draws itself; its name under it.
  text(cr, Font::sans_bold, 12, 570, 258, "GEAR", kLegend);
  text(cr, Font::sans_bold, 8, 570, 272, "UP  /  DOWN", kLegendDim);

  // The lever quadrant.
  plate(cr, 606, 66, 396, 172);
  lever(cr, zone("THROTTLE"), rgb(36, 36, 38), "OPEN", "IDLE");
  lever(cr, zone("MIXTURE"), rgb(200, 40, 36), "RICH", "CUT-OFF");
  lever(cr, zone("PROP"), rgb(40, 90, 190), "HIGH RPM", "LOW RPM");

  // The trim wheel in its slot, seen edge on: ridges across it, the upper
  // half noses down, the lower half up.
  const ControlZone& dn = zone("NOSE DN");
  const ControlZone& nu = zone("NOSE UP");
  plate(cr, dn.x - 4, dn.y - 4, dn.width + 12, nu.y + nu.height - dn.y + 8);
  rounded_rect_path(cr, dn.x + 2, dn.y + 2, dn.width - 4, nu.y + nu.height - dn.y - 4, 8);
  gradient_fill(cr, dn.x, 0, dn.x + dn.width, 0, rgb(28, 28, 30), rgb(78, 78, 82));
  for (double y = dn.y + 8; y < nu.y + nu.height - 6; y += 7) rect(cr, dn.x + 4, y, dn.width - 8, 1.5, rgb(18, 18, 20));
  for (const ControlZone* z : {&dn, &nu}) {
    const double cy = z->y + z->height / 2.0;
    rounded_rect_path(cr, z->x + 3, cy - 36, z->width - 6, 72, 3);
    fill(cr, rgb(48, 50, 54));
    text_turned(cr, Font::sans_bold, 10, z->x + z->width / 2.0, cy, -90, z->label, kLegend);
    polygon_path(cr, {z->x + z->width / 2.0 - 5, z == &dn ? cy - 42 : cy + 42, z->x + z->width / 2.0 + 5,
                      z == &dn ? cy - 42 : cy + 42, z->x + z->width / 2.0, z == &dn ? cy - 50 : cy + 50});
    fill(cr, kLegend);
  }
  text(cr, Font::sans_bold, 9, dn.x + dn.width / 2.0 + 2, 483, "TRIM", kLegend);
  text_turned(cr, Font::sans_bold, 10, 996 - 4, 360, -90, "ELEVATOR TRIM", kLegendDim);
}

const Background kBackgrounds[] = {
    {"older/main_panel.png", "older/panel.cfg", 1000, 1060, 490, kOlderMainZones},
};

}  // namespace

std::span<const Background> panel_backgrounds() { return kBackgrounds; }

cairo_surface_t* draw_background(const Background& b, double scale) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(b.width * scale + 0.5),
                                                        static_cast<int>(b.height * scale + 0.5));
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  if (std::string_view(b.file) == "older/main_panel.png") older_main(cr, b);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

}  // namespace artwork
