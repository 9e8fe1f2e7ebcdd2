// Geography on the host's fixed-point positions (frame::GeoPosition), for
// the flight map: the heading-up map projection at 200 m per design pixel,
// and its inverse for a click.
//
// Differences of positions are wrapping 64-bit subtractions, and the lowest
// 16 bits of an integer are cleared before it becomes a double, as the map
// has always done it; every double-to-integer step truncates toward zero
// with a defined result for any input (frame::truncate_to).
#pragma once

#include <cstdint>

#include "frame/gps.h"

namespace common::geo {

inline constexpr double kPixelsPerMetre = 0.005;  // at design size
inline constexpr double kLatitudeRadiansPerUnit = 3.656655283481889e-17;
inline constexpr double kDegreesPerLongitudeUnit = 8.381903171539307e-08;  // x 2^-32: 360 / 2^64
inline constexpr double kMetresPerDegreeEast = 111319.44444444444;         // 40 075 000 / 360 at the equator
inline constexpr double kDegreesEastPerMetre = 8.983156581409856e-06;      // 360 / 40 075 000
inline constexpr double kLongitudeUnitsPerDegree = 11930464.711111112;     // x 2^32: 2^32 / 360

// The 64-bit difference a - b, wrapping.
int64_t wrapping_difference(int64_t a, int64_t b);
// a + b, wrapping.
int64_t wrapping_sum(int64_t a, int64_t b);
// v with its lowest 16 bits cleared, as a double.
double coarse(int64_t v);
// Metres (or any 32.32 quantity) as a 32.32 fixed-point integer, truncated.
int64_t to_fixed(double v);

double latitude_radians(int64_t latitude);

struct MapPoint {
  int64_t x;  // pixels from the map centre, right
  int64_t y;  // pixels from the map centre, down
};

// Where waypoint stands on a map turned heading-up (heading in radians),
// scaled by sx, sy (surface pixels per design pixel).
MapPoint project(const frame::GeoPosition& aircraft, const frame::GeoPosition& waypoint, double heading, double sx,
                 double sy);

struct GroundOffset {
  double east;   // metres
  double north;  // metres
};

// The ground offset that project() puts at (u, v) design pixels from the map
// centre.
GroundOffset unproject(double u, double v, double heading);

// The latitude and longitude reached from the aircraft by offset (altitude
// untouched). The longitude step is taken modulo a full turn, so near a pole,
// where it grows without bound, it stays an angle.
frame::GeoPosition displaced(const frame::GeoPosition& aircraft, GroundOffset offset);

}  // namespace common::geo
