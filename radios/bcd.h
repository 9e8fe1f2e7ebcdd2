// Drum digits of the binary-coded decimal frequencies and codes.
#pragma once

#include <cstdint>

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

}  // namespace radios
