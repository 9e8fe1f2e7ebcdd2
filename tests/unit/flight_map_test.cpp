// The flight map's gauge callback and map click as the host calls them: the
// service it answers, what it needs before it paints, and a click at a gauge
// scale other than the design size.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/device_context.h"
#include "frame/gps.h"
#include "host/host.h"
#include "host/paint_surface.h"

namespace {

struct MapRig {
  host::Host host;
  frame::Waypoint plan[2] = {};
  frame::Waypoint request_plan[4] = {};
  frame::GpsRecord gps = {};
  frame::GpsRecord request = {};
  host::GaugeInstance* map = nullptr;
  host::PaintSurface paint{230, 259, 0x123456};

  MapRig() {
    gps.size = frame::kGpsRecordMinimumSize;
    gps.waypoint_count = 2;
    gps.waypoints = plan;
    plan[0].kind = plan[1].kind = frame::kWaypointKindShown;
    request.waypoints = request_plan;
    host.publish(frame::kGpsDataName, &gps);
    host.publish(frame::kGpsRequestName, &request);
    host.module_path = {PANEL_MODULE_DIR};
    host.load("Gauge_Kavrel2");
    map = &host.open("Gauge_Kavrel2", "FlightMap", "map");
  }
  frame::StaticImage& surface() {
    return frame::element_as<frame::StaticImage>(map->header()->elements[0]->children[0]);
  }
  void call(uint32_t service) { map->header()->callback(map->header(), service, 0); }
};

TEST(FlightMap, PaintsOnServiceTenOnlyAndOnlyWithItsSurface) {
  struct Case {
    const char* name;
    uint32_t service;
    bool give_surface, give_context;
    bool painted;
  } cases[] = {
      {"service 10 with surface and context", 10, true, true, true},
      {"service 9", 9, true, true, false},
      {"service 11", 11, true, true, false},
      {"service 0", 0, true, true, false},
      {"no surface description", 10, false, true, false},
      {"no device context", 10, true, false, false},
  };
  for (const Case& c : cases) {
    // On the heap: a pointer kept from an earlier rig would be caught.
    auto owner = std::make_unique<MapRig>();
    MapRig& rig = *owner;
    auto& s = rig.surface();
    s.surface = c.give_surface ? rig.paint.description() : nullptr;
    s.device_context = c.give_context ? rig.paint.device_context() : nullptr;
    s.header.draw_flags |= frame::kDrawHostRedraw;
    rig.call(c.service);
    const uint32_t flags = s.header.draw_flags;
    EXPECT_EQ((flags & frame::kDrawHostRedraw) == 0, c.painted) << c.name;
    EXPECT_EQ(rig.paint.pixels()[0] == 0xFFFFFF, c.painted) << c.name;  // the border's corner
    EXPECT_EQ(flags & ~frame::kDrawHostRedraw, 0x26u) << c.name;
    s.surface = nullptr;
    s.device_context = nullptr;
  }
}

TEST(FlightMap, ClickDividesByTheGaugeScale) {
  // A click 10 bitmap pixels right of the map's centre: at 2x it is 20
  // screen pixels right of it, still 2000 m east. At 0.5x the host hands over
  // 62 screen pixels from the map's edge for 125 bitmap pixels, which the map
  // turns back into 124: 9 pixels right of the centre, 1800 m east.
  struct Case {
    float scale;
    double degrees_east;  // metres x 360 / 40 075 000
  } cases[] = {{2.0f, 0.0179663131628}, {4.0f, 0.0179663131628}, {0.5f, 0.0161696818465}};
  for (const Case& c : cases) {
    const float scale = c.scale;
    auto owner = std::make_unique<MapRig>();
    MapRig& rig = *owner;
    rig.map->scale_x = rig.map->scale_y = scale;
    rig.map->mouse(host::GaugeInstance::MouseEvent::press, 150, 165);
    EXPECT_EQ(rig.map->last_mouse_result(), 0);
    const uint32_t count = rig.request.waypoint_count, code = rig.request.request_code;
    EXPECT_EQ(code, frame::kGpsRequestAppend) << scale;
    ASSERT_EQ(count, 3u) << scale;
    const int64_t north = rig.request_plan[2].position.latitude, east = rig.request_plan[2].position.longitude;
    EXPECT_EQ(north, 0) << scale;
    EXPECT_NEAR(static_cast<double>(east) / 18446744073709551616.0 * 360, c.degrees_east, 1e-12) << scale;
  }
}

}  // namespace
