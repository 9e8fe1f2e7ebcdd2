// The renderer, through the fixture module's gauges of plain known shapes:
// each test says where a pixel must land for the rule it checks. A few
// pictures are also compared with stored references (tests/references/);
// PANEL_UPDATE_REFERENCES=1 rewrites them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>

#include "host/script.h"
#include "session/in_process.h"

#if defined(PANEL_HAVE_RENDERER)
#include <png.h>
#include <zlib.h>

#include "host/render.h"
#include "host/render_png.h"
#endif

namespace {

namespace fs = std::filesystem;

#if defined(PANEL_HAVE_RENDERER) && defined(PANEL_RENDER_FIXTURE)

using host::render::Image;
using host::render::Rgba;

// Gives each test its own host, with the fixture module already loaded, and its own renderer. The
// tests that run a table build a new Rig per row, so variables, failures, notes and pictures held
// over from one row cannot colour the next. Tests about what carries over keep one Rig through
// several steps.
struct Rig {
  host::Host host;
  host::render::Renderer renderer;
  Rig() { host.load(PANEL_RENDER_FIXTURE); }
  // The gauge's name serves as the instance's name too. The result is a reference, so the Rig must
  // outlive its use.
  host::GaugeInstance& open(const char* gauge) { return host.open("render_fixture", gauge, gauge); }
  // The tests set variables first, then call update on the gauge, then render; a value set after
  // the update is not what the picture is checked for.
  void set(uint32_t token, double value) { host.variables().set(token, value); }
};

// Alpha must be exactly 255, whatever the tolerance, so a transparent pixel of the right colour
// does not pass. The default of 24 leaves room for filtered edges: grey 96 passes from 72 to 120.
// Tests of shapes that stay on the pixel grid pass 0 to demand the exact colour.
bool near(Rgba c, int r, int g, int b, int tolerance = 24) {
  return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance &&
         c.a == 255;
}
std::string describe(Rgba c) {
  std::ostringstream o;
  // The casts make the channels print as numbers rather than as characters.
  o << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")";
  return o.str();
}
// Looser than near, for turned shapes: a red blended a little with its surroundings still counts,
// but white, yellow and grey do not.
bool is_red(Rgba c) { return c.a == 255 && c.r > 200 && c.g < 80 && c.b < 80; }

// The pixel under a point given in continuous gauge coordinates, at scale.
Rgba under(const Image& image, double x, double y, double scale) {
  // Scaling comes before rounding, so a fraction can pick out one pixel at 2x: x = 50.5 reads
  // column 50 at 1x and column 101 at 2x. floor sends a small negative coordinate to -1, where a
  // bare cast would pull it back to 0.
  return image.rgba(static_cast<int>(std::floor(x * scale)), static_cast<int>(std::floor(y * scale)));
}

// The same gauge coordinates are checked at both scales, so a rule that holds at 1x only by
// rounding shows up at 2x.
const double kScales[] = {1.0, 2.0};

// --------------------------------------------------------------- needle ----

TEST(Render, NeedleTipLiesWhereTheAngleSays) {
  // Table: 0 up, 100 right, 200 down, about the pivot (50, 50); the tip is
  // 44 pixels from the pivot (which lies 5 pixels outside the needle bitmap).
  struct Case {
    const char* name;
    double value;
    // Follows from the table and the value: 150 lies halfway between the rows for 100 (right, 0)
    // and 200 (down, 90), hence 45. Values outside the table hold the end row's angle: -50 gives
    // 270 as 0 does, and 900 gives 90 as 200 does.
    double degrees;  // clockwise from the right
  } cases[] = {
      {"first row", 0, 270}, {"second row", 100, 0},        {"between rows", 150, 45},
      {"last row", 200, 90}, {"below the table", -50, 270}, {"beyond the table", 900, 90},
  };
  for (double scale : kScales)
    for (const Case& c : cases) {
      Rig rig;
      auto& gauge = rig.open("Needle");
      rig.set(1, c.value);
      gauge.update();
      const Image image = rig.renderer.render(gauge, scale);
      ASSERT_EQ(image.width, static_cast<int>(100 * scale));
      // Rows count downwards in the picture, so plain cosine and sine turn clockwise as the table
      // needs: 270 degrees gives (0, -1), which is up.
      const double a = c.degrees * std::numbers::pi / 180;
      // Distances run from the middle of the pivot's pixel, hence 50.5. Pointing right, 42.5 lands
      // at x = 93 and 47 at x = 97.5.
      auto along = [&](double distance) {
        return under(image, 50.5 + distance * std::cos(a), 50.5 + distance * std::sin(a), scale);
      };
      // The probes bracket the needle's ends: 42.5 is 1.5 pixels short of the tip at 44, and 47 is
      // 3 pixels past it. The probe at 2 lies in the gap between the pivot and the bitmap's start,
      // so the dial's grey must show there.
      EXPECT_TRUE(is_red(along(42.5))) << c.name << " at " << scale << "x: tip " << describe(along(42.5));
      EXPECT_TRUE(near(along(20), 255, 255, 255)) << c.name << ": shaft " << describe(along(20));
      EXPECT_TRUE(near(along(47), 96, 96, 96)) << c.name << ": past the tip " << describe(along(47));
      EXPECT_TRUE(near(along(2), 96, 96, 96)) << c.name << ": at the pivot " << describe(along(2));
    }
}

TEST(Render, PureBlackIsTransparent) {
  Rig rig;
  auto& gauge = rig.open("Needle");
  gauge.update();
  const Image image = rig.renderer.render(gauge);
  // Alpha is what counts here: a corner drawn as opaque black would look the same on a dark panel
  // but fail this check.
  EXPECT_EQ(image.rgba(0, 0).a, 0);  // a black corner of the dial
  EXPECT_EQ(image.rgba(95, 95).a, 0);
  // The control: a dial pixel on the same top edge is opaque grey, so the dial was drawn and the
  // transparency belongs to the black pixels.
  EXPECT_TRUE(near(image.rgba(10, 0), 96, 96, 96));
}

TEST(Render, FailedNeedleDropsOrFreezes) {
  // Key 20 (action 2): the needle drops to the value 0 (up). Key 12 (action
  // 1): it stays where the last picture before the failure showed it.
  Rig rig;
  // One Rig serves the whole sequence, because freezing and repair depend on what was shown
  // before.
  auto& gauge = rig.open("Needle");
  // Draws a fresh picture at each call and looks for red just short of the tip, so the answer
  // reflects the latest update and failures.
  auto tip_is_at = [&](double degrees) {
    const Image image = rig.renderer.render(gauge);
    const double a = degrees * std::numbers::pi / 180;
    return is_red(under(image, 50.5 + 42.5 * std::cos(a), 50.5 + 42.5 * std::sin(a), 1));
  };
  rig.set(1, 100);
  gauge.update();
  EXPECT_TRUE(tip_is_at(0));
  // The new value would point the needle down. It arrives with the failure in one update, so a
  // needle that followed the variable first and froze afterwards would be caught.
  rig.set(1, 200);
  rig.host.simulator().active_failures = {12};
  gauge.update();
  EXPECT_TRUE(tip_is_at(0)) << "frozen at the last picture";
  // Assigning the list takes out key 12 and brings in key 20 in one step. The variable is still
  // 200, so an upright needle can come from the drop but not from the value.
  rig.host.simulator().active_failures = {20};
  gauge.update();
  EXPECT_TRUE(tip_is_at(270)) << "dropped to 0";
  rig.host.simulator().active_failures = {};
  gauge.update();
  // The variable has stayed at 200 since the first failure, so the repaired needle must pick up
  // the present value, not the frozen 100 or the dropped 0.
  EXPECT_TRUE(tip_is_at(90)) << "repaired";
}

// show and render read the same display: a failed element's picture is the
// picture of what show says it shows. Each row drives one element into a
// failure, then draws the element unfailed in the state show names, and the
// two pictures must be the same pixel for pixel.
TEST(Render, ShowAndRenderAgreeOnAFailedElement) {
  struct Case {
    const char* name;
    const char* gauge;
    const char* before;        // script lines before the failure
    // For the frozen needle the variable moves on to 200 after the failure, so a picture that
    // follows the variable differs from one that follows the element.
    const char* failed;        // the failure and the lines after it
    const char* shows;         // the end of show's line for the element
    // Starts by repairing, then sets the value that gives the shown state: angle 0 is value 100,
    // angle 270 is value 0, and a lamp showing nothing is state -1.
    const char* same_picture;  // lines that draw the element unfailed as shown
  } cases[] = {
      {"frozen needle", "Needle", "set 1 100\nupdate\n", "fail 12\nset 1 200\nupdate\n", "failed=1 shows angle=0",
       "repair 12\nset 1 100\nupdate\n"},
      {"needle without power", "Needle", "set 1 100\nupdate\n", "fail 20\nupdate\n", "failed=2 shows angle=270",
       "repair 20\nset 1 0\nupdate\n"},
      {"dark lamp", "Lamp", "set 7 1\nupdate\n", "fail 20\nupdate\n", "failed=3 shows nothing",
       "repair 20\nset 7 -1\nupdate\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    // What the commands print goes to out; the messages of a failing script go to the stream given
    // to run.
    host::ScriptRunner runner(out);
    // No render comes before the failure in these scripts, so the frozen needle must hold its
    // angle from the updates alone.
    std::istringstream script("load " + std::string(PANEL_RENDER_FIXTURE) + "\nopen render_fixture!" + c.gauge + "\n" +
                              c.before + c.failed + "show " + c.gauge + " 1.1\n");
    ASSERT_TRUE(runner.run(script, err)) << c.name << ": " << err.str();
    const std::string shown = out.str();
    EXPECT_NE(shown.find(c.shows), std::string::npos) << c.name << ": " << shown;
    // The picture is taken from the runner's own host and renderer, the ones the script has just
    // driven, so it describes the same state as the line show printed.
    host::GaugeInstance& gauge = *runner.host().instance(c.gauge);
    const Image failed = runner.renderer().render(gauge);
    // A second script on the same runner carries on with the open instance. It needs no load or
    // open, and it changes the element after the failed picture has been taken.
    std::istringstream unfailed(c.same_picture);
    ASSERT_TRUE(runner.run(unfailed, err)) << c.name << ": " << err.str();
    const Image expected = runner.renderer().render(gauge);
    EXPECT_EQ(failed.pixels, expected.pixels) << c.name;
  }
}

// ----------------------------------------------------------- moving image ----

uint32_t digit_colour(int n) { return (uint32_t(10 + 25 * n) << 16) | (uint32_t(230 - 20 * n) << 8) | 100; }

// Digit n starts at strip row 20 x n, so value 3 brings rows 60 to 79 into the window and 9 brings
// the last cell, rows 180 to 199. Values past either end stop at that end, and a value that is not
// a number counts as 0.
TEST(Render, DrumShowsDigitInItsWindow) {
  // Ten 20-pixel cells behind a 20x20 window at (10, 10); 0..9 spans the travel.
  struct Case {
    const char* name;
    double value;
    int digit;
  } cases[] = {
      {"zero", 0, 0},
      {"three", 3, 3},
      {"nine", 9, 9},
      {"below the range", -3, 0},
      {"beyond the range", 12, 9},
      {"not a number", NAN, 0},
      {"infinity", INFINITY, 9},
      {"minus infinity", -INFINITY, 0},
  };
  for (double scale : kScales)
    for (const Case& c : cases) {
      Rig rig;
      auto& gauge = rig.open("Drum");
      rig.set(3, c.value);
      gauge.update();
      const Image image = rig.renderer.render(gauge, scale);
      // Each digit has its own flat colour: 3 is (85, 170, 100) and 4 is (110, 150, 100). With no
      // tolerance, a neighbouring cell cannot pass for the right one.
      const uint32_t want = digit_colour(c.digit);
      // (Inset from the window's edges: at 2x the strip is filtered there.)
      for (auto [x, y] : {std::pair{10.5, 10.5}, {20.0, 20.0}, {29.0, 29.0}}) {
        // At 2x the window covers pixels 20 to 59, and the three points read pixels 21, 40 and 58
        // on each axis, which keeps them off the outermost row and column.
        const Rgba got = under(image, x, y, scale);
        EXPECT_TRUE(near(got, want >> 16, (want >> 8) & 0xFF, want & 0xFF, 0))
            << c.name << " at " << scale << "x, (" << x << ", " << y << "): " << describe(got);
      }
      // The strip is far taller than its window, so the surrounding colour here shows that it is
      // cut off at the window's edge.
      EXPECT_TRUE(near(under(image, 5, 5, scale), 40, 40, 40, 0)) << "outside the window";
    }
}

TEST(Render, DrumBetweenDigitsShowsParts) {
  Rig rig;
  auto& gauge = rig.open("Drum");
  // Half a digit is 10 pixels: value 4.5 moves the strip by 90. The window's first ten rows, 10 to
  // 19, then show the rest of digit 4, and rows 20 to 29 the start of digit 5.
  rig.set(3, 4.5);
  gauge.update();
  const Image image = rig.renderer.render(gauge);
  const uint32_t four = digit_colour(4), five = digit_colour(5);
  // Row 12 reads strip row 92, in digit 4's cell (80 to 99); row 27 below reads strip row 107, in
  // digit 5's.
  EXPECT_TRUE(near(image.rgba(20, 12), four >> 16, (four >> 8) & 0xFF, four & 0xFF, 0));
  EXPECT_TRUE(near(image.rgba(20, 27), five >> 16, (five >> 8) & 0xFF, five & 0xFF, 0));
}

TEST(Render, StripSlidesBehindTheLubberLine) {
  // The strip's red channel is its column; the window (50 wide, at (5, 5))
  // shows strip column 10 + 1.5 x value at its column 10; its columns 24
  // and 25 are a white lubber line, its two top rows transparent.
  struct Case {
    const char* name;
    double value;
    // Worked out with the rule above: value 40 gives 10 + 60 = 70. Values outside 0 to 100 give
    // the columns of the nearest end, 10 or 160, and one that is not a number gives the minimum's.
    int strip_column;
  } cases[] = {
      {"minimum", 0, 10}, {"ten", 10, 25},      {"forty", 40, 70},         {"maximum", 100, 160},
      {"below", -50, 10}, {"beyond", 150, 160}, {"not a number", NAN, 10},
  };
  for (const Case& c : cases) {
    Rig rig;
    auto& gauge = rig.open("Card");
    rig.set(4, c.value);
    gauge.update();
    const Image image = rig.renderer.render(gauge);
    // Pixel (15, 15) is column 10, row 10 of the window. Its red channel reads back the strip
    // column directly, so an offset of a single pixel fails.
    EXPECT_TRUE(near(image.rgba(15, 15), c.strip_column, 100, 50, 0)) << c.name << ": " << describe(image.rgba(15, 15));
    // The window starts at x = 5, so its columns 24 and 25 are x = 29 and 30. They stay white at
    // each value, while the strip behind them moves.
    EXPECT_TRUE(near(image.rgba(29, 15), 255, 255, 255, 0)) << c.name << ": lubber line";
    EXPECT_TRUE(near(image.rgba(30, 15), 255, 255, 255, 0)) << c.name << ": lubber line";
    // Rows 5 and 6 are the window's transparent ones. Row 6 must show what lies behind the strip,
    // not the strip, and row 7 must already show the strip: the two checks pin the edge to one
    // pixel.
    EXPECT_TRUE(near(image.rgba(15, 6), 30, 30, 30, 0)) << c.name << ": transparent window row";
    EXPECT_TRUE(near(image.rgba(15, 7), c.strip_column, 100, 50, 0)) << c.name << ": first open row";
  }
}

// --------------------------------------------------------------- sprite ----

TEST(Render, SpriteShiftsThenTurnsAboutItsCentre) {
  // The red mark sits 23 pixels right of the texture's centre, which lies
  // on the centre point (50, 50) (a pixel corner: the even-sized texture
  // stays on the pixel grid). Pitch shifts the texture 2 pixels per unit
  // along its own vertical; the turn is -1 x bank, and a positive turn is
  // counterclockwise, so a positive bank turns the picture clockwise.
  struct Case {
    const char* name;
    double pitch, bank;
    // Rows count downwards, so a clockwise quarter turn takes (x, y) to (-y, x). With pitch 5 and
    // bank 90 the mark shifts to (23, 10) and then turns to (-10, 23). Turning first and then
    // shifting down the picture would put it at (0, 33).
    double mark_x, mark_y;  // from the centre
  } cases[] = {
      {"level", 0, 0, 23, 0},
      {"bank 90", 0, 90, 0, 23},
      {"bank -90", 0, -90, 0, -23},
      {"bank 180", 0, 180, -23, 0},
      {"pitch 5", 5, 0, 23, 10},
      {"pitch 5, bank 90", 5, 90, -10, 23},
      {"bank 30", 0, 30, 23 * std::cos(std::numbers::pi / 6), 23 * std::sin(std::numbers::pi / 6)},
      {"bank not a number", 0, NAN, 23, 0},
  };
  for (double scale : kScales)
    for (const Case& c : cases) {
      Rig rig;
      auto& gauge = rig.open("Horizon");
      rig.set(5, c.pitch);
      rig.set(6, c.bank);
      gauge.update();
      const Image image = rig.renderer.render(gauge, scale);
      // The mark is an offset from (50, 50), in unscaled pixels; under applies the scale after the
      // two are added.
      const Rgba mark = under(image, 50 + c.mark_x, 50 + c.mark_y, scale);
      EXPECT_TRUE(is_red(mark)) << c.name << " at " << scale << "x: " << describe(mark);
      // The dot stays at the centre for each pitch and bank, so it must be drawn over the moving
      // texture and not turn or shift with it.
      EXPECT_TRUE(near(under(image, 50, 50, scale), 255, 255, 255, 0)) << c.name << ": the window's dot";
      EXPECT_TRUE(near(under(image, 10, 10, scale), 90, 90, 90, 0)) << c.name << ": outside the window";
    }
}

TEST(Render, SpriteHorizonMovesWithPitch) {
  Rig rig;
  auto& gauge = rig.open("Horizon");
  // The horizon lies at row 50 when level and at row 60 now: the blue ends with row 59 and the
  // green starts with row 60. A whole-pixel shift leaves no blended row between them, so both
  // colours are checked exactly.
  rig.set(5, 5);  // 10 pixels down
  gauge.update();
  const Image image = rig.renderer.render(gauge);
  EXPECT_TRUE(near(image.rgba(35, 59), 0, 0, 200, 0)) << describe(image.rgba(35, 59));
  EXPECT_TRUE(near(image.rgba(35, 60), 0, 150, 0, 0)) << describe(image.rgba(35, 60));
}

// ----------------------------------------------------------------- icon ----

TEST(Render, IconShowsItsStateOrNothing) {
  struct Case {
    const char* name;
    // Chooses the bitmap by number. 1e30 does not fit an int, so the range has to be settled
    // before the value becomes an index. A value that is not a number counts as 0 and still lights
    // the lamp, unlike one out of range.
    double value;
    int r, g, b;
  } cases[] = {
      {"state -1 draws nothing", -1, 70, 70, 70}, {"state 0", 0, 255, 0, 0},  {"state 1", 1, 0, 255, 0},
      {"state beyond the last", 2, 70, 70, 70},   {"huge", 1e30, 70, 70, 70}, {"not a number is 0", NAN, 255, 0, 0},
  };
  for (const Case& c : cases) {
    Rig rig;
    auto& gauge = rig.open("Lamp");
    rig.set(7, c.value);
    gauge.update();
    const Image image = rig.renderer.render(gauge);
    // The grey 70 is what lies behind the lamp, so the rows that expect it say that no state
    // bitmap was drawn.
    EXPECT_TRUE(near(image.rgba(15, 15), c.r, c.g, c.b, 0)) << c.name << ": " << describe(image.rgba(15, 15));
  }
}

TEST(Render, FailedLampGoesDarkAndMissingBitmapIsNoted) {
  Rig rig;
  auto& gauge = rig.open("Lamp");
  // State 0 is the red bitmap, so grey in the picture below can only come from the failure.
  rig.set(7, 0);
  rig.host.simulator().active_failures = {20};
  gauge.update();
  const Image image = rig.renderer.render(gauge);
  EXPECT_TRUE(near(image.rgba(15, 15), 70, 70, 70, 0));
  // Exactly one note: going dark is normal behaviour and adds none, while the missing bitmap is
  // reported even though the lamp is out. ASSERT stops the test before the next line would index
  // an empty list.
  ASSERT_EQ(rig.renderer.notes().size(), 1u);
  EXPECT_NE(rig.renderer.notes()[0].find("bitmap 199 is not in module render_fixture"), std::string::npos);
}

// --------------------------------------------------------------- slider ----

TEST(Render, SliderMovesByValueTimesScale) {
  // The 10x10 block at (25, 25) moves 2 pixels per x unit and -1 per y unit.
  struct Case {
    const char* name;
    double x, y;
    // Start plus value times scale: x = 5 gives 25 + 10 = 35, and y = 3 gives 25 - 3 = 22, since a
    // positive y moves the block up. Values that are not numbers leave it at rest.
    int left, top;  // -1: off the picture
  } cases[] = {
      {"rest", 0, 0, 25, 25},
      {"right and up", 5, 3, 35, 22},
      {"left and down", -4, -10, 17, 35},
      {"not a number", NAN, NAN, 25, 25},
      {"infinity", INFINITY, 0, -1, -1},
  };
  for (const Case& c : cases) {
    Rig rig;
    auto& gauge = rig.open("Slider");
    rig.set(8, c.x);
    rig.set(9, c.y);
    gauge.update();
    const Image image = rig.renderer.render(gauge);
    // With an infinite x there is no place to look for the block, so the test checks that the
    // middle of its resting place shows the background.
    if (c.left < 0) {
      EXPECT_TRUE(near(image.rgba(30, 30), 50, 50, 50, 0)) << c.name;
      continue;
    }
    // The first and last pixel of the block must be yellow and the ones just outside must not be,
    // which fixes its place and its 10-pixel size together.
    EXPECT_TRUE(near(image.rgba(c.left, c.top), 255, 255, 0, 0)) << c.name;
    EXPECT_TRUE(near(image.rgba(c.left + 9, c.top + 9), 255, 255, 0, 0)) << c.name;
    EXPECT_TRUE(near(image.rgba(c.left - 1, c.top), 50, 50, 50, 0)) << c.name;
    EXPECT_TRUE(near(image.rgba(c.left + 10, c.top + 10), 50, 50, 50, 0)) << c.name;
  }
}

// --------------------------------------------------------------- string ----

struct Ink {
  // An empty box: the low corner starts above any pixel and the high corner below any, so the
  // first inked pixel sets all four sides through min and max.
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  // x1 is the last inked column itself, so its far edge is x1 + 1: columns 10 to 13 cover 10 to 14
  // and centre on 12. On an empty box the result means nothing, so ask any() first.
  double centre_x() const { return (x0 + x1 + 1) / 2.0; }
  double centre_y() const { return (y0 + y1 + 1) / 2.0; }
  bool any() const { return x1 >= 0; }
};

// Finds the bounding box of the pixels that is_ink accepts. The region leaves out x1 and y1 and is
// in picture pixels, so callers multiply gauge coordinates by the scale beforehand.
template <class Test>
Ink ink(const Image& image, int x0, int y0, int x1, int y1, Test is_ink) {
  Ink k;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (is_ink(image.rgba(x, y))) {
        k.x0 = std::min(k.x0, x), k.y0 = std::min(k.y0, y), k.x1 = std::max(k.x1, x), k.y1 = std::max(k.y1, y);
      }
  return k;
}

TEST(Render, StringIsCentredInItsBox) {
  for (double scale : kScales) {
    Rig rig;
    auto& gauge = rig.open("Readout");
    rig.set(10, 123);
    gauge.update();
    const Image image = rig.renderer.render(gauge, scale);
    // Both scales are whole numbers, so the boxes' corners stay whole pixels when multiplied.
    const int s = static_cast<int>(scale);
    // Red "123" in box (10, 5, 60x20), on the plate (black is transparent).
    const Ink red = ink(image, 10 * s, 5 * s, 70 * s, 25 * s, [](Rgba c) { return c.r > 128 && c.b < 100; });
    // Must come before the centre checks, which would compare meaningless numbers if no digit were
    // drawn.
    ASSERT_TRUE(red.any());
    // The box runs from 10 to 70, so its middle is 40. The height gets a wider margin than the
    // width, as glyphs need not sit evenly within their line.
    EXPECT_NEAR(red.centre_x(), 40 * scale, 1.5 * scale);
    EXPECT_NEAR(red.centre_y(), 15 * scale, 2.5 * scale);
    EXPECT_GT(red.y1 - red.y0, 8 * scale) << "the digits fill much of the line";
    // A pixel just inside the box's corner, clear of the digits. It must keep the plate's dark
    // blue, as this string has a transparent background; the same place in the second box must
    // show that string's grey.
    EXPECT_TRUE(near(image.rgba(11 * s, 6 * s), 0, 0, 80, 0)) << "no background drawn";
    // Blue "HI" in box (10, 28, 60x18) on its grey background.
    const Ink blue = ink(image, 10 * s, 28 * s, 70 * s, 46 * s, [](Rgba c) { return c.b > 160 && c.r < 80; });
    ASSERT_TRUE(blue.any());
    EXPECT_NEAR(blue.centre_x(), 40 * scale, 1.5 * scale);
    EXPECT_NEAR(blue.centre_y(), 37 * scale, 2.5 * scale);
    EXPECT_TRUE(near(image.rgba(11 * s, 29 * s), 100, 100, 100, 0)) << "background colour";
    // The message after << is evaluated when the check has failed, at which point the list has a
    // first note to print.
    EXPECT_TRUE(rig.renderer.notes().empty()) << rig.renderer.notes()[0];
  }
}

TEST(Render, FailedDisplayGoesDark) {
  Rig rig;
  auto& gauge = rig.open("Readout");
  // Set to a number that would put plenty of red in the box if the display were lit.
  rig.set(10, 888);
  rig.host.simulator().active_failures = {20};
  gauge.update();
  const Image image = rig.renderer.render(gauge);
  EXPECT_FALSE(ink(image, 10, 5, 70, 25, [](Rgba c) { return c.r > 128; }).any());
}

// -------------------------------------------------------------- surface ----

TEST(Render, DrawingSurfaceShowsWhatTheGaugePainted) {
  // The gauge paints its surface white with a red block over the second
  // quarter each way, at the surface's size: 40x30 at 1x, 80x60 at 2x.
  for (double scale : kScales) {
    // A new Rig for each scale, so the surface is first painted at that scale and nothing is left
    // from the other.
    Rig rig;
    auto& gauge = rig.open("Screen");
    gauge.update();
    const Image image = rig.renderer.render(gauge, scale);
    EXPECT_TRUE(near(under(image, 5, 5, scale), 120, 80, 40, 0)) << "frame";
    EXPECT_TRUE(near(under(image, 21, 16, scale), 255, 255, 255, 0)) << "painted white";
    // At 2x the surface starts at (40, 30) and its block at (20, 15) within it. This point reads
    // pixel (60, 45), the block's first, and the next reads (79, 59), its last. The quarter-pixel
    // fractions are there to reach those corners; the fifth point reads (80, 60), just beyond.
    EXPECT_TRUE(near(under(image, 30.25, 22.75, scale), 255, 0, 0, 0)) << "block's corner at " << scale << "x";
    EXPECT_TRUE(near(under(image, 39.75, 29.75, scale), 255, 0, 0, 0)) << "block's far corner";
    EXPECT_TRUE(near(under(image, 40.25, 30.25, scale), 255, 255, 255, 0)) << "past the block";
    // Read from the gauge's own element after the render, since these checks are about what
    // drawing leaves behind in it.
    const auto& screen = frame::element_as<frame::StaticImage>(gauge.elements()[1].element);
    const uint32_t flags = screen.header.draw_flags;
    EXPECT_EQ(flags & frame::kDrawHostRedraw, 0u) << "the gauge cleared the redraw bit";
    const frame::SurfaceDescription* surface = screen.surface;
    // The surface is lent for the drawing. A pointer still set here would leave the gauge holding
    // it after the picture is done.
    EXPECT_EQ(surface, nullptr) << "the host takes its surface back after drawing";
  }
}

TEST(Render, DrawingSurfaceShowsOnlyFinishedPictures) {
  // With variable 11 at 1 the gauge paints blue but leaves bit 31 set: the
  // host keeps showing the last finished picture (at first the bitmap).
  Rig rig;
  // The three renders share one Rig, because the third depends on the picture finished in the
  // second.
  auto& gauge = rig.open("Screen");
  rig.set(11, 1);
  gauge.update();
  // Opaque black is the element's own bitmap. Blue here would mean that an unfinished painting had
  // been shown.
  EXPECT_TRUE(near(rig.renderer.render(gauge).rgba(21, 16), 0, 0, 0, 0)) << "the bitmap";
  rig.set(11, 0);
  gauge.update();
  EXPECT_TRUE(near(rig.renderer.render(gauge).rgba(21, 16), 255, 255, 255, 0)) << "finished";
  rig.set(11, 1);
  gauge.update();
  // The gauge has painted blue again without finishing, and the earlier white must survive that.
  // This is where a host that keeps a single buffer for painting and showing would fail.
  EXPECT_TRUE(near(rig.renderer.render(gauge).rgba(21, 16), 255, 255, 255, 0)) << "still the finished one";
}

// --------------------------------------------------------------- values ----

// The renderer draws from values alone: a gauge's description and frame,
// kept after its module is gone, draw the same picture as the instance did;
// values that do not fit together are refused or left out, never followed.
TEST(Render, DrawsFromValuesAloneEvenWithTheModuleGone) {
  struct Row {
    const char* gauge;
    double value;  // of its token
    uint32_t token;
    double scale;
  } rows[] = {
      {"Needle", 150, 1, 1},
      {"Needle", 150, 1, 2},
      {"Readout", 123, 10, 1},
      {"Screen", 0, 11, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.gauge) + " at " + std::to_string(r.scale) + "x");
    Image from_instance;
    session::GaugeDescription description;
    session::GaugeFrame frame;
    {
      host::Host h;
      session::InProcessSession s(h, PANEL_RENDER_FIXTURE);
      const uint32_t g = s.open(r.gauge, r.gauge, 1, 1);
      session::SimulatorState state;
      state.variables = {{r.token, r.value}};
      session::Session::Update out;
      s.update(state, out);
      s.paint_surfaces(g, r.scale);
      description = s.description(g);
      frame = s.frame(g);
      host::render::Renderer same;
      from_instance = same.render(*s.instance(g), r.scale);
    }  // the module unloaded: only the values are left
    host::render::Renderer renderer;
    const Image from_values = renderer.render(description, frame, r.scale);
    ASSERT_EQ(from_values.width, from_instance.width);
    ASSERT_EQ(from_values.height, from_instance.height);
    EXPECT_EQ(from_values.pixels, from_instance.pixels);
  }
}

TEST(Render, ValuesThatDoNotFitAreRefusedOrLeftOut) {
  host::Host h;
  session::InProcessSession s(h, PANEL_RENDER_FIXTURE);
  const uint32_t g = s.open("Screen", "Screen", 1, 1);
  session::Session::Update out;
  s.update({}, out);
  const session::GaugeDescription& d = s.description(g);
  host::render::Renderer renderer;
  // Not painted yet: the surface shows its bitmap (black at (21, 16)).
  EXPECT_TRUE(near(renderer.render(d, s.frame(g)).rgba(21, 16), 0, 0, 0, 0)) << "the bitmap";
  s.paint_surfaces(g, 1);
  EXPECT_TRUE(near(renderer.render(d, s.frame(g)).rgba(21, 16), 255, 255, 255, 0)) << "the painted picture";

  session::GaugeFrame short_frame = s.frame(g);
  short_frame.elements.pop_back();
  EXPECT_THROW(renderer.render(d, short_frame), host::Error) << "a display short";

  session::GaugeFrame cut = s.frame(g);
  ASSERT_EQ(cut.surfaces.size(), 1u);
  cut.surfaces[0].pixels.resize(10);  // fewer pixels than its sides say
  ++cut.surfaces[0].generation;
  EXPECT_TRUE(near(renderer.render(d, cut).rgba(21, 16), 0, 0, 0, 0)) << "a damaged picture: the bitmap";

  session::GaugeDescription no_bitmaps = d;
  no_bitmaps.serial = session::next_serial();
  no_bitmaps.bitmaps.clear();
  renderer.render(no_bitmaps, s.frame(g));
  EXPECT_FALSE(renderer.notes().empty()) << "bitmaps missing are noted, nothing drawn for them";
  for (const std::string& note : renderer.notes())
    EXPECT_NE(note.find("is not in module render_fixture"), std::string::npos) << note;
  no_bitmaps.gauge.width = 0;
  EXPECT_THROW(renderer.render(no_bitmaps, s.frame(g)), host::Error) << "no background to size the picture";
  session::GaugeDescription damaged = d;
  damaged.serial = session::next_serial();
  for (session::Bitmap& b : damaged.bitmaps) b.pixels.resize(b.pixels.size() / 2);  // shorter than their sides say
  renderer.render(damaged, s.frame(g));
  EXPECT_FALSE(renderer.notes().empty()) << "a damaged bitmap is left out as missing";
}

// ----------------------------------------------------------- references ----

bool updating_references() {
  const char* v = std::getenv("PANEL_UPDATE_REFERENCES");
  // getenv gives null for an unset variable, hence the first test. Values other than exactly 1,
  // such as 0 or an empty one, leave the references alone.
  return v && std::string(v) == "1";
}

// Compares with tests/references/NAME.png: every channel within 16, or the
// result and NAME_err.png (the differences, scaled up) land in the results
// folder.
void expect_matches_reference(const Image& image, const std::string& name) {
  const fs::path reference = fs::path(PANEL_REFERENCE_DIR) / (name + ".png");
  std::string why;
  // In this mode the picture becomes the reference and nothing is compared, so a pass says just
  // that the file was written.
  if (updating_references()) {
    ASSERT_TRUE(host::render::write_png(image, reference.string(), why)) << why;
    return;
  }
  Image want;
  // A missing or unreadable reference is a failure, not a skip. ASSERT leaves this function alone,
  // so the caller still goes on to its next picture.
  ASSERT_TRUE(host::render::read_png(reference.string(), want, why))
      << why << " (run the tests with PANEL_UPDATE_REFERENCES=1 to make it)";
  // When the sizes differ, the loop below does not run: worst stays 0 and no difference picture is
  // saved, and the message tells the two cases apart by the sizes it prints.
  bool same = want.width == image.width && want.height == image.height;
  int worst = 0;
  Image diff(image.width, image.height);
  for (int y = 0; same && y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint32_t a = image.at(x, y), b = want.at(x, y);
      int d = 0;
      // Takes the four bytes of the pixel in turn, alpha included, and keeps the largest
      // difference. The casts to int come before the subtraction, which would wrap round in
      // unsigned arithmetic.
      for (int shift = 0; shift < 32; shift += 8)
        d = std::max(d, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
      worst = std::max(worst, d);
      // Drawn as opaque grey, eight times brighter so that small differences can be seen: a
      // difference of 16 gives 128, and 32 or more gives white.
      const uint32_t v = static_cast<uint32_t>(std::min(255, d * 8));
      diff.pixels[static_cast<size_t>(y) * image.width + x] = 0xFF000000u | (v << 16) | (v << 8) | v;
    }
  // A difference of 16 in a channel still passes and 17 fails. One such pixel is enough, as worst
  // is a maximum and not an average.
  if (same && worst <= 16) return;
  fs::create_directories(PANEL_RESULT_DIR);
  const fs::path result = fs::path(PANEL_RESULT_DIR) / (name + ".png");
  host::render::write_png(image, result.string(), why);
  if (want.width == image.width && want.height == image.height)
    host::render::write_png(diff, (fs::path(PANEL_RESULT_DIR) / (name + "_err.png")).string(), why);
  // ADD_FAILURE records the failure and carries on, so one run lists each picture that differs.
  ADD_FAILURE() << name << " differs from its reference (largest channel difference " << worst << ", sizes "
                << image.width << "x" << image.height << " and " << want.width << "x" << want.height << "); see "
                << result.string() << " and its _err.png";
}

TEST(Render, PicturesMatchTheirReferences) {
  struct Case {
    // Names both the stored file and the result written on a mismatch, so two rows must not share
    // a name.
    const char* reference;
    const char* gauge;
    std::vector<std::pair<uint32_t, double>> variables;
    double scale;
  } cases[] = {
      {"render_needle_150", "Needle", {{1, 150}}, 1},
      {"render_needle_150_2x", "Needle", {{1, 150}}, 2},
      {"render_horizon_pitch5_bank30_2x", "Horizon", {{5, 5}, {6, 30}}, 2},
      {"render_card_40", "Card", {{4, 40}}, 1},
      {"render_readout_123", "Readout", {{10, 123}}, 1},
  };
  for (const Case& c : cases) {
    Rig rig;
    auto& gauge = rig.open(c.gauge);
    for (auto [token, value] : c.variables) rig.set(token, value);
    gauge.update();
    expect_matches_reference(rig.renderer.render(gauge, c.scale), c.reference);
  }
}

// --------------------------------------------------------------- errors ----

TEST(Render, RefusesScalesThatMakeNoPicture) {
  // The same renderer meets the refused scales first and then draws, so a refusal must leave it
  // usable.
  Rig rig;
  auto& gauge = rig.open("Lamp");
  gauge.update();
  // The conversions are needed because NAN and INFINITY are floats and a braced list must have one
  // element type. 17 is here as a finite, positive scale that is still refused for being too
  // large.
  for (double scale : {0.0, -1.0, double(NAN), double(INFINITY), 17.0})
    EXPECT_THROW(rig.renderer.render(gauge, scale), host::Error) << scale;
  // The lamp is 30 pixels wide, so 0.5 gives 15 and 1.5 gives 45: fractional scales are allowed.
  EXPECT_EQ(rig.renderer.render(gauge, 0.5).width, 15);
  EXPECT_EQ(rig.renderer.render(gauge, 1.5).width, 45);
}

TEST(Render, PngRoundTrip) {
  Image image(3, 2);
  // Colours are stored already multiplied by alpha, while the file holds straight ones. 0x80400000
  // has red 64 at alpha 128, about 128 when straight, and must come back as 64. The clear pixel
  // covers division by an alpha of 0.
  image.pixels = {0xFF102030, 0x00000000, 0xFFFFFFFF, 0x80400000, 0xFF000000, 0xFF00FF00};
  const std::string file = testing::TempDir() + "/render_round_trip.png";
  std::string why;
  ASSERT_TRUE(host::render::write_png(image, file, why)) << why;
  Image back;
  ASSERT_TRUE(host::render::read_png(file, back, why)) << why;
  ASSERT_EQ(back.width, 3);
  ASSERT_EQ(back.height, 2);
  for (size_t i = 0; i < image.pixels.size(); ++i) EXPECT_EQ(back.pixels[i], image.pixels[i]) << i;
  // Both directions report a path they cannot open by returning false; neither call may throw.
  EXPECT_FALSE(host::render::write_png(image, "/nonexistent/folder/x.png", why));
  EXPECT_FALSE(host::render::read_png("/nonexistent/x.png", back, why));
}

// Every picture's file reads back, through libpng, as the picture's straight
// colours: pixels repeating the one above or to the left (runs longer than
// one copy, rows too long for a copy one row back), noise, transparency.
TEST(Render, PngFilesReadBackAsThePicture) {
  auto noise = [](uint32_t seed) {
    // mutable lets each call advance the seed, so a pixel depends on the calls before it. That is
    // enough here, where each picture is filled once and then compared with itself. The high bits
    // are used because the low bits of such a generator repeat quickly.
    return [seed](int x, int y) mutable {
      seed = seed * 1664525u + 1013904223u + static_cast<uint32_t>(x * 31 + y);
      return 0xFF000000u | (seed >> 8);
    };
  };
  // Deflate copies at most 258 bytes from at most 32768 back, and a row is one filter byte plus
  // four per pixel. 300 flat pixels make 1200 bytes, several copies long. A row of 8191 takes
  // 32765 bytes and can still be copied from the one above; a row of 8200 takes 32801 and cannot.
  struct Row {
    const char* name;
    int width, height;
    std::function<uint32_t(int, int)> pixel;
  } rows[] = {
      {"one opaque pixel", 1, 1, [](int, int) { return 0xFF102030u; }},
      {"one clear pixel", 1, 1, [](int, int) { return 0u; }},
      {"flat paint, runs longer than a copy", 300, 7, [](int, int) { return 0xFF3A3D40u; }},
      {"stripes: each row repeats the one above", 97, 33, [](int x, int) { return x % 5 ? 0xFF0000FFu : 0xFFFFFFFFu; }},
      {"bands: runs to the left only", 61, 19,
       [](int x, int y) { return 0xFF000000u | uint32_t((x / 7 + y) * 40503); }},
      {"noise", 77, 41, noise(7)},
      {"partly transparent", 33, 9,
       [](int x, int y) {
         // Colours must not exceed alpha in the stored form, so they are made from it: half of
         // alpha for red and blue, a third for green. Alpha runs through many values, 0 among
         // them.
         const uint32_t a = static_cast<uint32_t>((x * 8 + y) & 0xFF), c = a / 2;
         return (a << 24) | (c << 16) | (a / 3 << 8) | c;
       }},
      {"rows too long to copy from above", 8200, 3, [](int x, int) { return x < 4000 ? 0xFF00FF00u : 0xFF00FFFFu; }},
      {"row the size of a copy's reach", 8191, 2, [](int x, int) { return 0xFF000000u | uint32_t(x / 100); }},
  };
  for (const Row& r : rows) {
    Image image(r.width, r.height);
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x) image.pixels[static_cast<size_t>(y) * r.width + x] = r.pixel(x, y);
    std::string why;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(host::render::encode_png(image, bytes, why)) << r.name << ": " << why;
    // libpng's simplified reader wants the structure zeroed and its version filled in before the
    // first call.
    png_image reader{};
    reader.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&reader, bytes.data(), bytes.size()))
        << r.name << ": " << reader.message;
    // Set after the header is read and before PNG_IMAGE_SIZE, which works out the buffer from the
    // width, height and format together. This format gives straight colours, four bytes a pixel.
    reader.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> back(PNG_IMAGE_SIZE(reader));
    // No background is needed because alpha is kept, and a stride of 0 means rows packed without
    // gaps, as the index further down assumes.
    ASSERT_TRUE(png_image_finish_read(&reader, nullptr, back.data(), 0, nullptr)) << r.name << ": " << reader.message;
    ASSERT_EQ(static_cast<int>(reader.width), r.width) << r.name;
    ASSERT_EQ(static_cast<int>(reader.height), r.height) << r.name;
    size_t wrong = 0;
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x) {
        // rgba turns the stored pixel into straight colours, so both sides of the comparison are
        // in the form the file uses.
        const host::render::Rgba want = image.rgba(x, y);
        const uint8_t* got = &back[(static_cast<size_t>(y) * r.width + x) * 4];
        // Counts pixels with a wrong channel, so a broken large picture gives one line of output
        // and not thousands.
        wrong += got[0] != want.r || got[1] != want.g || got[2] != want.b || got[3] != want.a;
      }
    EXPECT_EQ(wrong, 0u) << r.name;
  }
}

// The encoder's vector path against its plain path: the same bytes, and a
// file that reads back as the picture. Widths 1 .. 70 put every length of a
// row's tail after its eight-pixel steps, and runs across the 64-pixel words
// of the repeat masks.
TEST(Render, PngFastPathWritesThePlainPathsBytes) {
  auto mix = [](uint32_t seed) {
    return [seed](int x, int y) {
      uint32_t h = seed ^ (static_cast<uint32_t>(x) * 0x9E3779B1u) ^ (static_cast<uint32_t>(y) * 0x85EBCA77u);
      h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12;
      return h;
    };
  };
  auto premultiplied = [](uint32_t a, uint32_t rgb) {
    auto c = [a](uint32_t v) { return (v * a + 127) / 255; };
    return (a << 24) | (c((rgb >> 16) & 0xFF) << 16) | (c((rgb >> 8) & 0xFF) << 8) | c(rgb & 0xFF);
  };
  const auto noise = mix(1);
  struct Row {
    const char* name;
    std::function<uint32_t(int, int)> pixel;
  } kinds[] = {
      {"random opaque pixels", [&](int x, int y) { return 0xFF000000u | noise(x, y); }},
      {"random pixels, any alpha", [&](int x, int y) { return premultiplied(noise(x, y) >> 24, noise(y, x)); }},
      {"all clear", [](int, int) { return 0u; }},
      {"clear and opaque mixed",
       [&](int x, int y) { return noise(x, y) & 1 ? 0u : 0xFF000000u | (noise(x, y) & 0x030303u); }},
      {"partly transparent edges in flat paint",
       [&](int x, int y) { return x % 9 == 4 ? premultiplied(0x80 + (y & 0x3F), 0x4080C0) : 0xFF202428u; }},
      {"runs ending at the row's end",
       [](int x, int y) { return x >= y % 11 ? 0xFF102030u : 0xFF000000u | (x * 77u); }},
      {"rows repeating the one above, a few pixels changed",
       [&](int x, int y) {
         return (noise(x, y) & 15) == 0 ? 0xFF000000u | noise(y, x) : 0xFF000000u | (x / 3 * 999u);
       }},
      {"left repeats across rows", [&](int x, int y) { return 0xFF000000u | ((x + y) / 5 * 40503u); }},
      {"long runs, longer than one copy", [](int x, int y) { return x < 150 || y % 2 ? 0xFF3A3D40u : 0xFF808080u; }},
  };
  struct Size {
    int width, height;
    size_t band_rows;  // 0: as encode_png splits the picture
  };
  std::vector<Size> sizes;
  for (int w = 1; w <= 70; ++w) sizes.push_back({w, 5, 0});
  sizes.insert(sizes.end(), {{1, 1, 0}, {1, 90, 0}, {300, 1, 0}, {129, 4, 0}, {200, 7, 0}, {8200, 2, 0}});
  // Bands: of one row each, a short last band, two bands, bands of rows
  // too long to copy from above, and the encoder's own split of a big picture.
  sizes.insert(sizes.end(),
               {{70, 5, 1}, {33, 7, 4}, {129, 9, 3}, {1, 90, 7}, {200, 7, 6}, {8200, 3, 1}, {300, 300, 0}});
  ASSERT_GT(host::render::detail::png_band_rows(300, 300), 1u);
  ASSERT_LT(host::render::detail::png_band_rows(300, 300), 300u);
  ASSERT_NE(300 % host::render::detail::png_band_rows(300, 300), 0u) << "the big picture's last band is short";
  for (const Row& k : kinds)
    for (const Size& size : sizes) {
      Image image(size.width, size.height);
      for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) image.pixels[static_cast<size_t>(y) * size.width + x] = k.pixel(x, y);
      const std::string name = std::string(k.name) + ", " + std::to_string(size.width) + " x " +
                               std::to_string(size.height) + ", bands of " +
                               (size.band_rows ? std::to_string(size.band_rows) + " rows" : "the encoder's choice");
      std::string why;
      std::vector<uint8_t> fast, plain;
      if (size.band_rows == 0) {
        ASSERT_TRUE(host::render::encode_png(image, fast, why)) << name << ": " << why;
        ASSERT_TRUE(host::render::detail::encode_png_plain(image, plain, why)) << name << ": " << why;
      } else {
        ASSERT_TRUE(host::render::detail::encode_png_banded(image, size.band_rows, 8, false, fast, why)) << name;
        ASSERT_TRUE(host::render::detail::encode_png_banded(image, size.band_rows, 1, true, plain, why)) << name;
      }
      ASSERT_EQ(fast, plain) << name;
      // One thread or a few write the same bytes.
      const size_t rows =
          size.band_rows ? size.band_rows : host::render::detail::png_band_rows(size.width, size.height);
      for (const size_t threads : {1, 2, 3, 8}) {
        std::vector<uint8_t> again;
        ASSERT_TRUE(host::render::detail::encode_png_banded(image, rows, threads, false, again, why)) << name;
        ASSERT_EQ(again, fast) << name << ", " << threads << " threads";
      }
      // The chunks' data is one zlib stream whose check holds, of one chunk a band.
      std::vector<uint8_t> stream;
      size_t chunks = 0;
      for (size_t at = 8; at + 12 <= fast.size();) {
        const size_t length =
            (size_t{fast[at]} << 24) | (size_t{fast[at + 1]} << 16) | (size_t{fast[at + 2]} << 8) | fast[at + 3];
        if (std::memcmp(&fast[at + 4], "IDAT", 4) == 0) {
          stream.insert(stream.end(), fast.begin() + static_cast<long>(at + 8),
                        fast.begin() + static_cast<long>(at + 8 + length));
          ++chunks;
        }
        at += 12 + length;
      }
      EXPECT_EQ(chunks, (static_cast<size_t>(size.height) + rows - 1) / rows) << name;
      std::vector<uint8_t> raw(static_cast<size_t>(size.height) * (1 + 4 * static_cast<size_t>(size.width)) + 1);
      uLongf raw_size = raw.size();
      ASSERT_EQ(uncompress(raw.data(), &raw_size, stream.data(), stream.size()), Z_OK) << name;
      EXPECT_EQ(raw_size, raw.size() - 1) << name;
      png_image reader{};
      reader.version = PNG_IMAGE_VERSION;
      ASSERT_TRUE(png_image_begin_read_from_memory(&reader, fast.data(), fast.size()))
          << name << ": " << reader.message;
      reader.format = PNG_FORMAT_RGBA;
      std::vector<uint8_t> back(PNG_IMAGE_SIZE(reader));
      ASSERT_TRUE(png_image_finish_read(&reader, nullptr, back.data(), 0, nullptr)) << name << ": " << reader.message;
      size_t wrong = 0;
      for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
          const Rgba want = image.rgba(x, y);
          const uint8_t* got = &back[(static_cast<size_t>(y) * size.width + x) * 4];
          wrong += got[0] != want.r || got[1] != want.g || got[2] != want.b || got[3] != want.a;
        }
      EXPECT_EQ(wrong, 0u) << name;
    }
}

// A noisy picture far bigger than any before: the helpers run out of room
// partway through their bands and go on in new blocks, the bands already
// written staying where they are. (Several threads asking at once are
// checked under ThreadSanitizer by png_threads_check.)
TEST(Render, PngOfANoisyBigPictureIsThePlainPathsBytes) {
  Image big(1600, 1600);
  uint32_t seed = 7;
  // Opaque noise leaves the encoder almost nothing to copy, which is what makes the output large.
  for (uint32_t& p : big.pixels) seed = seed * 1664525u + 1013904223u, p = 0xFF000000u | (seed >> 8);
  std::string why;
  std::vector<uint8_t> want, got;
  ASSERT_TRUE(host::render::detail::encode_png_plain(big, want, why)) << why;
  ASSERT_TRUE(host::render::encode_png(big, got, why)) << why;
  EXPECT_TRUE(got == want);
  // The pixels alone take 1600 x 1600 x 4 = 10,240,000 bytes. A smaller file would mean that the
  // picture no longer puts the pressure on the helpers' room that this test is for.
  EXPECT_GT(got.size(), big.pixels.size() * 4) << "noise does not compress";
}

// A chunk's check, either way, is zlib's crc32: lengths around the 64-byte
// and 16-byte steps of the folded path, and a check carried on.
TEST(Render, PngChunkCheckIsTheStandardCrc) {
  std::vector<uint8_t> bytes(70000);
  uint32_t seed = 12345;
  for (uint8_t& b : bytes) seed = seed * 1664525u + 1013904223u, b = static_cast<uint8_t>(seed >> 24);
  std::vector<size_t> lengths;
  // From 0, so the empty input is covered, where the check must come back unchanged, and up to
  // 200, so each remainder after the 16-byte and 64-byte steps occurs more than once.
  for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  lengths.insert(lengths.end(), {255, 256, 257, 4095, 4096, 65535, 70000});
  for (const size_t n : lengths)
    for (const uint32_t before : {0u, 0xFFFFFFFFu, 0x1234ABCDu}) {
      // crc32_z takes its length as a size_t and returns an unsigned long, which can be wider than
      // the 32 bits being compared.
      const auto want = static_cast<uint32_t>(crc32_z(before, bytes.data(), n));
      // The same input goes through both settings of the last argument, each compared with zlib
      // and not with the other, so a fault they share is still found.
      EXPECT_EQ(host::render::detail::png_crc(before, bytes.data(), n, false), want) << n << " bytes after " << before;
      EXPECT_EQ(host::render::detail::png_crc(before, bytes.data(), n, true), want) << n << " bytes after " << before;
    }
}

TEST(Render, ScriptCommandWritesThePicture) {
  const std::string file = testing::TempDir() + "/render_script_lamp.png";
  std::ostringstream out, err;
  std::istringstream script("load " + std::string(PANEL_RENDER_FIXTURE) +
                            "\nopen render_fixture!Lamp\nset 7 1\nupdate\nrender Lamp " + file + " 2\n");
  host::ScriptRunner runner(out);
  ASSERT_TRUE(runner.run(script, err)) << err.str();
  Image image;
  std::string why;
  ASSERT_TRUE(host::render::read_png(file, image, why)) << why;
  // The lamp is 30 pixels wide and the command's last word is the scale 2. The middle of the
  // picture, (30, 30), is then (15, 15) of the gauge, green for state 1.
  EXPECT_EQ(image.width, 60);
  EXPECT_TRUE(near(image.rgba(30, 30), 0, 255, 0, 0));
  // The whole output is compared, so load, open, set and update must print nothing, and the note
  // must appear once.
  EXPECT_EQ(out.str(), "render Lamp note: bitmap 199 is not in module render_fixture; nothing drawn for it\n");

  struct Bad {
    const char* line;
    // The start of the expected message, so a row may stop before wording it does not care about,
    // as the one for scale 0 does.
    const char* message;
  } bad[] = {
      {"render Lamp", "script:5: usage: render NAME FILE [SCALE]"},
      {"render Nobody x.png", "script:5: no open instance named Nobody (instances: Lamp)"},
      {"render Lamp x.png 0", "script:5: cannot render at scale"},
      {"render Lamp x.png two", "script:5: not a number: two"},
      {"render Lamp /nonexistent/folder/x.png",
       "script:5: cannot write /nonexistent/folder/x.png: No such file or directory"},
  };
  for (const Bad& b : bad) {
    std::ostringstream o, e;
    std::istringstream s("load " + std::string(PANEL_RENDER_FIXTURE) + "\nopen render_fixture!Lamp\nupdate\n\n" +
                         b.line + "\n");
    host::ScriptRunner r(o);
    EXPECT_FALSE(r.run(s, e));
    // Searching backwards from position 0 can match at the start alone, so this asks whether the
    // error begins with the message.
    EXPECT_EQ(e.str().rfind(b.message, 0), 0u) << b.line << ": " << e.str();
  }
}

#endif  // PANEL_HAVE_RENDERER && PANEL_RENDER_FIXTURE

#if defined(PANEL_HAVE_RENDERER)

// Every gauge of every module the build made draws at 1x and 2x.
TEST(Render, EveryGaugeOfEveryModuleRenders) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(PANEL_MODULE_DIR))
    if (entry.path().extension() == ".so") files.push_back(entry.path());
  // A directory is listed in no fixed order; sorting makes the instance numbers and the order of
  // failures the same on each run.
  std::sort(files.begin(), files.end());
  // An empty folder would otherwise pass without drawing anything; the count at the end does the
  // same for modules that hold no gauges.
  ASSERT_FALSE(files.empty());
  size_t gauges = 0;
  for (const fs::path& file : files) {
    // Each module gets its own host and renderer, so nothing one module leaves behind reaches the
    // next.
    host::Host host;
    host::render::Renderer renderer;
    host::Module& module = host.load(file.string());
    for (frame::GaugeHeader* header : module.gauges()) {
      const std::string name = header->name;
      // Adds the module and gauge to the message of a failure below, including one from a render
      // that throws.
      SCOPED_TRACE(module.name() + "!" + name);
      // The running number keeps instance names distinct even if a module lists the same gauge
      // name twice.
      auto& gauge = host.open(module.name(), name, name + "#" + std::to_string(gauges++));
      gauge.update();
      for (double scale : {1.0, 2.0}) {
        const host::render::Image image = renderer.render(gauge, scale);
        // The picture's size is the scaled size rounded to the nearest pixel.
        EXPECT_EQ(image.width, static_cast<int>(std::lround(gauge.width() * scale)));
        EXPECT_EQ(image.height, static_cast<int>(std::lround(gauge.height() * scale)));
      }
    }
  }
  EXPECT_GT(gauges, 0u);
}

// The flight map painted through the renderer's own surface hand-over: the
// map's surface stands at (25, 35) of the gauge, scaled with it; its centre
// at (115, 130) of the surface times the scale; waypoint circles of 10
// pixels at any scale. Waypoint 0, 1000 m north, is active (filled);
// waypoint 1, 4000 m north, hollow; a line joins their centres.
TEST(Render, FlightMapPaintsThePlanOnItsSurface) {
  // The records are handed over by address, and gps itself points at plan. Being static, they
  // outlast the host declared further down, and they start zeroed, which puts the aircraft and
  // both waypoints on one line north.
  static frame::Waypoint plan[2] = {};
  static frame::GpsRecord gps = {};
  static frame::GpsRecord request = {};
  gps.size = frame::kGpsRecordMinimumSize;
  gps.flight_plan_active = 1;
  gps.active_waypoint = 0;
  gps.waypoint_count = 2;
  gps.waypoints = plan;
  plan[0].kind = plan[1].kind = frame::kWaypointKindShown;
  // Positions carry whole metres in the upper 32 bits and the fraction in the lower, hence the
  // shift; the widening to 64 bits must come first.
  plan[0].position.latitude = int64_t{1000} << 32;
  plan[1].position.latitude = int64_t{4000} << 32;
  struct Probe {
    const char* name;
    int x, y;  // surface pixels at this scale
    bool white;
  };
  // The probes imply 200 m a pixel at 1x: the active circle's centre is 5 pixels above (115, 130),
  // at row 125, and the hollow one's 20 above, at row 110. Circles reach 5 pixels out, so the
  // hollow one's top is row 105. At 2x the distances double to 10 and 40 pixels from (230, 260),
  // but the reach stays 5, which gives top row 215.
  struct Case {
    double scale;
    std::vector<Probe> probes;
  } cases[] = {
      {1,
       {{"border, top left", 0, 0, true},
        {"inside the border", 1, 1, false},
        {"border, bottom right", 229, 258, true},
        {"aircraft at the centre", 115, 130, true},
        {"tail", 115, 136, true},
        {"below the tail", 115, 137, false},
        {"active circle's left side", 110, 125, true},
        {"left of it", 109, 125, false},
        {"hollow circle's top", 115, 105, true},
        {"above it", 115, 104, false},
        {"inside the hollow circle, off the line", 113, 110, false},
        {"the line between the centres", 115, 117, true}}},
      {2,
       {{"border, top left", 0, 0, true},
        {"inside the border", 1, 1, false},
        {"border, bottom right", 459, 517, true},
        {"aircraft at the centre", 230, 260, true},
        {"tail, twice as far down", 230, 272, true},
        {"below the tail", 230, 273, false},
        {"active circle's left side, 10 pixels across", 225, 250, true},
        {"left of it", 224, 250, false},
        {"hollow circle's top", 230, 215, true},
        {"above it", 230, 214, false},
        {"hollow circle's left side", 225, 220, true},
        {"left of it", 224, 220, false},
        {"the line between the centres", 230, 235, true}}},
  };
  host::Host host;
  // Both records are published before the module is loaded, so they are there however early it
  // looks for them.
  host.publish(frame::kGpsDataName, &gps);
  host.publish(frame::kGpsRequestName, &request);
  host::render::Renderer renderer;
  host.load(std::string(PANEL_MODULE_DIR) + "/Gauge_Kavrel4");
  auto& map = host.open("Gauge_Kavrel4", "FlightMap", "map");
  // One update serves both scales; the map has to be painted again for the second picture, since
  // its surface then has another size.
  map.update();
  for (const Case& c : cases) {
    const host::render::Image image = renderer.render(map, c.scale);
    // The surface's corner in the picture: (25, 35) at 1x and (50, 70) at 2x. The probes count
    // from there.
    const int left = static_cast<int>(25 * c.scale), top = static_cast<int>(35 * c.scale);
    for (const Probe& p : c.probes) {
      const host::render::Rgba colour = image.rgba(left + p.x, top + p.y);
      // The map is drawn in pure white on opaque black, without softened edges, so neighbouring
      // pixels can be told apart exactly.
      const int expected = p.white ? 255 : 0;
      EXPECT_TRUE(colour.r == expected && colour.g == expected && colour.b == expected && colour.a == 255)
          << c.scale << "x, " << p.name << ": " << int(colour.r) << "," << int(colour.g) << "," << int(colour.b) << ","
          << int(colour.a);
    }
  }
}

#else

TEST(Render, ScriptSaysRenderingIsNotAvailable) {
  std::ostringstream out, err;
  std::istringstream script("load " + std::string(PANEL_MODULE_DIR) +
                            "/Kavrel0\nopen Kavrel0!Flaps\nupdate\nrender Flaps flaps.png\n");
  host::ScriptRunner runner(out);
  EXPECT_FALSE(runner.run(script, err));
  EXPECT_EQ(err.str(), "script:4: rendering is not available in this build\n");
}

#endif

}  // namespace
