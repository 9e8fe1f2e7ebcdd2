// Pieces the renderer's sources share: pixman image ownership and the text
// painter.
#pragma once

#include <pixman.h>

#include <cstdint>
#include <memory>
#include <string>

namespace host::render::detail {

struct PixmanUnref {
  void operator()(pixman_image_t* image) const {
    if (image) pixman_image_unref(image);
  }
};
using PixmanImage = std::unique_ptr<pixman_image_t, PixmanUnref>;

// Windows text-drawing format bits the host honours.
enum TextFormat : uint32_t {
  kTextCentre = 0x1,          // horizontally centred (else left)
  kTextRight = 0x2,           // right-aligned
  kTextVerticalCentre = 0x4,  // vertically centred (else top)
  kTextBottom = 0x8,          // at the bottom of the box
};

struct TextStyle {
  std::string face;  // the element's font face
  uint32_t weight;   // 400 regular; 600 and more bold
  uint32_t rgb;      // 0x00RRGGBB
  uint32_t format;   // TextFormat bits
};

// Draws one line of text with FreeType, through a cache of rendered glyphs.
class TextPainter {
 public:
  TextPainter();
  ~TextPainter();
  TextPainter(const TextPainter&) = delete;
  TextPainter& operator=(const TextPainter&) = delete;

  // Draws text in the box (destination pixels), clipped to it, the font
  // sized so that a line fills the box's height and the text its width at
  // most. Returns false, with why, when no font can be had.
  bool draw(pixman_image_t* dest, const std::string& text, int box_x, int box_y, int box_width, int box_height,
            const TextStyle& style, std::string& why);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host::render::detail
