// The whiskey compass's heading card, shared by Wiskeybmp and Whiskey: the
// same card behind the same window, drawn by two pictures.
#pragma once

#include "frame/gauge_model.h"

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

}  // namespace instruments
