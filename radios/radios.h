// The radio stack's gauges, as the radio-stack modules' gauge tables name them.
#pragma once

#include "frame/module_linkage.h"

namespace radios {

// COM and ADF radio with the two pilot/copilot selectors.
extern frame::GaugeHeader radioKavrel;
// Audio selector panel.
extern frame::GaugeHeader RadioAudio;
// Transponder: code drums, mode selector and reply lamp.
extern frame::GaugeHeader RadioTrans;

}  // namespace radios
