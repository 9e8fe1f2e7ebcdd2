// The flight map's gauge callback and map click as the host calls them: the
// service it answers, what it needs before it paints, and a click at a gauge
// scale other than the design size.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "frame/device_context.h"
#include "frame/gps.h"
#include "host/gps_stand_in.h"
#include "host/host.h"
#include "host/surface.h"

namespace {

struct MapRig {
  host::Host host;
  frame::Waypoint plan[2] = {};
  frame::Waypoint request_plan[4] = {};
  frame::GpsRecord gps = {};
  frame::GpsRecord request = {};
  host::GaugeInstance* map = nullptr;
  host::DrawingSurface paint{230, 259, 0x123456};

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

// Through the host, as the renderer drives it: the map painted picture after
// picture on the surface the host keeps. The finished picture is always what
// a surface painted once shows, and it counts as new only when it differs.
TEST(FlightMap, HostCountsOnlyPicturesThatDiffer) {
  MapRig rig;
  rig.gps.flight_plan_active = 1;
  rig.gps.active_waypoint = 5;  // none of the two: both hollow
  rig.plan[0].position = host::position_from(1000, 0, 0);
  rig.plan[1].position = host::position_from(-1000, 0, 0);
  const auto paint_once = [&rig] {
    host::DrawingSurface once(230, 259, 0);
    auto& s = rig.surface();
    s.surface = once.description();
    s.device_context = once.device_context();
    rig.call(frame::kServicePreDraw);
    s.surface = nullptr;
    s.device_context = nullptr;
    return once.pixels();
  };
  const frame::GeoPosition near_south = rig.plan[1].position;
  const frame::GeoPosition far_corner = host::position_from(-25000, 0.2, 0);  // bottom right, far from the rest
  struct Step {
    const char* name;
    frame::GeoPosition second;  // where the second waypoint is
    bool poke = false;          // a pixel of the surface written by the host before the paint
    bool is_new;
  } steps[] = {
      {"the first picture", near_south, false, true},
      {"the same again", near_south, false, false},
      {"the second waypoint to a far corner", far_corner, false, true},
      {"the same again", far_corner, false, false},
      {"back where it was", near_south, false, true},
      {"a pixel far from the drawing written by another hand, the same picture", near_south, true, false},
      {"the same again after that", near_south, false, false},
  };
  uint64_t generation = 0;
  host::SurfaceState* kept = nullptr;
  for (const Step& step : steps) {
    rig.plan[1].position = step.second;
    if (step.poke) {
      ASSERT_NE(kept, nullptr);
      uint32_t& pixel = kept->surface->data()[230 * 200 + 20];
      ASSERT_EQ(pixel, 0u) << "the map is black there";
      pixel = 0x00FF00;
    }
    const std::vector<host::PreDrawResult> results = rig.map->pre_draw(host::PreDrawOptions{});
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].painted) << step.name;
    host::SurfaceState& slot = *results[0].element->surface;
    kept = &slot;
    EXPECT_EQ(slot.generation > generation, step.is_new) << step.name;
    generation = slot.generation;
    const std::vector<uint32_t> expected = paint_once();
    EXPECT_EQ(slot.finished, expected) << step.name;
    EXPECT_EQ(slot.surface->pixels(), expected) << step.name;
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
  } cases[] = {{2.0f, 0.0179663131628},
               {4.0f, 0.0179663131628},
               {0.5f, 0.0161696818465},
               // A scale the host never sets: the point comes as -125 and
               // divides back to 125; a scale of 0 or not a number gives a
               // click that is no number, which lands on the aircraft.
               {-1.0f, 0.0179663131628},
               {0.0f, 0},
               {std::numeric_limits<float>::quiet_NaN(), 0}};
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

// A click at design size on a plan of two, with every field of the request
// record set beforehand to something the click must either overwrite or
// leave alone: it writes the request code, the aircraft position, the first
// and third words after the track, the active index, the count and the
// waypoints; the flight-plan-active word, the size, the new waypoint's second
// word and the records past it stay. The new altitude comes from the previous
// waypoint's third number, not from its position.
TEST(FlightMap, ClickWritesOnlyItsFieldsOfTheRequest) {
  auto owner = std::make_unique<MapRig>();
  MapRig& rig = *owner;
  rig.gps.aircraft = {int64_t{1000} << 32, int64_t{0x123456789} << 16, int64_t{150} << 32};
  rig.gps.active_waypoint = 1;
  rig.gps.flight_plan_active = 1;
  rig.plan[0].position = {int64_t{4000} << 32, 0, int64_t{300} << 32};
  rig.plan[1].position = {int64_t{8000} << 32, 0, int64_t{999} << 32};
  const double numbers[3] = {1.5, -2.5, 321.75};
  std::memcpy(rig.plan[1].numbers, numbers, sizeof numbers);
  std::memcpy(rig.plan[0].name, "A", 2);
  std::memcpy(rig.plan[1].name, "B", 2);
  rig.request.size = 77;
  rig.request.request_code = 9;
  rig.request.request_word_1 = 9;
  rig.request.flight_plan_active = 9;
  rig.request.request_word_3 = 9;
  rig.request.active_waypoint = 9;
  rig.request.waypoint_count = 9;
  std::memset(rig.request_plan, 0xA5, sizeof rig.request_plan);

  rig.map->mouse(host::GaugeInstance::MouseEvent::press, 150, 165);  // 10 right of the centre
  EXPECT_EQ(rig.map->last_mouse_result(), 0);

  const frame::GpsRecord& r = rig.request;
  const uint32_t size = r.size, code = r.request_code, word_1 = r.request_word_1, active_flag = r.flight_plan_active,
                 word_3 = r.request_word_3, active = r.active_waypoint, count = r.waypoint_count;
  EXPECT_EQ(size, 77u);
  EXPECT_EQ(code, 2u);
  EXPECT_EQ(word_1, 1u);
  EXPECT_EQ(active_flag, 9u);
  EXPECT_EQ(word_3, 0u);
  EXPECT_EQ(active, 1u);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(std::memcmp(&r.aircraft, &rig.gps.aircraft, sizeof r.aircraft), 0);
  EXPECT_EQ(std::memcmp(rig.request_plan, rig.plan, 2 * sizeof(frame::Waypoint)), 0);

  const frame::Waypoint& added = rig.request_plan[2];
  const uint32_t kind = added.kind, second_word = added.host_word;
  const int64_t latitude = added.position.latitude, altitude = added.position.altitude;
  EXPECT_EQ(kind, 64u);
  EXPECT_EQ(second_word, 0xA5A5A5A5u);
  EXPECT_EQ(latitude, int64_t{1000} << 32);  // due east: no change of latitude
  EXPECT_EQ(altitude, static_cast<int64_t>(321.75 * 4294967296.0));
  EXPECT_EQ(std::memcmp(added.numbers, numbers, sizeof numbers), 0);
  EXPECT_STREQ(added.name, "???");
  const unsigned char* past = reinterpret_cast<const unsigned char*>(&rig.request_plan[3]);
  for (size_t k = 0; k < sizeof(frame::Waypoint); ++k)
    ASSERT_EQ(past[k], 0xA5) << "byte " << k << " past the new waypoint";
}

// Plans too short or too long to take a click leave the request record as it
// was, whatever the count beyond 31.
TEST(FlightMap, ClickNeedsTwoToThirtyOneWaypoints) {
  struct Case {
    uint32_t count;
    bool appended;
  } cases[] = {{0, false}, {1, false}, {2, true}, {31, true}, {32, false}, {33, false}, {0xFFFFFFFFu, false}};
  for (const Case& c : cases) {
    auto owner = std::make_unique<MapRig>();
    MapRig& rig = *owner;
    std::vector<frame::Waypoint> plan(40), request_plan(40);
    rig.gps.waypoints = plan.data();
    rig.request.waypoints = request_plan.data();
    rig.gps.waypoint_count = c.count;
    rig.map->mouse(host::GaugeInstance::MouseEvent::press, 150, 165);
    EXPECT_EQ(rig.map->last_mouse_result(), 0) << c.count;
    const uint32_t code = rig.request.request_code, count = rig.request.waypoint_count;
    EXPECT_EQ(code, c.appended ? 2u : 0u) << c.count;
    EXPECT_EQ(count, c.appended ? c.count + 1 : 0u) << c.count;
  }
}

// The tooltip record and its argument table byte by byte, as the host reads
// them: four descriptors of 72 bytes (100 in the 64-bit build), each a
// variable block of token 0 and host fields at 0, then the number slot, a
// null slot and the text slot in the last three pointers. %3 fills its text
// slot, the others their number slot; nothing else is set.
TEST(FlightMap, TooltipArgumentTableAsTheHostReadsIt) {
  auto owner = std::make_unique<MapRig>();
  const frame::MouseRect& record = owner->map->header()->mouse_rects[1];
  const uint32_t type = record.type, help = record.help_id, flags = record.flags, arguments = record.key_event;
  const int32_t cursor = record.cursor;
  const frame::Box box = record.box;
  const void* extra = record.extra;
  EXPECT_EQ(type, 4u);
  EXPECT_EQ(box.x | box.y | box.width | box.height, 0);
  EXPECT_EQ(cursor, -1);
  EXPECT_EQ(help, 0u);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(arguments, 4u);
  ASSERT_NE(extra, nullptr);

  constexpr size_t kPointer = sizeof(void*);
  constexpr size_t kDescriptor = kPointer == 8 ? 100 : 72;
  const auto* bytes = static_cast<const unsigned char*>(extra);
  const auto pointer_at = [&](size_t at) {
    uintptr_t p = 0;
    std::memcpy(&p, bytes + at, kPointer);
    return p;
  };
  const bool text_slot[4] = {false, false, true, false};
  std::vector<uintptr_t> numbers;
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE("insert %" + std::to_string(k + 1));
    const size_t at = k * kDescriptor;
    const size_t number = at + kDescriptor - 3 * kPointer, unused = number + kPointer, text = unused + kPointer;
    for (size_t b = at; b < number; ++b) ASSERT_EQ(bytes[b], 0) << "byte " << b - at;
    EXPECT_EQ(pointer_at(unused), 0u);
    EXPECT_EQ(pointer_at(number) != 0, !text_slot[k]);
    EXPECT_EQ(pointer_at(text) != 0, text_slot[k]);
    if (!text_slot[k]) numbers.push_back(pointer_at(number));
  }
  ASSERT_EQ(numbers.size(), 3u);
  EXPECT_TRUE(numbers[0] != numbers[1] && numbers[1] != numbers[2] && numbers[0] != numbers[2]);
}

// A host that hands both records the same waypoint array: the plan is copied
// onto itself unchanged and the click appends to it.
TEST(FlightMap, ClickOnAPlanSharedByBothRecords) {
  auto owner = std::make_unique<MapRig>();
  MapRig& rig = *owner;
  frame::Waypoint shared[3] = {};
  shared[0].kind = shared[1].kind = frame::kWaypointKindShown;
  shared[0].position.latitude = int64_t{4000} << 32;
  shared[1].position.latitude = int64_t{8000} << 32;
  std::memcpy(shared[1].name, "B", 2);
  rig.gps.waypoints = shared;
  rig.request.waypoints = shared;
  rig.map->mouse(host::GaugeInstance::MouseEvent::press, 150, 165);
  const uint32_t count = rig.request.waypoint_count, kind = shared[2].kind;
  const int64_t first = shared[0].position.latitude, second = shared[1].position.latitude;
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(first, int64_t{4000} << 32);
  EXPECT_EQ(second, int64_t{8000} << 32);
  EXPECT_STREQ(shared[1].name, "B");
  EXPECT_EQ(kind, 64u);
  EXPECT_STREQ(shared[2].name, "???");
}

// The GPS data is looked up before the map element is needed: a call with a
// header that has no map element (or with none at all) paints nothing, yet
// the tooltip then reads the data it found.
TEST(FlightMap, LooksUpTheDataEvenWithoutItsMapElement) {
  struct Case {
    const char* name;
    bool header;
  } cases[] = {{"no gauge header", false}, {"a header whose root has no children", true}};
  for (const Case& c : cases) {
    auto owner = std::make_unique<MapRig>();
    MapRig& rig = *owner;
    rig.gps.ground_speed = 50;
    frame::GaugeHeader* real = rig.map->header();
    frame::StaticImage bare = frame::element_as<frame::StaticImage>(real->elements[0]);
    bare.header.children = nullptr;
    frame::ElementHeader* const list[] = {&bare.header, nullptr};
    frame::GaugeHeader copy = *real;
    copy.elements = list;
    real->callback(c.header ? &copy : nullptr, 10, 0);
    const auto* argument = static_cast<const frame::TooltipArgument*>(real->mouse_rects[1].extra);
    const frame::TooltipNumber ground_speed = argument[0].number;
    ASSERT_NE(ground_speed, nullptr);
    EXPECT_DOUBLE_EQ(ground_speed(0, 0, 0, 0, 0, 0), 50 * 1.943844) << c.name;
  }
}

}  // namespace
