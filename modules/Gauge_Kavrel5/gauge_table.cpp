// Gauge_Kavrel5: the newer edition's radio-stack module.
#include <array>

#include "frame/declare.h"

namespace {

constexpr uint32_t kLinkageVersion = 0x900;

// In table order. The gauges of this module have not been built yet.
constexpr std::array<frame::GaugeHeader*, 0> kGaugeTable = {};

}  // namespace

FRAME_MODULE_LINKAGE(kLinkageVersion, kGaugeTable)
