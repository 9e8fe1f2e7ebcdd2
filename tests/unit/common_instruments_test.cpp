// The common instruments where a scenario cannot look: what the temperature
// readout's callback hands back to the host, the readout's text parameters,
// and the sense in which the attitude indicator turns on the screen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "host/host.h"

#if defined(PANEL_HAVE_RENDERER)
#include "host/render.h"
#endif

namespace {

using namespace frame;

const host::ElementState& element(const host::GaugeInstance& g, const std::string& path) {
  for (const host::ElementState& s : g.elements())
    if (s.path == path) return s;
  throw std::runtime_error("no element " + path);
}

// The callback returns the temperature as shown, limited but not truncated.
TEST(Temperature, ReadoutReturnsTheLimitedTemperature) {
  struct Case {
    const char* name;
    double air;    // token 350: 256 x this is degrees Celsius
    double units;  // token 335: 0 US units
    double shown;
    const char* text;
  } cases[] = {
      {"metric, truncated in the text only", 0.1, 1, 25.6, " 25"},
      {"metric, below zero", -0.05, 1, -12.8, "-12"},
      {"metric, just past the top", 3.90625, 1, 999, "999"},
      {"metric, just past the bottom", -0.388671875, 1, -99, "-99"},
      {"US, converted", 0.1, 0, 25.6 * 9 / 5 + 32, " 78"},
      {"US, held after the conversion", 2.2, 0, 999, "999"},
      {"US, 32 at freezing", 0, 0, 32, " 32"},
      {"US, 512 C: limited after the conversion, not before", 2, 0, 512.0 * 9 / 5 + 32, "953"},
      {"US, 768 C", 3, 0, 999, "999"},
      {"metric, 1280 C", 5, 1, 999, "999"},
      {"metric, -256 C", -1, 1, -99, "-99"},
      {"US, -74.24 C is -101.632 F", -0.29, 0, -99, "-99"},
      {"infinitely hot", INFINITY, 1, 999, "999"},
      {"infinitely cold", -INFINITY, 0, -99, "-99"},
  };
  host::Host h;
  h.module_path = {PANEL_MODULE_DIR};
  h.load("Gauge_Kavrel3");
  host::GaugeInstance& g = h.open("Gauge_Kavrel3", "Temperature", "t");
  for (const Case& c : cases) {
    h.variables().set(350, c.air);
    h.variables().set(335, c.units);
    g.update();
    const host::ElementState& readout = element(g, "1.1");
    EXPECT_DOUBLE_EQ(readout.value, c.shown) << c.name;
    EXPECT_EQ(readout.text, c.text) << c.name;
  }
  // Not a number: nothing to limit; the text shows 0.
  h.variables().set(350, NAN);
  g.update();
  EXPECT_TRUE(std::isnan(element(g, "1.1").value));
  EXPECT_EQ(element(g, "1.1").text, "  0");
}

// Packed record: every field is copied out before it is compared.
TEST(Temperature, ReadoutIsThreeRedCharactersInCourierNew) {
  host::Host h;
  h.module_path = {PANEL_MODULE_DIR};
  host::Module& m = h.load("Gauge_Kavrel5");
  const GaugeHeader* g = m.find_gauge("Temperature");
  ASSERT_NE(g, nullptr);
  ElementHeader* plate = g->elements[0];
  ElementHeader* const* children = plate->children;
  ASSERT_NE(children, nullptr);
  ElementHeader* e = children[0];
  const uint32_t kind = e->kind;
  ASSERT_EQ(kind, kString);
  const String& s = element_as<String>(e);
  const uint32_t tokens[3] = {s.variables[0].token, s.variables[1].token, s.variables[2].token};
  const int32_t width = s.box_width, height = s.box_height;
  const uint32_t text = s.text_colour, background = s.background_colour, highlight = s.highlight_colour;
  const uint32_t weight = s.font_weight, charset = s.charset, format = s.text_format, max_chars = s.max_chars;
  char face[sizeof s.font_face] = {};
  std::memcpy(face, s.font_face, sizeof face);
  EXPECT_EQ(tokens[0], 350u);
  EXPECT_EQ(tokens[1], 335u);
  EXPECT_EQ(tokens[2], 0u);
  EXPECT_EQ(width, 60);
  EXPECT_EQ(height, 29);
  EXPECT_EQ(text, 0x0000FFu);
  EXPECT_EQ(background, 0x000000u);
  EXPECT_EQ(highlight, 0x5C5C5Cu);
  EXPECT_STREQ(face, "Courier New");
  EXPECT_EQ(face[sizeof face - 1], 0);
  EXPECT_EQ(weight, 400u);
  EXPECT_EQ(charset, 1u);
  EXPECT_EQ(format, 0x25u);
  EXPECT_EQ(max_chars, 3u);
}

#if defined(PANEL_HAVE_RENDERER)

bool is_sky(host::render::Rgba c) { return c.a == 255 && c.b > 120 && c.r < 100; }
bool is_ground(host::render::Rgba c) { return c.a == 255 && c.b < 80 && c.r < 80 && c.g < 80; }

// The horizon turns by -1 x the bank, and the renderer turns a positive value
// counterclockwise: a bank of 30 tips the horizon clockwise, its right end
// down (the line through the centre (137, 134) then falls 0.577 pixel per
// pixel to the right). Pitch moves the ball down 2 pixels per degree. The
// ground is as dark as the case around the ball, so the sky rows decide.
TEST(Attitude, HorizonTurnsAndMovesOnTheScreen) {
  struct Case {
    const char* name;
    double pitch, bank;
    int x, y;  // a pixel of the gauge
    bool sky;
  } cases[] = {
      {"level: above the centre", 0, 0, 187, 124, true},
      {"level: below the centre", 0, 0, 187, 144, false},
      {"bank 30: right of the centre, above the tipped line", 0, 30, 187, 150, true},
      {"bank 30: left of the centre, below the tipped line", 0, 30, 87, 150, false},
      {"bank -30: right of the centre, below the tipped line", 0, -30, 187, 118, false},
      {"bank -30: left of the centre, above the tipped line", 0, -30, 87, 118, true},
      {"pitch 10: the horizon 20 lower, sky above it", 10, 0, 187, 150, true},
      {"pitch 10: ground below it", 10, 0, 187, 158, false},
      {"pitch -10: the horizon 20 higher, ground below it", -10, 0, 187, 118, false},
      {"pitch -10: sky above it", -10, 0, 187, 110, true},
      // 2 pixels per degree: at 20 the horizon lies 40 lower, at row 174.
      {"pitch 20: sky just above the lowered horizon", 20, 0, 187, 171, true},
      {"pitch 20: ground just below it", 20, 0, 187, 177, false},
  };
  for (const Case& c : cases) {
    host::Host h;
    h.module_path = {PANEL_MODULE_DIR};
    h.load("Gauge_Kavrel4");
    host::GaugeInstance& g = h.open("Gauge_Kavrel4", "Attitude", "a");
    h.variables().set(78, c.pitch);
    h.variables().set(80, c.bank);
    g.update();
    host::render::Renderer renderer;
    const host::render::Image image = renderer.render(g, 1.0);
    const host::render::Rgba p = image.rgba(c.x, c.y);
    EXPECT_TRUE(c.sky ? is_sky(p) : is_ground(p))
        << c.name << ": (" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")";
  }
}

// Pitch beyond 43 degrees either way stops the horizon: 50 draws what 43
// draws, 42 does not.
TEST(Attitude, PitchBeyondItsStopDrawsTheStop) {
  auto picture = [](double pitch) {
    host::Host h;
    h.module_path = {PANEL_MODULE_DIR};
    h.load("Gauge_Kavrel4");
    host::GaugeInstance& g = h.open("Gauge_Kavrel4", "Attitude", "a");
    h.variables().set(78, pitch);
    g.update();
    return host::render::Renderer().render(g, 1.0).pixels;
  };
  EXPECT_EQ(picture(50), picture(43));
  EXPECT_NE(picture(42), picture(43));
  EXPECT_EQ(picture(-50), picture(-43));
  EXPECT_NE(picture(-42), picture(-43));
}

#endif

}  // namespace
