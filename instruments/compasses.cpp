// Heading instruments: the whiskey compass, the compass rose with its
// settable arrow, and the radio compass.
//
// Wiskeybmp is the same gauge in both editions (only the header version
// differs, which the gauge builder takes from the module's build);
// CompassNop and RadioCompass exist in the newer edition only.
#include "frame/declare.h"
#include "instruments/heading_card.h"
#include "instruments/instruments.h"

namespace instruments {
using namespace frame;

namespace {

// ======================================================= Wiskeybmp ====

// The card is the heading card, shared with Whiskey.

constinit FailureRecord whiskey_card_failures[] = {
    failure(12, 1),
    kEndOfFailures,
};

extern MovingImage whiskey_card;
constinit ElementHeader* const whiskey_base_children[] = {&whiskey_card.header, nullptr};

constinit StaticImage whiskey_base = static_image({.bitmap = 272,
                                                   .position = {0, 0},
                                                   .draw_flags = kDrawTransparent,
                                                   .children = whiskey_base_children,
                                                   .gauge = &Wiskeybmp});
constinit MovingImage whiskey_card = heading_card(273, whiskey_card_failures, &Wiskeybmp);  // window 274
constinit ElementList whiskey_elements = {&whiskey_base.header};

constinit MouseRect whiskey_mouse[] = {
    mouse_parent({0, 0, 0, 0}, 0xAB77),
    mouse_end_parent(),
    mouse_end_list(),
};

}  // namespace

constinit GaugeHeader Wiskeybmp =
    gauge({.name = "Wiskeybmp", .elements = whiskey_elements, .size_value = 70, .mouse_rects = whiskey_mouse});

namespace {

// ====================================================== CompassNop ====

// The pilot's arrow, in whole degrees 0..359, for the whole module: every
// CompassNop instance shows the same arrow.
int16_t arrow_setting = 0;

// Passed through without the needle offset: 0 points the arrow at E.
double FRAME_CALL arrow_angle(ElementHeader*) { return arrow_setting; }

// The needle bitmaps point right; -90 turns a heading of 0 to the top (N).
// Not wrapped: 0..360 gives -90..270.
double FRAME_CALL heading_needle(ElementHeader* element) {
  return element_as<Needle>(element).variable.value.number() - 90;
}

int32_t FRAME_CALL step_arrow_up(MousePoint*, uint32_t) {
  arrow_setting = static_cast<int16_t>(arrow_setting + 1);
  if (arrow_setting > 359) arrow_setting = 0;
  return 0;
}
int32_t FRAME_CALL step_arrow_down(MousePoint*, uint32_t) {
  arrow_setting = static_cast<int16_t>(arrow_setting - 1);
  if (arrow_setting < 0) arrow_setting = 359;
  return 0;
}

constinit FailureRecord compass_heading_failures[] = {
    failure(12, 1),
    kEndOfFailures,
};

extern Needle compass_arrow;
extern Needle compass_heading;
constinit ElementHeader* const compass_rose_children[] = {&compass_arrow.header, nullptr};
constinit ElementHeader* const compass_arrow_children[] = {&compass_heading.header, nullptr};

constinit StaticImage compass_rose = static_image({.bitmap = 4432,
                                                   .position = {0, 0},
                                                   .draw_flags = kDrawTransparent,
                                                   .children = compass_rose_children,
                                                   .gauge = &CompassNop});
constinit Needle compass_arrow = needle({.bitmap = 4434,
                                         .position = {152, 160},
                                         .pivot = {108, 25},
                                         .token = 0,
                                         .callback = arrow_angle,
                                         .max_turn = 0,
                                         .draw_flags = kDrawTransparent | kDrawBit2,
                                         .children = compass_arrow_children,
                                         .gauge = &CompassNop});
// The arrow's child, so drawn over it.
constinit Needle compass_heading = needle({.bitmap = 4433,
                                           .position = {152, 160},
                                           .pivot = {108, 13},
                                           .token = 83,  // magnetic compass heading, degrees
                                           .callback = heading_needle,
                                           .max_turn = 0,
                                           .failures = compass_heading_failures,
                                           .draw_flags = kDrawTransparent | kDrawBit2,
                                           .gauge = &CompassNop});
constinit ElementList compass_elements = {&compass_rose.header};

// Two knob halves at the lower left; column 24 between them belongs to
// neither.
constinit MouseRect compass_mouse[] = {
    mouse_parent({0, 0, 0, 0}),
    mouse_child({0, 270, 24, 49}, kCursorDownArrow, kMousePressRepeat, step_arrow_down),
    mouse_child({25, 270, 24, 49}, kCursorUpArrow, kMousePressRepeat, step_arrow_up),
    mouse_end_parent(),
    mouse_end_list(),
};

}  // namespace

constinit GaugeHeader CompassNop =
    gauge({.name = "CompassNop", .elements = compass_elements, .size_value = 110, .mouse_rects = compass_mouse});

namespace {

// ==================================================== RadioCompass ====

// The bearing arrives with 0 at the top of the card; the needle bitmap points
// right. Not wrapped: 0..360 gives -90..270.
double FRAME_CALL bearing_needle(ElementHeader* element) {
  return element_as<Needle>(element).variable.value.number() - 90;
}

constinit FailureRecord radio_compass_failures[] = {
    failure(20, 2),
    failure(21, 2),
    failure(5, 2),
    kEndOfFailures,
};

extern Needle radio_compass_needle;
constinit ElementHeader* const radio_compass_card_children[] = {&radio_compass_needle.header, nullptr};

constinit StaticImage radio_compass_card = static_image({.bitmap = 328,
                                                         .position = {0, 0},
                                                         .draw_flags = kDrawTransparent | kDrawBit80,
                                                         .children = radio_compass_card_children,
                                                         .gauge = &RadioCompass});
constinit Needle radio_compass_needle = needle({.bitmap = 329,
                                                .position = {145, 150},
                                                .pivot = {13, 11},
                                                .token = 39,  // radio-compass bearing, degrees, 0 at the top
                                                .callback = bearing_needle,
                                                .max_turn = 0,
                                                .failures = radio_compass_failures,
                                                .draw_flags = kDrawTransparent | kDrawBit2,
                                                .gauge = &RadioCompass});
constinit ElementList radio_compass_elements = {&radio_compass_card.header};

constinit MouseRect radio_compass_mouse[] = {
    mouse_parent({0, 0, 0, 0}, 0xAB00),
    mouse_end_parent(),
    mouse_end_list(),
};

}  // namespace

constinit GaugeHeader RadioCompass = gauge({.name = "RadioCompass",
                                            .elements = radio_compass_elements,
                                            .size_value = 110,
                                            .mouse_rects = radio_compass_mouse});

}  // namespace instruments
