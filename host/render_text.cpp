// Text of string elements, drawn with FreeType in the Liberation fonts:
// Liberation Mono for the Courier faces, Liberation Sans for every other.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "host/render_internal.h"

#ifndef PANEL_FONT_DIR
// Only a default: a build that defines the macro keeps its own directory. face_for adds the slash
// and the file name.
#define PANEL_FONT_DIR "/usr/share/fonts/truetype/liberation2"
#endif

namespace host::render::detail {

namespace {

// One rendered glyph: its coverage as an 8-bit mask and where it sits.
struct Glyph {
  PixmanImage mask;  // null for glyphs without ink (a space)
  int left = 0;      // from the pen position to the mask's left column
  int top = 0;       // from the baseline up to the mask's top row
  long advance = 0;  // 26.6 pixels
};

// Looks for "courier" anywhere in the name, whatever its case, so "Courier New" counts too.
bool is_courier(std::string_view face) {
  constexpr std::string_view kCourier = "courier";
  auto same = [](char a, char b) {
    // The casts matter: tolower is undefined for negative values, which a plain char above 0x7F
    // can be.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  return std::search(face.begin(), face.end(), kCourier.begin(), kCourier.end(), same) != face.end();
}

}  // namespace

struct TextPainter::Impl {
  FT_Library library = nullptr;
  // [Courier][bold]: opened on first use; null when it failed to open.
  FT_Face faces[2][2] = {};
  // Set after the first attempt, so a font that failed to open is not looked for on disk again at
  // every draw.
  bool tried[2][2] = {};
  std::map<uint32_t, PixmanImage> inks;  // solid colours, by 0x00RRGGBB
  // (face, pixel size, character) -> glyph. Gauges show few sizes and
  // characters; the cache is emptied should it ever grow large.
  std::map<std::tuple<FT_Face, unsigned, unsigned>, Glyph> glyphs;
  static constexpr size_t kMaxGlyphs = 4096;

  // Faces belong to the library, so they are released before it.
  ~Impl() {
    glyphs.clear();
    for (auto& pair : faces)
      for (FT_Face face : pair)
        if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }

  // Returns the cached face or opens it; on failure returns null with the reason in why, also on
  // later calls that skip the attempt.
  FT_Face face_for(const TextStyle& style, std::string& why) {
    if (!library && FT_Init_FreeType(&library) != 0) {
      library = nullptr;
      why = "FreeType cannot start";
      return nullptr;
    }
    const bool bold = style.weight >= 600, courier = is_courier(style.face);
    FT_Face& face = faces[courier][bold];
    if (face) return face;
    const std::string file =
        std::string(courier ? "LiberationMono-" : "LiberationSans-") + (bold ? "Bold" : "Regular") + ".ttf";
    const std::string path = std::string(PANEL_FONT_DIR) + "/" + file;
    if (!tried[courier][bold] && FT_New_Face(library, path.c_str(), 0, &face) != 0) face = nullptr;
    tried[courier][bold] = true;
    if (!face) why = "font " + path + " cannot be read";
    return face;
  }

  pixman_image_t* ink(uint32_t rgb) {
    PixmanImage& slot = inks[rgb];
    if (!slot) {
      // Widens 8-bit channels to pixman's 16 bits: times 257 repeats the byte, so 0xFF becomes
      // 0xFFFF and 0x80 becomes 0x8080. Alpha is always full.
      const pixman_color_t colour{static_cast<uint16_t>(((rgb >> 16) & 0xFF) * 257),
                                  static_cast<uint16_t>(((rgb >> 8) & 0xFF) * 257),
                                  static_cast<uint16_t>((rgb & 0xFF) * 257), 0xFFFF};
      slot.reset(pixman_image_create_solid_fill(&colour));
    }
    return slot.get();
  }

  // Renders on the first request, then answers from the cache. A glyph that fails to load or
  // render is cached too, without mask and with advance 0. The reference holds until a later call
  // empties the cache.
  const Glyph& glyph(FT_Face face, unsigned pixels, unsigned character) {
    const auto key = std::make_tuple(face, pixels, character);
    if (auto it = glyphs.find(key); it != glyphs.end()) return it->second;
    if (glyphs.size() >= kMaxGlyphs) glyphs.clear();
    Glyph g;
    // The face is shared by all sizes, so the size is set before each load; width 0 means the same
    // as the height.
    FT_Set_Pixel_Sizes(face, 0, pixels);
    const FT_UInt index = FT_Get_Char_Index(face, character);
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0 && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
      const FT_GlyphSlot slot = face->glyph;
      const FT_Bitmap& b = slot->bitmap;
      g.advance = slot->advance.x;
      g.left = slot->bitmap_left;
      g.top = slot->bitmap_top;
      if (b.width > 0 && b.rows > 0 && b.pixel_mode == FT_PIXEL_MODE_GRAY) {
        g.mask.reset(
            pixman_image_create_bits(PIXMAN_a8, static_cast<int>(b.width), static_cast<int>(b.rows), nullptr, 0));
        if (g.mask) {
          auto* bits = reinterpret_cast<uint8_t*>(pixman_image_get_data(g.mask.get()));
          const int stride = pixman_image_get_stride(g.mask.get());
          // Copied row by row because the two strides differ: pixman pads its rows to whole 32-bit
          // words. The signed cast keeps the offset right should pitch be negative.
          for (unsigned row = 0; row < b.rows; ++row)
            std::copy_n(b.buffer + static_cast<ptrdiff_t>(row) * b.pitch, b.width, bits + row * stride);
        }
      }
    }
    return glyphs.emplace(key, std::move(g)).first->second;
  }

  // Sum of the advances in 26.6 pixels. Each byte is taken as one character code, and unsigned
  // char keeps codes above 127 positive.
  long width_of(FT_Face face, unsigned pixels, std::string_view text) {
    long w = 0;
    for (unsigned char c : text) w += glyph(face, pixels, c).advance;
    return w;
  }
};

TextPainter::TextPainter() : impl_(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is complete, because deleting it needs the full type.
TextPainter::~TextPainter() = default;

// Returns false, with why filled in, only when no face can be had; text with nothing to show
// counts as drawn.
bool TextPainter::draw(pixman_image_t* dest, std::string_view text, int box_x, int box_y, int box_width, int box_height,
                       const TextStyle& style, std::string& why, const pixman_box32_t* within, Layers* record) {
  if (text.empty() || box_width <= 0 || box_height <= 0) return true;
  FT_Face face = impl_->face_for(style, why);
  if (!face) return false;

  // A line (ascender to descender) as high as the box, narrowed so that the
  // text fits the box's width.
  const double line_units = std::max<double>(1, face->ascender - face->descender);
  // With 2048 units per EM and a line of 2288 units, a box 20 high gives 17.9, cut to 17 so that
  // the line does not outgrow the box.
  unsigned pixels = static_cast<unsigned>(std::clamp(box_height * face->units_per_EM / line_units, 1.0, 2048.0));
  const long natural = impl_->width_of(face, pixels, text);
  // Both sides are in 1/64 pixel. A box 50 wide holds 3200; text measuring 4100 at size 20 shrinks
  // to 15.6, cut to 15.
  if (natural > static_cast<long>(box_width) * 64)
    pixels = std::max(1u, static_cast<unsigned>(pixels * (box_width * 64.0 / static_cast<double>(natural))));
  // Measured again at the final size, since rendered advances need not scale exactly with it; the
  // alignment below depends on it.
  const long width = impl_->width_of(face, pixels, text);
  const double ascender = face->ascender * static_cast<double>(pixels) / face->units_per_EM;
  const double descender = face->descender * static_cast<double>(pixels) / face->units_per_EM;  // negative

  double pen_x = box_x;  // left-aligned
  // The later test wins: centre overrides right, and vertical centre overrides bottom.
  if (style.format & kTextRight) pen_x = box_x + box_width - width / 64.0;
  if (style.format & kTextCentre) pen_x = box_x + (box_width - width / 64.0) / 2;
  double baseline = box_y + ascender;  // top
  // The descender is negative, so adding it lifts the baseline: box_y 10, height 20 and descender
  // -4 give 26.
  if (style.format & kTextBottom) baseline = box_y + box_height + descender;
  // Halves the spare height above the line: height 29, ascender 15 and descender -4 leave 10, so
  // the baseline is 5 + 15 = 20 below box_y.
  if (style.format & kTextVerticalCentre) baseline = box_y + (box_height - (ascender - descender)) / 2 + ascender;

  pixman_image_t* ink = impl_->ink(style.rgb & 0xFFFFFF);
  // Clipped to the box, as the Windows text call clips.
  pixman_region32_t clip;
  pixman_box32_t shown{box_x, box_y, box_x + box_width, box_y + box_height};
  if (within)
    shown = {std::max(shown.x1, within->x1), std::max(shown.y1, within->y1), std::min(shown.x2, within->x2),
             std::min(shown.y2, within->y2)};
  // Leaves before the region is initialised, so there is nothing to release.
  if (shown.x1 >= shown.x2 || shown.y1 >= shown.y2) return true;
  pixman_region32_init_rect(&clip, shown.x1, shown.y1, static_cast<unsigned>(shown.x2 - shown.x1),
                            static_cast<unsigned>(shown.y2 - shown.y1));
  pixman_image_set_clip_region32(dest, &clip);
  const int base = static_cast<int>(std::lround(baseline));
  // The pen stays in 26.6 and is rounded only per glyph, so rounding errors do not add up along
  // the line.
  long pen = std::lround(pen_x * 64);
  for (unsigned char c : text) {
    const Glyph& g = impl_->glyph(face, pixels, c);
    if (g.mask) {
      // Adding 32 before the shift rounds to the nearest pixel: a pen of 100 (1.56 pixels) gives
      // 132 >> 6 = 2.
      const int x = static_cast<int>((pen + 32) >> 6) + g.left;
      const int y = base - g.top;
      const int w = pixman_image_get_width(g.mask.get()), h = pixman_image_get_height(g.mask.get());
      pixman_image_composite32(PIXMAN_OP_OVER, ink, g.mask.get(), dest, 0, 0, 0, 0, x, y, w, h);
      if (record)
        record->push_back({.op = PIXMAN_OP_OVER,
                           .source = ink,
                           .mask = g.mask.get(),
                           .clipped = true,
                           .clip = {box_x, box_y, box_x + box_width, box_y + box_height},
                           .x = x,
                           .y = y,
                           .width = w,
                           .height = h});
    }
    pen += g.advance;
  }
  // Lifts the clip so that later drawing on dest is not confined to this box.
  pixman_image_set_clip_region32(dest, nullptr);
  pixman_region32_fini(&clip);
  return true;
}

}  // namespace host::render::detail
