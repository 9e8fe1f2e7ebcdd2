// Engine and warning indicators: exhaust-gas temperature with its pilot-set
// reference pointer, the stall warning lamp, the gear and flap indicator.
//
// The same gauges in both editions: only the header version differs, which
// the gauge builder takes from the module's build.
#include "frame/declare.h"
#include "instruments/instruments.h"

namespace instruments {
using namespace frame;

namespace {

// ============================================================= Egt ====

// The reference pointer's setting, 0 (left end of the scale) to 16384 (right
// end), in steps of 512. One value for the whole module: every Egt instance
// shows the same reference.
double reference_setting = 10240;
constexpr double kReferenceStep = 512;
constexpr double kReferenceTop = 16384;

// Degrees Rankine to Fahrenheit, held on the scale (500..1700 °F). A reading
// that is not a number rests at the bottom of the scale.
double FRAME_CALL exhaust_temperature(ElementHeader* element) {
  const double t = element_as<Needle>(element).variable.value.number() - 459.67;
  if (t > 1700) return 1700;
  if (!(t >= 500)) return 500;
  return t;
}

double FRAME_CALL reference_pointer(ElementHeader*) { return reference_setting; }

int32_t FRAME_CALL reference_up(MousePoint*, uint32_t) {
  reference_setting += kReferenceStep;
  if (reference_setting > kReferenceTop) reference_setting = kReferenceTop;
  return 0;
}
int32_t FRAME_CALL reference_down(MousePoint*, uint32_t) {
  reference_setting -= kReferenceStep;
  if (reference_setting < 0) reference_setting = 0;
  return 0;
}

constexpr uint32_t kEgtHelpId = 0xAB1D;

// 500 °F at the left end of the arc, 1100 at its top, 1700 at its right end.
constinit NonlinearityRow egt_temperature_table[] = {
    row(49, 122, 500),
    row(143, 80, 1100),
    row(236, 122, 1700),
};
// The reference spans the same arc: 0 and 16384 where 500 and 1700 °F are.
constinit NonlinearityRow egt_reference_table[] = {
    row(49, 122, 0),
    row(236, 122, 16384),
};
constinit FailureRecord egt_temperature_failures[] = {
    failure(20, 2),
    failure(2, 2),
    kEndOfFailures,
};

extern Needle egt_temperature;
extern Needle egt_reference;
extern StaticImage egt_bezel;
constinit ElementHeader* const egt_dial_children[] = {&egt_temperature.header, nullptr};
constinit ElementHeader* const egt_temperature_children[] = {&egt_reference.header, nullptr};
constinit ElementHeader* const egt_reference_children[] = {&egt_bezel.header, nullptr};

constinit StaticImage egt_dial = static_image(
    {.bitmap = 337, .position = {0, 0}, .draw_flags = kDrawTransparent, .children = egt_dial_children, .gauge = &Egt});
constinit Needle egt_temperature = needle({.bitmap = 339,
                                           .position = {150, 216},
                                           .pivot = {-10, 13},
                                           .token = 413,  // exhaust-gas temperature, degrees Rankine
                                           .callback = exhaust_temperature,
                                           .table = egt_temperature_table,
                                           .max_turn = 6,
                                           .failures = egt_temperature_failures,
                                           .draw_flags = kDrawTransparent | kDrawBit2,
                                           .children = egt_temperature_children,
                                           .gauge = &Egt});
constinit Needle egt_reference = needle({.bitmap = 340,
                                         .position = {151, 225},
                                         .pivot = {-30, 6},
                                         .token = 0,
                                         .callback = reference_pointer,
                                         .table = egt_reference_table,
                                         .max_turn = 6,
                                         .draw_flags = kDrawTransparent | kDrawBit2,
                                         .children = egt_reference_children,
                                         .gauge = &Egt});
// The lower bezel and the knob, drawn over the pointers' inner ends.
constinit StaticImage egt_bezel =
    static_image({.bitmap = 341, .position = {0, 0}, .draw_flags = kDrawTransparent | kDrawBit2, .gauge = &Egt});
constinit ElementList egt_elements = {&egt_dial.header};

// The knob's upper half: left steps the reference down, right steps it up;
// column 29 of the knob belongs to neither. The list closes its two parents
// with three end records, as the gauge has always shipped; the host ignores
// the spare one.
constinit MouseRect egt_mouse[] = {
    mouse_parent({0, 0, 0, 0}, kEgtHelpId),
    mouse_parent({130, 200, 60, 60}, kEgtHelpId),  // adjusting knob
    mouse_child({0, 0, 29, 29}, kCursorDownArrow, kMousePressRepeat, reference_down),
    mouse_child({30, 0, 29, 29}, kCursorUpArrow, kMousePressRepeat, reference_up),
    mouse_end_parent(),
    mouse_end_parent(),
    mouse_end_parent(),
    mouse_end_list(),
};

}  // namespace

constinit GaugeHeader Egt =
    gauge({.name = "Egt", .elements = egt_elements, .size_value = 60, .mouse_rects = egt_mouse});

namespace {

// =================================================== Warning_stall ====

// The warning (1 or 0) becomes the lamp's state: 1 lights it (state 0), 0
// gives -1, which draws nothing, so the panel shows through the transparent
// base. The lamp has no state but 0: any reading that would not truncate to
// state 0 (beyond it, not a number) draws nothing too.
double FRAME_CALL stall_lamp(ElementHeader* element) {
  const double state = element_as<Icon>(element).variable.value.number() - 1;
  return state > -1 && state < 1 ? state : -1;
}

constinit FailureRecord stall_lamp_failures[] = {
    failure(20, 3),
    failure(21, 3),
    kEndOfFailures,
};

extern Icon stall_lamp_icon;
constinit ElementHeader* const stall_base_children[] = {&stall_lamp_icon.header, nullptr};

constinit StaticImage stall_base = static_image({.bitmap = 352,
                                                 .position = {0, 0},
                                                 .draw_flags = kDrawTransparent | kDrawBit2,
                                                 .children = stall_base_children,
                                                 .gauge = &Warning_stall});
constinit Icon stall_lamp_icon = icon({.bitmap = 354,  // the lit lamp, the only state
                                       .position = {0, 0},
                                       .states = 1,
                                       .token = 67,  // stall warning: 1 while warning, else 0
                                       .callback = stall_lamp,
                                       .failures = stall_lamp_failures,
                                       .draw_flags = kDrawTransparent | kDrawBit2 | kDrawLit,
                                       .gauge = &Warning_stall});
constinit ElementList stall_elements = {&stall_base.header};

constinit MouseRect stall_mouse[] = {
    mouse_parent({0, 0, 0, 0}),
    mouse_end_parent(),
    mouse_end_list(),
};

}  // namespace

constinit GaugeHeader Warning_stall =
    gauge({.name = "Warning_stall", .elements = stall_elements, .size_value = 60, .mouse_rects = stall_mouse});

namespace {

// ======================================================== GearIndi ====

// Each light: the wheel (state 0) only when its gear is down and locked,
// exactly 16383; UP (state 2) only at exactly 0; the stripes (state 1) for
// everything between, beyond, or not a number.
double FRAME_CALL gear_light(ElementHeader* element) {
  const double v = element_as<Icon>(element).variable.value.number();
  if (v == 16383) return 0;
  if (v == 0) return 2;
  return 1;
}

// The table turns the flap position into the pointer's angle.
double FRAME_CALL flap_position(ElementHeader* element) { return element_as<Needle>(element).variable.value.number(); }

// 0 continues the wing to the right (UP), 16384 hangs straight down (DOWN).
constinit NonlinearityRow flap_table[] = {
    row(226, 30, 0),
    row(220, 63, 5500),
    row(203, 86, 8192),
    row(164, 114, 16384),
};

extern Icon gear_left_light;
extern Icon gear_centre_light;
extern Icon gear_right_light;
extern Needle gear_flap_pointer;
constinit ElementHeader* const gearindi_dial_children[] = {
    &gear_left_light.header, &gear_centre_light.header, &gear_right_light.header, &gear_flap_pointer.header, nullptr,
};

constexpr uint32_t kGearLightBitmap = 386;  // 386 down, 387 in transit, 388 up
constexpr uint32_t kGearLightStates = 3;

constinit StaticImage gearindi_dial = static_image({.bitmap = 384,
                                                    .position = {0, 0},
                                                    .draw_flags = kDrawTransparent,
                                                    .children = gearindi_dial_children,
                                                    .gauge = &GearIndi});
constinit Icon gear_left_light = icon({.bitmap = kGearLightBitmap,
                                       .position = {51, 161},
                                       .states = kGearLightStates,
                                       .token = 333,  // left gear extension: 0 up, 16383 down and locked
                                       .callback = gear_light,
                                       .draw_flags = kDrawTransparent | kDrawBit2,
                                       .gauge = &GearIndi});
constinit Icon gear_centre_light = icon({.bitmap = kGearLightBitmap,
                                         .position = {145, 162},
                                         .states = kGearLightStates,
                                         .token = 332,  // centre gear extension
                                         .callback = gear_light,
                                         .draw_flags = kDrawTransparent | kDrawBit2,
                                         .gauge = &GearIndi});
constinit Icon gear_right_light = icon({.bitmap = kGearLightBitmap,
                                        .position = {237, 159},
                                        .states = kGearLightStates,
                                        .token = 334,  // right gear extension
                                        .callback = gear_light,
                                        .draw_flags = kDrawTransparent | kDrawBit2,
                                        .gauge = &GearIndi});
// The pivot lies just behind the wing outline printed on the dial.
constinit Needle gear_flap_pointer = needle({.bitmap = 400,
                                             .position = {165, 30},
                                             .pivot = {5, 5},
                                             .token = 329,  // flap position: 0 up to 16384 fully down
                                             .callback = flap_position,
                                             .table = flap_table,
                                             .max_turn = 0,
                                             .draw_flags = kDrawTransparent | kDrawBit2,
                                             .gauge = &GearIndi});
constinit ElementList gearindi_elements = {&gearindi_dial.header};

constinit MouseRect gearindi_mouse[] = {
    mouse_parent({0, 0, 0, 0}),
    mouse_end_parent(),
    mouse_end_list(),
};

}  // namespace

constinit GaugeHeader GearIndi =
    gauge({.name = "GearIndi", .elements = gearindi_elements, .size_value = 100, .mouse_rects = gearindi_mouse});

}  // namespace instruments
