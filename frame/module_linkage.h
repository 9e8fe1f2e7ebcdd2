// The two records a module exports (Linkage, ImportTable), the gauge header
// and its seven standard routines.
#pragma once

#include "frame/host_services.h"

namespace frame {

using ModuleStart = void(FRAME_CALL*)();
using ModuleEnd = void(FRAME_CALL*)();

// Standard routines 1..7: each forwards the root element of the module's first
// gauge to the host's element-list operation of the same stage.
using QueryRoutine = int32_t(FRAME_CALL*)();
using InstallRoutine = int32_t(FRAME_CALL*)(uintptr_t argument);
using InitialiseRoutine = int32_t(FRAME_CALL*)();
using UpdateRoutine = int32_t(FRAME_CALL*)();
using GenerateRoutine = int32_t(FRAME_CALL*)(uint32_t argument);
using DrawRoutine = int32_t(FRAME_CALL*)();
using KillRoutine = int32_t(FRAME_CALL*)();

// Called by the host with a service identifier; the flight map acts on 10.
using GaugeCallback = void(FRAME_CALL*)(GaugeHeader* gauge, uint32_t service_id, uintptr_t extra);
inline constexpr uint32_t kServicePreDraw = 10;

inline constexpr uint32_t kModuleIdentifier = 0x13;
inline constexpr uint32_t kImportServicesId = 0x0F;

FRAME_PACKED_BEGIN

struct StandardRoutines {
  QueryRoutine query;            // 1
  InstallRoutine install;        // 2
  InitialiseRoutine initialise;  // 3
  UpdateRoutine update;          // 4
  GenerateRoutine generate;      // 5
  DrawRoutine draw;              // 6
  KillRoutine kill;              // 7
};

struct GaugeHeader {
  uint32_t version;                // module: 700 or 800
  const char* name;                // module: matched against the panel configuration
  ElementHeader* const* elements;  // module: entry 0 is the root element
  StandardRoutines routines;       // module: the module's one set
  uint32_t size_value;             // module: default width as the host sizes it
  uint32_t height_value;           // 0
  // Host-owned: filled while the host drives the gauge.
  float scale_x;           // host: screen pixels per bitmap pixel, horizontally
  float scale_y;           // host: the same, vertically
  void* host_instance;     // host
  int32_t host_x;          // host: the gauge's place on the panel
  int32_t host_y;          // host
  uint32_t host_flags;     // host
  MouseRect* mouse_rects;  // module
  GaugeCallback callback;  // module: null but for the flight map
  uint32_t user_data;      // 0
};

struct ImportEntry {
  uint32_t id;
  PanelServices* table;
};

// Entry 0 gets the host's panel-service table; entry 1 ends the table.
struct ImportTableRecord {
  ImportEntry services;
  ImportEntry end;
};

// The gauge table holds one header per gauge, then a null pointer.
template <std::size_t N>
struct LinkageRecord {
  uint32_t module_id;  // kModuleIdentifier
  ModuleStart start;
  ModuleEnd end;
  uint32_t flags;     // 0
  uint32_t priority;  // 0
  uint32_t version;   // 0, 0x800 or 0x900
  GaugeHeader* gauges[N + 1];
};

FRAME_PACKED_END

static_assert(sizeof(ImportEntry) == pick(8, 12));
static_assert(sizeof(ImportTableRecord) == pick(16, 24));
static_assert(offsetof(LinkageRecord<1>, start) == 4);
static_assert(offsetof(LinkageRecord<1>, end) == pick(8, 12));
static_assert(offsetof(LinkageRecord<1>, version) == pick(20, 28));
static_assert(offsetof(LinkageRecord<1>, gauges) == pick(24, 32));
static_assert(offsetof(LinkageRecord<1>, flags) == pick(12, 20));
static_assert(offsetof(LinkageRecord<1>, priority) == pick(16, 24));
static_assert(sizeof(LinkageRecord<1>) == pick(24, 32) + 2 * kPointer);
static_assert(offsetof(GaugeHeader, name) == 4);
static_assert(offsetof(GaugeHeader, elements) == pick(8, 12));
static_assert(offsetof(GaugeHeader, routines) == pick(12, 20));
static_assert(sizeof(StandardRoutines) == 7 * kPointer);
static_assert(offsetof(GaugeHeader, size_value) == pick(40, 76));
static_assert(offsetof(GaugeHeader, height_value) == pick(44, 80));
static_assert(offsetof(GaugeHeader, mouse_rects) == pick(72, 112));
static_assert(offsetof(GaugeHeader, callback) == pick(76, 120));
static_assert(offsetof(GaugeHeader, user_data) == pick(80, 128));

// Where the host finds the gauge table in any module's Linkage.
inline constexpr std::size_t kLinkageGaugesOffset = offsetof(LinkageRecord<1>, gauges);

}  // namespace frame
