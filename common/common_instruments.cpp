// The common instruments: attitude indicator, control-surface positions, fuel
// quantity, fuel selector, outside air temperature and the whiskey compass.
//
// Every newer-edition module compiles this source and carries the same data,
// the same pictures under the same numbers, and the same callbacks.
#include "common/common.h"
#include "frame/declare.h"
#include "instruments/heading_card.h"
#include "platform/wsprintf.h"

namespace common {
using namespace frame;

namespace {

// ======================================================== Attitude ====

// The horizon stops at 43 degrees of pitch either way (86 pixels of shift).
// A pitch that is not a number passes through; the host has nowhere to shift
// the ball and leaves it centred.
double FRAME_CALL pitch_limit(ElementHeader* element) {
  const double v = element_as<Sprite>(element).variable_y.value.number();
  if (v > 43) return 43;
  if (v < -43) return -43;
  return v;
}

constinit FailureRecord attitude_case_failures[] = {failure(8, 0), kEndOfFailures};
constinit FailureRecord attitude_horizon_failures[] = {failure(8, 0), kEndOfFailures};
constinit FailureRecord attitude_bank_failures[] = {failure(8, 0), kEndOfFailures};

extern Sprite attitude_horizon;
extern Sprite attitude_bank_scale;
constinit ElementHeader* const attitude_case_children[] = {&attitude_horizon.header, nullptr};
constinit ElementHeader* const attitude_horizon_children[] = {&attitude_bank_scale.header, nullptr};

constinit StaticImage attitude_case = static_image({.bitmap = 4096,
                                                    .position = {0, 0},
                                                    .draw_flags = kDrawTransparent,
                                                    .children = attitude_case_children,
                                                    .failures = attitude_case_failures,
                                                    .gauge = &Attitude});
// Both sprites turn by -1 x the bank; the bank scale's black disc lets the
// horizon show through.
constinit Sprite attitude_horizon = sprite({.bitmap = 4352,  // the ball; its window is 4353
                                            .position = {55, 53},
                                            .centre = {137, 134},
                                            .token_x = 0,
                                            .scale_x = 0,
                                            .token_y = 78,  // pitch attitude, degrees
                                            .scale_y = 2.0,
                                            .token_turn = 80,  // bank attitude
                                            .scale_turn = -1.0,
                                            .texture_scale_x = 0.55f,
                                            .texture_scale_y = 0.55f,
                                            .callback_y = pitch_limit,
                                            .failures = attitude_horizon_failures,
                                            .draw_flags = kDrawTransparent | kDrawBit80,
                                            .children = attitude_horizon_children,
                                            .gauge = &Attitude});
constinit Sprite attitude_bank_scale = sprite({.bitmap = 4608,  // the bank marks; its window is 4609
                                               .position = {16, 13},
                                               .centre = {137, 134},
                                               .token_x = 0,
                                               .scale_x = 0,
                                               .token_y = 0,
                                               .scale_y = 0,
                                               .token_turn = 80,
                                               .scale_turn = -1.0,
                                               .texture_scale_x = 1.05f,
                                               .texture_scale_y = 1.05f,
                                               .failures = attitude_bank_failures,
                                               .draw_flags = kDrawTransparent | kDrawBit80,
                                               .gauge = &Attitude});
constinit ElementList attitude_elements = {&attitude_case.header};

constinit MouseRect attitude_mouse[] = {
    mouse_parent({0, 0, 0, 0}, 0xAB0D),
    mouse_end_parent(),
    mouse_end_list(),
};

}  // namespace

constinit GaugeHeader Attitude =
    gauge({.name = "Attitude", .elements = attitude_elements, .size_value = 100, .mouse_rects = attitude_mouse});

namespace {

// ================================================ Control_Surfaces ====

// No callbacks: each pointer moves by the variable times its scale.
extern Slider surfaces_pitch_trim;
extern Slider surfaces_aileron;
extern Slider surfaces_elevator;
extern Slider surfaces_rudder;
constinit ElementHeader* const surfaces_panel_children[] = {
    &surfaces_pitch_trim.header, &surfaces_aileron.header, &surfaces_elevator.header, &surfaces_rudder.header, nullptr};

constinit StaticImage surfaces_panel = static_image({.bitmap = 4864,
                                                     .position = {0, 0},
                                                     .draw_flags = kDrawTransparent,
                                                     .children = surfaces_panel_children,
                                                     .gauge = &Control_Surfaces});
// Pointing right at the TRIM scale.
constinit Slider surfaces_pitch_trim = slider({.bitmap = 5120,
                                               .position = {20, 44},
                                               .token_x = 0,
                                               .scale_x = 0,
                                               .token_y = 783,  // pitch trim
                                               .scale_y = -100.0,
                                               .draw_flags = kDrawTransparent | kDrawBit2,
                                               .gauge = &Control_Surfaces});
// Pointing down at the top scale.
constinit Slider surfaces_aileron = slider({.bitmap = 5376,
                                            .position = {95, 6},
                                            .token_x = 784,  // aileron position
                                            .scale_x = 100.0,
                                            .token_y = 0,
                                            .scale_y = 0,
                                            .draw_flags = kDrawTransparent | kDrawBit2,
                                            .gauge = &Control_Surfaces});
// Pointing left at the middle scale.
constinit Slider surfaces_elevator = slider({.bitmap = 5632,
                                             .position = {98, 46},
                                             .token_x = 0,
                                             .scale_x = 0,
                                             .token_y = 782,  // elevator position
                                             .scale_y = -70.0,
                                             .draw_flags = kDrawTransparent | kDrawBit2,
                                             .gauge = &Control_Surfaces});
// Pointing up at the bottom scale.
constinit Slider surfaces_rudder = slider({.bitmap = 5888,
                                           .position = {94, 83},
                                           .token_x = 786,  // rudder position
                                           .scale_x = 80.0,
                                           .token_y = 0,
                                           .scale_y = 0,
                                           .draw_flags = kDrawTransparent | kDrawBit2,
                                           .gauge = &Control_Surfaces});
constinit ElementList surfaces_elements = {&surfaces_panel.header};

// Help areas only, one per scale.
constinit MouseRect surfaces_mouse[] = {
    mouse_parent({0, 0, 0, 0}), mouse_parent({0, 0, 44, 94}, 0xAB53),    // the TRIM scale
    mouse_end_parent(),         mouse_parent({60, 0, 76, 16}, 0xAB5C),   // top scale
    mouse_end_parent(),         mouse_parent({82, 16, 32, 62}, 0xAB53),  // middle scale
    mouse_end_parent(),         mouse_parent({60, 78, 76, 16}, 0xAB78),  // bottom scale
    mouse_end_parent(),         mouse_end_parent(),
    mouse_end_list(),
};

}  // namespace

constinit GaugeHeader Control_Surfaces = gauge(
    {.name = "Control_Surfaces", .elements = surfaces_elements, .size_value = 100, .mouse_rects = surfaces_mouse});

namespace {

// ============================================================ Fuel ====

// The dial reads 0..75 gallons. A quantity that is not a number passes
// through, and the host holds the needle where it is.
double FRAME_CALL fuel_limit(ElementHeader* element) {
  const double v = element_as<Needle>(element).variable.value.number();
  if (v > 75) return 75;
  if (v < 0) return 0;
  return v;
}

// Pivot (150, 150): E at the left, 25 at the upper left, 50 at the right, 75
// at the lower right.
constinit NonlinearityRow fuel_table[] = {
    row(30, 182, 0),
    row(119, 47, 25),
    row(246, 93, 50),
    row(241, 221, 75),
};

constinit FailureRecord fuel_dial_failures[] = {failure(20, 2), failure(10, 1), kEndOfFailures};
constinit FailureRecord fuel_needle_failures[] = {failure(20, 2), failure(10, 1), kEndOfFailures};

extern Needle fuel_needle;
constinit ElementHeader* const fuel_dial_children[] = {&fuel_needle.header, nullptr};

constinit StaticImage fuel_dial = static_image({.bitmap = 6144,
                                                .position = {9, 0},
                                                .draw_flags = kDrawTransparent,
                                                .children = fuel_dial_children,
                                                .failures = fuel_dial_failures,
                                                .gauge = &Fuel});
constinit Needle fuel_needle = needle({.bitmap = 8192,
                                       .position = {150, 150},
                                       .pivot = {6, 12},
                                       .token = 386,  // fuel quantity, gallons
                                       .callback = fuel_limit,
                                       .table = fuel_table,
                                       .max_turn = 6,
                                       .failures = fuel_needle_failures,
                                       .draw_flags = kDrawTransparent | kDrawBit2 | kDrawBit80,
                                       .gauge = &Fuel});
constinit ElementList fuel_elements = {&fuel_dial.header};

constinit MouseRect fuel_mouse[] = {
    mouse_parent({0, 0, 0, 0}, 0xAB26),
    mouse_end_parent(),
    mouse_end_list(),
};

}  // namespace

constinit GaugeHeader Fuel =
    gauge({.name = "Fuel", .elements = fuel_elements, .size_value = 100, .mouse_rects = fuel_mouse});

namespace {

// =================================================== Fuel_Selector ====

// The selector's positions as the simulator numbers them.
enum FuelSelectorPosition : int32_t { kSelectorOff = 0, kSelectorBoth = 1, kSelectorLeft = 2, kSelectorRight = 3 };
// The pictures in dial order, clockwise from the bottom: OFF, L, B, R.
enum FuelSelectorPicture : int32_t { kPictureOff = 0, kPictureLeft = 1, kPictureBoth = 2, kPictureRight = 3 };
// The key events that put the selector at off, both, left, right.
constexpr uint32_t kSelectOff = 65955, kSelectBoth = 65956, kSelectLeft = 65957, kSelectRight = 65958;

// One for the whole module, refreshed by each click and never reset.
constinit VariableBlock fuel_selector_variable = variable(307);

// A position the simulator never reports shows B.
double FRAME_CALL fuel_selector_picture(ElementHeader* element) {
  switch (element_as<Icon>(element).variable.value.integer()) {
    case kSelectorOff: return kPictureOff;
    case kSelectorBoth: return kPictureBoth;
    case kSelectorLeft: return kPictureLeft;
    case kSelectorRight: return kPictureRight;
    default: return kPictureBoth;
  }
}

// One position clockwise round the dial: OFF, L, B, R, OFF; from a position
// the simulator never reports, to B. The picture follows once the simulator
// reports the new position. The host is told the click was handled.
int32_t FRAME_CALL fuel_selector_step(MousePoint*, uint32_t) {
  read_variable(&fuel_selector_variable);
  uint32_t next = kSelectBoth;
  switch (fuel_selector_variable.value.integer()) {
    case kSelectorOff: next = kSelectLeft; break;
    case kSelectorLeft: next = kSelectBoth; break;
    case kSelectorBoth: next = kSelectRight; break;
    case kSelectorRight: next = kSelectOff; break;
    default: next = kSelectBoth; break;
  }
  trigger_key_event(next, 0);
  return 1;
}

extern Icon fuel_selector_knob;
constinit ElementHeader* const fuel_selector_base_children[] = {&fuel_selector_knob.header, nullptr};

constinit StaticImage fuel_selector_base = static_image({.bitmap = 8448,
                                                         .position = {0, 0},
                                                         .draw_flags = kDrawTransparent | kDrawBit10,
                                                         .children = fuel_selector_base_children,
                                                         .gauge = &Fuel_Selector});
constinit Icon fuel_selector_knob = icon({.bitmap = 8448,  // OFF, L, B, R: 8448..8451
                                          .position = {0, 0},
                                          .states = 4,
                                          .token = 307,  // fuel selector position, 32-bit integer
                                          .callback = fuel_selector_picture,
                                          .switch_mode = 3,
                                          .draw_flags = kDrawTransparent | kDrawBit2,
                                          .gauge = &Fuel_Selector});
constinit ElementList fuel_selector_elements = {&fuel_selector_base.header};

// The click area reaches 4 pixels below the 39x44 picture.
constinit MouseRect fuel_selector_mouse[] = {
    mouse_parent({0, 0, 0, 0}, 0xAB2D),
    mouse_child({0, 0, 39, 48}, kCursorHand, kMousePress, fuel_selector_step),
    mouse_end_parent(),
    mouse_end_list(),
};

}  // namespace

constinit GaugeHeader Fuel_Selector = gauge({.name = "Fuel_Selector",
                                             .elements = fuel_selector_elements,
                                             .size_value = 50,
                                             .mouse_rects = fuel_selector_mouse});

namespace {

// ===================================================== Temperature ====

// Outside air temperature in whole degrees, Fahrenheit for US units (a unit
// setting of exactly 0), Celsius otherwise; held to -99..999, which "%3d"
// prints in exactly three characters. Returns the limited temperature.
double FRAME_CALL temperature_text(ElementHeader* element) {
  auto& readout = element_as<String>(element);
  double t = 256 * readout.variables[0].value.number();  // token 350: 256 x its value is degrees Celsius
  // A unit setting stored as an integer reads as a tiny nonzero double, so
  // "not 0" holds for either kind of value.
  if (readout.variables[1].value.number() == 0) t = t * 9 / 5 + 32;
  if (t > 999) {
    t = 999;
  } else if (t < -99) {
    t = -99;
  }
  // Only a temperature that is not a number is outside the integer range
  // here; it prints as 0.
  const int32_t n = truncate_to_int32(t);
  if (char* text = readout.text) wsprintfA(text, "%3d", n);
  return t;
}

// In step with the readout: degrees Fahrenheit for a unit setting of exactly
// 0, Celsius for any other.
double FRAME_CALL unit_sign(ElementHeader* element) {
  return element_as<Icon>(element).variable.value.number() == 0 ? 0 : 1;
}

constinit FailureRecord temperature_readout_failures[] = {failure(20, 3), kEndOfFailures};
constinit FailureRecord temperature_unit_failures[] = {failure(20, 3), kEndOfFailures};

extern String temperature_readout;
extern Icon temperature_unit;
constinit ElementHeader* const temperature_plate_children[] = {&temperature_readout.header, &temperature_unit.header,
                                                               nullptr};

constinit StaticImage temperature_plate = static_image({.bitmap = 8704,
                                                        .position = {0, 0},
                                                        .draw_flags = kDrawTransparent,
                                                        .children = temperature_plate_children,
                                                        .gauge = &Temperature});
constinit String temperature_readout = string_element({.position = {28, 9},
                                                       .box_width = 60,
                                                       .box_height = 29,
                                                       // outside air temperature; the unit setting
                                                       .tokens = {350, 335, 0},
                                                       .callback = temperature_text,
                                                       .text_colour = 0x0000FF,  // red
                                                       .background_colour = 0x000000,
                                                       .highlight_colour = 0x5C5C5C,
                                                       .font_face = "Courier New",
                                                       .max_chars = 3,
                                                       .font_weight = 400,
                                                       .charset = 1,
                                                       .text_format = 0x25,
                                                       .failures = temperature_readout_failures,
                                                       .draw_flags = kDrawTransparent | kDrawBit2 | kDrawLit,
                                                       .gauge = &Temperature});
constinit Icon temperature_unit = icon({.bitmap = 8960,  // °F; °C is 8961
                                        .position = {99, 9},
                                        .states = 2,
                                        .token = 335,  // the unit setting: 0 US units
                                        .callback = unit_sign,
                                        .switch_mode = 0,
                                        .failures = temperature_unit_failures,
                                        .draw_flags = 0,
                                        .gauge = &Temperature});
constinit ElementList temperature_elements = {&temperature_plate.header};

constinit MouseRect temperature_mouse[] = {
    mouse_parent({0, 0, 0, 0}, 0xAA1A),
    mouse_end_parent(),
    mouse_end_list(),
};

}  // namespace

constinit GaugeHeader Temperature = gauge(
    {.name = "Temperature", .elements = temperature_elements, .size_value = 100, .mouse_rects = temperature_mouse});

namespace {

// ========================================================= Whiskey ====

// The Wiskeybmp card with its callbacks, under a visible bezel and in a
// sharper picture.
constinit FailureRecord whiskey_card_failures[] = {failure(12, 1), kEndOfFailures};

extern MovingImage whiskey_card;
constinit ElementHeader* const whiskey_bezel_children[] = {&whiskey_card.header, nullptr};

constinit StaticImage whiskey_bezel = static_image({.bitmap = 9216,
                                                    .position = {0, 0},
                                                    .draw_flags = kDrawTransparent,
                                                    .children = whiskey_bezel_children,
                                                    .gauge = &Whiskey});
constinit MovingImage whiskey_card = instruments::heading_card(9472, whiskey_card_failures, &Whiskey);  // window 9473
constinit ElementList whiskey_elements = {&whiskey_bezel.header};

constinit MouseRect whiskey_mouse[] = {
    mouse_parent({0, 0, 0, 0}, 0xAB77),
    mouse_end_parent(),
    mouse_end_list(),
};

}  // namespace

constinit GaugeHeader Whiskey =
    gauge({.name = "Whiskey", .elements = whiskey_elements, .size_value = 100, .mouse_rects = whiskey_mouse});

}  // namespace common
