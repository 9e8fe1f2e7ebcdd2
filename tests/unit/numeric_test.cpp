/*
 * Checks that a double becomes an integer by truncating toward zero, saturating at the type's
 * limits and giving 0 for NaN, inputs for which a plain C++ cast is partly undefined.
 */
#include "frame/numeric.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Truncate, DefinedForEveryDouble) {
  struct Case {
    const char* name;
    double value;
    int32_t expected;
  } cases[] = {
      {"positive fraction truncates", 1.9, 1},
      {"negative fraction truncates toward zero", -1.9, -1},
      {"largest int32", 2147483647.0, INT32_MAX},
      {"just past the largest saturates", 2147483648.0, INT32_MAX},
      {"smallest int32", -2147483648.0, INT32_MIN},
      {"just past the smallest saturates", -2147483649.0, INT32_MIN},
      {"huge", 1e300, INT32_MAX},
      {"plus infinity", INFINITY, INT32_MAX},
      {"minus infinity", -INFINITY, INT32_MIN},
      {"NaN", NAN, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(frame::truncate_to_int32(c.value), c.expected) << c.name;
}

TEST(Truncate, SixtyFourBit) {
  // 2^63 is about 9.22e18, so 9.3e18 lies just past the range and saturates, as does its negative.
  EXPECT_EQ(frame::truncate_to<int64_t>(9.3e18), INT64_MAX);
  EXPECT_EQ(frame::truncate_to<int64_t>(-9.3e18), INT64_MIN);
  EXPECT_EQ(frame::truncate_to<int64_t>(-12.5), -12);
}

}  // namespace
