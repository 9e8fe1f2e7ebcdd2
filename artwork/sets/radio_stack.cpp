// The radio stack: COM and ADF radio, audio panel, transponder. Three sets,
// one per gauge, all carried by the radio-stack modules.
#include <cmath>

#include "artwork/painting.h"
#include "artwork/sets/sets.h"

namespace artwork {
namespace {

constexpr Colour kStack = rgb(44, 44, 47);
constexpr Colour kUnit = rgb(58, 58, 62);
// The same name stands for a slightly different shade in pedestal.cpp. Both sit in unnamed
// namespaces, so each file keeps its own value and a change here leaves the pedestal alone.
constexpr Colour kLegend = rgb(228, 228, 222);
constexpr Colour kDisplay = rgb(12, 12, 12);

void unit_frame(cairo_t* cr, double x, double y, double w, double h) {
  rounded_rect_path(cr, x, y, w, h, 6);
  gradient_fill(cr, x, y, x, y + h, rgb(72, 72, 76), rgb(48, 48, 52));
  rounded_rect_path(cr, x + 0.5, y + 0.5, w - 1, h - 1, 6);
  stroke(cr, rgb(24, 24, 26), 1);
}

// The position and size are those of the dark opening; the grey surround reaches 3 pixels further
// on every side. The COMM display at 168, 106, sized 102 by 38, therefore takes up 165 to 273
// across and 103 to 147 down.
void display_window(cairo_t* cr, double x, double y, double w, double h) {
  rounded_rect_path(cr, x - 3, y - 3, w + 6, h + 6, 4);
  fill(cr, rgb(96, 96, 100));
  rect(cr, x, y, w, h, kDisplay);
}

// A concentric tuning knob with the arrows of its click zones.
void tuning_knob(cairo_t* cr, double cx, double cy) {
  // The wide knob has to come first, as the narrow one is painted on top of it about the same
  // centre.
  knob(cr, cx, cy, 30, rgb(40, 40, 44), 30);
  knob(cr, cx, cy, 17, rgb(52, 52, 56), 20);
}

// A small round push button with its legend above.
void push_button(cairo_t* cr, double cx, double cy, const char* legend) {
  disc(cr, cx, cy, 9, rgb(30, 30, 32));
  circle_path(cr, cx, cy, 7);
  // Fills the circle path set just before, running from light at the upper left to dark at the
  // lower right.
  gradient_fill(cr, cx - 7, cy - 7, cx + 7, cy + 7, rgb(170, 170, 174), rgb(80, 80, 84));
  text(cr, Font::sans_bold, 8, cx, cy - 16, legend, kLegend);
}

// Takes a centre, whereas toggle_front takes the upper left corner, hence the shift by half of 18
// and half of 32.
void small_toggle(cairo_t* cr, double cx, double cy, bool up) { toggle_front(cr, cx - 9, cy - 16, 18, 32, up); }

// ---- radioKavrel

void radio_face(Picture& p) {
  Canvas c(p);
  // The face is built back to front: background, frames, displays, then knobs and lettering. A
  // background painted later would cover the rest.
  rect(c, 0, 0, p.width, p.height, kStack);
  rect(c, 0, 262, p.width, p.height - 262, rgb(30, 30, 32));  // the plain lower part
  // Selectors at the far left and right.
  for (const auto& s : {std::pair{54.0, "VHF"}, std::pair{571.0, "ADF"}}) {
    // The frame is 76 wide, so 38 to the left centres it on the legends: 16 to 92 for VHF, 533 to
    // 609 for ADF.
    unit_frame(c, s.first - 38, 10, 76, 184);
    text(c, Font::sans_bold, 10, s.first, 24, s.second, kLegend);
    text(c, Font::sans_bold, 10, s.first, 37, "PILOT", kLegend);
    text(c, Font::sans_bold, 10, s.first, 165, "COPILOT", kLegend);
  }
  // VHF COMM unit: display 1__.__, tuning knob, TEST switch.
  unit_frame(c, 100, 54, 205, 200);
  text(c, Font::sans_bold, 12, 202, 78, "VHF COMM", kLegend);
  display_window(c, 168, 106, 102, 38);
  // Only the parts of the reading that stay the same are painted here, the leading 1 and the
  // decimal point. The rest of the display is left dark for the digits of the drum strip.
  text(c, Font::sans_bold, 17, 181.5, 125, "1", kWhite);
  disc(c, 227.5, 136, 2, kWhite);
  tuning_knob(c, 220, 200);
  text(c, Font::sans_bold, 7, 175, 236, "MHz", kLegend);
  text(c, Font::sans_bold, 7, 265, 236, "kHz", kLegend);
  push_button(c, 128, 210, "TEST");
  // ADF unit: display ____._, BFO, mode selector, VOL and tuning knobs.
  unit_frame(c, 320, 54, 210, 200);
  text(c, Font::sans_bold, 12, 414, 78, "ADF", kLegend);
  display_window(c, 370, 106, 88, 38);
  disc(c, 437.5, 136, 2, kWhite);
  tuning_knob(c, 413, 200);
  text(c, Font::sans_bold, 8, 346, 178, "BFO", kLegend);
  small_toggle(c, 346, 204, true);
  const double mx = 497, my = 124;
  knob(c, mx, my, 13, rgb(40, 40, 44), 16);
  tick(c, mx, my, 240, 0, 11, 2, kWhite);
  const char* const modes[] = {"TEST", "ADF", "ANT", "OFF"};
  for (int k = 0; k < 4; ++k) {
    // Angles run clockwise from the right, y growing downwards, so 270 is straight up. The four
    // legends fall at 210, 250, 290 and 330, an arc symmetrical about the top.
    const double a = 210 + 40 * k;
    text(c, Font::sans_bold, 6.5, polar_x(mx, 22, a), polar_y(my, 22, a), modes[k], kLegend);
  }
  knob(c, 497, 200, 15, rgb(40, 40, 44), 18);
  text(c, Font::sans_bold, 8, 497, 176, "VOL", kLegend);
  for (double x : {12.0, 609.0})
    for (double y : {220.0, 250.0}) screw(c, x + 0.5, y + 0.5, 5);
}

// The pitch is tied to the picture's height in kRadio: ten digits of 24.8 make 248. Change one and
// the other must follow.
void radio_drum(Picture& p) {
  Canvas c(p);
  digit_strip(c, p.width, 24.8, kWhite, kOpening, 17);
}

// The pilot/copilot selector: a plate with a long toggle lever.
void selector_switch(Picture& p, bool up) {
  Canvas c(p);
  rounded_rect_path(c, 2, 8, 44, 85, 6);
  fill(c, rgb(36, 36, 38));
  // The toggle spans 6 to 42 across and 10 to 91 down, which keeps it inside the plate drawn
  // before it.
  toggle_front(c, 6, 10, 36, 81, up);
}
void selector_pilot(Picture& p) { selector_switch(p, true); }
void selector_copilot(Picture& p) { selector_switch(p, false); }

// Ids are unique only within a set: 272 is also the whiskey compass base in compasses.cpp. The
// painters use fixed coordinates, so a size changed here needs the drawing adjusted too.
const ArtworkEntry kRadio[] = {
    {272, 621, 460, 8, "radioKavrel: VHF COMM and ADF faces, PILOT/COPILOT selectors, plain lower part", radio_face},
    {274, 15, 248, 8, "radioKavrel: drum strip, white digits 0 to 9 on near-black, 24.8 per digit", radio_drum},
    {275, 15, 26, 8, "radioKavrel: drum window, uniformly near-black", opening, Role::window},
    {277, 48, 101, 8, "radioKavrel: selector switch, lever up (PILOT)", selector_pilot},
    {278, 48, 101, 8, "radioKavrel: selector switch, lever down (COPILOT)", selector_copilot},
};

// ---- RadioAudio: switches at these positions; AUTO is printed.
struct Channel {
  // Left edge of the switch, not its centre. The steps between channels vary from 46 to 50, so the
  // positions are listed rather than computed.
  double x;
  const char* label;
};
constexpr Channel kChannels[] = {{196, "AUTO"},  {244, "COM 1"}, {294, "COM 2"}, {342, "NAV 1"},
                                 {388, "NAV 2"}, {436, "ADF"},   {484, "DME"},   {533, "MKR"}};

void audio_face(Picture& p) {
  Canvas c(p);
  rect(c, 0, 0, p.width, p.height, kStack);
  unit_frame(c, 6, 6, 588, 231);
  // Master level selector and the lamp.
  knob(c, 64, 98, 30, rgb(40, 40, 44), 24);
  tick(c, 64, 98, 250, 0, 26, 3, kWhite);
  const char* const levels[] = {"1", "2", "3", "4", "5"};
  for (int k = 0; k < 5; ++k) {
    // Gives 200, 235, 270, 305 and 340, which puts level 3 straight above the knob.
    const double a = 200 + 35 * k;
    text(c, Font::sans_bold, 9, polar_x(64, 40, a), polar_y(98, 40, a), levels[k], kLegend);
  }
  text(c, Font::sans_bold, 8, 64, 144, "MASTER", kLegend);
  disc(c, 140, 60, 9, rgb(90, 90, 94));
  disc(c, 140, 60, 6.5, rgb(70, 50, 10));
  text(c, Font::sans_bold, 7, 140, 76, "MKR", kLegend);
  // The row of switches between SPEAKER and PHONE.
  text(c, Font::sans_bold, 11, 378, 28, "SPEAKER", kLegend);
  text(c, Font::sans_bold, 11, 378, 142, "PHONE", kLegend);
  // Four separate lines gathered into one path and stroked together. The gaps, 340 to 416 above
  // and 348 to 408 below, are centred on 378 and leave room for the two words.
  cairo_move_to(c, 190, 28);
  cairo_line_to(c, 340, 28);
  cairo_move_to(c, 416, 28);
  cairo_line_to(c, 566, 28);
  cairo_move_to(c, 190, 142);
  cairo_line_to(c, 348, 142);
  cairo_move_to(c, 408, 142);
  cairo_line_to(c, 566, 142);
  stroke(c, kLegend, 1);
  // Half the switch width of 26 is added to centre the label, so AUTO at 196 is lettered about
  // 209.
  for (const Channel& ch : kChannels) text(c, Font::sans_bold, 8.5, ch.x + 13, 56, ch.label, kLegend);
  // Has the size of the switch pictures 290 and 291, so it matches its neighbours. The other seven
  // places stay bare on the face.
  toggle_front(c, 196, 75, 26, 47, true);  // AUTO, printed
  text_turned(c, Font::sans_bold, 9, 578, 98, -90, "MUTE", kLegend);
  // Lower row: volume knobs and the three function switches.
  const struct {
    double x;
    const char* label;
  } knobs[] = {{70, "PHONE VOL"}, {140, "SPKR VOL"}};
  for (const auto& k : knobs) {
    knob(c, k.x, 196, 18, rgb(40, 40, 44), 18);
    text(c, Font::sans_bold, 7, k.x, 224, k.label, kLegend);
  }
  const struct {
    double x;
    const char *top, *middle, *bottom;
  } switches[] = {{300, "VOICE", "BOTH", "TONE"}, {400, "HI", "OFF", "LO"}, {500, "ON", "DME", "OFF"}};
  for (const auto& s : switches) {
    // The lever is drawn up, towards the top legend: VOICE, HI and ON.
    small_toggle(c, s.x, 194, true);
    text(c, Font::sans_bold, 7.5, s.x, 170, s.top, kLegend);
    text(c, Font::sans_bold, 7.5, s.x + 28, 194, s.middle, kLegend);
    text(c, Font::sans_bold, 7.5, s.x, 220, s.bottom, kLegend);
  }
}

void audio_switch(Picture& p, bool up) {
  Canvas c(p);
  toggle_front(c, 0, 0, p.width, p.height, up);
}
void audio_down(Picture& p) { audio_switch(p, false); }
void audio_up(Picture& p) { audio_switch(p, true); }

const ArtworkEntry kAudio[] = {
    {288, 600, 243, 8, "RadioAudio: audio panel face, switches between SPEAKER and PHONE", audio_face},
    {290, 26, 47, 8, "RadioAudio: toggle switch, lever down (PHONE)", audio_down},
    {291, 26, 47, 8, "RadioAudio: toggle switch, lever up (SPEAKER)", audio_up},
};

// ---- RadioTrans: the mode selector at (10, 15), its legends around it.
constexpr double kModeX = 38, kModeY = 43;
// Shared by the legends on the face and the pointer in mode_selector, so the two stay aligned. The
// face's centre (38, 43) is the selector's place (10, 15) plus the middle (28, 28) of its 56 by 56
// picture.
constexpr double kModeAngles[] = {205, 238, 270, 302, 335};  // OFF SBY ON ALT TST
constexpr double kCodeKnobs[] = {132, 190, 248, 306};

void transponder_face(Picture& p) {
  Canvas c(p);
  rounded_rect_path(c, 0, 0, p.width, p.height, 6);
  gradient_fill(c, 0, 0, 0, p.height, rgb(70, 70, 74), rgb(46, 46, 50));
  const char* const modes[] = {"OFF", "SBY", "ON", "ALT", "TST"};
  for (int k = 0; k < 5; ++k)
    text(c, Font::sans_narrow, 7.5, polar_x(kModeX, 31, kModeAngles[k]), polar_y(kModeY, 31, kModeAngles[k]), modes[k],
         kLegend);
  rounded_rect_path(c, 78, 21, 27, 17, 3);  // the reply lamp's dark lens
  fill(c, rgb(70, 70, 74));
  // Same size and corner radius as the reply_lamp picture, so the lit lamp covers this lens
  // exactly when laid at (79, 22).
  rounded_rect_path(c, 79, 22, 25, 15, 3);
  fill(c, rgb(60, 14, 12));
  text(c, Font::sans_bold, 7, 91.5, 12, "REPLY", kLegend);
  disc(c, 91.5, 60, 8, rgb(30, 30, 32));
  circle_path(c, 91.5, 60, 6);
  gradient_fill(c, 85, 54, 98, 67, rgb(180, 180, 184), rgb(80, 80, 84));
  text(c, Font::sans_bold, 7, 91.5, 76, "IDENT", kLegend);
  // The display strip with a recess for each digit.
  rounded_rect_path(c, 116, 8, 232, 30, 3);
  fill(c, rgb(16, 16, 16));
  for (double x : kCodeKnobs) {
    rect(c, x - 4, 12, 15, 23, rgb(90, 90, 94));
    // The recess is 11 by 19, the size of the drum window picture 306, with a grey rim of 2 pixels
    // around it. For the first digit it starts at 130.
    rect(c, x - 2, 14, 11, 19, kDisplay);
    knob(c, x + 0.5, 48, 9.5, rgb(44, 44, 48), 14);
  }
  text(c, Font::sans_bold, 8, 232, 76, "TRANSPONDER", kLegend);
}

// Ten digits of 18 make up the 180 rows given in kTransponder; pitch and height must change
// together.
void transponder_drum(Picture& p) {
  Canvas c(p);
  digit_strip(c, p.width, 18, kWhite, kOpening, 14);
}

void reply_lamp(Picture& p) {
  Canvas c(p);
  rounded_rect_path(c, 0, 0, 25, 15, 3);
  // The small inner circle lies up and left of the middle, which sets the highlight off centre.
  // The outer radius of 14 takes in the whole rounded shape, whose furthest edge is about 13.5
  // from the middle.
  cairo_pattern_t* g = cairo_pattern_create_radial(10, 6, 1, 12.5, 7.5, 14);
  cairo_pattern_add_color_stop_rgb(g, 0, 1, 0.8, 0.7);
  cairo_pattern_add_color_stop_rgb(g, 0.4, 1, 0.2, 0.12);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.7, 0.05, 0.04);
  cairo_set_source(c, g);
  cairo_fill(c);
  // The context holds its own reference to the pattern since cairo_set_source; this gives up the
  // one obtained at creation, which would otherwise leak.
  cairo_pattern_destroy(g);
}

// The mode indexes kModeAngles unchecked and must be 0 to 4. The pointer is a triangle with its
// tip at radius 21, just inside the knob's 22, and its base corners at radius 6, 25 degrees to
// either side. For ON, at 270, the tip is at (28, 7) and the base near (25.5, 22.6) and (30.5,
// 22.6).
void mode_selector(Picture& p, int mode) {
  Canvas c(p);
  knob(c, 28, 28, 22, rgb(40, 40, 44), 24);
  const double a = kModeAngles[mode];
  polygon_path(c, {polar_x(28, 21, a), polar_y(28, 21, a), polar_x(28, 6, a - 25), polar_y(28, 6, a - 25),
                   polar_x(28, 6, a + 25), polar_y(28, 6, a + 25)});
  fill(c, kWhite);
}
// A table entry names a painter that takes only the picture, so the mode is fixed as a template
// argument, giving one function per position.
template <int Mode>
void mode(Picture& p) {
  mode_selector(p, Mode);
}

const ArtworkEntry kTransponder[] = {
    {304, 352, 90, 8, "RadioTrans: face, mode legends, dark reply lens, IDENT, display strip, code knobs",
     transponder_face},
    {305, 11, 180, 8, "RadioTrans: drum strip, white digits 0 to 9 on near-black, 18 per digit", transponder_drum},
    {306, 11, 19, 8, "RadioTrans: drum window, uniformly near-black", opening, Role::window},
    {307, 25, 15, 8, "RadioTrans: reply lamp, lit (red)", reply_lamp},
    {309, 56, 56, 8, "RadioTrans: mode selector at OFF", mode<0>},
    {310, 56, 56, 8, "RadioTrans: mode selector at SBY", mode<1>},
    {311, 56, 56, 8, "RadioTrans: mode selector at ON", mode<2>},
    {312, 56, 56, 8, "RadioTrans: mode selector at ALT", mode<3>},
    {313, 56, 56, 8, "RadioTrans: mode selector at TST", mode<4>},
};

}  // namespace

// The spans refer to the static tables above without copying them, and take their lengths from the
// arrays, so an added entry needs no count changed.
std::span<const ArtworkEntry> radio_art() { return kRadio; }
std::span<const ArtworkEntry> audio_art() { return kAudio; }
std::span<const ArtworkEntry> transponder_art() { return kTransponder; }

}  // namespace artwork
