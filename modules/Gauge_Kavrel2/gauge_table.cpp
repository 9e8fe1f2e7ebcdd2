// Gauge_Kavrel2: the newer edition's right-panel module.
#include <array>

#include "frame/declare.h"
#include "panels/panels.h"

namespace {

constexpr uint32_t kLinkageVersion = 0x900;

// In table order.
constexpr std::array kGaugeTable = {
    &panels::PanelRight,
};

}  // namespace

FRAME_MODULE_LINKAGE(kLinkageVersion, kGaugeTable)
