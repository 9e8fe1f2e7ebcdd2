// The magnetic compass's heading card and its window, shared by the whiskey
// compass of the cockpit set and the common set's copy.
#pragma once

#include "artwork/bmp_writer.h"

namespace artwork {

// The card's layout: labels N 33 30 W ... 3 N from left to right, one every
// 48 pixels (30°), a tick every 8 pixels (5°). The window's lubber line lies
// over column 37 of the strip at a value of 0 and over column 613 at 360;
// the labels sit a pixel right of that.
inline constexpr int kCardFirstLabel = 38;
inline constexpr int kCardLabelPitch = 48;
inline constexpr int kCardTickPitch = 8;

// 651×30; sharp: the common set's crisper rendering.
void compass_card(Picture& p, bool sharp);
// 75×30: near-black opening with a white lubber line in columns 36 to 38.
void lubber_window(Picture& p);

}  // namespace artwork
