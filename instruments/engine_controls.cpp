// Engine levers, flaps, gear lever and trim wheel: mouse-worked controls.
//
// Five of the six gauges draw nothing: their one bitmap is entirely the
// transparent colour, so each is a set of mouse rectangles lying over the
// panel artwork. Only GearPos shows a picture, the lever up or down.
#include "frame/declare.h"
#include "instruments/instruments.h"

namespace instruments {
using namespace frame;

namespace {

// ============================================== Acelerador, Mescla, Paso ====

// Throttle, mixture and propeller levers. Every drag step sends exactly one
// event, toward the top when the pointer is strictly above the last drag y,
// otherwise the other one; a press only sets the reference.
struct LeverEvents {
  uint32_t toward_top;
  uint32_t other;
};

// One last-drag y per lever, for the life of the module.
int32_t throttle_last_y = 0;
int32_t mixture_last_y = 0;
int32_t propeller_last_y = 0;

int32_t lever_drag(int32_t& last_y, LeverEvents events, const MousePoint* point, uint32_t mouse_flags) {
  if (mouse_flags & kMouseBitPress) {
    last_y = point->y;
    return 0;
  }
  trigger_key_event(point->y < last_y ? events.toward_top : events.other, 0);
  last_y = point->y;
  return 0;
}

int32_t FRAME_CALL throttle_lever_drag(MousePoint* point, uint32_t mouse_flags) {
  return lever_drag(throttle_last_y, {.toward_top = 65598, .other = 65602}, point, mouse_flags);
}
int32_t FRAME_CALL mixture_lever_drag(MousePoint* point, uint32_t mouse_flags) {
  return lever_drag(mixture_last_y, {.toward_top = 65775, .other = 65777}, point, mouse_flags);
}
int32_t FRAME_CALL propeller_lever_drag(MousePoint* point, uint32_t mouse_flags) {
  return lever_drag(propeller_last_y, {.toward_top = 65769, .other = 65771}, point, mouse_flags);
}

constexpr uint32_t kLeverBitmap = 320;  // 256x256, entirely transparent, shared by the three
constexpr uint32_t kLeverHelpId = 0xAB20;

constinit StaticImage acelerador_base =
    static_image({.bitmap = kLeverBitmap, .position = {0, 0}, .draw_flags = kDrawTransparent, .gauge = &Acelerador});
constinit StaticImage mescla_base =
    static_image({.bitmap = kLeverBitmap, .position = {0, 0}, .draw_flags = kDrawTransparent, .gauge = &Mescla});
constinit StaticImage paso_base =
    static_image({.bitmap = kLeverBitmap, .position = {0, 0}, .draw_flags = kDrawTransparent, .gauge = &Paso});

constinit ElementList acelerador_elements = {&acelerador_base.header};
constinit ElementList mescla_elements = {&mescla_base.header};
constinit ElementList paso_elements = {&paso_base.header};

// The child box reaches 9 pixels beyond the bitmap's right and bottom edges.
constexpr Box kLeverZone = {10, 10, 255, 255};

constinit SingleAreaMouseList acelerador_mouse =
    mouse_single_area(kLeverHelpId, kLeverZone, kCursorHand, kMousePressDrag, throttle_lever_drag);
constinit SingleAreaMouseList mescla_mouse =
    mouse_single_area(kLeverHelpId, kLeverZone, kCursorHand, kMousePressDrag, mixture_lever_drag);
constinit SingleAreaMouseList paso_mouse =
    mouse_single_area(kLeverHelpId, kLeverZone, kCursorHand, kMousePressDrag, propeller_lever_drag);

}  // namespace

constinit GaugeHeader Acelerador = gauge(
    {.name = "Acelerador", .elements = acelerador_elements, .size_value = 70, .mouse_rects = acelerador_mouse.data()});
constinit GaugeHeader Mescla =
    gauge({.name = "Mescla", .elements = mescla_elements, .size_value = 70, .mouse_rects = mescla_mouse.data()});
constinit GaugeHeader Paso =
    gauge({.name = "Paso", .elements = paso_elements, .size_value = 70, .mouse_rects = paso_mouse.data()});

namespace {

// =========================================================== Flaps ====

// Four click zones stacked top to bottom, one per flap setting.
constinit StaticImage flaps_base =
    static_image({.bitmap = 288, .position = {0, 0}, .draw_flags = kDrawTransparent, .gauge = &Flaps});
constinit ElementList flaps_elements = {&flaps_base.header};

constinit MouseRect flaps_mouse[] = {
    mouse_parent({0, 0, 0, 0}, 0xA015),
    mouse_child_event({5, 25, 30, 30}, kCursorHand, kMousePress, 65595),
    mouse_child_event({5, 90, 30, 30}, kCursorHand, kMousePress, 65597),
    mouse_child_event({5, 130, 30, 30}, kCursorHand, kMousePress, 65599),
    mouse_child_event({5, 180, 30, 30}, kCursorHand, kMousePress, 65603),
    mouse_end_parent(),
    mouse_end_list(),
};

}  // namespace

constinit GaugeHeader Flaps =
    gauge({.name = "Flaps", .elements = flaps_elements, .size_value = 100, .mouse_rects = flaps_mouse});

namespace {

// ========================================================= GearPos ====

// The picture follows the simulator's lever position, not the clicks:
// state 1 (lever down) while the variable is above 0; 0, negative and NaN
// show the lever up.
double FRAME_CALL gear_lever_state(ElementHeader* element) {
  const double v = element_as<Icon>(element).variable.value.number();
  return v > 0 ? 1 : 0;
}

constexpr uint32_t kGearPosHelpId = by_edition<uint32_t>(0xA014, 0);

extern Icon gearpos_lever;
constinit ElementHeader* const gearpos_base_children[] = {&gearpos_lever.header, nullptr};

constinit StaticImage gearpos_base = static_image({.bitmap = 304,
                                                   .position = {0, 0},
                                                   .draw_flags = kDrawTransparent,
                                                   .children = gearpos_base_children,
                                                   .gauge = &GearPos});
constinit Icon gearpos_lever = icon({.bitmap = 306,  // 306 lever up, 307 lever down
                                     .position = {0, 0},
                                     .states = 2,
                                     .token = 331,  // gear lever position: 0 up, above 0 down
                                     .callback = gear_lever_state,
                                     .draw_flags = kDrawTransparent | kDrawBit2,
                                     .gauge = &GearPos});
constinit ElementList gearpos_elements = {&gearpos_base.header};

// The strip y 70..74 between the zones belongs to neither.
constinit MouseRect gearpos_mouse[] = {
    mouse_parent({0, 0, 0, 0}, kGearPosHelpId),
    mouse_child_event({22, 30, 30, 40}, kCursorUpArrow, kMousePress, 66079),    // lever up
    mouse_child_event({22, 75, 30, 40}, kCursorDownArrow, kMousePress, 66080),  // lever down
    mouse_end_parent(),
    mouse_end_list(),
};

}  // namespace

constinit GaugeHeader GearPos =
    gauge({.name = "GearPos", .elements = gearpos_elements, .size_value = 80, .mouse_rects = gearpos_mouse});

namespace {

// ======================================================= TrimVmove ====

// Each call sends one event; the host repeats the call while the button is
// held, so holding moves the trim continuously.
int32_t FRAME_CALL trim_wheel_upper_half(MousePoint*, uint32_t) {
  trigger_key_event(65607, 0);
  return 0;
}
int32_t FRAME_CALL trim_wheel_lower_half(MousePoint*, uint32_t) {
  trigger_key_event(65615, 0);
  return 0;
}

constinit StaticImage trimvmove_base =
    static_image({.bitmap = 368, .position = {0, 0}, .draw_flags = kDrawTransparent, .gauge = &TrimVmove});
constinit ElementList trimvmove_elements = {&trimvmove_base.header};

// The band y 450..459 between the halves belongs to neither.
constinit MouseRect trimvmove_mouse[] = {
    mouse_parent({0, 0, 0, 0}, 0xA02E),
    mouse_child({0, 0, 55, 450}, kCursorUpArrow, kMousePressRepeat, trim_wheel_upper_half),
    mouse_child({0, 460, 55, 450}, kCursorDownArrow, kMousePressRepeat, trim_wheel_lower_half),
    mouse_end_parent(),
    mouse_end_list(),
};

}  // namespace

constinit GaugeHeader TrimVmove =
    gauge({.name = "TrimVmove", .elements = trimvmove_elements, .size_value = 20, .mouse_rects = trimvmove_mouse});

}  // namespace instruments
