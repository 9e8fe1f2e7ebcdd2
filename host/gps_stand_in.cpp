/*
 * Keeps a flight plan and a requested one in fixed arrays that two published records point into,
 * and converts positions between script units and fixed point.
 */
#include "host/gps_stand_in.h"

#include <cmath>

#include "frame/numeric.h"
#include "host/host.h"

namespace host {

GpsStandIn::GpsStandIn() {
  data_.size = frame::kGpsRecordMinimumSize;
  // Points into this same object, so a copied object's record would still refer to the original's
  // array.
  data_.waypoints = plan_.data();
  request_.size = frame::kGpsRecordMinimumSize;
  request_.waypoints = request_plan_.data();
}

void GpsStandIn::publish(Host& host) {
  host.publish(frame::kGpsDataName, &data_);
  host.publish(frame::kGpsRequestName, &request_);
}

void GpsStandIn::withdraw(Host& host) {
  host.publish(frame::kGpsDataName, nullptr);
  host.publish(frame::kGpsRequestName, nullptr);
}

void GpsStandIn::accept_request() {
  // A request counting 100 waypoints yields 64, so neither array is overrun.
  const uint32_t count = std::min<uint32_t>(request_.waypoint_count, kPlanCapacity);
  for (uint32_t k = 0; k < count; ++k) plan_[k] = request_plan_[k];
  data_.waypoint_count = count;
}

frame::GeoPosition position_from(double north_metres, double east_degrees, double altitude_metres) {
  // Longitude: the angle folded into [-180, 180), then 2^64 to the turn.
  double east = std::fmod(east_degrees, 360.0);
  // 270 becomes -90, stored as -2^62; 180 becomes -180, because +180 would scale to 2^63, one past
  // int64_t's maximum.
  if (east >= 180) east -= 360;
  if (east < -180) east += 360;
  return {frame::truncate_to<int64_t>(north_metres * 0x1p32), frame::truncate_to<int64_t>(east / 360 * 0x1p64),
          frame::truncate_to<int64_t>(altitude_metres * 0x1p32)};
}

double metres_of(int64_t fixed) { return static_cast<double>(fixed) * 0x1p-32; }
double degrees_east_of(int64_t longitude) { return static_cast<double>(longitude) * 0x1p-64 * 360; }

}  // namespace host
