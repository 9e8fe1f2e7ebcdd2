// Audio panel: the receiver selector switches of the radio stack. Each lever
// follows its simulator variable; a click sends the switch's key event, and
// the lever moves only when the simulator changes the variable.
//
// The same gauge in both editions.
#include "frame/declare.h"
#include "radios/radios.h"

namespace radios {
using namespace frame;

namespace {

// ====================================================== RadioAudio ====

// The variable is the lever: 0 down (PHONE), 1 up (SPEAKER). A switch
// arrives as a 32-bit integer; it is passed on unchanged.
double FRAME_CALL audio_switch_lever(ElementHeader* e) { return element_as<Icon>(e).variable.value.integer(); }

constexpr uint32_t kAudioFace = 288;
constexpr uint32_t kAudioSwitch = 290;  // 290 down (PHONE), 291 up (SPEAKER)

constinit FailureRecord com1_switch_failures[] = {failure(20, 2), failure(21, 2), kEndOfFailures};
constinit FailureRecord com2_switch_failures[] = {failure(20, 2), failure(21, 2), kEndOfFailures};
constinit FailureRecord nav1_switch_failures[] = {failure(20, 2), failure(21, 2), kEndOfFailures};
constinit FailureRecord nav2_switch_failures[] = {failure(20, 2), failure(21, 2), kEndOfFailures};
constinit FailureRecord dme_switch_failures[] = {failure(20, 2), failure(21, 2), kEndOfFailures};
constinit FailureRecord adf_switch_failures[] = {failure(20, 2), failure(21, 2), kEndOfFailures};
constinit FailureRecord mkr_switch_failures[] = {failure(20, 2), failure(21, 2), kEndOfFailures};

constexpr Icon audio_switch(Point position, uint32_t token, FailureRecord* failures) {
  return icon({.bitmap = kAudioSwitch,
               .position = position,
               .states = 2,
               .token = token,
               .callback = audio_switch_lever,
               .failures = failures,
               .draw_flags = kDrawTransparent | kDrawBit2,
               .gauge = &RadioAudio});
}

extern Icon com1_switch, com2_switch, nav1_switch, nav2_switch, dme_switch, adf_switch, mkr_switch;
constinit ElementHeader* const audio_face_children[] = {
    &com1_switch.header, &com2_switch.header, &nav1_switch.header, &nav2_switch.header,
    &dme_switch.header,  &adf_switch.header,  &mkr_switch.header,  nullptr,
};

constinit StaticImage audio_face = static_image({.bitmap = kAudioFace,
                                                 .position = {0, 0},
                                                 .draw_flags = kDrawTransparent,
                                                 .children = audio_face_children,
                                                 .gauge = &RadioAudio});
constinit Icon com1_switch = audio_switch({244, 73}, 874, com1_switch_failures);
constinit Icon com2_switch = audio_switch({294, 75}, 875, com2_switch_failures);
constinit Icon nav1_switch = audio_switch({342, 75}, 877, nav1_switch_failures);
constinit Icon nav2_switch = audio_switch({388, 75}, 878, nav2_switch_failures);
constinit Icon dme_switch = audio_switch({484, 75}, 879, dme_switch_failures);
constinit Icon adf_switch = audio_switch({436, 76}, 880, adf_switch_failures);
constinit Icon mkr_switch = audio_switch({533, 76}, 881, mkr_switch_failures);
constinit ElementList audio_elements = {&audio_face.header};

// One key event per click, never repeated; AUTO and the other controls of
// the face take no clicks.
constinit MouseRect audio_mouse[] = {
    mouse_parent({0, 0, 0, 0}),
    mouse_child_event({244, 73, 25, 45}, kCursorHand, kMousePress, 66463),  // COM 1
    mouse_child_event({294, 75, 25, 45}, kCursorHand, kMousePress, 66464),  // COM 2
    mouse_child_event({342, 75, 25, 45}, kCursorHand, kMousePress, 65842),  // NAV 1
    mouse_child_event({388, 75, 25, 45}, kCursorHand, kMousePress, 65843),  // NAV 2
    mouse_child_event({436, 75, 25, 45}, kCursorHand, kMousePress, 65846),  // ADF
    mouse_child_event({484, 75, 25, 45}, kCursorHand, kMousePress, 65844),  // DME
    mouse_child_event({533, 76, 25, 45}, kCursorHand, kMousePress, 66477),  // MKR
    mouse_end_parent(),
    mouse_end_list(),
};

}  // namespace

constinit GaugeHeader RadioAudio =
    gauge({.name = "RadioAudio", .elements = audio_elements, .size_value = 200, .mouse_rects = audio_mouse});

}  // namespace radios
