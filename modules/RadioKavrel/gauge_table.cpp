// RadioKavrel: the older edition's radio-stack module.
#include <array>

#include "frame/declare.h"
#include "radios/radios.h"

namespace {

constexpr uint32_t kLinkageVersion = 0x800;

// In table order.
constexpr std::array kGaugeTable = {&radios::radioKavrel, &radios::RadioAudio, &radios::RadioTrans};

}  // namespace

FRAME_MODULE_LINKAGE(kLinkageVersion, kGaugeTable)
