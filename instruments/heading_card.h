// The whiskey compass's heading card, shared by Wiskeybmp and Whiskey: the
// same card behind the same window, drawn by two pictures.
#pragma once

#include "frame/declare.h"

namespace instruments {

// The card strip is printed in descending order (N 33 30 W ... 3 N), so the
// heading is mirrored: heading h puts 360 - h under the lubber line. Anything
// outside 0..360, a heading that is not a number included, shows the left N.
inline double FRAME_CALL card_position(frame::ElementHeader* element) {
  const double r = 360 - frame::element_as<frame::MovingImage>(element).variable_x.value.number();
  return r >= 0 && r <= 360 ? r : 0;
}

// Strip and window are both 30 high: the card has no vertical travel.
inline double FRAME_CALL constant_one(frame::ElementHeader*) { return 1; }

// The card: strip (651 wide) behind the next bitmap, its window (75 wide,
// lubber line in columns 36..38), at (22, 41) on the bezel: 576 pixels of
// travel over 0..360, 1.6 pixels per degree, stuck while failure 12 (the
// failures given) is reported.
constexpr frame::MovingImage heading_card(uint32_t strip, frame::FailureRecord* failures, frame::GaugeHeader* gauge) {
  using namespace frame;
  return moving_image({.bitmap = strip,
                       .position = {22, 41},
                       .token_x = 83,  // magnetic compass heading, degrees
                       .min_x = 0,
                       .max_x = 360,
                       .token_y = 0,
                       .min_y = 0,
                       .max_y = 0,
                       .callback_x = card_position,
                       .callback_y = constant_one,
                       .failures = failures,
                       .draw_flags = kDrawTransparent | kDrawBit2,
                       .gauge = gauge});
}

}  // namespace instruments
