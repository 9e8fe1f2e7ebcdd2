// Kavrel5: the older edition's virtual-cockpit right-panel module.
#include <array>

#include "frame/declare.h"

namespace {

constexpr uint32_t kLinkageVersion = 0;

// In table order. The gauges of this module have not been built yet.
constexpr std::array<frame::GaugeHeader*, 0> kGaugeTable = {};

}  // namespace

FRAME_MODULE_LINKAGE(kLinkageVersion, kGaugeTable)
