// The runner's wire form: every value crosses whole, only what changed
// crosses per frame, and damaged input is refused with its reason. Built for
// every target (the 32-bit builds encode what the 64-bit one decodes).
#include "session/wire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>

#include "tests/unit/same_description.h"

namespace {

using namespace session;

// Drops the header and keeps the payload, which is what a Reader is given in these tests. The
// message must be at least kHeaderBytes long, or the iterator range would be invalid.
std::vector<uint8_t> body_of(const std::vector<uint8_t>& message) {
  return {message.begin() + wire::kHeaderBytes, message.end()};
}

// Gives neighbouring fields different values, so that two fields written in one order and read in
// another show up in the comparison: the area's declared box is 1 to 4 and its other box 5 to 8.
// Negative numbers, a fraction below one and a bitmap marked false with zero sizes are included
// too.
GaugeDescription sample_description() {
  GaugeDescription d;
  d.gauge.module = "Gauge_Kavrel";
  d.gauge.name = "Egt";
  d.gauge.version = 800;
  d.gauge.size_value = 40;
  d.gauge.has_callback = true;
  d.gauge.width = 3;
  d.gauge.height = 2;
  host::ElementDescription e;
  e.path = "1.1";
  e.depth = 2;
  e.kind = 2;
  e.kind_name = "needle";
  e.bitmap = 352;
  e.bitmaps = {352, 353};
  e.position = {5, -6};
  e.offset = {7, 8};
  e.draw_flags = 0x3;
  e.has_callback = true;
  e.tokens = {{"value", 57, "number"}};
  e.failures = {{12, 2}};
  d.gauge.elements = {e, e};
  // The two elements start as copies and then differ in their path, and further down in icon
  // states, scale turn and text, so a reader that filled both from one record would be caught.
  d.gauge.elements[1].path = "1";
  host::AreaDescription a;
  a.index = 1;
  a.type = 2;
  a.type_name = "child";
  a.depth = 2;
  a.declared = {1, 2, 3, 4};
  a.box = {5, 6, 7, 8};
  a.cursor = 5;
  a.flags = 0x20000000;
  a.key_event = 65600;
  a.action = "event";
  d.gauge.areas = {a};
  d.gauge.bitmaps = {{352, true, 3, 2, 24}, {353, false, 0, 0, 0}};
  d.gauge.elements[0].icon_states = 3;
  d.gauge.elements[0].scale_turn = -1;
  d.gauge.elements[0].text.font_face = "Arial";
  d.gauge.elements[0].text.box_width = 40;
  d.instance = "Egt#2";
  d.scale_x = 1.5f;
  d.scale_y = 0.75f;
  // The pixel list holds six values because the bitmap is 3 by 2, matching the size given for
  // bitmap 352 in the gauge's own list.
  d.bitmaps = {{352, 3, 2, 24, {1, 2, 3, 0xFFFFFF, 0x123456, 0}}};
  return d;
}

TEST(RunnerWire, EveryValueCrossesWhole) {
  std::vector<uint8_t> m;
  wire::Writer w(m);

  // A description with its bitmaps.
  const GaugeDescription d = sample_description();
  // put_description writes a bare payload, so the caller brackets it with start and finish to get
  // a whole message. The same holds for put_sent below, while put_state is called without them and
  // still yields a message with a header.
  w.start(wire::Type::opened);
  wire::put_description(w, d);
  w.finish();
  {
    const auto body = body_of(m);
    wire::Reader r(body);
    GaugeDescription back;
    wire::get_description(r, back);
    r.done("opened");
    EXPECT_TRUE(same(d, back));
  }

  // The simulator's state, both kinds of value, failures, windows, GPS.
  SimulatorState s;
  // One double, one negative integer and a NaN, so both alternatives of the value are crossed. The
  // token 70000 does not fit in 16 bits and would come back changed if tokens were narrowed.
  s.variables = {{57, 1234.5}, {9, int32_t{-7}}, {70000, std::nan("")}};
  s.failures = {12, 30};
  s.windows = {{1003, true}, {1006, false}};
  frame::GpsRecord record{};
  record.size = frame::kGpsRecordMinimumSize;
  record.ground_speed = 51.5;
  record.waypoint_count = 1;
  s.gps_data = record;
  frame::Waypoint p{};
  p.kind = frame::kWaypointKindShown;
  std::memcpy(p.name, "KAVRELXX", 8);  // not terminated: the receiver ends it
  s.gps_plan = {p};
  // The writer appends to the vector it was made with, so emptying that vector is enough to begin
  // the next message with the same writer.
  m.clear();
  wire::put_state(w, s);
  {
    const auto body = body_of(m);
    wire::Reader r(body);
    SimulatorState back;
    // The last argument is a pointer width in bits. This process wrote the state itself, so it
    // passes its own: 64 or 32 depending on the build.
    wire::get_state(r, back, sizeof(void*) * 8);
    ASSERT_EQ(back.variables.size(), 3u);
    EXPECT_EQ(std::get<double>(back.variables[0].second), 1234.5);
    EXPECT_EQ(std::get<int32_t>(back.variables[1].second), -7);
    // A NaN is unequal to itself, so the variables cannot be compared as whole lists the way
    // failures and windows are.
    EXPECT_TRUE(std::isnan(std::get<double>(back.variables[2].second)));
    EXPECT_EQ(back.failures, s.failures);
    EXPECT_EQ(back.windows, s.windows);
    ASSERT_TRUE(back.gps_data);
    EXPECT_EQ(back.gps_data->ground_speed, 51.5);
    EXPECT_EQ(back.gps_data->size, frame::kGpsRecordMinimumSize);
    ASSERT_EQ(back.gps_plan.size(), 1u);
    // The name was filled with eight characters and no terminator. The receiver gives up the last
    // one for the ending zero, so "KAVRELXX" arrives as "KAVRELX" and can be read as a C string.
    EXPECT_STREQ(back.gps_plan[0].name, "KAVRELX");
  }

  // What a gauge sent; a 32-bit runner's full GPS record is our full record.
  m.clear();
  w.start(wire::Type::pointed);
  Sent sent;
  sent.events = {{65600, -3}, {65601, 0}};
  sent.window_toggles = {1003};
  sent.gps_request.emplace();
  // 176 is the size as a 32-bit runner states it. Read with a bitness of 32, it must arrive as
  // this build's own kGpsRecordMinimumSize, or code checking the record's size here would misjudge
  // it.
  sent.gps_request->record.size = 176;
  sent.gps_request->record.request_code = frame::kGpsRequestAppend;
  sent.gps_request->plan = {p, p};
  wire::put_sent(w, sent);
  w.finish();
  {
    const auto body = body_of(m);
    wire::Reader r(body);
    Sent back;
    wire::get_sent(r, back, 32);
    r.done("pointed");
    EXPECT_EQ(back.events, sent.events);
    EXPECT_EQ(back.window_toggles, sent.window_toggles);
    ASSERT_TRUE(back.gps_request);
    EXPECT_EQ(back.gps_request->record.size, frame::kGpsRecordMinimumSize);
    EXPECT_EQ(back.gps_request->record.request_code, frame::kGpsRequestAppend);
    EXPECT_EQ(back.gps_request->plan.size(), 2u);
  }
}

// Frames: only what changed crosses; a frame that did not change is its
// flag; a surface's pixels only when its picture moved on.
TEST(RunnerWire, FramesCarryOnlyWhatChanged) {
  GaugeFrame now;
  now.gauge = 4;
  now.elements.resize(200);
  for (host::Display& d : now.elements) d.known = true;
  wire::FrameMemory last;  // nothing sent yet: the whole frame goes
  std::vector<uint8_t> m;
  wire::Writer w(m);
  GaugeFrame kept;
  // get_frame updates the frame it is given and refuses one whose element count differs from the
  // message's, so the receiving side must be sized before the first frame arrives.
  kept.elements.resize(200);
  // Runs one frame from sender to receiver and returns its size in bytes. Both ends carry state:
  // last remembers what was sent, kept what was received, so each size depends on the calls before
  // it and the sends cannot be reordered. put_frame writes no header, which is why the reader
  // takes m whole.
  const auto send = [&] {
    m.clear();
    wire::put_frame(w, now, last);
    wire::Reader r(m);
    wire::get_frame(r, kept, 4);
    r.done("frame");
    EXPECT_EQ(kept.elements, now.elements);
    return m.size();
  };
  EXPECT_GT(send(), 200u * 50u);

  // One element, its display and its reading (which, not failed, reads what
  // it shows: no display of its own).
  now.elements[17].angle = 33;
  EXPECT_LT(send(), 120u);

  // Readings: a failed element's own display crosses beside the one it
  // shows; a reading that moves alone (a frozen needle's value) crosses too.
  now.readings.assign(200, host::Reading{});
  // With each reading's fresh display equal to the one shown, the 200 readings hold nothing new.
  // The exceptions made next, in elements 17, 18 and 19, are what the 400 byte limit leaves room
  // for.
  for (size_t i = 0; i < 200; ++i) now.readings[i].fresh = now.elements[i];
  now.readings[17].failed = true;
  now.readings[17].failure_action = 1;
  now.readings[17].fresh.angle = 40;
  now.readings[17].fresh.x = 1250;
  now.readings[18].turned = -720;
  now.readings[19].offset_x = 3.5;
  const size_t with_readings = send();
  EXPECT_EQ(kept.readings, now.readings);
  EXPECT_LT(with_readings, 400u);
  // Moves the failed element's own display alone. The shown needle must keep its angle of 33 while
  // the fresh x goes from 1250 to 1300, so the two displays may not be merged on either side.
  now.readings[17].fresh.x = 1300;
  send();
  EXPECT_EQ(kept.readings[17].fresh.x, 1300);
  EXPECT_EQ(kept.elements[17].angle, 33);
  // The failure ends and the reading equals the shown display again. The receiver must drop the
  // separate display it kept for element 17, not go on showing the old one.
  now.readings[17] = {};
  now.readings[17].fresh = now.elements[17];
  send();
  EXPECT_EQ(kept.readings, now.readings);

  now.changed = false;
  EXPECT_EQ(send(), 4u + 1u + 4u);  // handle, flag, no surfaces

  now.surfaces = {{1, 2, 1, 7, {0xFF0000, 0x00FF00}, true}};
  // The nine bytes of an unchanged frame, then element index 4, generation 8, the painted flag 1,
  // the flag saying pixels follow 1, width and height 8, and two pixels of four bytes: 39 in all.
  // The next send, at the same generation, stops after the flags at 23.
  EXPECT_EQ(send(), 9u + 4u + 8u + 1u + 1u + 8u + 8u);
  ASSERT_EQ(kept.surfaces.size(), 1u);
  EXPECT_EQ(kept.surfaces[0].pixels, now.surfaces[0].pixels);
  EXPECT_TRUE(kept.surfaces[0].painted);
  now.surfaces[0].painted = false;
  EXPECT_EQ(send(), 9u + 4u + 8u + 1u + 1u);  // the same generation: no pixels
  EXPECT_FALSE(kept.surfaces[0].painted);
  ASSERT_EQ(kept.surfaces.size(), 1u);
  EXPECT_EQ(kept.surfaces[0].pixels, now.surfaces[0].pixels);
  // The generation is what tells the sender that a picture moved on, so it changes together with
  // the pixels here and they cross again.
  now.surfaces[0].generation = 8;
  now.surfaces[0].pixels = {1, 2};
  send();
  EXPECT_EQ(kept.surfaces[0].pixels, now.surfaces[0].pixels);
  EXPECT_EQ(kept.surfaces[0].generation, 8u);
}

// Damaged input: each row a message body and the reason it is refused with.
TEST(RunnerWire, DamageIsRefusedWithItsReason) {
  // write builds a bare body without a header, read decodes it, and reason is a part of the text
  // that the exception must contain.
  struct Row {
    const char* name;
    std::function<void(wire::Writer&)> write;
    std::function<void(wire::Reader&)> read;
    const char* reason;
  };
  const auto read_description = [](wire::Reader& r) {
    GaugeDescription d;
    wire::get_description(r, d);
  };
  // Reads as the receiver of gauge 1 with three elements. Rows that use it therefore begin with
  // the handle 1, unless the handle itself is the damage.
  const auto read_frame_of_3 = [](wire::Reader& r) {
    GaugeFrame f;
    f.elements.resize(3);
    wire::get_frame(r, f, 1);
  };
  const std::vector<Row> rows = {
      {"empty body", [](wire::Writer&) {}, read_description, "ends early"},
      {"a text longer than its bound", [](wire::Writer& w) { w.u32(kMaxText + 1); }, read_description,
       "a module name of 4097 bytes"},
      {"more elements than the bound",
       [](wire::Writer& w) {
         // Everything up to the 1x1 size is acceptable, so the count is the first thing that can
         // be refused: one above kMaxElements, 4097 against 4096.
         w.u32(0), w.u32(0), w.u32(0), w.u32(0), w.u8(0), w.i32(1), w.i32(1);
         w.u32(kMaxElements + 1);
       },
       read_description, "4097 elements, more than 4096"},
      {"a count the body cannot hold",
       [](wire::Writer& w) {
         // A count of 1000 is within the bound, yet no bytes follow it. It must be refused by
         // comparing it with the room left, before elements are read.
         w.u32(0), w.u32(0), w.u32(0), w.u32(0), w.u8(0), w.i32(1), w.i32(1);
         w.u32(1000);
       },
       read_description, "1000 elements in a message with room for 0"},
      {"a gauge larger than a bitmap may be",
       [](wire::Writer& w) { w.u32(0), w.u32(0), w.u32(0), w.u32(0), w.u8(0), w.i32(-1), w.i32(1); }, read_description,
       "a gauge of -1x1 pixels"},
      {"a flag that is neither 0 nor 1", [](wire::Writer& w) { w.u32(1), w.u8(2); }, read_frame_of_3, "a flag of 2"},
      {"a frame of another gauge", [](wire::Writer& w) { w.u32(2), w.u8(0); }, read_frame_of_3,
       "a frame of gauge 2 where gauge 1's was due"},
      {"a frame of another element count", [](wire::Writer& w) { w.u32(1), w.u8(1), w.u32(4); }, read_frame_of_3,
       "a frame of 4 elements for a gauge of 3"},
      {"an element index past the gauge",
       [](wire::Writer& w) {
         // The start of a changed frame: handle, changed flag, element count 3, one changed
         // element, then its index. Index 3 is one past the last, since three elements run from 0
         // to 2. The padding makes sure the index is what gets refused and not a body that is too
         // short.
         w.u32(1), w.u8(1), w.u32(3), w.u32(1), w.u32(3);
         for (int i = 0; i < 100; ++i) w.u8(0);
       },
       read_frame_of_3, "element 3 of a gauge of 3 elements"},
      {"a changed element without its reading",
       [](wire::Writer& w) {
         // Stops after the index and the 58 bytes of the display. What is left is less than one
         // changed element needs with its reading, so the count itself is refused.
         w.u32(1), w.u8(1), w.u32(3), w.u32(1), w.u32(0);
         for (int i = 0; i < 58; ++i) w.u8(0);
       },
       read_frame_of_3, "1 changed elements in a message with room for 0"},
      {"a reading whose failed flag is neither 0 nor 1",
       [](wire::Writer& w) {
         // The same start as the row above, with the reading present: after the 58 bytes of
         // display the 7 lands on the failed flag. The 40 bytes behind it let the length check
         // pass, so that the flag is reached.
         w.u32(1), w.u8(1), w.u32(3), w.u32(1), w.u32(0);
         for (int i = 0; i < 58; ++i) w.u8(0);
         w.u8(7);
         for (int i = 0; i < 40; ++i) w.u8(0);
       },
       read_frame_of_3, "a flag of 7"},
      {"a surface of an element past the gauge",
       [](wire::Writer& w) { w.u32(1), w.u8(0), w.u32(1), w.u32(9), w.u64(1), w.u8(0), w.u8(1), w.i32(0), w.i32(0); },
       read_frame_of_3, "a surface of element 9"},
      {"a surface of too many pixels",
       [](wire::Writer& w) {
         // The size is refused before any pixel is looked for: the body ends right after it, and
         // the reason names the size, not the early end.
         w.u32(1), w.u8(0), w.u32(1), w.u32(0), w.u64(1), w.u8(1), w.u8(1), w.i32(8192), w.i32(8192);
       },
       read_frame_of_3, "a surface of 8192x8192 pixels"},
      {"a surface whose pixels are missing",
       [](wire::Writer& w) { w.u32(1), w.u8(0), w.u32(1), w.u32(0), w.u64(1), w.u8(0), w.u8(1), w.i32(10), w.i32(10); },
       read_frame_of_3, "ends early"},
      {"a surface kept that was never sent",
       [](wire::Writer& w) { w.u32(1), w.u8(0), w.u32(1), w.u32(0), w.u64(5), w.u8(1), w.u8(0); }, read_frame_of_3,
       "surface 0 at generation 5 without its pixels, which were never sent"},
      {"surfaces out of drawing order",
       [](wire::Writer& w) {
         // Both surfaces name element 1, so a repeated index counts as out of order: indices have
         // to rise from one surface to the next. Sizes of 0x0 keep pixels out of the body.
         w.u32(1), w.u8(0), w.u32(2);
         for (int i = 0; i < 2; ++i) w.u32(1), w.u64(1), w.u8(0), w.u8(1), w.i32(0), w.i32(0);
       },
       read_frame_of_3, "surfaces not in drawing order"},
      {"a hover with bytes left over", [](wire::Writer& w) { w.u32(1), w.i32(0), w.i32(0), w.u8(0); },
       [](wire::Reader& r) { wire::get_hover(r); }, "1 bytes left over after the hover message"},
      {"a variable of an unknown type", [](wire::Writer& w) { w.u32(1), w.u32(57), w.u8(7), w.u32(0), w.u32(0); },
       [](wire::Reader& r) {
         SimulatorState s;
         wire::get_state(r, s, 64);
       },
       "variable 57 of type 7"},
      {"a pointer event of no kind", [](wire::Writer& w) { w.u32(1), w.u8(9), w.i32(0), w.i32(0); },
       [](wire::Reader& r) { wire::get_pointer(r); }, "a pointer event of kind 9"},
      {"bytes left over", [](wire::Writer& w) { w.u32(1), w.u8(0), w.i32(0), w.i32(0), w.u8(0); },
       [](wire::Reader& r) { wire::get_pointer(r); }, "1 bytes left over after the pointer message"},
      {"a bitness that is none", [](wire::Writer& w) { w.u32(kVersion), w.u32(16); },
       [](wire::Reader& r) { wire::get_hello(r); }, "a bitness of 16"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> body;
    wire::Writer w(body);
    row.write(w);
    wire::Reader r(body);
    // A row passes only by throwing Damaged with the expected reason. Returning normally is
    // reported as accepted, and an exception of another type is not caught here and fails the
    // test.
    try {
      row.read(r);
      r.done("test");
      ADD_FAILURE() << "accepted";
    } catch (const wire::Damaged& e) {
      EXPECT_NE(std::string(e.what()).find(row.reason), std::string::npos) << e.what();
    }
  }
  // A header announcing more than a message may have.
  const uint8_t huge[8] = {0, 0, 0, 0x40, 0x85, 0, 0, 0};
  EXPECT_THROW(wire::read_header(huge), wire::Damaged);
}

}  // namespace
