// The frame's standard routines as the host sees them: whatever gauge a
// routine is called for, it hands the root element of the module's first
// gauge to the operation of its stage in whatever table ImportTable holds at
// that moment, with the host's argument, and returns that operation's result.
#include <gtest/gtest.h>

#include <vector>

#include "frame/gps.h"  // its layout checks, in this build's width
#include "host/host.h"
#include "tests/unit/module_files.h"

namespace {

struct Call {
  int table;  // which of the tables below served it
  int operation;
  frame::ElementHeader* root;
  uintptr_t argument;
};
std::vector<Call> g_calls;

// Each operation answers 1000 * table + operation, so a result shows where
// it came from.
template <int Table>
struct Recorder {
  static int32_t answer(int op, frame::ElementHeader* root, uintptr_t argument) {
    g_calls.push_back({Table, op, root, argument});
    return 1000 * Table + op;
  }
  static int32_t FRAME_CALL query(frame::ElementHeader* r) { return answer(20, r, 0); }
  static int32_t FRAME_CALL install(frame::ElementHeader* r, uintptr_t a) { return answer(21, r, a); }
  static int32_t FRAME_CALL initialise(frame::ElementHeader* r) { return answer(22, r, 0); }
  static int32_t FRAME_CALL update(frame::ElementHeader* r) { return answer(23, r, 0); }
  static int32_t FRAME_CALL generate(frame::ElementHeader* r, uint32_t a) { return answer(24, r, a); }
  static int32_t FRAME_CALL draw(frame::ElementHeader* r) { return answer(25, r, 0); }
  static int32_t FRAME_CALL kill(frame::ElementHeader* r) { return answer(27, r, 0); }
  static frame::PanelServices table() {
    frame::PanelServices s{};
    s.element_list_query = query;
    s.element_list_install = install;
    s.element_list_initialise = initialise;
    s.element_list_update = update;
    s.element_list_generate = generate;
    s.element_list_draw = draw;
    s.element_list_kill = kill;
    return s;
  }
};

TEST(StandardRoutines, ForwardTheFirstGaugesRootToTheTableOfTheMoment) {
  host::Host h;
  host::Module& m = h.load(test_files::module_file("Kavrel0"));
  ASSERT_GE(m.gauges().size(), 3u);
  frame::ElementHeader* const first_root = m.gauges()[0]->elements[0];
  // Flaps and GearPos are not the first gauge.
  host::GaugeInstance& flaps = h.open("Kavrel0", "Flaps", "Flaps");
  host::GaugeInstance& gear = h.open("Kavrel0", "GearPos", "GearPos");

  frame::PanelServices one = Recorder<1>::table(), two = Recorder<2>::table();
  frame::PanelServices* const bound = m.import_table()->services.table;
  struct Case {
    host::GaugeInstance* gauge;
    frame::PanelServices* table;  // what ImportTable holds for the call
    int routine;
    uintptr_t argument;
    int expected_table;  // 0: no call reaches a table
    int operation;
    uintptr_t passed;  // the argument the operation receives
    int32_t result;
  } cases[] = {
      {&flaps, &one, 1, 0, 1, 20, 0, 1020},
      {&gear, &two, 1, 0, 2, 20, 0, 2020},  // the table is read at the call
      {&flaps, &one, 2, 0xDEADBEEF, 1, 21, 0xDEADBEEF, 1021},
      {&flaps, &one, 2, 0, 1, 21, 0, 1021},
      {&gear, &one, 3, 0, 1, 22, 0, 1022},
      {&gear, &two, 4, 0, 2, 23, 0, 2023},
      {&flaps, &two, 5, 0xFFFFFFFF, 2, 24, 0xFFFFFFFF, 2024},
      {&flaps, &one, 5, 0x80000000, 1, 24, 0x80000000, 1024},
      {&gear, &one, 6, 0, 1, 25, 0, 1025},
      {&flaps, &two, 7, 0, 2, 27, 0, 2027},
      {&flaps, nullptr, 4, 0, 0, 0, 0, 0},  // not bound: nothing is called, 0
      {&gear, nullptr, 2, 5, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    m.import_table()->services.table = c.table;
    const int32_t result = c.gauge->call_routine(c.routine, c.argument);
    m.import_table()->services.table = bound;
    SCOPED_TRACE(testing::Message() << c.gauge->name() << " routine " << c.routine);
    EXPECT_EQ(result, c.result);
    if (c.expected_table == 0) {
      EXPECT_TRUE(g_calls.empty());
      continue;
    }
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].table, c.expected_table);
    EXPECT_EQ(g_calls[0].operation, c.operation);
    EXPECT_EQ(g_calls[0].root, first_root);
    EXPECT_EQ(g_calls[0].argument, c.passed);
  }
}

TEST(StandardRoutines, ATableWithoutTheOperationGivesZero) {
  host::Host h;
  host::Module& m = h.load(test_files::module_file("Kavrel0"));
  host::GaugeInstance& flaps = h.open("Kavrel0", "Flaps", "Flaps");
  frame::PanelServices empty{};
  frame::PanelServices* const bound = m.import_table()->services.table;
  m.import_table()->services.table = &empty;
  for (int routine = 1; routine <= 7; ++routine) EXPECT_EQ(flaps.call_routine(routine, 1), 0) << routine;
  m.import_table()->services.table = bound;
}

}  // namespace
