// FlightMap: paints the GPS flight plan on the map's drawing surface with GDI
// before the host draws the gauge, shows speed, track, next waypoint and
// distance in its tooltip, and appends a clicked point to the plan through
// the GPS request record.
//
// The same gauge in every module that carries it, 32-bit and 64-bit alike.
#include "common/flight_map.h"

#include <algorithm>
#include <cstring>

#include "common/geo.h"
#include "frame/declare.h"
#include "frame/gps.h"
#include "platform/gdi.h"

namespace common {
using namespace frame;

namespace {

// ======================================================= FlightMap ====

// The design size of the map surface and the aircraft's place on it.
constexpr double kDesignWidth = 230;
constexpr double kDesignHeight = 259;
constexpr double kCentreX = 115;
constexpr double kCentreY = 130;
constexpr int kWaypointRadius = 5;  // pixels at any size

// The aircraft seen from above, nose up, in design pixels about the centre.
constexpr Point kAircraftSymbol[] = {
    {0, -6}, {2, -5}, {2, -2}, {6, 0},  {6, 2},  {2, 1},  {2, 4},   {4, 4},   {4, 6},
    {-4, 6}, {-4, 4}, {-2, 4}, {-2, 1}, {-6, 2}, {-6, 0}, {-2, -2}, {-2, -5},
};
constexpr int kAircraftPoints = sizeof kAircraftSymbol / sizeof kAircraftSymbol[0];

// The host's GPS records, found once and kept for the life of the module.
GpsRecord* gps_data = nullptr;
GpsRecord* gps_request = nullptr;

void find_gps_data() {
  if (!gps_data) gps_data = static_cast<GpsRecord*>(lookup_named_data(kGpsDataName));
}
void find_gps_request() {
  if (!gps_request) gps_request = static_cast<GpsRecord*>(lookup_named_data(kGpsRequestName));
}

// The data record, when it is large enough to hold every field the map reads.
const GpsRecord* usable_gps_data() { return gps_data && gps_data->size >= kGpsRecordMinimumSize ? gps_data : nullptr; }

// Far enough off any surface, near enough that a circle's box cannot overflow.
int to_gdi(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -(int64_t{1} << 30), int64_t{1} << 30)); }

void FRAME_CALL map_drawing(GaugeHeader* gauge, uint32_t service_id, uintptr_t) {
  if (service_id != kServicePreDraw) return;
  ElementHeader* map = nullptr;
  if (gauge && gauge->elements && gauge->elements[0] && gauge->elements[0]->children)
    map = gauge->elements[0]->children[0];
  find_gps_data();
  if (!map) return;
  auto& surface = element_as<StaticImage>(map);
  const SurfaceDescription* description = surface.surface;
  const auto dc = static_cast<HDC>(surface.device_context);
  if (!dc || !description) return;

  const int32_t width = description->width, height = description->height;
  const double sx = width / kDesignWidth, sy = height / kDesignHeight;
  const int64_t cx = truncate_to<int32_t>(kCentreX * sx), cy = truncate_to<int32_t>(kCentreY * sy);

  // A black map in a one-pixel white border.
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  SelectObject(dc, GetStockObject(WHITE_PEN));
  Rectangle(dc, 0, 0, width, height);

  // The white aircraft, scaled with the surface.
  POINT aircraft[kAircraftPoints];
  for (int k = 0; k < kAircraftPoints; ++k)
    aircraft[k] = {to_gdi(truncate_to<int32_t>(kAircraftSymbol[k].x * sx) + cx),
                   to_gdi(truncate_to<int32_t>(kAircraftSymbol[k].y * sy) + cy)};
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  SelectObject(dc, GetStockObject(WHITE_PEN));
  Polygon(dc, aircraft, kAircraftPoints);

  // Each waypoint of the plan a circle of fixed size, the active one filled,
  // each joined to the one drawn before it.
  if (const GpsRecord* gps = usable_gps_data()) {
    const GeoPosition here = gps->aircraft;
    const double heading = gps->heading;
    const Waypoint* plan = gps->waypoints;
    bool drawn_before = false;
    int last_x = 0, last_y = 0;
    for (uint32_t j = 0; plan && j < gps->waypoint_count; ++j) {
      if (plan[j].kind != kWaypointKindShown) continue;
      const GeoPosition there = plan[j].position;
      const geo::MapPoint p = geo::project(here, there, heading, sx, sy);
      const int px = to_gdi(p.x + cx), py = to_gdi(p.y + cy);
      SelectObject(dc, GetStockObject(j == gps->active_waypoint ? WHITE_BRUSH : NULL_BRUSH));
      SelectObject(dc, GetStockObject(WHITE_PEN));
      Ellipse(dc, px - kWaypointRadius, py - kWaypointRadius, px + kWaypointRadius, py + kWaypointRadius);
      if (drawn_before) {
        MoveToEx(dc, last_x, last_y, nullptr);
        LineTo(dc, px, py);
      }
      drawn_before = true;
      last_x = px;
      last_y = py;
    }
  }
  // The new picture is ready for the host.
  map->draw_flags &= ~kDrawHostRedraw;
}

// Appends the clicked point to the end of the plan, through the request
// record; the active leg stays as it was.
int32_t FRAME_CALL map_click(MousePoint* point, uint32_t) {
  if (!point || !point->gauge) return 0;
  const float scale_x = point->gauge->scale_x, scale_y = point->gauge->scale_y;
  const double u = static_cast<double>(static_cast<float>(point->x) / scale_x) - kCentreX;
  const double v = static_cast<double>(static_cast<float>(point->y) / scale_y) - kCentreY;
  find_gps_data();
  find_gps_request();
  const GpsRecord* gps = usable_gps_data();
  if (!gps || !gps_request || !gps->waypoints || !gps_request->waypoints) return 0;
  const uint32_t n = gps->waypoint_count;
  if (n < 2 || n >= 32) return 0;

  GpsRecord& request = *gps_request;
  request.request_code = kGpsRequestAppend;
  request.aircraft = gps->aircraft;
  request.request_word_1 = 1;
  request.request_word_3 = 0;
  request.active_waypoint = gps->active_waypoint;
  request.waypoint_count = n;
  Waypoint* plan = request.waypoints;
  // The host may hand both records the same array.
  std::memmove(plan, gps->waypoints, n * sizeof(Waypoint));

  request.waypoint_count = n + 1;
  Waypoint& added = plan[n];
  const Waypoint& previous = plan[n - 1];
  added.kind = kWaypointKindShown;
  const GeoPosition position = geo::displaced(gps->aircraft, geo::unproject(u, v, gps->heading));
  added.position.latitude = position.latitude;
  added.position.longitude = position.longitude;
  const double previous_altitude = previous.numbers[2];
  added.position.altitude = geo::to_fixed(previous_altitude);
  std::memcpy(added.numbers, previous.numbers, sizeof added.numbers);
  std::memset(added.name, 0, sizeof added.name);
  std::memcpy(added.name, "???", 4);
  return 0;
}

// Tooltip inserts: zeros and "---" until the GPS data has been found.
double FRAME_CALL ground_speed_argument(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  const GpsRecord* gps = usable_gps_data();
  return gps ? gps->ground_speed * 1.943844 : 0;  // knots
}

double FRAME_CALL track_argument(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  const GpsRecord* gps = usable_gps_data();
  return gps ? gps->track * 57.29578 : 0;  // degrees
}

double FRAME_CALL distance_argument(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  const GpsRecord* gps = usable_gps_data();
  return gps && gps->flight_plan_active ? gps->distance * 0.000539957 : 0;  // nautical miles
}

const char* FRAME_CALL waypoint_name_argument(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  const GpsRecord* gps = usable_gps_data();
  if (!gps || !gps->flight_plan_active || gps->active_waypoint >= gps->waypoint_count || !gps->waypoints) return "---";
  const Waypoint& next = gps->waypoints[gps->active_waypoint];
  return next.kind == kWaypointKindShown ? next.name : "---";
}

extern StaticImage map_surface;
constinit ElementHeader* const map_bezel_children[] = {&map_surface.header, nullptr};

constinit StaticImage map_bezel = static_image({.bitmap = 9728,  // the bezel around the screen
                                                .position = {0, 0},
                                                .draw_flags = kDrawTransparent,
                                                .children = map_bezel_children,
                                                .gauge = &FlightMap});
constinit StaticImage map_surface = static_image({.bitmap = 9729,  // the surface the map is painted on
                                                  .position = {25, 35},
                                                  .draw_flags = kDrawBit2 | kDrawLit | kDrawSurface,
                                                  .gauge = &FlightMap});
constinit ElementList map_elements = {&map_bezel.header};

// The degree sign is the single byte 0xB0 of code page 1252.
constexpr char kTooltipText[] =
    "Ground Speed: %1!d! knots, Track: %2!d!\xB0, Next Waypoint: %3!s!, Distance: %4!.1f! nm";

constinit TooltipArgument map_tooltip_arguments[] = {
    {.number = ground_speed_argument},  // %1
    {.number = track_argument},         // %2
    {.text = waypoint_name_argument},   // %3
    {.number = distance_argument},      // %4
};

constinit MouseRect map_mouse[] = {
    mouse_parent({0, 0, 0, 0}),
    mouse_tooltip({0, 0, 0, 0}, kTooltipText, map_tooltip_arguments),
    mouse_child({25, 35, 230, 259}, kCursorHand, kMousePress, map_click),  // exactly the map
    mouse_end_parent(),
    mouse_end_list(),
};

}  // namespace

constinit GaugeHeader FlightMap = gauge({.name = "FlightMap",
                                         .elements = map_elements,
                                         .size_value = 276,
                                         .mouse_rects = map_mouse,
                                         .callback = map_drawing});

}  // namespace common
