// contact_sheet SET OUT.png [SCALE]
//
// Every bitmap of an artwork set on one page, for review: each picture on a
// chequered ground where it is transparent, its window openings tinted
// magenta, its number and size beneath it.
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "artwork/catalogue.h"

namespace {

// The picture as an ARGB surface: transparent pixels clear, openings magenta.
cairo_surface_t* as_surface(const artwork::Picture& p) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p.width, p.height);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < p.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < p.width; ++x) {
      const size_t i = static_cast<size_t>(y) * p.width + x;
      // Zero turns into a clear pixel, 0x010101 into solid magenta, and anything else gets full
      // alpha, so 0x3A3D42 is stored as 0xFF3A3D42. Alpha is therefore 0 or 255 and nothing in
      // between, which spares the multiplication that cairo's premultiplied ARGB format would
      // otherwise need.
      const uint32_t c = p.bits_per_pixel == 8 ? p.palette[p.indices[i]] : p.rgb[i];
      row[x] = c == 0 ? 0 : c == 0x010101 ? 0xFFB000B0 : 0xFF000000 | c;
    }
  }
  // The pixels were written straight into memory, so cairo has to be told before it reads the
  // surface as a source.
  cairo_surface_mark_dirty(s);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: contact_sheet SET OUT.png [SCALE]\n");
    return 2;
  }
  const std::string set_name = argv[1];
  const double scale = argc > 3 ? std::stod(argv[3]) : 1.0;
  const artwork::ArtworkSet* set = nullptr;
  for (const artwork::ArtworkSet& s : artwork::artwork_sets())
    if (s.name == set_name) set = &s;
  if (!set) {
    std::fprintf(stderr, "contact_sheet: no set %s\n", set_name.c_str());
    return 1;
  }
  // Shelf layout: pictures left to right, a new row when the page is full.
  const double page_width = 1400, gap = 14, label = 16;
  struct Placed {
    const artwork::ArtworkEntry* entry;
    double x, y;
  };
  // Placing comes before drawing because the page's height must be known when its surface is
  // created.
  std::vector<Placed> placed;
  double x = gap, y = gap, row_height = 0;
  for (const artwork::ArtworkEntry& e : set->entries) {
    const double w = e.width * scale, h = e.height * scale + label;
    // At scale 1, pictures 200 wide start at 14, 228 and so on up to 1084; the seventh would start
    // at 1298 and end past 1400, so it wraps. The second test stops a picture wider than the page
    // from leaving an empty row behind: it stays at the row's start and is cut at the page's edge.
    if (x + w + gap > page_width && x > gap) {
      x = gap;
      y += row_height + gap;
      row_height = 0;
    }
    placed.push_back({&e, x, y});
    // A narrow picture still takes 70 units, to leave room for its caption.
    x += std::max(w, 70.0) + gap;
    row_height = std::max(row_height, h);
  }
  // The last row's height was not yet added to y.
  const int height = static_cast<int>(y + row_height + gap);
  cairo_surface_t* page = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(page_width), height);
  cairo_t* cr = cairo_create(page);
  cairo_set_source_rgb(cr, 0.55, 0.58, 0.62);
  cairo_paint(cr);
  for (const Placed& p : placed) {
    const artwork::Picture picture = artwork::draw(*p.entry);
    const double w = picture.width * scale, h = picture.height * scale;
    for (double cy = 0; cy < h; cy += 8)
      for (double cx = 0; cx < w; cx += 8) {
        // Tiles stay 8 page pixels wide at any scale, and the last one is trimmed to the picture:
        // a width of 20 gives 8, 8 and 4.
        const bool dark = (static_cast<int>(cx / 8) + static_cast<int>(cy / 8)) % 2;
        cairo_set_source_rgb(cr, dark ? 0.72 : 0.82, dark ? 0.72 : 0.82, dark ? 0.72 : 0.82);
        cairo_rectangle(cr, p.x + cx, p.y + cy, std::min(8.0, w - cx), std::min(8.0, h - cy));
        cairo_fill(cr);
      }
    cairo_surface_t* s = as_surface(picture);
    cairo_save(cr);
    cairo_translate(cr, p.x, p.y);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, s, 0, 0);
    // The filter belongs to the pattern made by the call above, so it must be set after it.
    // Nearest keeps enlarged pixels hard-edged and unblended.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(s);
    const std::string caption = std::to_string(p.entry->id) + "  " + std::to_string(picture.width) + "x" +
                                std::to_string(picture.height) + (picture.bits_per_pixel == 24 ? " 24-bit" : "");
    cairo_set_source_rgb(cr, 0.05, 0.05, 0.1);
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    // The baseline falls inside the 16 units the layout reserved under each picture.
    cairo_move_to(cr, p.x, p.y + h + 12);
    cairo_show_text(cr, caption.c_str());
  }
  cairo_destroy(cr);
  const cairo_status_t status = cairo_surface_write_to_png(page, argv[2]);
  cairo_surface_destroy(page);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "contact_sheet: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
