// The left side panel: the magneto key switch (OFF, LEFT, RIGHT, BOTH) and
// the carburettor-heat knob. Both show simulator variables and change them
// through key events; the gauge keeps no state of its own.
#include "frame/declare.h"
#include "panels/panels.h"

namespace panels {
using namespace frame;

namespace {

// ======================================================== Panelleft ====

// The position arrives as a 32-bit integer. Positions 3 and 4 both show the
// key at BOTH; anything the switch has no position for shows it at OFF.
double FRAME_CALL magneto_picture(ElementHeader* element) {
  const int32_t position = element_as<Icon>(element).variable.value.integer();
  if (position >= 0 && position <= kMagnetoBoth) return position;
  if (position == 4) return kMagnetoBoth;
  return 0;
}

VariableBlock magneto_reading = variable(kMagnetoSwitch);

// The key stops at BOTH: from there on only the right panel's starter sends
// the advance event.
int32_t FRAME_CALL magneto_advance(MousePoint*, uint32_t) {
  read_variable(&magneto_reading);
  if (magneto_reading.value.integer() < kMagnetoBoth) trigger_key_event(kMagnetoAdvance, 0);
  return 0;
}

constinit FailureRecord magneto_key_failures[] = {failure(2, 0), kEndOfFailures};
constinit FailureRecord carb_heat_failures[] = {failure(2, 2), kEndOfFailures};

extern Icon left_magneto_key;
extern Icon left_carb_heat_knob;
constinit ElementHeader* const left_background_children[] = {&left_magneto_key.header, &left_carb_heat_knob.header,
                                                             nullptr};

constinit StaticImage left_background = static_image({.bitmap = 256,
                                                      .position = {0, 0},
                                                      .draw_flags = kDrawTransparent,
                                                      .children = left_background_children,
                                                      .gauge = &Panelleft});
constinit Icon left_magneto_key = icon({.bitmap = 274,  // 274..277: the key at OFF, LEFT, RIGHT, BOTH
                                        .position = {27, 275},
                                        .states = 4,
                                        .token = kMagnetoSwitch,
                                        .callback = magneto_picture,
                                        .switch_mode = 3,  // a rotary selector
                                        .failures = magneto_key_failures,
                                        .draw_flags = kDrawTransparent | kDrawBit2,
                                        .gauge = &Panelleft});
constinit Icon left_carb_heat_knob = icon({.bitmap = 290,  // 290, 291: the knob's two positions
                                           .position = {179, 279},
                                           .states = 2,
                                           .token = 365,  // its value is the state
                                           .failures = carb_heat_failures,
                                           .draw_flags = kDrawTransparent | kDrawBit2,
                                           .gauge = &Panelleft});
constinit ElementList left_elements = {&left_background.header};

// The key's two halves, 39 pixels each: its columns 39 and 79 belong to
// neither.
constinit MouseRect left_mouse[] = {
    mouse_parent({0, 0, 0, 0}),
    mouse_parent({27, 275, 80, 59}, 0xAB45),  // magneto key
    mouse_child_event({0, 0, 39, 59}, kCursorDownArrow, kMousePress, kMagnetoBack),
    mouse_child({40, 0, 39, 59}, kCursorUpArrow, kMousePress, magneto_advance),
    mouse_end_parent(),
    mouse_parent({179, 279, 50, 50}, 0xA00F),  // carburettor heat
    mouse_child_event({0, 0, 50, 50}, kCursorHand, kMousePress, 65571),
    mouse_end_parent(),
    mouse_end_parent(),
    mouse_end_list(),
};

}  // namespace

constinit GaugeHeader Panelleft =
    gauge({.name = "Panelleft", .elements = left_elements, .size_value = 280, .mouse_rects = left_mouse});

}  // namespace panels
