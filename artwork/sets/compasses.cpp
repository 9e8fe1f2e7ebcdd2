// Whiskey compass, compass with settable arrow, radio compass.
#include "artwork/painting.h"
#include "artwork/sets/compass_card.h"
#include "artwork/sets/sets.h"

namespace artwork {
namespace {

// The base of the whiskey compass: transparent, with a near-black pixel in
// each corner.
void whiskey_base(Picture& p) {
  Canvas c(p);
  for (int x : {0, p.width - 1})
    for (int y : {0, p.height - 1}) pixel_rect(c, x, y, 1, 1, kOpening);
}

void card(Picture& p) { compass_card(p, false); }

// ---- CompassNop: rose centred on the needles' pivot (152, 160).
constexpr double kRoseX = 152.5, kRoseY = 160.5;

void rose(Picture& p) {
  Canvas c(p);
  instrument_case(c, kRoseX, kRoseY, 152, 138);
  for (int d = 0; d < 360; d += 5) {
    const double a = d - 90.0;
    const double r1 = d % 30 == 0 ? 112 : d % 10 == 0 ? 119 : 125;
    tick(c, kRoseX, kRoseY, a, r1, 134, d % 10 == 0 ? 2.5 : 1.5, kWhite);
  }
  static const char* const labels[] = {"N", "3", "6", "E", "12", "15", "S", "21", "24", "W", "30", "33"};
  for (int k = 0; k < 12; ++k) {
    const bool cardinal = k % 3 == 0;
    numeral(c, Font::sans_bold, cardinal ? 24 : 19, kRoseX, kRoseY, 95, k * 30.0 - 90, labels[k],
            k == 0 ? kOrange : kWhite);
  }
  // A small aircraft at the centre.
  polygon_path(c, {kRoseX,     kRoseY - 18, kRoseX + 3, kRoseY - 8,  kRoseX + 18, kRoseY + 2, kRoseX + 18,
                   kRoseY + 6, kRoseX + 3,  kRoseY + 2, kRoseX + 2,  kRoseY + 12, kRoseX + 7, kRoseY + 17,
                   kRoseX - 7, kRoseY + 17, kRoseX - 2, kRoseY + 12, kRoseX - 3,  kRoseY + 2, kRoseX - 18,
                   kRoseY + 6, kRoseX - 18, kRoseY + 2, kRoseX - 3,  kRoseY - 8});
  fill(c, kDarkGrey);
  // The arrow's setting knob in the lower left corner.
  knob(c, 24.5, 294.5, 22);
  polygon_path(c, {10, 294.5, 20, 288, 20, 301});
  fill(c, kWhite);
  polygon_path(c, {39, 294.5, 29, 288, 29, 301});
  fill(c, kWhite);
}

// Heading needle, pivot (108, 13): a thin white needle, pointed at the right
// end, with a grey band at the hub.
void heading_needle(Picture& p) {
  Canvas c(p);
  polygon_path(c, {2, 11.5, 212, 11, 238.5, 13.5, 212, 16, 2, 15.5});
  fill(c, kWhite);
  rounded_rect_path(c, 94, 6, 29, 15, 3);
  fill(c, kGrey);
  disc(c, 108.5, 13.5, 4, rgb(60, 60, 62));
}

// Settable arrow, pivot (108, 25): a broad grey shaft with white edges and
// a white head.
void arrow(Picture& p) {
  Canvas c(p);
  polygon_path(c, {1, 15, 196, 15, 196, 36, 1, 36, 12, 25.5});
  fill(c, kWhite);
  polygon_path(c, {5, 17.5, 196, 17.5, 196, 33.5, 5, 33.5, 14, 25.5});
  fill(c, kGrey);
  polygon_path(c, {190, 2, 239, 25.5, 190, 50});
  fill(c, kWhite);
}

// ---- RadioCompass: card centred on the needle's pivot (145, 150).
constexpr double kCardX = 145.5, kCardY = 150.5;

void radio_card(Picture& p) {
  Canvas c(p);
  instrument_case(c, kCardX, kCardY, 145, 132);
  for (int d = 0; d < 360; d += 5) {
    const double a = d - 90.0;
    tick(c, kCardX, kCardY, a, d % 30 == 0 ? 108 : d % 10 == 0 ? 116 : 122, 130, d % 10 == 0 ? 2.5 : 1.5, kWhite);
  }
  for (int k = 0; k < 12; ++k) {
    const char* const labels[] = {"0", "3", "6", "9", "12", "15", "18", "21", "24", "27", "30", "33"};
    numeral(c, Font::sans_bold, 21, kCardX, kCardY, 90, k * 30.0 - 90, labels[k], kWhite);
  }
  text(c, Font::sans_bold, 13, kCardX, kCardY + 42, "RADIO", kLightGrey);
  text(c, Font::sans_bold, 13, kCardX, kCardY + 58, "COMPASS", kLightGrey);
  polygon_path(c, {kCardX, 8, kCardX - 7, 0.5, kCardX + 7, 0.5});  // index at the top
  fill(c, kOrange);
}

// Bearing needle, pivot (13, 11): a grey round tail and a white pointer.
void bearing_needle(Picture& p) {
  Canvas c(p);
  polygon_path(c, {13, 8, 128, 8, 128, 2, 153.5, 11, 128, 20, 128, 14, 13, 14});
  fill(c, kWhite);
  disc(c, 13.5, 11, 10, kGrey);
  disc(c, 13.5, 11, 3.5, rgb(60, 60, 62));
}

const ArtworkEntry kEntries[] = {
    {272, 118, 119, 8, "Wiskeybmp: all transparent but a few near-black pixels", whiskey_base},
    {273, 651, 30, 8, "Wiskeybmp: heading card strip N 33 30 W 24 21 S 15 12 E 6 3 N", card},
    {274, 75, 30, 8, "Wiskeybmp: window, near-black with a white lubber line in columns 36 to 38", lubber_window,
     Role::window},
    {328, 302, 302, 8, "RadioCompass: fixed card 0 to 33, legend RADIO COMPASS", radio_card},
    {329, 154, 21, 8, "RadioCompass: white pointer with a grey round tail, pointing right", bearing_needle},
    {4432, 320, 320, 8, "CompassNop: fixed compass rose N 3 6 E ... 33, ticks every 5°", rose},
    {4433, 240, 27, 8, "CompassNop: thin white heading needle pointing right", heading_needle},
    {4434, 240, 52, 8, "CompassNop: broad grey arrow with white edges and a white head", arrow},
};

}  // namespace

std::span<const ArtworkEntry> compasses_art() { return kEntries; }

}  // namespace artwork
