// The host's GPS records, as the flight map reads and writes them: the GPS
// data record the host publishes under kGpsDataName, the request record it
// publishes under kGpsRequestName (laid out alike), and the waypoint records
// their arrays hold.
//
// These are the host's records: the fields the map does not use are named
// host_* and never touched. A position is three signed 64-bit fixed-point
// numbers (see GeoPosition).
#pragma once

#include "frame/abi.h"

namespace frame {

inline constexpr const char* kGpsDataName = "FS2002 GPS DATA";
inline constexpr const char* kGpsRequestName = "FS2002 GPS DATA REQUEST";

// The request code the map writes to append a waypoint.
inline constexpr uint32_t kGpsRequestAppend = 2;
// The only waypoint kind the map draws, names and appends.
inline constexpr uint32_t kWaypointKindShown = 64;

FRAME_PACKED_BEGIN

struct GeoPosition {
  int64_t latitude;   // metres north of the equator x 2^32
  int64_t longitude;  // a full turn is 2^64; differences wrap the shorter way
  int64_t altitude;   // metres x 2^32
};

struct Waypoint {
  uint32_t kind;         // kWaypointKindShown for the waypoints the map uses
  uint32_t host_word;    // not used
  GeoPosition position;  //
  double numbers[3];     // carried over to an appended waypoint; [2]: altitude, metres
  char name[8];          // zero-terminated
};

struct GpsRecord {
  uint32_t size;                // bytes; the record is used only at kGpsRecordMinimumSize or more
  uint32_t request_code;        // written in the request record
  GeoPosition aircraft;         //
  uint32_t host_0[2];           //
  double ground_speed;          // metres per second
  double heading;               // radians
  double track;                 // radians
  uint32_t request_word_1;      // written 1 in the request record
  uint32_t flight_plan_active;  // non-zero while there is an active leg
  uint32_t request_word_3;      // written 0 in the request record
  uint32_t active_waypoint;     // index into waypoints
  uint32_t host_1[12];          //
  double distance;              // metres, to the active waypoint
  uint32_t host_2[8];           //
  uint32_t waypoint_count;      //
#if UINTPTR_MAX > 0xFFFFFFFFu
  uint32_t host_align;  // the host's record puts the pointer at the next multiple of 8
#endif
  Waypoint* waypoints;  // the flight plan, or null
};

FRAME_PACKED_END

// The smallest record size in which every field above is present.
inline constexpr uint32_t kGpsRecordMinimumSize = static_cast<uint32_t>(pick(176, 184));

static_assert(sizeof(GeoPosition) == 24);
static_assert(sizeof(Waypoint) == 64);
static_assert(offsetof(Waypoint, position) == 8);
static_assert(offsetof(Waypoint, numbers) == 32);
static_assert(offsetof(Waypoint, name) == 56);

static_assert(offsetof(GpsRecord, request_code) == 4);
static_assert(offsetof(GpsRecord, aircraft) == 8);
static_assert(offsetof(GpsRecord, ground_speed) == 40);
static_assert(offsetof(GpsRecord, heading) == 48);
static_assert(offsetof(GpsRecord, track) == 56);
static_assert(offsetof(GpsRecord, request_word_1) == 64);
static_assert(offsetof(GpsRecord, flight_plan_active) == 68);
static_assert(offsetof(GpsRecord, request_word_3) == 72);
static_assert(offsetof(GpsRecord, active_waypoint) == 76);
static_assert(offsetof(GpsRecord, distance) == 128);
static_assert(offsetof(GpsRecord, waypoint_count) == 168);
static_assert(offsetof(GpsRecord, waypoints) == pick(172, 176));
static_assert(sizeof(GpsRecord) == kGpsRecordMinimumSize);

}  // namespace frame
