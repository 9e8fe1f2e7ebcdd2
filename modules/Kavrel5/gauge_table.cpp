// Kavrel5: the older edition's virtual-cockpit right-panel module.
#include <array>

#include "frame/declare.h"
#include "panels/panels.h"

namespace {

constexpr uint32_t kLinkageVersion = 0;

// In table order.
constexpr std::array kGaugeTable = {
    &panels::PanelRightVC,
};

}  // namespace

FRAME_MODULE_LINKAGE(kLinkageVersion, kGaugeTable)
