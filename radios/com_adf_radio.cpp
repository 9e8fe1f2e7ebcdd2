// COM and ADF radio: the upper row of the radio stack. Drum readouts of the
// COM frequency (1xx.xx MHz) and the ADF frequency (xxxx.x kHz), tuning
// knobs whose clicks the host turns into key events, and the pilot/copilot
// selector levers beside them.
//
// The same gauge in both editions.
#include "frame/declare.h"
#include "radios/bcd.h"
#include "radios/radios.h"

namespace radios {
using namespace frame;

namespace {

// ===================================================== radioKavrel ====

// The selector levers: 0 up (PILOT), 1 down (COPILOT). Nothing is sent to the
// simulator; one pair for the module, so every instance shows the same levers.
int8_t vhf_selector = 0;
int8_t adf_selector = 0;

double FRAME_CALL vhf_selector_lever(ElementHeader*) { return vhf_selector; }
double FRAME_CALL adf_selector_lever(ElementHeader*) { return adf_selector; }

int32_t FRAME_CALL toggle_vhf_selector(MousePoint*, uint32_t) {
  vhf_selector = static_cast<int8_t>(1 - vhf_selector);
  return 0;
}
int32_t FRAME_CALL toggle_adf_selector(MousePoint*, uint32_t) {
  adf_selector = static_cast<int8_t>(1 - adf_selector);
  return 0;
}

constexpr uint32_t kRadioFace = 272;
constexpr uint32_t kRadioDrum = 274;      // window 275
constexpr uint32_t kSelectorLever = 277;  // 277 up (PILOT), 278 down (COPILOT)
constexpr int32_t kDrumRow = 112;

constexpr uint32_t kComFrequency = 23;  // BCD: MHz tens, units, tenths, hundredths after the printed 1
constexpr uint32_t kAdfFrequency = 16;  // BCD: kHz hundreds, tens, units
constexpr uint32_t kAdfExtension = 18;  // BCD: kHz thousands in bits 8-11, tenths in bits 0-3

constexpr uint32_t kComHelpId = 0xA701;
constexpr uint32_t kAdfHelpId = 0xA718;

// Each drum carries its own records.
constinit FailureRecord com_hundredths_failures[] = {failure(20, 1), failure(21, 1), failure(9, 0), kEndOfFailures};
constinit FailureRecord com_tenths_failures[] = {failure(20, 1), failure(21, 1), failure(9, 0), kEndOfFailures};
constinit FailureRecord com_units_failures[] = {failure(20, 1), failure(21, 1), failure(9, 0), kEndOfFailures};
constinit FailureRecord com_tens_failures[] = {failure(20, 1), failure(21, 1), failure(9, 0), kEndOfFailures};
constinit FailureRecord adf_tenths_failures[] = {failure(21, 1), failure(5, 0), kEndOfFailures};
constinit FailureRecord adf_units_failures[] = {failure(21, 1), failure(5, 0), kEndOfFailures};
constinit FailureRecord adf_tens_failures[] = {failure(21, 1), failure(5, 0), kEndOfFailures};
constinit FailureRecord adf_hundreds_failures[] = {failure(21, 1), failure(5, 0), kEndOfFailures};
constinit FailureRecord adf_thousands_failures[] = {failure(21, 1), failure(5, 0), kEndOfFailures};

extern MovingImage com_hundredths, com_tenths, com_units, com_tens;
extern MovingImage adf_tenths, adf_units, adf_tens, adf_hundreds, adf_thousands;
extern Icon vhf_selector_switch, adf_selector_switch;

constinit ElementHeader* const radio_face_children[] = {
    &com_hundredths.header,
    &vhf_selector_switch.header,
    &adf_selector_switch.header,
    nullptr,
};
// The drums hang in one chain, each below the one before it.
constinit ElementHeader* const com_hundredths_children[] = {&com_tenths.header, nullptr};
constinit ElementHeader* const com_tenths_children[] = {&com_units.header, nullptr};
constinit ElementHeader* const com_units_children[] = {&com_tens.header, nullptr};
constinit ElementHeader* const com_tens_children[] = {&adf_tenths.header, nullptr};
constinit ElementHeader* const adf_tenths_children[] = {&adf_units.header, nullptr};
constinit ElementHeader* const adf_units_children[] = {&adf_tens.header, nullptr};
constinit ElementHeader* const adf_tens_children[] = {&adf_hundreds.header, nullptr};
constinit ElementHeader* const adf_hundreds_children[] = {&adf_thousands.header, nullptr};

constexpr MovingImage radio_drum(int32_t x, uint32_t token, ElementCallback digit, FailureRecord* failures,
                                 ElementHeader* const* children) {
  return digit_drum(kRadioDrum, {x, kDrumRow}, token, digit, failures, children, &radioKavrel);
}

constinit StaticImage radio_face = static_image({.bitmap = kRadioFace,
                                                 .position = {0, 0},
                                                 .draw_flags = kDrawTransparent | kDrawBit2,
                                                 .children = radio_face_children,
                                                 .gauge = &radioKavrel});
constinit MovingImage com_hundredths =
    radio_drum(250, kComFrequency, drum_digit<0>, com_hundredths_failures, com_hundredths_children);
constinit MovingImage com_tenths =
    radio_drum(235, kComFrequency, drum_digit<4>, com_tenths_failures, com_tenths_children);
constinit MovingImage com_units = radio_drum(205, kComFrequency, drum_digit<8>, com_units_failures, com_units_children);
constinit MovingImage com_tens = radio_drum(190, kComFrequency, drum_digit<12>, com_tens_failures, com_tens_children);
constinit MovingImage adf_tenths =
    radio_drum(440, kAdfExtension, drum_digit<0>, adf_tenths_failures, adf_tenths_children);
constinit MovingImage adf_units = radio_drum(420, kAdfFrequency, drum_digit<0>, adf_units_failures, adf_units_children);
constinit MovingImage adf_tens = radio_drum(405, kAdfFrequency, drum_digit<4>, adf_tens_failures, adf_tens_children);
constinit MovingImage adf_hundreds =
    radio_drum(390, kAdfFrequency, drum_digit<8>, adf_hundreds_failures, adf_hundreds_children);
constinit MovingImage adf_thousands = radio_drum(375, kAdfExtension, drum_digit<8>, adf_thousands_failures, nullptr);
constinit Icon vhf_selector_switch = icon({.bitmap = kSelectorLever,
                                           .position = {30, 47},
                                           .states = 2,
                                           .token = 0,
                                           .callback = vhf_selector_lever,
                                           .draw_flags = kDrawTransparent | kDrawBit2,
                                           .gauge = &radioKavrel});
constinit Icon adf_selector_switch = icon({.bitmap = kSelectorLever,
                                           .position = {547, 50},
                                           .states = 2,
                                           .token = 0,
                                           .callback = adf_selector_lever,
                                           .draw_flags = kDrawTransparent | kDrawBit2,
                                           .gauge = &radioKavrel});
constinit ElementList radio_elements = {&radio_face.header};

// Each tuning click is a key event that the host sends, repeated while the
// button is held; what it does to the frequency is the simulator's, and the
// drums show the result. Columns 29, 59, 89 and 119 of the COM knob, 35, 51,
// 67 to 69 and 85 of the ADF knob, and the lowest 20 rows of both belong to
// no child.
constinit MouseRect radio_mouse[] = {
    mouse_parent({0, 0, 0, 0}),
    mouse_parent({160, 160, 120, 80}, kComHelpId),  // COM tuning knob
    mouse_child_event({0, 0, 29, 60}, kCursorDownArrow, kMousePressRepeat, 65636),
    mouse_child_event({30, 0, 29, 60}, kCursorUpArrow, kMousePressRepeat, 65637),
    mouse_child_event({60, 0, 29, 60}, kCursorDownArrow, kMousePressRepeat, 65638),
    mouse_child_event({90, 0, 29, 60}, kCursorUpArrow, kMousePressRepeat, 65639),
    mouse_end_parent(),
    mouse_parent({370, 160, 86, 80}, kAdfHelpId),  // ADF tuning knob
    mouse_child_event({0, 0, 35, 60}, kCursorUpArrow, kMousePressRepeat, 65648),
    mouse_child_event({36, 0, 15, 60}, kCursorUpArrow, kMousePressRepeat, 65649),
    mouse_child_event({52, 0, 15, 60}, kCursorUpArrow, kMousePressRepeat, 65650),
    mouse_child_event({70, 0, 15, 60}, kCursorHand, kMousePressRepeat, 66453),
    mouse_end_parent(),
    mouse_child({30, 70, 50, 50}, kCursorDownArrow, kMousePress, toggle_vhf_selector),
    mouse_child({545, 70, 50, 50}, kCursorDownArrow, kMousePress, toggle_adf_selector),
    mouse_end_parent(),
    mouse_end_list(),
};

}  // namespace

constinit GaugeHeader radioKavrel =
    gauge({.name = "radioKavrel", .elements = radio_elements, .size_value = 200, .mouse_rects = radio_mouse});

}  // namespace radios
