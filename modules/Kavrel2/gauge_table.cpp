// Kavrel2: the older edition's control-pedestal module.
#include <array>

#include "frame/declare.h"
#include "instruments/instruments.h"

namespace {

constexpr uint32_t kLinkageVersion = 0;

// In table order.
constexpr std::array kGaugeTable = {
    &instruments::Controls,
};

}  // namespace

FRAME_MODULE_LINKAGE(kLinkageVersion, kGaugeTable)
