// The common instrument set at the head of every newer-edition module's gauge
// table, the same in each module.
#pragma once

#include "frame/module_linkage.h"

namespace common {

extern frame::GaugeHeader Attitude;
extern frame::GaugeHeader Control_Surfaces;
extern frame::GaugeHeader Fuel;
extern frame::GaugeHeader Fuel_Selector;  // not in Gauge_Kavrel
extern frame::GaugeHeader Temperature;
extern frame::GaugeHeader Whiskey;  // not in Gauge_Kavrel

}  // namespace common
