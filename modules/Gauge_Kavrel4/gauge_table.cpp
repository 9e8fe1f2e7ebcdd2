// Gauge_Kavrel4: the newer edition's virtual-cockpit right-panel module (64-bit).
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
