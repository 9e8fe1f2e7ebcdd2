// Drum digits of the binary-coded decimal frequencies and codes.
#pragma once

#include <cstdint>

#include "frame/declare.h"
#include "frame/gauge_model.h"

namespace radios {

// The nibble in bits shift..shift+3 of the low 32 bits of a variable's
// value. Plain bit arithmetic: no rounding, no carry between drums, so a drum
// steps in whole digits. A nibble of A to F is passed on as it is (10 to 15);
// the drum's range ends at 9, and what lies past it is the host's to show.
inline double bcd_digit(const frame::VariableValue& value, unsigned shift) {
  const uint32_t u = static_cast<uint32_t>(value.integer());
  return (u >> shift) & 15u;
}

// A drum's element callback: the nibble in bits Shift..Shift+3 of the drum's
// y variable (a frequency or a code in binary-coded decimal).
template <unsigned Shift>
double FRAME_CALL drum_digit(frame::ElementHeader* drum) {
  return bcd_digit(frame::element_as<frame::MovingImage>(drum).variable_y.value, Shift);
}

// A digit drum of a radio face: strip and window equally wide, so the drum
// travels only vertically, over the digits 0 to 9 of the token's digit.
constexpr frame::MovingImage digit_drum(uint32_t bitmap, frame::Point position, uint32_t token,
                                        frame::ElementCallback digit, frame::FailureRecord* failures,
                                        frame::ElementHeader* const* children, frame::GaugeHeader* gauge) {
  return frame::moving_image({.bitmap = bitmap,
                              .position = position,
                              .token_x = 0,
                              .min_x = 0,
                              .max_x = 0,
                              .token_y = token,
                              .min_y = 0,
                              .max_y = 9,
                              .callback_x = nullptr,
                              .callback_y = digit,
                              .failures = failures,
                              .draw_flags = frame::kDrawTransparent | frame::kDrawBit2,
                              .children = children,
                              .gauge = gauge});
}

}  // namespace radios
