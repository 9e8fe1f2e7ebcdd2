// Gauge_Kavrel3: the newer edition's left-panel module.
#include <array>

#include "frame/declare.h"
#include "panels/panels.h"

namespace {

constexpr uint32_t kLinkageVersion = 0x900;

// In table order.
constexpr std::array kGaugeTable = {
    &panels::Panelleft,
};

}  // namespace

FRAME_MODULE_LINKAGE(kLinkageVersion, kGaugeTable)
