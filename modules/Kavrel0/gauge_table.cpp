// Kavrel0: the older edition's lever and engine-instrument module.
#include <array>

#include "frame/declare.h"
#include "instruments/instruments.h"

namespace {

constexpr uint32_t kLinkageVersion = 0;

// In table order.
constexpr std::array kGaugeTable = {
    &instruments::Wiskeybmp,     &instruments::Flaps,    &instruments::GearPos,   &instruments::Acelerador,
    &instruments::Mescla,        &instruments::Paso,     &instruments::TrimVmove, &instruments::Egt,
    &instruments::Warning_stall, &instruments::GearIndi,
};

}  // namespace

FRAME_MODULE_LINKAGE(kLinkageVersion, kGaugeTable)
