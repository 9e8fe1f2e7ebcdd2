// The host's GPS, as far as the flight map sees it: the GPS data record and
// the request record, published under their names once the script asks, with
// room for a plan of kPlanCapacity waypoints in each.
#pragma once

#include <array>
#include <string>

#include "frame/gps.h"

namespace host {

class Host;

class GpsStandIn {
 public:
  static constexpr size_t kPlanCapacity = 64;

  GpsStandIn();
  GpsStandIn(const GpsStandIn&) = delete;
  GpsStandIn& operator=(const GpsStandIn&) = delete;

  // Publishes both records under their names; withdraw publishes null.
  void publish(Host& host);
  void withdraw(Host& host);

  frame::GpsRecord& data() { return data_; }
  frame::GpsRecord& request() { return request_; }
  frame::Waypoint* plan() { return plan_.data(); }
  frame::Waypoint* request_plan() { return request_plan_.data(); }

  // What a simulator does with an append request: the request's plan
  // becomes the plan.
  void accept_request();

 private:
  frame::GpsRecord data_{};
  frame::GpsRecord request_{};
  std::array<frame::Waypoint, kPlanCapacity> plan_{};
  std::array<frame::Waypoint, kPlanCapacity> request_plan_{};
};

// Script units of a position: latitude as metres north of the equator,
// longitude in degrees east, altitude in metres.
frame::GeoPosition position_from(double north_metres, double east_degrees, double altitude_metres);
double metres_of(int64_t fixed);  // latitude or altitude
double degrees_east_of(int64_t longitude);

}  // namespace host
