// The cockpit gauges of the main panel, as the modules' gauge tables name them.
#pragma once

#include "frame/module_linkage.h"

namespace instruments {

// Engine levers, flaps, gear lever and trim wheel.
extern frame::GaugeHeader Acelerador;
extern frame::GaugeHeader Mescla;
extern frame::GaugeHeader Paso;
extern frame::GaugeHeader Flaps;
extern frame::GaugeHeader GearPos;
extern frame::GaugeHeader TrimVmove;

// Engine and warning indicators.
extern frame::GaugeHeader Egt;
extern frame::GaugeHeader Warning_stall;
extern frame::GaugeHeader GearIndi;

// Compasses.
extern frame::GaugeHeader Wiskeybmp;
extern frame::GaugeHeader CompassNop;
extern frame::GaugeHeader RadioCompass;

// Altimeter and turn coordinator.
extern frame::GaugeHeader Altimetro;
extern frame::GaugeHeader Turn;

// G-meter, clock and hour meter.
extern frame::GaugeHeader Gmeter;
extern frame::GaugeHeader Clock;
extern frame::GaugeHeader Hobb;

}  // namespace instruments
