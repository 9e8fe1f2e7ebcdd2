// Gauge_Kavrel5: the newer edition's radio-stack module.
#include <array>

#include "common/common.h"
#include "common/flight_map.h"
#include "frame/declare.h"
#include "radios/radios.h"

namespace {

constexpr uint32_t kLinkageVersion = 0x900;

// In table order: the common instruments, then the module's own.
constexpr std::array kGaugeTable = {
    &common::Attitude, &common::Control_Surfaces, &common::Fuel,        &common::Fuel_Selector, &common::Temperature,
    &common::Whiskey,  &common::FlightMap,        &radios::radioKavrel, &radios::RadioAudio,    &radios::RadioTrans,
};

}  // namespace

FRAME_MODULE_LINKAGE(kLinkageVersion, kGaugeTable)
