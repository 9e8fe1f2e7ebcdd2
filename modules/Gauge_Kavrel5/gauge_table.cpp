// Gauge_Kavrel5: the newer edition's radio-stack module.
#include <array>

#include "frame/declare.h"
#include "radios/radios.h"

namespace {

constexpr uint32_t kLinkageVersion = 0x900;

// In table order; the radio stack follows the common instruments.
constexpr std::array kGaugeTable = {&radios::radioKavrel, &radios::RadioAudio, &radios::RadioTrans};

}  // namespace

FRAME_MODULE_LINKAGE(kLinkageVersion, kGaugeTable)
