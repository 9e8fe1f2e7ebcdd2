// The flight map of the common instrument set: a heading-up moving map of the
// GPS flight plan with its tooltip; a click appends a waypoint.
#pragma once

#include "frame/module_linkage.h"

namespace common {

extern frame::GaugeHeader FlightMap;

}  // namespace common
