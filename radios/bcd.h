// Drum digits of the binary-coded decimal frequencies and codes.
#pragma once

#include <cstdint>

#include "frame/gauge_model.h"

namespace radios {

// The decimal digit in bits shift..shift+3 of the low 32 bits of a
// variable's value. Plain bit arithmetic: no carry between drums, so a drum
// steps in whole digits. A nibble of A to F is no decimal digit; it shows 9,
// the strip's last digit, rather than asking the host for travel past the
// strip's end.
inline double bcd_digit(const frame::VariableValue& value, unsigned shift) {
  const uint32_t u = static_cast<uint32_t>(value.integer());
  const uint32_t nibble = (u >> shift) & 15u;
  return nibble > 9 ? 9 : nibble;
}

}  // namespace radios
