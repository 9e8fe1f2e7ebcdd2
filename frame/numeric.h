// Conversions from the simulator's doubles to the integers gauges work with.
//
// A double-to-integer conversion outside the integer's range is undefined in
// C++. Gauges convert with these instead: truncation toward zero as usual,
// saturation at the integer's limits for values beyond them, and 0 for NaN.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace frame {

template <class Int>
constexpr Int truncate_to(double v) {
  if (std::isnan(v)) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
  // max + 1 is a power of two and exact as a double; anything at or past it saturates.
  constexpr double hi_exclusive = static_cast<double>(std::numeric_limits<Int>::max() / 2 + 1) * 2.0;
  if (v <= lo) return std::numeric_limits<Int>::min();
  if (v >= hi_exclusive) return std::numeric_limits<Int>::max();
  return static_cast<Int>(v);
}

constexpr int32_t truncate_to_int32(double v) { return truncate_to<int32_t>(v); }

}  // namespace frame
