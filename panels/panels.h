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

// The magneto key, which the left panel turns and the right panel's starter
// advances from BOTH: its switch variable (0 OFF, 1 LEFT, 2 RIGHT, 3 BOTH)
// and the events that turn it one position.
inline constexpr uint32_t kMagnetoSwitch = 132;
inline constexpr int32_t kMagnetoBoth = 3;
inline constexpr uint32_t kMagnetoAdvance = 65635;  // one position toward BOTH
inline constexpr uint32_t kMagnetoBack = 65634;     // one position toward OFF

}  // namespace panels
