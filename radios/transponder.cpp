// Transponder: code drums, four code knobs whose clicks the host turns into
// key events, a five-position mode selector and the reply lamp. The selector
// and the lamp are the module's own: nothing is sent for them and no
// simulator variable reflects them. Their timing comes from the simulator's
// clock count, read whenever the host updates the gauge.
//
// The same gauge in both editions.
#include "frame/declare.h"
#include "radios/bcd.h"
#include "radios/radios.h"

namespace radios {
using namespace frame;

namespace {

// ======================================================= RadioTrans ====

// Token 38: the code in BCD, first digit in bits 12-15; each drum shows its
// nibble (drum_digit).

enum : int8_t { kModeOff = 0, kModeStandby = 1, kModeOn = 2, kModeAltitude = 3, kModeTest = 4 };
constexpr int8_t kLampLit = 0;    // the lamp icon's only state
constexpr int8_t kLampDark = -1;  // no state: the face's dark lens shows
constexpr int32_t kNotTiming = -1;

constexpr int64_t kBlinkLitCounts = 24;  // lit for elapsed counts 0 to 24
constexpr int64_t kBlinkCycle = 80;      // a new cycle begins after this many counts
constexpr int64_t kTestHold = 24;        // TST springs back to ALT after this many counts

// One set for the module, shared by every instance.
int8_t selector_position = kModeOff;
int8_t lamp_state = kLampDark;
int32_t blink_start = kNotTiming;
int32_t test_start = kNotTiming;

constexpr uint32_t kClockCount = 1;  // advanced steadily by the simulator

// The host fills in the count as a double.
double clock_count() {
  VariableBlock clock = variable(kClockCount);
  read_variable(&clock);
  return clock.value.number();
}

// Counts elapsed since *start, starting the timing now if none is running.
// The whole count is kept and the ends of the blink cycle and of the TST hold
// are taken as reached, not met exactly: the host's updates need not fall on
// every count, and a missed count must not leave the lamp lit or TST held
// until a narrow count wraps round. A clock that ran backwards (a reloaded
// flight) starts the timing afresh for the same reason.
int64_t elapsed_since(int32_t& start, double clock) {
  if (start == kNotTiming) start = truncate_to_int32(clock);
  int64_t d = truncate_to<int64_t>(clock - start);
  if (d < 0) {
    start = truncate_to_int32(clock);
    d = 0;
  }
  return d;
}

// Blinks in ON and ALT, lit steadily in TST, dark in OFF and SBY. A cycle
// ends once it has run its counts, also when one update skips past the end.
double FRAME_CALL reply_lamp(ElementHeader*) {
  if (selector_position == kModeTest) {
    lamp_state = kLampLit;
  } else if (selector_position <= kModeStandby) {
    blink_start = kNotTiming;
    lamp_state = kLampDark;
  } else {
    const int64_t d = elapsed_since(blink_start, clock_count());
    if (d >= kBlinkCycle) blink_start = kNotTiming;  // the next call begins a new cycle
    lamp_state = d <= kBlinkLitCounts ? kLampLit : kLampDark;
  }
  return lamp_state;
}

// TST is spring-loaded: held for its counts, then back to ALT with a blink
// cycle that starts lit.
double FRAME_CALL mode_selector(ElementHeader*) {
  if (selector_position == kModeTest && elapsed_since(test_start, clock_count()) >= kTestHold) {
    selector_position = kModeAltitude;
    test_start = kNotTiming;
    blink_start = kNotTiming;
  }
  return selector_position;
}

int32_t FRAME_CALL selector_down(MousePoint*, uint32_t) {
  if (selector_position > kModeOff) {
    if (selector_position == kModeTest) {
      test_start = kNotTiming;
      blink_start = kNotTiming;
    }
    --selector_position;
  }
  return 0;
}
int32_t FRAME_CALL selector_up(MousePoint*, uint32_t) {
  if (selector_position < kModeTest) ++selector_position;
  return 0;
}

constexpr uint32_t kTransponderFace = 304;
constexpr uint32_t kCodeDrum = 305;  // window 306
constexpr uint32_t kReplyLamp = 307;
constexpr uint32_t kModeSelector = 309;  // 309 + position: OFF, SBY, ON, ALT, TST
constexpr uint32_t kTransponderCode = 38;
constexpr uint32_t kTransponderHelpId = 0xA70A;

constinit FailureRecord third_digit_failures[] = {failure(21, 1), failure(17, 0), kEndOfFailures};
constinit FailureRecord second_digit_failures[] = {failure(21, 1), failure(17, 0), kEndOfFailures};
constinit FailureRecord first_digit_failures[] = {failure(21, 1), failure(17, 0), kEndOfFailures};
constinit FailureRecord reply_lamp_failures[] = {failure(21, 1), failure(17, 0), kEndOfFailures};

extern MovingImage fourth_digit, third_digit, second_digit, first_digit;
extern Icon reply_lamp_icon, mode_selector_icon;
constinit ElementHeader* const transponder_face_children[] = {
    &fourth_digit.header,
    &reply_lamp_icon.header,
    &mode_selector_icon.header,
    nullptr,
};
// The drums hang in one chain from the rightmost leftward.
constinit ElementHeader* const fourth_digit_children[] = {&third_digit.header, nullptr};
constinit ElementHeader* const third_digit_children[] = {&second_digit.header, nullptr};
constinit ElementHeader* const second_digit_children[] = {&first_digit.header, nullptr};

constexpr MovingImage code_drum(int32_t x, ElementCallback digit, FailureRecord* failures,
                                ElementHeader* const* children) {
  return digit_drum(kCodeDrum, {x, 14}, kTransponderCode, digit, failures, children, &RadioTrans);
}

constinit StaticImage transponder_face = static_image({.bitmap = kTransponderFace,
                                                       .position = {0, 0},
                                                       .draw_flags = kDrawTransparent | kDrawBit2,
                                                       .children = transponder_face_children,
                                                       .gauge = &RadioTrans});
constinit MovingImage fourth_digit = code_drum(304, drum_digit<0>, nullptr, fourth_digit_children);
constinit MovingImage third_digit = code_drum(246, drum_digit<4>, third_digit_failures, third_digit_children);
constinit MovingImage second_digit = code_drum(188, drum_digit<8>, second_digit_failures, second_digit_children);
constinit MovingImage first_digit = code_drum(130, drum_digit<12>, first_digit_failures, nullptr);
constinit Icon reply_lamp_icon = icon({.bitmap = kReplyLamp,
                                       .position = {79, 22},
                                       .states = 1,
                                       .token = 0,
                                       .callback = reply_lamp,
                                       .failures = reply_lamp_failures,
                                       .draw_flags = kDrawTransparent | kDrawBit2 | kDrawLit,
                                       .gauge = &RadioTrans});
constinit Icon mode_selector_icon = icon({.bitmap = kModeSelector,
                                          .position = {10, 15},
                                          .states = 5,
                                          .token = 0,
                                          .callback = mode_selector,
                                          .draw_flags = kDrawTransparent | kDrawBit2,
                                          .gauge = &RadioTrans});
constinit ElementList transponder_elements = {&transponder_face.header};

// The selector's left half turns it down, its right half up; the code knobs'
// clicks are key events the host sends, repeated while held.
constinit MouseRect transponder_mouse[] = {
    mouse_parent({0, 0, 0, 0}, kTransponderHelpId),
    mouse_child({10, 15, 20, 50}, kCursorDownArrow, kMousePress, selector_down),
    mouse_child({30, 15, 30, 50}, kCursorUpArrow, kMousePress, selector_up),
    mouse_child_event({120, 30, 24, 24}, kCursorUpArrow, kMousePressRepeat, 65651),  // first-digit knob
    mouse_child_event({178, 30, 24, 24}, kCursorUpArrow, kMousePressRepeat, 65652),  // second-digit knob
    mouse_child_event({236, 30, 24, 24}, kCursorUpArrow, kMousePressRepeat, 65653),  // third-digit knob
    mouse_child_event({294, 30, 24, 24}, kCursorUpArrow, kMousePressRepeat, 65654),  // fourth-digit knob
    mouse_end_parent(),
    mouse_end_list(),
};

}  // namespace

constinit GaugeHeader RadioTrans = gauge(
    {.name = "RadioTrans", .elements = transponder_elements, .size_value = 200, .mouse_rects = transponder_mouse});

}  // namespace radios
