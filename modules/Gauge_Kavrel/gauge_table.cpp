// Gauge_Kavrel: the newer edition's main instrument module.
#include <array>

#include "common/common.h"
#include "common/flight_map.h"
#include "frame/declare.h"
#include "instruments/instruments.h"

namespace {

constexpr uint32_t kLinkageVersion = 0x900;

// In table order: the common instruments (FlightMap after Temperature), then
// the cockpit gauges.
constexpr std::array kGaugeTable = {
    &common::Attitude,        &common::Control_Surfaces,   &common::Fuel,
    &common::Temperature,     &common::FlightMap,          &instruments::GearPos,
    &instruments::Egt,        &instruments::Warning_stall, &instruments::Wiskeybmp,
    &instruments::GearIndi,   &instruments::Turn,          &instruments::Altimetro,
    &instruments::Clock,      &instruments::Gmeter,        &instruments::RadioCompass,
    &instruments::CompassNop, &instruments::Hobb,          &instruments::Controls,
};

}  // namespace

FRAME_MODULE_LINKAGE(kLinkageVersion, kGaugeTable)
