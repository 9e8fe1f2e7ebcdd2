// Pieces the renderer's sources share: pixman image ownership and the text
// painter.
#pragma once

#include <pixman.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// One compositing step of a picture, as pixman would do it: the renderer
// records these on request, so that a benchmark can draw exactly the same
// layers with pixman alone. The images belong to the renderer.
struct Layer {
  pixman_op_t op = PIXMAN_OP_OVER;
  pixman_image_t* source = nullptr;
  pixman_image_t* mask = nullptr;
  bool transformed = false;  // bilinear, through transform (picture to source)
  pixman_transform_t transform{};
  bool fill = false;  // a box filled with colour (no source)
  pixman_color_t colour{};
  bool clipped = false;  // only inside clip
  pixman_box32_t clip{};
  int source_x = 0, source_y = 0, mask_x = 0, mask_y = 0;
  int x = 0, y = 0, width = 0, height = 0;
};
using Layers = std::vector<Layer>;

struct TextStyle {
  std::string_view face;  // the element's font face
  uint32_t weight;        // 400 regular; 600 and more bold
  uint32_t rgb;           // 0x00RRGGBB
  uint32_t format;        // TextFormat bits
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
  // Only what lies inside within is drawn, when given; glyphs drawn are added
  // to record when one is given. Leaves dest without a clip.
  bool draw(pixman_image_t* dest, std::string_view text, int box_x, int box_y, int box_width, int box_height,
            const TextStyle& style, std::string& why, const pixman_box32_t* within = nullptr, Layers* record = nullptr);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host::render::detail
