// Kavrel4: the older edition's left-panel module.
#include <array>

#include "frame/declare.h"
#include "panels/panels.h"

namespace {

constexpr uint32_t kLinkageVersion = 0;

// In table order.
constexpr std::array kGaugeTable = {
    &panels::Panelleft,
};

}  // namespace

FRAME_MODULE_LINKAGE(kLinkageVersion, kGaugeTable)
