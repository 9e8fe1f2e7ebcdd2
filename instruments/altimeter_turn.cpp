// Altimeter and turn coordinator.
//
// Altimetro: three pointers on one dial, all driven by the altitude through
// one table whose rows 0 and 999 lie one pixel apart, so each pointer's value
// 0..999 sweeps a whole clockwise turn; a barometric card behind a window; a
// setting knob; and a click area that shows or hides panel window 1003.
// Turn: a ball running along the inclinometer tube and a turn needle.
#include <algorithm>
#include <cmath>

#include "frame/declare.h"
#include "instruments/instruments.h"

namespace instruments {
using namespace frame;

namespace {

// ======================================================= Altimetro ====

// The altitude in whole feet, truncated toward zero; NaN reads as 0 and an
// altitude beyond the 32-bit range as its nearest limit, so every pointer
// gets a defined value.
int32_t altitude_feet(ElementHeader* element) {
  return truncate_to_int32(element_as<Needle>(element).variable.value.number());
}

// Each pointer's value is one table unit per step: the hundreds pointer turns
// once per 1 000 ft in 1 ft steps, the thousands pointer once per 10 000 ft in
// 10 ft steps, the ten-thousands pointer once per 100 000 ft in 100 ft steps
// (without wrapping). Remainders keep the altitude's sign, so a negative
// altitude gives negative values, which rest at the table's first row.
double FRAME_CALL altimeter_hundreds(ElementHeader* element) { return altitude_feet(element) % 1000; }
double FRAME_CALL altimeter_thousands(ElementHeader* element) { return altitude_feet(element) % 10000 / 10; }
double FRAME_CALL altimeter_ten_thousands(ElementHeader* element) { return altitude_feet(element) / 100; }

// The card turns 10 degrees per 0.1 inch of mercury, 0 at 28.1 and 340 at
// 31.5, and stays at its limit beyond them. A setting that is not a number
// shows the card at 28.1.
constexpr double kLowestSetting = 28.1;   // inches of mercury
constexpr double kHighestSetting = 31.5;  // inches of mercury
double FRAME_CALL barometric_card(ElementHeader* element) {
  const double v = element_as<Sprite>(element).variable_turn.value.number();
  if (std::isnan(v)) return 0;
  return (std::clamp(v, kLowestSetting, kHighestSetting) - kLowestSetting) * 100;
}

// Returns the host's result: 1 when the window is now shown, 0 when hidden.
constexpr uint32_t kAltimeterPanelWindow = 1003;
int32_t FRAME_CALL toggle_window_1003(MousePoint*, uint32_t) { return toggle_panel_window(kAltimeterPanelWindow); }

// Rows 0 and 999 lie just right of twelve o'clock as seen from the pivot
// (149, 150), one pixel apart: one whole clockwise turn.
constinit NonlinearityRow altimeter_table[] = {
    row(156, 41, 0),
    row(155, 41, 999),
};

constinit FailureRecord altimetro_card_failures[] = {failure(7, 1), failure(3, 1), kEndOfFailures};
constinit FailureRecord altimetro_ten_thousands_failures[] = {failure(7, 1), failure(3, 1), kEndOfFailures};
constinit FailureRecord altimetro_thousands_failures[] = {failure(7, 1), failure(3, 1), kEndOfFailures};
constinit FailureRecord altimetro_hundreds_failures[] = {failure(7, 1), failure(3, 1), kEndOfFailures};

extern Sprite altimetro_card;
extern Needle altimetro_ten_thousands;
extern Needle altimetro_thousands;
extern Needle altimetro_hundreds;
constinit ElementHeader* const altimetro_dial_children[] = {&altimetro_card.header, nullptr};
constinit ElementHeader* const altimetro_card_children[] = {&altimetro_ten_thousands.header, nullptr};
constinit ElementHeader* const altimetro_ten_thousands_children[] = {&altimetro_thousands.header, nullptr};
constinit ElementHeader* const altimetro_thousands_children[] = {&altimetro_hundreds.header, nullptr};

constinit StaticImage altimetro_dial = static_image({.bitmap = 4400,
                                                     .position = {0, 0},
                                                     .draw_flags = kDrawTransparent | kDrawBit80,
                                                     .children = altimetro_dial_children,
                                                     .gauge = &Altimetro});
constinit Sprite altimetro_card = sprite({.bitmap = 4405,  // the card; its window is 4406
                                          .position = {229, 130},
                                          .centre = {154, 156},
                                          .token_x = 0,
                                          .scale_x = 0,
                                          .token_y = 0,
                                          .scale_y = 0,
                                          .token_turn = 76,  // barometric setting, inches of mercury
                                          .scale_turn = 1.0,
                                          .texture_scale_x = 1.1f,
                                          .texture_scale_y = 1.1f,
                                          .callback_turn = barometric_card,
                                          .failures = altimetro_card_failures,
                                          .draw_flags = kDrawTransparent | kDrawBit80,
                                          .children = altimetro_card_children,
                                          .gauge = &Altimetro});
constinit Needle altimetro_ten_thousands = needle({.bitmap = 4401,
                                                   .position = {149, 150},
                                                   .pivot = {17, 16},
                                                   .token = 74,  // altitude shown by the altimeter, feet
                                                   .callback = altimeter_ten_thousands,
                                                   .table = altimeter_table,
                                                   .max_turn = 0,
                                                   .failures = altimetro_ten_thousands_failures,
                                                   .draw_flags = kDrawTransparent | kDrawBit2,
                                                   .children = altimetro_ten_thousands_children,
                                                   .gauge = &Altimetro});
constinit Needle altimetro_thousands = needle({.bitmap = 4402,
                                               .position = {149, 150},
                                               .pivot = {15, 12},
                                               .token = 74,
                                               .callback = altimeter_thousands,
                                               .table = altimeter_table,
                                               .max_turn = 0,
                                               .failures = altimetro_thousands_failures,
                                               .draw_flags = kDrawTransparent | kDrawBit2,
                                               .children = altimetro_thousands_children,
                                               .gauge = &Altimetro});
constinit Needle altimetro_hundreds = needle({.bitmap = 4403,
                                              .position = {149, 150},
                                              .pivot = {50, 7},
                                              .token = 74,
                                              .callback = altimeter_hundreds,
                                              .table = altimeter_table,
                                              .max_turn = 0,
                                              .failures = altimetro_hundreds_failures,
                                              .draw_flags = kDrawTransparent | kDrawBit2,
                                              .gauge = &Altimetro});
constinit ElementList altimetro_elements = {&altimetro_dial.header};

// The knob's halves repeat while held; the host sends their events itself.
constinit MouseRect altimetro_mouse[] = {
    mouse_parent({0, 0, 0, 0}, 0xAB07),
    mouse_child({0, 0, 300, 230}, kCursorHand, kMousePress, toggle_window_1003),
    mouse_parent({6, 241, 64, 64}, 0xAB08),  // setting knob
    mouse_child_event({0, 0, 32, 64}, kCursorDownArrow, kMousePressRepeat, 65884),
    mouse_child_event({32, 0, 32, 64}, kCursorUpArrow, kMousePressRepeat, 65883),
    mouse_end_parent(),
    mouse_end_parent(),
    mouse_end_list(),
};

}  // namespace

constinit GaugeHeader Altimetro =
    gauge({.name = "Altimetro", .elements = altimetro_elements, .size_value = 302, .mouse_rects = altimetro_mouse});

namespace {

// ============================================================ Turn ====

// The ball rises (negative y) by 0.02 pixel per unit of displacement on
// either side of the centre, following the curved tube.
double FRAME_CALL ball_rise(ElementHeader* element) {
  return -0.02 * std::fabs(element_as<Slider>(element).variable_y.value.number());
}

// The needle never passes the +-900 points; a rate that is not a number
// passes through and the host holds the needle where it is.
double FRAME_CALL turn_limit(ElementHeader* element) {
  return std::clamp(element_as<Needle>(element).variable.value.number(), -900.0, 900.0);
}

// Pivot (148, 248); the value 0 points straight up, +-546 are the
// intermediate calibration points.
constinit NonlinearityRow turn_table[] = {
    row(70, 50, -900), row(114, 35, -546), row(150, 30, 0), row(186, 35, 546), row(230, 50, 900),
};

constinit FailureRecord turn_dial_failures[] = {failure(18, 0), kEndOfFailures};
constinit FailureRecord turn_needle_failures[] = {failure(18, 1), failure(20, 2), kEndOfFailures};

extern Slider turn_ball;
extern Needle turn_needle;
constinit ElementHeader* const turn_dial_children[] = {&turn_ball.header, nullptr};
constinit ElementHeader* const turn_ball_children[] = {&turn_needle.header, nullptr};

constinit StaticImage turn_dial = static_image({.bitmap = 289,
                                                .position = {0, 0},
                                                .draw_flags = kDrawTransparent,
                                                .children = turn_dial_children,
                                                .failures = turn_dial_failures,
                                                .gauge = &Turn});
constinit Slider turn_ball = slider({.bitmap = 290,
                                     .position = {140, 170},
                                     .token_x = 69,  // ball displacement
                                     .scale_x = 0.554688,
                                     .token_y = 69,
                                     .scale_y = 1.0,
                                     .callback_x = nullptr,
                                     .callback_y = ball_rise,
                                     .draw_flags = kDrawTransparent | kDrawBit2,
                                     .children = turn_ball_children,
                                     .gauge = &Turn});
constinit Needle turn_needle = needle({.bitmap = 293,
                                       .position = {148, 248},
                                       .pivot = {16, 17},
                                       .token = 70,  // rate of turn
                                       .callback = turn_limit,
                                       .table = turn_table,
                                       .max_turn = 6,
                                       .failures = turn_needle_failures,
                                       .draw_flags = kDrawTransparent | kDrawBit2,
                                       .gauge = &Turn});
constinit ElementList turn_elements = {&turn_dial.header};

constinit MouseRect turn_mouse[] = {
    mouse_parent({0, 0, 0, 0}, 0xAB71),
    mouse_end_parent(),
    mouse_end_list(),
};

}  // namespace

constinit GaugeHeader Turn =
    gauge({.name = "Turn", .elements = turn_elements, .size_value = 115, .mouse_rects = turn_mouse});

}  // namespace instruments
