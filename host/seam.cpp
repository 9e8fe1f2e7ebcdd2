/*
 * Turns a live gauge instance into plain values: a description with its bitmaps, and a frame that
 * is brought up to date in place. frame_values compares each element with what the frame already
 * holds and copies only what differs, so its changed flag has meaning only when the caller passes
 * the same frame again. Finished surface pictures are tracked by a generation number that tells
 * whether to copy nothing, some rows or everything. paint_values is a separate step: it has the
 * gauge draw, and gives it a callback that fills a surface from the element's bitmap.
 */
#include "host/seam.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "host/describe.h"

namespace host {

using namespace frame;

session::GaugeDescription describe_values(const GaugeInstance& gauge) {
  session::GaugeDescription d;
  d.serial = session::next_serial();
  d.instance = gauge.name();
  d.gauge = describe(gauge);
  d.scale_x = gauge.scale_x;
  d.scale_y = gauge.scale_y;
  for (const BitmapUse& use : d.gauge.bitmaps) {  // by rising number
    // A number the module does not carry is left out, so d.bitmaps can be shorter than
    // d.gauge.bitmaps; match the two by id, not by position.
    const Bitmap* b = gauge.module().bitmaps().find(use.id);
    if (!b) continue;
    d.bitmaps.push_back({b->id, b->width, b->height, b->bits_per_pixel, b->pixels});
  }
  return d;
}

namespace {

// The slider's offset as the host last placed it (a value whose offset is
// not finite leaves it there); 0, 0 for every other kind.
std::pair<double, double> slider_offset(const ElementState& s) {
  if (s.element->kind != kSlider) return {0, 0};
  const auto& slider = element_as<Slider>(s.element);
  const double x = slider.host_x, y = slider.host_y;  // packed fields: copied, never bound
  return {x, y};
}

// Whether read_element would write what r holds (compared in place: an
// update allocates nothing).
bool reads_as(const ElementState& s, const Reading& r) {
  const Display& d = r.fresh;
  const auto [x, y] = slider_offset(s);
  // This must compare what read_element writes: a field left out here could change without being
  // copied or reported. A reading marked hidden never matches, so it is read again.
  return d.known == s.drawn && !d.hidden && d.angle == s.angle && d.state == s.state && d.x == s.value &&
         d.y == s.value_y && d.turn == s.value_turn && d.strip_x == s.strip_x && d.strip_y == s.strip_y &&
         d.text == s.text && r.turned == s.turned && r.offset_x == x && r.offset_y == y && r.failed == s.failed &&
         r.failure_action == (s.failed ? s.failure_action : 0);
}

}  // namespace

void read_element(const ElementState& s, Reading& r) {
  Display& d = r.fresh;
  host::show_fresh(s, d);
  d.known = s.drawn;
  r.turned = s.turned;
  std::tie(r.offset_x, r.offset_y) = slider_offset(s);
  r.failed = s.failed;
  r.failure_action = s.failed ? s.failure_action : 0;
}

void frame_values(const GaugeInstance& gauge, session::GaugeFrame& frame) {
  const std::vector<ElementState>& elements = gauge.elements();
  // Taken before the resizes below, which would hide a change in the number of elements.
  bool changed = frame.elements.size() != elements.size() || frame.readings.size() != elements.size();
  frame.elements.resize(elements.size());
  frame.readings.resize(elements.size());
  size_t surfaces = 0;
  for (size_t i = 0; i < elements.size(); ++i) {
    const ElementState& s = elements[i];
    if (!(frame.elements[i] == s.shown)) {
      changed = true;
      frame.elements[i] = s.shown;
    }
    if (!reads_as(s, frame.readings[i])) {
      changed = true;
      read_element(s, frame.readings[i]);
    }
    // Elements without a finished picture take no slot, so frame.surfaces is packed and p.element
    // gives the way back to the element.
    if (!s.surface || s.surface->finished.empty()) continue;
    const SurfaceState& slot = *s.surface;
    if (surfaces == frame.surfaces.size()) frame.surfaces.emplace_back();
    session::SurfacePicture& p = frame.surfaces[surfaces++];
    // A slot can pass to another element when an earlier surface comes or goes, so generations are
    // compared only when element, size and pixel count all agree.
    const bool same_place =
        p.element == i && p.width == slot.width && p.height == slot.height && p.pixels.size() == slot.finished.size();
    // Taken over even when the picture is the same, and does not set changed by itself.
    p.painted = slot.painted;
    if (same_place && p.generation == slot.generation) continue;
    changed = true;
    // The changed rows describe one step only: a frame at generation 6 can take them for 7, while
    // one at 5 needs the whole picture.
    if (same_place && p.generation + 1 == slot.generation) {
      // One picture on: only the rows in which it differs from the last.
      const size_t w = static_cast<size_t>(slot.width);
      // Rows are clamped to the picture and bottom is exclusive: at width 200, rows 10 to 12 copy
      // pixels 2000 up to but not including 2400.
      const size_t top = static_cast<size_t>(std::clamp(slot.changed_top, 0, slot.height));
      const size_t bottom = static_cast<size_t>(std::clamp(slot.changed_bottom, 0, slot.height));
      if (top < bottom)
        std::copy(slot.finished.begin() + top * w, slot.finished.begin() + bottom * w, p.pixels.begin() + top * w);
    } else {
      p.pixels.assign(slot.finished.begin(), slot.finished.end());
    }
    p.element = static_cast<uint32_t>(i);
    p.width = slot.width;
    p.height = slot.height;
    p.generation = slot.generation;
  }
  // The list is at least as long as surfaces by now, so a difference means trailing pictures of
  // surfaces that are gone.
  if (frame.surfaces.size() != surfaces) {
    frame.surfaces.resize(surfaces);
    changed = true;
  }
  frame.changed = changed;
}

void paint_values(GaugeInstance& gauge, double scale, std::vector<PreDrawResult>& results) {
  PreDrawOptions options;
  options.scale = scale;
  const ResourceSet* bitmaps = &gauge.module().bitmaps();
  options.start = [bitmaps](DrawingSurface& surface, const ElementState& s) {
    const Bitmap* b = bitmaps->find(s.element->bitmap);
    uint32_t* pixels = surface.data();
    if (!b || !pixels || b->width <= 0 || b->height <= 0) return;
    const int w = surface.width(), h = surface.height();
    for (int y = 0; y < h; ++y) {
      // Samples at the pixel's centre: from 4 bitmap rows to 2 surface rows, y = 0 takes row 1 and
      // y = 1 takes row 3. The min holds the result to the last row.
      const int from_y = std::min(b->height - 1, static_cast<int>((y + 0.5) * b->height / h));
      for (int x = 0; x < w; ++x) {
        const int from_x = std::min(b->width - 1, static_cast<int>((x + 0.5) * b->width / w));
        pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
            b->rgb(from_x, from_y) & 0xFFFFFF;
      }
    }
  };
  gauge.pre_draw(options, results);
}

}  // namespace host
