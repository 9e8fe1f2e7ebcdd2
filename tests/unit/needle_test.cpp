/*
 * Checks the needle arithmetic of host/needle.h against tables of expected angles. Degrees start
 * at the right and grow clockwise, because y grows downward in pixels. An interpolated angle stays
 * unwrapped and may pass 360; a separate test folds such angles into one turn, and another limits
 * how far one update may turn.
 */
#include "host/needle.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

using frame::NonlinearityRow;
using frame::Point;

namespace {

NonlinearityRow row(int x, int y, double value) { return {{x, y}, value, 0}; }

struct AngleCase {
  const char* name;
  Point pivot;
  std::vector<NonlinearityRow> rows;
  double value;
  // What comes back when the value gives no angle: for NaN, or for an infinity without a table.
  // The quarter rows use 7, which no other quarter row expects, so a wrongly held needle shows.
  double hold;
  double expected;  // unwrapped degrees
};

class NeedleAngle : public testing::TestWithParam<AngleCase> {};

TEST_P(NeedleAngle, Interpolates) {
  const AngleCase& c = GetParam();
  EXPECT_NEAR(host::needle_angle(c.pivot, c.rows, c.value, c.hold), c.expected, 1e-9) << c.name;
}

// Rows 0 and 999 one pixel apart: straight up, then one pixel to the left of it.
const std::vector<NonlinearityRow> kFullTurn = {row(100, 0, 0), row(99, 0, 999)};
const double kUp = 270.0;
// atan2(1, 100) is about 0.573 degrees, so the span is about 359.427: the needle runs clockwise
// from 270 to about 629.427 and must not take the short way back.
const double kFullTurnSpan = 360.0 - std::atan2(1.0, 100.0) * 180.0 / M_PI;  // just short of a whole turn

// Part of the flap pointer's dial: right, then straight down.
const std::vector<NonlinearityRow> kQuarter = {row(200, 100, 0), row(100, 200, 100)};

INSTANTIATE_TEST_SUITE_P(
    Rows, NeedleAngle,
    testing::Values(
        AngleCase{"no table: the value is the angle", {0, 0}, {}, 123.5, 0, 123.5},
        AngleCase{"no table: NaN holds", {0, 0}, {}, NAN, 42, 42},
        AngleCase{"no table: infinity holds", {0, 0}, {}, INFINITY, 42, 42},
        AngleCase{"first row", {100, 100}, kQuarter, 0, 7, 0},
        AngleCase{"half way turns half the way", {100, 100}, kQuarter, 50, 7, 45},
        AngleCase{"last row", {100, 100}, kQuarter, 100, 7, 90},
        AngleCase{"below the first row rests there", {100, 100}, kQuarter, -1e9, 7, 0},
        AngleCase{"beyond the last row rests there", {100, 100}, kQuarter, 1e300, 7, 90},
        AngleCase{"minus infinity", {100, 100}, kQuarter, -INFINITY, 7, 0},
        AngleCase{"plus infinity", {100, 100}, kQuarter, INFINITY, 7, 90},
        AngleCase{"NaN holds the needle", {100, 100}, kQuarter, NAN, 7, 7},
        AngleCase{"rows one pixel apart: start", {100, 100}, kFullTurn, 0, 0, kUp},
        AngleCase{"rows one pixel apart: half of nearly a whole turn",
                  {100, 100},
                  kFullTurn,
                  499.5,
                  0,
                  kUp + kFullTurnSpan / 2},
        AngleCase{"rows one pixel apart: nearly a whole turn", {100, 100}, kFullTurn, 999, 0, kUp + kFullTurnSpan}),
    [](const testing::TestParamInfo<AngleCase>& info) {
      std::string name;
      // gtest takes only letters, digits and underscores in a parameter's name, so "first row"
      // becomes first_row. The results must also stay unique.
      for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

TEST(NeedleTurn, LargestTurnPerUpdate) {
  struct Case {
    double current, target, limit, expected;
  } cases[] = {
      {0, 100, 6, 6},      // limited clockwise
      {100, 0, 6, 94},     // limited counter-clockwise
      {0, 4, 6, 4},        // within the limit
      {0, 100, 0, 100},    // 0: no limit
      {350, 370, 6, 356},  // unwrapped: no shortcut across 0
  };
  // A limit of 6 turns 0 toward 100 by 6 and stops there.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(host::limit_turn(c.current, c.target, c.limit), c.expected);
}

TEST(NeedleTurn, FoldsIntoOneTurn) {
  EXPECT_DOUBLE_EQ(host::fold_angle(360), 0);
  EXPECT_DOUBLE_EQ(host::fold_angle(-90), 270);
  EXPECT_DOUBLE_EQ(host::fold_angle(725), 5);
  // -1e-20 + 360 rounds to 360 in a double, so merely adding a turn would not give 0.
  EXPECT_DOUBLE_EQ(host::fold_angle(-1e-20), 0);
  // EXPECT_DOUBLE_EQ takes -0.0 and 0.0 as equal, so the sign is checked on its own.
  EXPECT_FALSE(std::signbit(host::fold_angle(-0.0)));
  EXPECT_DOUBLE_EQ(host::fold_angle(NAN), 0);
}

}  // namespace
