// Gauge_Kavrel3: the newer edition's left-panel module.
#include <array>

#include "common/flight_map.h"
#include "frame/declare.h"

namespace {

constexpr uint32_t kLinkageVersion = 0x900;

// In table order: the common instruments, of which FlightMap is the seventh.
constexpr std::array kGaugeTable = {
    &common::FlightMap,
};

}  // namespace

FRAME_MODULE_LINKAGE(kLinkageVersion, kGaugeTable)
