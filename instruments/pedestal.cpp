// The control pedestal: throttle, propeller and mixture levers set by where
// the pointer stands, the elevator- and aileron-trim wheels and the
// rudder-trim knob, a readout of the three trim angles that a click switches
// on and off, the flap lever, the fuel selector and the boost-pump switch.
//
// One design in both editions. The newer one names its pictures 0x3000
// higher (but the pedestal and the three lever knobs), carries no help id on
// the flap-lever and elevator-trim zones, and sends the elevator-trim wheel's
// two events the other way round.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "frame/declare.h"
#include "instruments/instruments.h"

namespace instruments {
using namespace frame;

namespace {

// ======================================================== Controls ====

// Radians to degrees, as the pedestal has always converted them (a little
// short of 180/pi); the knob and the three readouts share it.
constexpr double kDegreesPerRadian = 57.29564553093965;

// ---- levers: each call, the press and every drag step, sets the lever
// absolutely from the pointer's height: the top of the zone and above is
// fully forward (16383), each pixel lower takes factor off, down to 0.
constexpr int64_t kLeverTop = 16383;

int32_t lever_set(int32_t y, int64_t factor, uint32_t event) {
  int64_t a = int64_t{y} * factor;  // 64 bits: no pointer height overflows
  if (a < 0) a = 0;
  if (a > kLeverTop) a = kLeverTop;
  trigger_key_event(event, static_cast<uint32_t>(kLeverTop - a));
  return 0;
}

int32_t FRAME_CALL throttle_set(MousePoint* point, uint32_t) { return lever_set(point->y, 81, 65820); }
int32_t FRAME_CALL propeller_set(MousePoint* point, uint32_t) { return lever_set(point->y, 81, 65767); }
int32_t FRAME_CALL mixture_set(MousePoint* point, uint32_t) { return lever_set(point->y, 91, 65919); }

// ---- trim buttons: one event per call; the host repeats the call while
// the button is held. The older wheel sends nose down (65607) from its upper
// half, the newer one sends the pair the other way round.
constexpr uint32_t kElevatorTrimUpperEvent = by_edition<uint32_t>(65607, 65615);
constexpr uint32_t kElevatorTrimLowerEvent = by_edition<uint32_t>(65615, 65607);

int32_t FRAME_CALL elevator_trim_upper(MousePoint*, uint32_t) {
  trigger_key_event(kElevatorTrimUpperEvent, 0);
  return 0;
}
int32_t FRAME_CALL elevator_trim_lower(MousePoint*, uint32_t) {
  trigger_key_event(kElevatorTrimLowerEvent, 0);
  return 0;
}
int32_t FRAME_CALL aileron_trim_left(MousePoint*, uint32_t) {
  trigger_key_event(66276, 0);
  return 0;
}
int32_t FRAME_CALL aileron_trim_right(MousePoint*, uint32_t) {
  trigger_key_event(66277, 0);
  return 0;
}

// ---- readouts: blank until the first click on their zone; every further
// click flips them. One switch for the whole module.
uint8_t readout_switch = 0;

int32_t FRAME_CALL readout_toggle(MousePoint*, uint32_t) {
  readout_switch = static_cast<uint8_t>(1 - readout_switch);
  return 0;
}

// Writes "LABEL:d" with one decimal, at most the element's number of
// characters. An angle whose text would not fit (or that is no number) shows
// the label and dashes rather than a cut-off figure.
double trim_readout(ElementHeader* element, const char* format, const char* placeholder) {
  String& s = element_as<String>(element);
  const double d = s.variables[0].value.number() * kDegreesPerRadian;
  if (!s.text) return d;
  const std::size_t room = static_cast<std::size_t>(s.max_chars) + 1;  // the characters and the closing zero
  if (!readout_switch) {
    std::snprintf(s.text, room, "%s", "");
    return d;
  }
  char full[32];
  const int length = std::isfinite(d) ? std::snprintf(full, sizeof full, format, d) : -1;
  if (length >= 0 && static_cast<std::size_t>(length) < room && static_cast<std::size_t>(length) < sizeof full)
    std::snprintf(s.text, room, "%s", full);
  else
    std::snprintf(s.text, room, "%s", placeholder);
  return d;
}

double FRAME_CALL yaw_readout(ElementHeader* element) { return trim_readout(element, "YAW :%3.1f", "YAW :----"); }
double FRAME_CALL pitch_readout(ElementHeader* element) { return trim_readout(element, "PICH:%3.1f", "PICH:----"); }
double FRAME_CALL roll_readout(ElementHeader* element) { return trim_readout(element, "ROLL:%3.1f", "ROLL:----"); }

// The knob's table is in degrees.
double FRAME_CALL trim_degrees(ElementHeader* element) {
  return element_as<Needle>(element).variable.value.number() * kDegreesPerRadian;
}

// ---- trim wheels: each turns one phase per update in which its trim value
// changed, one way while it falls and the other while it rises. The frame
// says nothing of the trim's amount. One state per wheel for the module.
struct TrimWheel {
  VariableBlock block;  // the wheel's own trim value, refreshed through the host's variable read
  double previous = 0;
  int8_t frame = 0;     // 0 .. kWheelFrames - 1
  uint8_t started = 0;  // set on the first call
};
constexpr int8_t kWheelFrames = 5;

constinit TrimWheel elevator_wheel{.block = variable(783)};  // elevator trim angle, radians
constinit TrimWheel aileron_wheel{.block = variable(785)};   // aileron trim angle, radians

double wheel_frame(TrimWheel& wheel) {
  read_variable(&wheel.block);
  const double c = wheel.block.value.number();
  if (!wheel.started) {
    wheel.previous = c;
    wheel.started = 1;
    return 0;
  }
  if (c < wheel.previous) {
    if (++wheel.frame == kWheelFrames) wheel.frame = 0;
  } else if (c > wheel.previous) {
    if (--wheel.frame == -1) wheel.frame = kWheelFrames - 1;
  }
  wheel.previous = c;
  return wheel.frame;
}

double FRAME_CALL elevator_wheel_frame(ElementHeader*) { return wheel_frame(elevator_wheel); }
double FRAME_CALL aileron_wheel_frame(ElementHeader*) { return wheel_frame(aileron_wheel); }

// Fuel selector: 0 OFF, 3 the top 25-gallon mark, everything else the left
// 25-gallon mark.
double FRAME_CALL selector_picture(ElementHeader* element) {
  const int32_t n = element_as<Icon>(element).variable.value.integer();
  if (n == 0) return 0;
  if (n == 3) return 2;
  return 1;
}

// The flap lever at the flap setting the position lies in; beyond fully down
// it shows the lever up.
double FRAME_CALL flap_lever_picture(ElementHeader* element) {
  const int32_t a = truncate_to_int32(element_as<Icon>(element).variable.value.number());
  if (a == 0) return 0;
  if (a <= 5500) return 1;
  if (a <= 8192) return 2;
  if (a <= 16384) return 3;
  return 0;
}

// Pictures: the newer module numbers them 0x3000 higher, but the pedestal and
// the lever knobs. Each is the first of its states.
constexpr uint32_t kPedestalBitmap = 256;
constexpr uint32_t kThrottleKnobBitmap = 257;
constexpr uint32_t kPropellerKnobBitmap = 258;
constexpr uint32_t kMixtureKnobBitmap = 259;
constexpr uint32_t kFuelSelectorBitmap = by_edition<uint32_t>(274, 12562);  // OFF, left 25 gal, top 25 gal
constexpr uint32_t kFlapLeverBitmap = by_edition<uint32_t>(288, 12576);     // up, then three settings down
constexpr uint32_t kRudderKnobBitmap = by_edition<uint32_t>(293, 12581);
constexpr uint32_t kAileronWheelBitmap = by_edition<uint32_t>(304, 12592);   // five phases
constexpr uint32_t kElevatorWheelBitmap = by_edition<uint32_t>(320, 12608);  // five phases
constexpr uint32_t kBoostPumpBitmap = by_edition<uint32_t>(338, 12626);      // off, on

constexpr uint32_t kFlapLeverHelpId = by_edition<uint32_t>(0xA015, 0);
constexpr uint32_t kElevatorTrimHelpId = by_edition<uint32_t>(0xA02E, 0);

// -30, 0 and +30 degrees of rudder trim.
constinit NonlinearityRow rudder_knob_table[] = {
    row(166, 125, -30),
    row(230, 144, 0),
    row(248, 80, 30),
};
constinit FailureRecord boost_pump_failures[] = {
    failure(2, 2),
    kEndOfFailures,
};

extern Icon elevator_wheel_icon;
extern Icon aileron_wheel_icon;
extern Needle rudder_knob;
extern Icon fuel_selector;
extern Slider mixture_knob;
extern Slider propeller_knob;
extern Slider throttle_knob;
extern Icon flap_lever;
extern String yaw_text;
extern String pitch_text;
extern String roll_text;
extern Icon boost_pump;
constinit ElementHeader* const pedestal_children[] = {
    &elevator_wheel_icon.header, &flap_lever.header, &yaw_text.header, &pitch_text.header,
    &roll_text.header,           &boost_pump.header, nullptr,
};
constinit ElementHeader* const elevator_wheel_children[] = {&aileron_wheel_icon.header, nullptr};
constinit ElementHeader* const aileron_wheel_children[] = {&rudder_knob.header, nullptr};
constinit ElementHeader* const rudder_knob_children[] = {&fuel_selector.header, nullptr};
constinit ElementHeader* const fuel_selector_children[] = {&mixture_knob.header, nullptr};
constinit ElementHeader* const mixture_knob_children[] = {&propeller_knob.header, nullptr};
constinit ElementHeader* const propeller_knob_children[] = {&throttle_knob.header, nullptr};

constinit StaticImage pedestal = static_image({.bitmap = kPedestalBitmap,
                                               .position = {0, 0},
                                               .draw_flags = kDrawTransparent,
                                               .children = pedestal_children,
                                               .gauge = &Controls});
constinit Icon elevator_wheel_icon = icon({.bitmap = kElevatorWheelBitmap,
                                           .position = {322, 115},
                                           .states = kWheelFrames,
                                           .token = 0,
                                           .callback = elevator_wheel_frame,
                                           .draw_flags = kDrawTransparent,
                                           .children = elevator_wheel_children,
                                           .gauge = &Controls});
constinit Icon aileron_wheel_icon = icon({.bitmap = kAileronWheelBitmap,
                                          .position = {152, 268},
                                          .states = kWheelFrames,
                                          .token = 0,
                                          .callback = aileron_wheel_frame,
                                          .draw_flags = kDrawTransparent,
                                          .children = aileron_wheel_children,
                                          .gauge = &Controls});
// A circular picture turned about its centre.
constinit Needle rudder_knob = needle({.bitmap = kRudderKnobBitmap,
                                       .position = {208, 103},
                                       .pivot = {48, 48},
                                       .token = 787,  // rudder trim angle, radians
                                       .callback = trim_degrees,
                                       .table = rudder_knob_table,
                                       .max_turn = 6,
                                       .draw_flags = kDrawTransparent | kDrawBit2,
                                       .children = rudder_knob_children,
                                       .gauge = &Controls});
constinit Icon fuel_selector = icon({.bitmap = kFuelSelectorBitmap,
                                     .position = {148, 318},
                                     .states = 3,
                                     .token = 307,  // fuel tank selector, a 32-bit integer
                                     .callback = selector_picture,
                                     .draw_flags = kDrawTransparent | kDrawBit2,
                                     .children = fuel_selector_children,
                                     .gauge = &Controls});
// The knobs rise as their levers go forward: at 16383 the throttle knob stands
// 200 pixels above its place, the other two about 180.
constinit Slider mixture_knob = slider({.bitmap = kMixtureKnobBitmap,
                                        .position = {109, 200},
                                        .token_x = 0,
                                        .scale_x = 0,
                                        .token_y = 130,  // mixture lever position
                                        .scale_y = -0.0109869987,
                                        .draw_flags = kDrawTransparent | kDrawBit2,
                                        .children = mixture_knob_children,
                                        .gauge = &Controls});
constinit Slider propeller_knob = slider({.bitmap = kPropellerKnobBitmap,
                                          .position = {76, 160},
                                          .token_x = 0,
                                          .scale_x = 0,
                                          .token_y = 129,  // propeller lever position
                                          .scale_y = -0.011,
                                          .draw_flags = kDrawTransparent | kDrawBit2,
                                          .children = propeller_knob_children,
                                          .gauge = &Controls});
constinit Slider throttle_knob = slider({.bitmap = kThrottleKnobBitmap,
                                         .position = {32, 230},
                                         .token_x = 0,
                                         .scale_x = 0,
                                         .token_y = 128,  // throttle lever position
                                         .scale_y = -0.012207779,
                                         .draw_flags = kDrawTransparent | kDrawBit2,
                                         .gauge = &Controls});
constinit Icon flap_lever = icon({.bitmap = kFlapLeverBitmap,
                                  .position = {321, 303},
                                  .states = 4,
                                  .token = 329,  // flap position: 0 up to 16384 fully down
                                  .callback = flap_lever_picture,
                                  .draw_flags = kDrawTransparent | kDrawBit2,
                                  .gauge = &Controls});

// The three readouts differ only in place, token and callback.
constexpr StringSpec readout(Point position, uint32_t token, ElementCallback callback) {
  return StringSpec{.position = position,
                    .box_width = 100,
                    .box_height = 15,
                    .tokens = {token, 0, 0},
                    .callback = callback,
                    .text_colour = 0x00FF0000,        // blue
                    .background_colour = 0x00646464,  // grey
                    .highlight_colour = 0x005C5C5C,   // darker grey
                    .font_face = "courier",
                    .max_chars = 10,
                    .draw_flags = kDrawTransparent | kDrawBit2 | kDrawLit,
                    .gauge = &Controls};
}
constinit String yaw_text = string_element(readout({203, 175}, 787, yaw_readout));      // rudder trim, radians
constinit String pitch_text = string_element(readout({203, 195}, 783, pitch_readout));  // elevator trim, radians
constinit String roll_text = string_element(readout({203, 215}, 785, roll_readout));    // aileron trim, radians

constinit Icon boost_pump = icon({.bitmap = kBoostPumpBitmap,
                                  .position = {174, 479},
                                  .states = 2,
                                  .token = 367,  // boost pump: 0 off, 1 on; the value is the state
                                  .failures = boost_pump_failures,
                                  .draw_flags = kDrawTransparent | kDrawBit2,
                                  .gauge = &Controls});
constinit ElementList controls_elements = {&pedestal.header};

// The lever zones lie over the quadrant's three slots (the mixture zone's
// right column runs under the rudder-trim knob's left half, which takes the
// press there); the rudder-trim zones cover only the upper half of the
// knob's well; the 19 pixels between the aileron-trim zones, the row between
// the elevator-trim halves and the two rows between the flap zones belong to
// neither.
constinit MouseRect controls_mouse[] = {
    mouse_parent({0, 0, 0, 0}),
    mouse_child({32, 5, 40, 200}, kCursorHand, kMousePressDrag, throttle_set),
    mouse_child({76, 5, 34, 200}, kCursorHand, kMousePressDrag, propeller_set),
    mouse_child({111, 5, 50, 200}, kCursorHand, kMousePressDrag, mixture_set),

    mouse_parent({148, 318, 126, 143}, 0xAB2D),                            // fuel selector
    mouse_child_event({85, 55, 40, 40}, kCursorHand, kMousePress, 65955),  // OFF
    mouse_child_event({3, 30, 40, 40}, kCursorHand, kMousePress, 65957),   // left 25 gal
    mouse_child_event({50, 5, 40, 40}, kCursorHand, kMousePress, 65958),   // top 25 gal
    mouse_end_parent(),

    mouse_parent({321, 303, 23, 43}, kFlapLeverHelpId),  // flap lever
    mouse_child_event({0, 0, 22, 20}, kCursorUpArrow, kMousePress, 65758),
    mouse_child_event({0, 22, 22, 20}, kCursorDownArrow, kMousePress, 65759),
    mouse_end_parent(),

    mouse_parent({322, 115, 25, 140}, kElevatorTrimHelpId),                                  // elevator-trim wheel
    mouse_child({0, 0, 24, 69}, kCursorUpArrow, kMousePressRepeat, elevator_trim_upper),     // labelled nose down
    mouse_child({0, 70, 24, 69}, kCursorDownArrow, kMousePressRepeat, elevator_trim_lower),  // labelled nose up
    mouse_end_parent(),

    mouse_parent({160, 55, 96, 96}, 0xAB78),  // rudder-trim knob
    mouse_child_event({0, 0, 47, 47}, kCursorDownArrow, kMousePressRepeat, 66278),
    mouse_child_event({48, 0, 47, 47}, kCursorUpArrow, kMousePressRepeat, 66279),
    mouse_end_parent(),

    mouse_parent({148, 266, 140, 20}, 0xAB5C),                                              // aileron-trim wheel
    mouse_child({0, 0, 60, 19}, kCursorUpArrow, kMousePressRepeat, aileron_trim_left),      // wing right
    mouse_child({79, 0, 60, 19}, kCursorDownArrow, kMousePressRepeat, aileron_trim_right),  // wing left
    mouse_end_parent(),

    mouse_child({190, 210, 60, 20}, kCursorHand, kMousePress, readout_toggle),

    mouse_parent({174, 479, 20, 30}, 0xAB14),  // boost-pump switch
    mouse_child_event({0, 0, 19, 29}, kCursorHand, kMousePress, 66237),
    mouse_end_parent(),

    mouse_end_parent(),
    mouse_end_list(),
};

}  // namespace

constinit GaugeHeader Controls =
    gauge({.name = "Controls", .elements = controls_elements, .size_value = 100, .mouse_rects = controls_mouse});

}  // namespace instruments
