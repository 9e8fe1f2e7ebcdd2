// G-meter, clock and hour meter.
//
// Gmeter: the present load factor and two memory pointers for the highest
// and lowest load seen since the last reset. Clock: three hands driven
// straight by the time variables. Hobb: six drums of accumulated hours, the
// last two rolling.
#include <algorithm>
#include <cmath>

#include "frame/declare.h"
#include "instruments/instruments.h"

namespace instruments {
using namespace frame;

namespace {

// ========================================================== Gmeter ====

// The load factor in g, limited to what the dial shows. A value that is not
// a number passes through: the present pointer holds, the memories keep
// their values.
constexpr double kLoadUnitsPerG = 624;
double load_factor(ElementHeader* element) {
  return std::clamp(element_as<Needle>(element).variable.value.number() / kLoadUnitsPerG, -5.0, 10.0);
}

// The memories, shared by every Gmeter of the module; 1 g is level flight.
constexpr double kLevelFlight = 1.0;
double highest_memory = kLevelFlight;
double lowest_memory = kLevelFlight;

double FRAME_CALL present_load(ElementHeader* element) { return load_factor(element); }

// Each memory moves only outward, and only while its pointer is updated.
double FRAME_CALL highest_load_memory(ElementHeader* element) {
  const double g = load_factor(element);
  if (g > highest_memory) highest_memory = g;
  return highest_memory;
}
double FRAME_CALL lowest_load_memory(ElementHeader* element) {
  const double g = load_factor(element);
  if (g < lowest_memory) lowest_memory = g;
  return lowest_memory;
}

int32_t FRAME_CALL reset_memories(MousePoint*, uint32_t) {
  highest_memory = kLevelFlight;
  lowest_memory = kLevelFlight;
  return 0;
}

// Pivot (152, 161); values in g.
constinit NonlinearityRow gmeter_table[] = {
    row(237, 231, -5), row(200, 257, -4), row(110, 255, -2), row(51, 197, 0),  row(42, 161, 1),
    row(48, 117, 2),   row(109, 55, 4),   row(195, 51, 6),   row(261, 114, 8), row(259, 200, 10),
};

constinit FailureRecord gmeter_present_failures[] = {failure(20, 2), kEndOfFailures};
constinit FailureRecord gmeter_lowest_failures[] = {failure(20, 2), kEndOfFailures};
constinit FailureRecord gmeter_highest_failures[] = {failure(20, 2), kEndOfFailures};

extern Needle gmeter_present;
extern Needle gmeter_lowest;
extern Needle gmeter_highest;
constinit ElementHeader* const gmeter_dial_children[] = {&gmeter_present.header, nullptr};
constinit ElementHeader* const gmeter_present_children[] = {&gmeter_lowest.header, nullptr};
constinit ElementHeader* const gmeter_lowest_children[] = {&gmeter_highest.header, nullptr};

constexpr uint32_t kGmeterPointer = 326;  // one picture for all three

// The present pointer is drawn lowest, the highest-memory pointer on top.
constinit StaticImage gmeter_dial = static_image({.bitmap = 325,
                                                  .position = {0, 0},
                                                  .draw_flags = kDrawTransparent | kDrawBit2,
                                                  .children = gmeter_dial_children,
                                                  .gauge = &Gmeter});
constinit Needle gmeter_present = needle({.bitmap = kGmeterPointer,
                                          .position = {152, 161},
                                          .pivot = {15, 8},
                                          .token = 351,  // load factor, 1/624 g
                                          .callback = present_load,
                                          .table = gmeter_table,
                                          .max_turn = 6,
                                          .failures = gmeter_present_failures,
                                          .draw_flags = kDrawTransparent | kDrawBit2,
                                          .children = gmeter_present_children,
                                          .gauge = &Gmeter});
constinit Needle gmeter_lowest = needle({.bitmap = kGmeterPointer,
                                         .position = {152, 161},
                                         .pivot = {15, 8},
                                         .token = 351,
                                         .callback = lowest_load_memory,
                                         .table = gmeter_table,
                                         .max_turn = 6,
                                         .failures = gmeter_lowest_failures,
                                         .draw_flags = kDrawTransparent | kDrawBit2,
                                         .children = gmeter_lowest_children,
                                         .gauge = &Gmeter});
constinit Needle gmeter_highest = needle({.bitmap = kGmeterPointer,
                                          .position = {152, 161},
                                          .pivot = {15, 8},
                                          .token = 351,
                                          .callback = highest_load_memory,
                                          .table = gmeter_table,
                                          .max_turn = 6,
                                          .failures = gmeter_highest_failures,
                                          .draw_flags = kDrawTransparent | kDrawBit2,
                                          .gauge = &Gmeter});
constinit ElementList gmeter_elements = {&gmeter_dial.header};

constinit MouseRect gmeter_mouse[] = {
    mouse_parent({0, 0, 0, 0}, 0xAA1A),
    mouse_child({0, 260, 40, 40}, kCursorHand, kMousePress, reset_memories),
    mouse_end_parent(),
    mouse_end_list(),
};

}  // namespace

constinit GaugeHeader Gmeter =
    gauge({.name = "Gmeter", .elements = gmeter_elements, .size_value = 70, .mouse_rects = gmeter_mouse});

namespace {

// =========================================================== Clock ====

// No callbacks: the host turns each time variable straight into an angle.
// Pivot (154, 148): 0 at twelve o'clock, 11 at eleven o'clock, 59 about six
// degrees before 0.
constinit NonlinearityRow clock_hour_table[] = {row(157, 35, 0), row(101, 51, 11)};
constinit NonlinearityRow clock_minute_table[] = {row(157, 35, 0), row(145, 37, 59)};
constinit NonlinearityRow clock_second_table[] = {row(157, 35, 0), row(145, 37, 59)};

extern Needle clock_hour;
extern Needle clock_minute;
extern Needle clock_second;
constinit ElementHeader* const clock_face_children[] = {&clock_hour.header, nullptr};
constinit ElementHeader* const clock_hour_children[] = {&clock_minute.header, nullptr};
constinit ElementHeader* const clock_minute_children[] = {&clock_second.header, nullptr};

constinit StaticImage clock_face = static_image({.bitmap = 320,
                                                 .position = {0, 0},
                                                 .draw_flags = kDrawTransparent,
                                                 .children = clock_face_children,
                                                 .gauge = &Clock});
constinit Needle clock_hour = needle({.bitmap = 321,
                                      .position = {154, 148},
                                      .pivot = {11, 11},
                                      .token = 3,  // hour
                                      .table = clock_hour_table,
                                      .max_turn = 0,
                                      .draw_flags = kDrawTransparent | kDrawBit2,
                                      .children = clock_hour_children,
                                      .gauge = &Clock});
constinit Needle clock_minute = needle({.bitmap = 322,
                                        .position = {154, 148},
                                        .pivot = {11, 11},
                                        .token = 4,  // minute
                                        .table = clock_minute_table,
                                        .max_turn = 0,
                                        .draw_flags = kDrawTransparent | kDrawBit2,
                                        .children = clock_minute_children,
                                        .gauge = &Clock});
constinit Needle clock_second = needle({.bitmap = 323,
                                        .position = {154, 148},
                                        .pivot = {52, 7},  // the counterweight tail lies behind the pivot
                                        .token = 5,        // second
                                        .table = clock_second_table,
                                        .max_turn = 0,
                                        .draw_flags = kDrawTransparent | kDrawBit2,
                                        .gauge = &Clock});
constinit ElementList clock_elements = {&clock_face.header};

// The knob in the face's lower-left corner; the host sends its events once
// per click.
constinit MouseRect clock_mouse[] = {
    mouse_parent({0, 0, 0, 0}, 0xAB16),
    mouse_parent({0, 228, 72, 72}),
    mouse_child_event({0, 0, 36, 72}, kCursorDownArrow, kMousePress, 65657),
    mouse_child_event({36, 0, 36, 72}, kCursorUpArrow, kMousePress, 65658),
    mouse_end_parent(),
    mouse_end_parent(),
    mouse_end_list(),
};

}  // namespace

constinit GaugeHeader Clock =
    gauge({.name = "Clock", .elements = clock_elements, .size_value = 70, .mouse_rects = clock_mouse});

namespace {

// ============================================================ Hobb ====

// Token 607 is the accumulated time in seconds. Whole hours h are truncated
// toward zero (NaN reads as 0, beyond the 32-bit range as its limit); the
// four left drums step from digit to digit, the thousands drum without
// wrapping.
constexpr double kSecondsPerHour = 3600;
double hours(ElementHeader* element) {
  return element_as<MovingImage>(element).variable_y.value.number() / kSecondsPerHour;
}
int32_t whole_hours(ElementHeader* element) { return truncate_to_int32(hours(element)); }

// What lies past the whole number, 0 for a value that is not finite (whose
// fraction has no meaning), so the rolling drums always get a number.
double fraction(double x) { return std::isfinite(x) ? x - std::trunc(x) : 0; }

double FRAME_CALL thousands_of_hours(ElementHeader* element) { return whole_hours(element) / 1000; }
double FRAME_CALL hundreds_of_hours(ElementHeader* element) { return whole_hours(element) / 100 % 10; }
double FRAME_CALL tens_of_hours(ElementHeader* element) { return whole_hours(element) / 10 % 10; }
double FRAME_CALL units_of_hours(ElementHeader* element) { return whole_hours(element) % 10; }
// The two right drums roll: 0 up to, not including, 100 over their range.
double FRAME_CALL tenths_of_hours(ElementHeader* element) { return 100 * fraction(hours(element)); }
double FRAME_CALL hundredths_of_hours(ElementHeader* element) { return 100 * fraction(10 * hours(element)); }

constexpr uint32_t kWhiteDigitDrum = 4450;  // window 4451
constexpr uint32_t kDarkDigitDrum = 4453;   // window 4454
constexpr uint32_t kAccumulatedSeconds = 607;

constinit FailureRecord hobb_thousands_failures[] = {failure(20, 1), kEndOfFailures};
constinit FailureRecord hobb_hundreds_failures[] = {failure(20, 1), kEndOfFailures};
constinit FailureRecord hobb_tens_failures[] = {failure(20, 1), kEndOfFailures};
constinit FailureRecord hobb_units_failures[] = {failure(20, 1), kEndOfFailures};
constinit FailureRecord hobb_tenths_failures[] = {failure(20, 1), kEndOfFailures};
constinit FailureRecord hobb_hundredths_failures[] = {failure(20, 1), kEndOfFailures};

extern MovingImage hobb_thousands, hobb_hundreds, hobb_tens, hobb_units, hobb_tenths, hobb_hundredths;
constinit ElementHeader* const hobb_plate_children[] = {
    &hobb_thousands.header, &hobb_hundreds.header,   &hobb_tens.header, &hobb_units.header,
    &hobb_tenths.header,    &hobb_hundredths.header, nullptr,
};

constinit StaticImage hobb_plate = static_image({.bitmap = 4448,
                                                 .position = {0, 0},
                                                 .draw_flags = kDrawTransparent | kDrawBit2 | kDrawBit4000,
                                                 .children = hobb_plate_children,
                                                 .gauge = &Hobb});

constexpr MovingImage hobb_drum(uint32_t strip, int32_t x, double top, ElementCallback callback,
                                FailureRecord* failures) {
  return moving_image({.bitmap = strip,
                       .position = {x, 0},
                       .token_x = 0,
                       .min_x = 0,
                       .max_x = 0,
                       .token_y = kAccumulatedSeconds,
                       .min_y = 0,
                       .max_y = top,
                       .callback_x = nullptr,
                       .callback_y = callback,
                       .failures = failures,
                       .draw_flags = kDrawTransparent | kDrawBit2,
                       .gauge = &Hobb});
}

constinit MovingImage hobb_thousands = hobb_drum(kWhiteDigitDrum, 0, 9, thousands_of_hours, hobb_thousands_failures);
constinit MovingImage hobb_hundreds = hobb_drum(kWhiteDigitDrum, 17, 9, hundreds_of_hours, hobb_hundreds_failures);
constinit MovingImage hobb_tens = hobb_drum(kWhiteDigitDrum, 34, 9, tens_of_hours, hobb_tens_failures);
constinit MovingImage hobb_units = hobb_drum(kWhiteDigitDrum, 51, 9, units_of_hours, hobb_units_failures);
constinit MovingImage hobb_tenths = hobb_drum(kDarkDigitDrum, 68, 99, tenths_of_hours, hobb_tenths_failures);
constinit MovingImage hobb_hundredths =
    hobb_drum(kDarkDigitDrum, 85, 99, hundredths_of_hours, hobb_hundredths_failures);
constinit ElementList hobb_elements = {&hobb_plate.header};

constinit MouseRect hobb_mouse[] = {
    mouse_parent({0, 0, 0, 0}),
    mouse_end_parent(),
    mouse_end_list(),
};

}  // namespace

constinit GaugeHeader Hobb =
    gauge({.name = "Hobb", .elements = hobb_elements, .size_value = 100, .mouse_rects = hobb_mouse});

}  // namespace instruments
