/*
 * Paints two separate pictures, the heading strip and its window; labels and ticks on the strip
 * share the header's constants, which keeps them aligned.
 */
#include "artwork/sets/compass_card.h"

#include "artwork/painting.h"

namespace artwork {

void compass_card(Picture& p, bool sharp) {
  Canvas c(p);
  rect(c, 0, 0, p.width, p.height, sharp ? rgb(14, 14, 14) : rgb(34, 32, 30));
  const Colour ink = sharp ? rgb(255, 255, 255) : rgb(215, 212, 198);
  static const char* const labels[] = {"N", "33", "30", "W", "24", "21", "S", "15", "12", "E", "6", "3", "N"};
  for (int k = 0; k < 13; ++k) {
    const double x = kCardFirstLabel + k * kCardLabelPitch + 0.5;
    const bool cardinal = k % 3 == 0;
    text(c, Font::sans_bold, cardinal ? (sharp ? 17 : 16) : (sharp ? 15 : 14), x, 10, labels[k], ink);
  }
  // Starting at 38 % 8 = 6 puts ticks under the labels and also fills the margin left of the first
  // N. There x - 38 is -32, still a multiple of 16, so that tick is a long one.
  for (int x = kCardFirstLabel % kCardTickPitch; x < p.width; x += kCardTickPitch) {
    const bool ten = (x - kCardFirstLabel) % (2 * kCardTickPitch) == 0;
    const int top = ten ? 20 : 24;
    if (sharp) {
      pixel_rect(c, x, top, 1, 30 - top, ink);
    } else {
      cairo_move_to(c, x + 0.5, top);
      cairo_line_to(c, x + 0.5, 30);
      stroke(c, ink, 1.4);
    }
  }
}

void lubber_window(Picture& p) {
  Canvas c(p);
  pixel_rect(c, 0, 0, p.width, p.height, kOpening);
  pixel_rect(c, 36, 0, 3, p.height, kWhite);
}

}  // namespace artwork
