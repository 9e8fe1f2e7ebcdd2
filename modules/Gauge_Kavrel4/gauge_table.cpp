// Gauge_Kavrel4: the newer edition's virtual-cockpit right-panel module (64-bit).
#include <array>

#include "frame/declare.h"
#include "panels/panels.h"

namespace {

constexpr uint32_t kLinkageVersion = 0x900;

// In table order.
constexpr std::array kGaugeTable = {
    &panels::PanelRightVC,
};

}  // namespace

FRAME_MODULE_LINKAGE(kLinkageVersion, kGaugeTable)
