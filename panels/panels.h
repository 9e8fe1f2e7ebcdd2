// The side panels' gauges, as the modules' gauge tables name them.
#pragma once

#include "frame/module_linkage.h"

namespace panels {

// The right panel: the full two-dimensional one, and its virtual-cockpit
// switch plate.
extern frame::GaugeHeader PanelRight;
extern frame::GaugeHeader PanelRightVC;

// The left panel: magneto key and carburettor heat.
extern frame::GaugeHeader Panelleft;

}  // namespace panels
