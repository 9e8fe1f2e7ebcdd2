// The right side panel: the electrical switch plate (battery, generator,
// avionics), a guarded switch under its red guard, the starter switch and a
// warning lamp; on the two-dimensional panel also a push knob, a dial handle
// and a lower lever.
//
// PanelRight and PanelRightVC are one design. The virtual-cockpit gauge shows
// the same switch plate over a background that is transparent but for the
// plates, and leaves out the push knob, the dial handle and the lower lever
// with their rectangles. Both are built below from one set of callbacks,
// element builders and rectangle groups; each gauge only lists which of them
// it carries. A module carries one of the two, so the module state below is
// that gauge's alone, shared by all its instances.
#include <algorithm>
#include <array>
#include <cstddef>

#include "frame/declare.h"
#include "panels/panels.h"

namespace panels {
using namespace frame;

namespace {

// ============================================== callbacks and state ====

// Parts that the simulator does not own: each 0 or 1, 0 at load, never reset.
int8_t starter_switch_state = 0;  // 0 lever down
int8_t dial_handle_state = 0;     // PanelRight only
int8_t lower_lever_state = 0;     // PanelRight only
int8_t guard_open = 0;            // 0 closed over the guarded switch, 1 flipped up

int8_t toggled(int8_t state) { return static_cast<int8_t>(1 - state); }

// Read through the host's variable read rather than an element's own token.
VariableBlock guarded_switch_reading = variable(361);
// The left panel turns the magneto key one position on with kMagnetoAdvance,
// but only below BOTH; from BOTH only the starter sends it.
VariableBlock magneto_reading = variable(kMagnetoSwitch);

double FRAME_CALL starter_switch_picture(ElementHeader*) { return starter_switch_state; }
double FRAME_CALL dial_handle_picture(ElementHeader*) { return dial_handle_state; }
double FRAME_CALL lower_lever_picture(ElementHeader*) { return lower_lever_state; }
double FRAME_CALL guard_picture(ElementHeader*) { return guard_open; }

// Lever up while the simulator's switch reads above 0; a reading that is not
// a number shows it down.
double FRAME_CALL guarded_switch_picture(ElementHeader*) {
  read_variable(&guarded_switch_reading);
  return guarded_switch_reading.value.number() > 0 ? 1 : 0;
}

// The warning (1 or 0) less 1 becomes the lamp's state: 1 lights it (state 0),
// 0 gives -1, which draws nothing. Any reading that would not truncate to the
// one state (beyond it, or not a number, which the host would truncate to
// the lit state) draws nothing too.
double FRAME_CALL warning_lamp(ElementHeader* element) {
  const double state = element_as<Icon>(element).variable.value.number() - 1;
  return state > -1 && state < 1 ? state : -1;
}

// Only a click with the key at BOTH reaches the simulation; the picture flips
// on every click.
int32_t FRAME_CALL starter_switch_click(MousePoint*, uint32_t) {
  read_variable(&magneto_reading);
  if (magneto_reading.value.integer() == kMagnetoBoth) trigger_key_event(kMagnetoAdvance, 0);
  starter_switch_state = toggled(starter_switch_state);
  return 0;
}
int32_t FRAME_CALL dial_handle_click(MousePoint*, uint32_t) {
  dial_handle_state = toggled(dial_handle_state);
  return 0;
}
int32_t FRAME_CALL lower_lever_click(MousePoint*, uint32_t) {
  lower_lever_state = toggled(lower_lever_state);
  return 0;
}
int32_t FRAME_CALL guard_open_hover(MousePoint*, uint32_t) {
  guard_open = 1;
  return 0;
}
int32_t FRAME_CALL guard_close_hover(MousePoint*, uint32_t) {
  guard_open = 0;
  return 0;
}

// ========================================================= elements ====

constexpr uint32_t kToggleSwitch = 274;  // seen from above: 274 lever down (off), 275 up (on)
constexpr uint32_t kIconFlags = kDrawTransparent | kDrawBit2;

// The switch plate, one builder per element; each gauge makes its own copy.
constexpr StaticImage background(GaugeHeader* gauge, ElementHeader* const* children) {
  return static_image(
      {.bitmap = 256, .position = {0, 0}, .draw_flags = kDrawTransparent, .children = children, .gauge = gauge});
}
constexpr Icon starter_switch(GaugeHeader* gauge) {
  return icon({.bitmap = kToggleSwitch,
               .position = {119, 31},
               .states = 2,
               .token = 0,
               .callback = starter_switch_picture,
               .draw_flags = kIconFlags,
               .gauge = gauge});
}
constexpr Icon generator_switch(GaugeHeader* gauge) {
  return icon({.bitmap = kToggleSwitch,
               .position = {146, 107},
               .states = 2,
               .token = 363,
               .draw_flags = kIconFlags,
               .gauge = gauge});
}
constexpr Icon battery_switch(GaugeHeader* gauge) {
  return icon({.bitmap = kToggleSwitch,
               .position = {95, 110},
               .states = 2,
               .token = 364,
               .draw_flags = kIconFlags,
               .gauge = gauge});
}
constexpr Icon avionics_switch(GaugeHeader* gauge) {
  return icon({.bitmap = kToggleSwitch,
               .position = {103, 183},
               .states = 2,
               .token = 740,
               .draw_flags = kIconFlags,
               .gauge = gauge});
}
constexpr std::array<FailureRecord, 3> warning_lamp_failures() {
  return {failure(20, 3), failure(21, 3), kEndOfFailures};
}
constexpr Icon warning_lamp_icon(GaugeHeader* gauge, FailureRecord* failures) {
  return icon({.bitmap = 288,  // the lit amber lamp, the only state
               .position = {147, 193},
               .states = 1,
               .token = 382,
               .callback = warning_lamp,
               .failures = failures,
               .draw_flags = kIconFlags | kDrawLit,
               .gauge = gauge});
}
constexpr Icon guarded_switch(GaugeHeader* gauge, ElementHeader* const* children) {
  return icon({.bitmap = kToggleSwitch,
               .position = {80, 32},
               .states = 2,
               .token = 0,
               .callback = guarded_switch_picture,
               .draw_flags = kIconFlags,
               .children = children,
               .gauge = gauge});
}
// Hinged above the switch: the picture starts 7 pixels above the gauge's top edge.
constexpr Icon switch_guard(GaugeHeader* gauge) {
  return icon({.bitmap = 320,  // 320 closed over the switch, 321 flipped up
               .position = {69, -7},
               .states = 2,
               .token = 0,
               .callback = guard_picture,
               .draw_flags = kIconFlags,
               .gauge = gauge});
}

// ============================================================ mouse ====

// The gauge's list: one whole-gauge parent around the groups it carries.
template <std::size_t... N>
constexpr auto mouse_list(const std::array<MouseRect, N>&... groups) {
  std::array<MouseRect, 1 + (N + ... + 0) + 2> list{};
  std::size_t i = 0;
  list[i++] = mouse_parent({0, 0, 0, 0});
  ((std::copy(groups.begin(), groups.end(), list.begin() + static_cast<std::ptrdiff_t>(i)), i += N), ...);
  list[i++] = mouse_end_parent();
  list[i++] = mouse_end_list();
  return list;
}

constexpr std::array starter_area = {
    mouse_parent({119, 31, 18, 18}, 0xAA44),
    mouse_child({0, 0, 18, 18}, kCursorHand, kMousePress, starter_switch_click),
    mouse_end_parent(),
};
// Held down, these keep toggling at the host's repeat rate. PanelRight only.
constexpr std::array dial_handle_and_lower_lever_areas = {
    mouse_child({17, 281, 80, 80}, kCursorHand, kMousePressRepeat, dial_handle_click),
    mouse_child({112, 338, 70, 70}, kCursorHand, kMousePressRepeat, lower_lever_click),
};
// The guard is pictorial: the pointer over the switch (the inner box, listed
// last) flips it up, anywhere else around it closes it. The switch's own
// rectangle works either way.
constexpr std::array guard_areas = {
    mouse_child({69, 0, 45, 85}, kCursorHand, kMouseMove, guard_close_hover),
    mouse_child({77, 15, 20, 55}, kCursorHand, kMouseMove, guard_open_hover),
};
// The host sends these itself; the icons show the simulator's answer.
constexpr std::array switch_areas = {
    mouse_parent({80, 32, 14, 14}, 0xA03D),  // guarded switch
    mouse_child_event({0, 0, 14, 14}, kCursorHand, kMousePress, 66238),
    mouse_end_parent(),
    mouse_parent({95, 110, 18, 18}, 0xAB13),  // battery
    mouse_child_event({0, 0, 18, 18}, kCursorHand, kMousePress, 66241),
    mouse_end_parent(),
    mouse_parent({146, 107, 18, 18}, 0xAB04),  // generator
    mouse_child_event({0, 0, 18, 18}, kCursorHand, kMousePress, 66242),
    mouse_end_parent(),
    mouse_parent({103, 183, 18, 18}, 0xAB0F),  // avionics
    mouse_child_event({0, 0, 18, 18}, kCursorHand, kMousePress, 66293),
    mouse_end_parent(),
};
// PanelRight only.
constexpr std::array push_knob_area = {
    mouse_parent({12, 249, 40, 40}, 0xAB51),
    mouse_child_event({0, 0, 40, 40}, kCursorHand, kMousePress, 65752),
    mouse_end_parent(),
};

// ======================================================= PanelRight ====

constexpr uint32_t kPanelRightSize = 200;

extern Icon right_starter_switch;
extern Icon right_push_knob;
extern Icon right_dial_handle;
extern Icon right_lower_lever;
extern Icon right_generator_switch;
extern Icon right_battery_switch;
extern Icon right_avionics_switch;
extern Icon right_warning_lamp;
extern Icon right_guarded_switch;
extern Icon right_switch_guard;
constinit ElementHeader* const right_background_children[] = {
    &right_starter_switch.header,   &right_push_knob.header,      &right_lower_lever.header,
    &right_generator_switch.header, &right_battery_switch.header, &right_avionics_switch.header,
    &right_warning_lamp.header,     &right_guarded_switch.header, nullptr,
};
constinit ElementHeader* const right_push_knob_children[] = {&right_dial_handle.header, nullptr};
constinit ElementHeader* const right_guarded_switch_children[] = {&right_switch_guard.header, nullptr};
constinit auto right_warning_lamp_failures = warning_lamp_failures();

constinit StaticImage right_background = background(&PanelRight, right_background_children);
constinit Icon right_starter_switch = starter_switch(&PanelRight);
constinit Icon right_push_knob = icon({.bitmap = 310,  // 310 out, 311 in
                                       .position = {12, 249},
                                       .states = 2,
                                       .token = 323,  // its value is the state
                                       .draw_flags = kIconFlags,
                                       .children = right_push_knob_children,
                                       .gauge = &PanelRight});
constinit Icon right_dial_handle = icon({.bitmap = 277,  // 277, 278: its two positions
                                         .position = {17, 281},
                                         .states = 2,
                                         .token = 0,
                                         .callback = dial_handle_picture,
                                         .draw_flags = kIconFlags,
                                         .gauge = &PanelRight});
constinit Icon right_lower_lever = icon({.bitmap = 280,  // 280, 281: its two positions
                                         .position = {112, 338},
                                         .states = 2,
                                         .token = 0,
                                         .callback = lower_lever_picture,
                                         .draw_flags = kIconFlags,
                                         .gauge = &PanelRight});
constinit Icon right_generator_switch = generator_switch(&PanelRight);
constinit Icon right_battery_switch = battery_switch(&PanelRight);
constinit Icon right_avionics_switch = avionics_switch(&PanelRight);
constinit Icon right_warning_lamp = warning_lamp_icon(&PanelRight, right_warning_lamp_failures.data());
constinit Icon right_guarded_switch = guarded_switch(&PanelRight, right_guarded_switch_children);
constinit Icon right_switch_guard = switch_guard(&PanelRight);
constinit ElementList right_elements = {&right_background.header};

constinit auto right_mouse =
    mouse_list(starter_area, dial_handle_and_lower_lever_areas, guard_areas, switch_areas, push_knob_area);

}  // namespace

constinit GaugeHeader PanelRight = gauge({.name = "PanelRight",
                                          .elements = right_elements,
                                          .size_value = kPanelRightSize,
                                          .mouse_rects = right_mouse.data()});

namespace {

// ===================================================== PanelRightVC ====

constexpr uint32_t kPanelRightVCSize = 180;

extern Icon vc_starter_switch;
extern Icon vc_generator_switch;
extern Icon vc_battery_switch;
extern Icon vc_avionics_switch;
extern Icon vc_warning_lamp;
extern Icon vc_guarded_switch;
extern Icon vc_switch_guard;
constinit ElementHeader* const vc_background_children[] = {
    &vc_starter_switch.header,
    &vc_generator_switch.header,
    &vc_battery_switch.header,
    &vc_avionics_switch.header,
    &vc_warning_lamp.header,
    &vc_guarded_switch.header,
    nullptr,
};
constinit ElementHeader* const vc_guarded_switch_children[] = {&vc_switch_guard.header, nullptr};
constinit auto vc_warning_lamp_failures = warning_lamp_failures();

// Bitmap 256 of this gauge's module is the plates alone on pure black.
constinit StaticImage vc_background = background(&PanelRightVC, vc_background_children);
constinit Icon vc_starter_switch = starter_switch(&PanelRightVC);
constinit Icon vc_generator_switch = generator_switch(&PanelRightVC);
constinit Icon vc_battery_switch = battery_switch(&PanelRightVC);
constinit Icon vc_avionics_switch = avionics_switch(&PanelRightVC);
constinit Icon vc_warning_lamp = warning_lamp_icon(&PanelRightVC, vc_warning_lamp_failures.data());
constinit Icon vc_guarded_switch = guarded_switch(&PanelRightVC, vc_guarded_switch_children);
constinit Icon vc_switch_guard = switch_guard(&PanelRightVC);
constinit ElementList vc_elements = {&vc_background.header};

constinit auto vc_mouse = mouse_list(starter_area, guard_areas, switch_areas);

}  // namespace

constinit GaugeHeader PanelRightVC = gauge(
    {.name = "PanelRightVC", .elements = vc_elements, .size_value = kPanelRightVCSize, .mouse_rects = vc_mouse.data()});

}  // namespace panels
