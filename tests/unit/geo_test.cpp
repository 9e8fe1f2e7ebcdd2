// The flight map's geography on the host's fixed-point positions: where the
// projection puts a waypoint, the inverse a click takes, and the positions a
// click produces, including the wrap of longitude and inputs out of range.
#include "common/geo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using common::geo::GroundOffset;
using frame::GeoPosition;

constexpr double kPi = std::numbers::pi;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

int64_t metres(double m) { return static_cast<int64_t>(m * 4294967296.0); }
// Degrees east as the host's longitude (a full turn is 2^64).
int64_t longitude(double degrees) {
  return static_cast<int64_t>(std::llround(degrees / 360 * 18446744073709551616.0 / 65536)) * 65536;
}

TEST(Geo, ProjectionPutsWaypointsAt200MetresPerPixel) {
  struct Case {
    const char* name;
    GeoPosition aircraft, waypoint;
    double heading, sx, sy;
    int64_t x, y;
  } cases[] = {
      {"1000 m north, heading 0: 5 up", {0, 0, 0}, {metres(1000), 0, 0}, 0, 1, 1, 0, -5},
      {"1000 m north, heading 90: 5 left", {0, 0, 0}, {metres(1000), 0, 0}, kPi / 2, 1, 1, -5, 0},
      {"1000 m north, heading 180: 5 down", {0, 0, 0}, {metres(1000), 0, 0}, kPi, 1, 1, 0, 5},
      {"1000 m north at twice the size: 10 up", {0, 0, 0}, {metres(1000), 0, 0}, 0, 2, 2, 0, -10},
      {"exactly 200 m north: one pixel", {0, 0, 0}, {metres(200), 0, 0}, 0, 1, 1, 0, -1},
      {"just short of 200 m north: truncated to none", {0, 0, 0}, {metres(199.999), 0, 0}, 0, 1, 1, 0, 0},
      {"300 m south: truncated toward zero", {0, 0, 0}, {metres(-300), 0, 0}, 0, 1, 1, 0, 1},
      {"latitudes equal but for their lowest 16 bits", {0, 0, 0}, {0xFFFF, 0, 0}, 0, 1, 1, 0, 0},
      // Clearing the lowest 16 bits of a negative difference moves it down:
      // 1/2^32 m short of 200 m south becomes 200 m, a whole pixel.
      {"the bits cleared: just short of 200 m south is one pixel", {0, 0, 0}, {-metres(200) + 1, 0, 0}, 0, 1, 1, 0, 1},
      // The same difference made of operands whose own lowest bits would
      // give 200 m - 2^-16 m if each were cleared before the subtraction.
      {"the bits cleared after the subtraction", {0xFFFF, 0, 0}, {-metres(200) + 0x10000, 0, 0}, 0, 1, 1, 0, 1},
      {"0.02 degrees east at the equator (2226 m): 11 right", {0, 0, 0}, {0, longitude(0.02), 0}, 0, 1, 1, 11, 0},
      {"across the date line: 179.99 E to 179.99 W is 0.02 east",
       {0, longitude(179.99), 0},
       {0, longitude(-179.99), 0},
       0,
       1,
       1,
       11,
       0},
      {"0.02 degrees east at 60 north: half as far",
       {metres(40007000.0 / 6), 0, 0},
       {metres(40007000.0 / 6), longitude(0.02), 0},
       0,
       1,
       1,
       5,
       0},
      {"altitude plays no part", {0, 0, 0}, {0, 0, metres(9000)}, 0, 1, 1, 0, 0},
      {"a heading that is not a number", {0, 0, 0}, {metres(1000), 0, 0}, kNan, 1, 1, 0, 0},
      {"a scale beyond any surface saturates", {0, 0, 0}, {metres(-1e7), 0, 0}, 0, 1e300, 1e300, 0, 2147483647},
  };
  for (const Case& c : cases) {
    const auto p = common::geo::project(c.aircraft, c.waypoint, c.heading, c.sx, c.sy);
    EXPECT_EQ(p.x, c.x) << c.name;
    EXPECT_EQ(p.y, c.y) << c.name;
  }
}

// Differences wrap; the lowest 16 bits are cleared in two's complement, so a
// negative value moves toward minus infinity.
TEST(Geo, WrappingDifferenceAndClearedBits) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min(), kMax = std::numeric_limits<int64_t>::max();
  struct Difference {
    int64_t a, b, difference;
  } differences[] = {{5, 3, 2}, {3, 5, -2}, {kMin, 1, kMax}, {kMax, -1, kMin}, {kMin, kMax, 1}, {0, kMin, kMin}};
  for (const Difference& d : differences)
    EXPECT_EQ(common::geo::wrapping_difference(d.a, d.b), d.difference) << d.a << " - " << d.b;
  struct Coarse {
    int64_t v;
    double cleared;
  } coarse[] = {{0, 0},
                {0xFFFF, 0},
                {0x10000, 65536},
                {0x1FFFF, 65536},
                {-1, -65536},
                {-65536, -65536},
                {-65537, -131072},
                {kMin, -9223372036854775808.0},
                {kMax, 9223372036854710272.0}};
  for (const Coarse& c : coarse) EXPECT_EQ(common::geo::coarse(c.v), c.cleared) << c.v;
}

TEST(Geo, ClickOffsetIsTheProjectionTurnedBack) {
  struct Case {
    const char* name;
    double u, v, heading;
    double east, north;
  } cases[] = {
      {"10 right, heading 0: 2000 m east", 10, 0, 0, 2000, 0},
      {"10 right, heading 90: 2000 m south", 10, 0, kPi / 2, 0, -2000},
      {"20 up, heading 0: 4000 m north", 0, -20, 0, 0, 4000},
      {"20 up, heading 90: 4000 m east", 0, -20, kPi / 2, 4000, 0},
      {"10 left, heading 180: 2000 m east", -10, 0, kPi, 2000, 0},
  };
  for (const Case& c : cases) {
    const GroundOffset o = common::geo::unproject(c.u, c.v, c.heading);
    EXPECT_NEAR(o.east, c.east, 1e-9) << c.name;
    EXPECT_NEAR(o.north, c.north, 1e-9) << c.name;
  }
}

TEST(Geo, ClickedPositionsWrapAndStayDefined) {
  const double kDegree = 18446744073709551616.0 / 360;  // longitude units
  struct Case {
    const char* name;
    GeoPosition aircraft;
    GroundOffset offset;
    double north_metres;  // of the result
    double east_degrees;  // of the result, within 1e-9
  } cases[] = {
      {"2000 m east at the equator", {0, 0, 0}, {2000, 0}, 0, 0.017966313162820},
      {"2000 m south", {0, 0, 0}, {0, -2000}, -2000, 0},
      {"east past the date line wraps to the west", {0, longitude(179.99), 0}, {2226.389, 0}, 0, -179.99},
      {"an east offset that is not a number moves nothing", {0, 0, 0}, {kNan, 0}, 0, 0},
      {"an infinite east offset moves nothing", {0, 0, 0}, {kInf, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    const GeoPosition p = common::geo::displaced(c.aircraft, c.offset);
    const int64_t lat = p.latitude, lon = p.longitude, alt = p.altitude, start_alt = c.aircraft.altitude;
    EXPECT_NEAR(static_cast<double>(lat) / 4294967296.0, c.north_metres, 1e-3) << c.name;
    EXPECT_NEAR(static_cast<double>(lon) / kDegree, c.east_degrees, 1e-9) << c.name;
    EXPECT_EQ(alt, start_alt) << c.name;
  }
  // North beyond the integer's range saturates before the wrapping sum.
  const GeoPosition far = common::geo::displaced({metres(100), 0, 0}, {0, 1e300});
  const int64_t far_latitude = far.latitude;
  EXPECT_EQ(far_latitude, common::geo::wrapping_sum(metres(100), std::numeric_limits<int64_t>::max()));
  EXPECT_EQ(common::geo::to_fixed(-1e300), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(common::geo::to_fixed(kNan), 0);
  EXPECT_EQ(common::geo::to_fixed(-1.5 / 4294967296.0), -1);  // toward zero

  // At the pole cos(latitude) all but vanishes and a step east grows beyond
  // any number of turns; it stays an angle of at most half a turn, and the
  // latitude and altitude are untouched.
  for (const double east : {2000.0, -2000.0, 1e-3}) {
    const GeoPosition pole{metres(40007000.0 / 4), longitude(10), metres(50)};
    const GeoPosition p = common::geo::displaced(pole, {east, 0});
    const int64_t lat = p.latitude, alt = p.altitude, pole_lat = pole.latitude, pole_alt = pole.altitude;
    const double step = static_cast<double>(common::geo::wrapping_difference(p.longitude, pole.longitude)) / kDegree;
    EXPECT_EQ(lat, pole_lat) << east;
    EXPECT_EQ(alt, pole_alt) << east;
    EXPECT_LE(std::fabs(step), 180.0) << east;
  }
}

}  // namespace
