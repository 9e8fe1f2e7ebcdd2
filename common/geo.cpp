/*
 * Converts between fixed-point positions and heading-up map pixels. Going out, project() takes
 * wrapped differences from the aircraft, scales longitude by the cosine of its latitude, then
 * rotates; coming back, unproject() feeds displaced(), which divides by that same cosine. All
 * functions are stateless.
 */
#include "common/geo.h"

#include <cmath>

#include "frame/numeric.h"

namespace common::geo {

int64_t wrapping_difference(int64_t a, int64_t b) {
  // Unsigned arithmetic avoids signed overflow; for longitude, going from 179 to -179 degrees
  // yields +2, not -358.
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

int64_t wrapping_sum(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

double coarse(int64_t v) {
  // Clearing bits rounds toward negative infinity, so -1 becomes -65536.
  return static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(v) & ~uint64_t{0xFFFF}));
}

int64_t to_fixed(double v) { return frame::truncate_to<int64_t>(v * 0x1p32); }

double latitude_radians(int64_t latitude) { return coarse(latitude) * kLatitudeRadiansPerUnit; }

MapPoint project(const frame::GeoPosition& aircraft, const frame::GeoPosition& waypoint, double heading, double sx,
                 double sy) {
  const double degrees_east =
      coarse(wrapping_difference(waypoint.longitude, aircraft.longitude)) * 0x1p-32 * kDegreesPerLongitudeUnit;
  const double east = degrees_east * kMetresPerDegreeEast * std::cos(latitude_radians(aircraft.latitude));
  const double north = coarse(wrapping_difference(waypoint.latitude, aircraft.latitude)) * 0x1p-32;
  const double c = std::cos(heading), s = std::sin(heading);
  const double x = east * c - north * s;
  // Screen y grows downward, hence the negation: at heading 90 degrees, a point 1000 m east gives
  // y = -1000, which is 5 design pixels up.
  const double y = -east * s - north * c;
  return {frame::truncate_to<int32_t>(x * sx * kPixelsPerMetre), frame::truncate_to<int32_t>(y * sy * kPixelsPerMetre)};
}

GroundOffset unproject(double u, double v, double heading) {
  const double dx = u / kPixelsPerMetre, dy = v / kPixelsPerMetre;
  const double c = std::cos(heading), s = std::sin(heading);
  // The rotation with flipped y is its own inverse, so the signs match project().
  return {dx * c - dy * s, -dx * s - dy * c};
}

frame::GeoPosition displaced(const frame::GeoPosition& aircraft, GroundOffset offset) {
  double degrees_east = offset.east * kDegreesEastPerMetre / std::cos(latitude_radians(aircraft.latitude));
  if (std::fabs(degrees_east) > 180) {
    // Folds into -180..180 before the fixed-point conversion: 350 becomes -10.
    degrees_east = std::fmod(degrees_east, 360.0);
    if (degrees_east > 180) degrees_east -= 360;
    if (degrees_east < -180) degrees_east += 360;
  }
  frame::GeoPosition p = aircraft;
  p.latitude = wrapping_sum(aircraft.latitude, to_fixed(offset.north));
  p.longitude = wrapping_sum(aircraft.longitude, to_fixed(degrees_east * kLongitudeUnitsPerDegree));
  return p;
}

}  // namespace common::geo
