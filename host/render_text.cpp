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

bool is_courier(const std::string& face) {
  std::string lower;
  for (char c : face) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("courier") != std::string::npos;
}

}  // namespace

struct TextPainter::Impl {
  FT_Library library = nullptr;
  std::map<std::string, FT_Face> faces;  // by file name; null when it failed to open
  // (face, pixel size, character) -> glyph. Gauges show few sizes and
  // characters; the cache is emptied should it ever grow large.
  std::map<std::tuple<FT_Face, unsigned, unsigned>, Glyph> glyphs;
  static constexpr size_t kMaxGlyphs = 4096;

  ~Impl() {
    glyphs.clear();
    for (auto& [name, face] : faces)
      if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }

  FT_Face face_for(const TextStyle& style, std::string& why) {
    if (!library && FT_Init_FreeType(&library) != 0) {
      library = nullptr;
      why = "FreeType cannot start";
      return nullptr;
    }
    const bool bold = style.weight >= 600;
    const std::string file = std::string(is_courier(style.face) ? "LiberationMono-" : "LiberationSans-") +
                             (bold ? "Bold" : "Regular") + ".ttf";
    auto it = faces.find(file);
    if (it == faces.end()) {
      FT_Face face = nullptr;
      const std::string path = std::string(PANEL_FONT_DIR) + "/" + file;
      if (FT_New_Face(library, path.c_str(), 0, &face) != 0) face = nullptr;
      it = faces.emplace(file, face).first;
    }
    if (!it->second) why = "font " + std::string(PANEL_FONT_DIR) + "/" + file + " cannot be read";
    return it->second;
  }

  const Glyph& glyph(FT_Face face, unsigned pixels, unsigned character) {
    const auto key = std::make_tuple(face, pixels, character);
    if (auto it = glyphs.find(key); it != glyphs.end()) return it->second;
    if (glyphs.size() >= kMaxGlyphs) glyphs.clear();
    Glyph g;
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
          for (unsigned row = 0; row < b.rows; ++row)
            std::copy_n(b.buffer + static_cast<ptrdiff_t>(row) * b.pitch, b.width, bits + row * stride);
        }
      }
    }
    return glyphs.emplace(key, std::move(g)).first->second;
  }

  long width_of(FT_Face face, unsigned pixels, const std::string& text) {
    long w = 0;
    for (unsigned char c : text) w += glyph(face, pixels, c).advance;
    return w;
  }
};

TextPainter::TextPainter() : impl_(std::make_unique<Impl>()) {}
TextPainter::~TextPainter() = default;

bool TextPainter::draw(pixman_image_t* dest, const std::string& text, int box_x, int box_y, int box_width,
                       int box_height, const TextStyle& style, std::string& why) {
  if (text.empty() || box_width <= 0 || box_height <= 0) return true;
  FT_Face face = impl_->face_for(style, why);
  if (!face) return false;

  // A line (ascender to descender) as high as the box, narrowed so that the
  // text fits the box's width.
  const double line_units = std::max<double>(1, face->ascender - face->descender);
  unsigned pixels = static_cast<unsigned>(std::clamp(box_height * face->units_per_EM / line_units, 1.0, 2048.0));
  const long natural = impl_->width_of(face, pixels, text);
  if (natural > static_cast<long>(box_width) * 64)
    pixels = std::max(1u, static_cast<unsigned>(pixels * (box_width * 64.0 / static_cast<double>(natural))));
  const long width = impl_->width_of(face, pixels, text);
  const double ascender = face->ascender * static_cast<double>(pixels) / face->units_per_EM;
  const double descender = face->descender * static_cast<double>(pixels) / face->units_per_EM;  // negative

  double pen_x = box_x;  // left-aligned
  if (style.format & kTextRight) pen_x = box_x + box_width - width / 64.0;
  if (style.format & kTextCentre) pen_x = box_x + (box_width - width / 64.0) / 2;
  double baseline = box_y + ascender;  // top
  if (style.format & kTextBottom) baseline = box_y + box_height + descender;
  if (style.format & kTextVerticalCentre) baseline = box_y + (box_height - (ascender - descender)) / 2 + ascender;

  const uint32_t rgb = style.rgb;
  const pixman_color_t colour{static_cast<uint16_t>(((rgb >> 16) & 0xFF) * 257),
                              static_cast<uint16_t>(((rgb >> 8) & 0xFF) * 257),
                              static_cast<uint16_t>((rgb & 0xFF) * 257), 0xFFFF};
  PixmanImage ink(pixman_image_create_solid_fill(&colour));
  // Clipped to the box, as the Windows text call clips.
  pixman_region32_t clip;
  pixman_region32_init_rect(&clip, box_x, box_y, static_cast<unsigned>(box_width), static_cast<unsigned>(box_height));
  pixman_image_set_clip_region32(dest, &clip);
  const int base = static_cast<int>(std::lround(baseline));
  long pen = std::lround(pen_x * 64);
  for (unsigned char c : text) {
    const Glyph& g = impl_->glyph(face, pixels, c);
    if (g.mask) {
      const int x = static_cast<int>((pen + 32) >> 6) + g.left;
      const int y = base - g.top;
      pixman_image_composite32(PIXMAN_OP_OVER, ink.get(), g.mask.get(), dest, 0, 0, 0, 0, x, y,
                               pixman_image_get_width(g.mask.get()), pixman_image_get_height(g.mask.get()));
    }
    pen += g.advance;
  }
  pixman_image_set_clip_region32(dest, nullptr);
  pixman_region32_fini(&clip);
  return true;
}

}  // namespace host::render::detail
