// Pictures drawn only where they changed: after every step of a sequence
// (values moved, nothing moved, failures reported and repaired), each gauge
// of every module and of the renderer's fixture is drawn by a renderer that
// redraws only what changed, and by one that draws every picture whole; the
// two must agree pixel for pixel.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "host/gps_stand_in.h"
#include "host/host.h"
#include "module_files.h"

#if defined(PANEL_HAVE_RENDERER)
#include "host/render.h"
#endif

namespace {

#if defined(PANEL_HAVE_RENDERER) && defined(PANEL_RENDER_FIXTURE)

using namespace frame;

// Every token the instance's elements read.
std::set<uint32_t> tokens_of(const host::GaugeInstance& g) {
  // A set, because several elements may read the same token and it needs setting only once per
  // step.
  std::set<uint32_t> tokens;
  for (const host::ElementState& s : g.elements()) {
    ElementHeader* e = s.element;
    // The kind decides which type the header may be cast to, so each case reads only its own
    // type's variables. Kinds without variables fall to the default and add nothing.
    switch (e->kind) {
      case kNeedle: tokens.insert(element_as<Needle>(e).variable.token); break;
      case kIcon: tokens.insert(element_as<Icon>(e).variable.token); break;
      case kSlider:
        tokens.insert(element_as<Slider>(e).variable_x.token);
        tokens.insert(element_as<Slider>(e).variable_y.token);
        break;
      case kMovingImage:
        tokens.insert(element_as<MovingImage>(e).variable_x.token);
        tokens.insert(element_as<MovingImage>(e).variable_y.token);
        break;
      case kSprite:
        tokens.insert(element_as<Sprite>(e).variable_x.token);
        tokens.insert(element_as<Sprite>(e).variable_y.token);
        tokens.insert(element_as<Sprite>(e).variable_turn.token);
        break;
      case kString:
        for (auto& v : element_as<String>(e).variables) tokens.insert(v.token);
        break;
      default: break;
    }
  }
  // Token 0 is taken as no variable, so the test never sets it.
  tokens.erase(0);
  return tokens;
}

TEST(RenderChanges, PicturesDrawnWhereTheyChangedEqualWholeOnes) {
  enum Values { kFirst, kSecond };
  struct Step {
    const char* name;
    Values values;
    bool failed;
    double heading;  // the flight map's aircraft
  } steps[] = {
      {"first picture", kFirst, false, 0.3},
      {"every part moved", kSecond, false, 0.9},
      {"nothing moved", kSecond, false, 0.9},
      {"failures reported", kFirst, true, 0.3},
      {"moved while failed", kSecond, true, 0.9},
      {"failures repaired", kSecond, false, 0.9},
      {"back to the first values", kFirst, false, 0.3},
      {"only the map moved", kFirst, false, 1.7},
  };
  std::vector<std::string> files{PANEL_RENDER_FIXTURE};
  for (const auto& entry : std::filesystem::directory_iterator(PANEL_MODULE_DIR))
    if (entry.path().extension() == ".so") files.push_back(entry.path().string());
  // Needs the fixture and at least eleven modules, so an empty or wrong folder cannot pass
  // unnoticed.
  ASSERT_GT(files.size(), 11u);

  host::Host host;
  host::GpsStandIn gps;
  gps.data().waypoint_count = 3;
  for (uint32_t k = 0; k < 3; ++k) {
    gps.plan()[k].kind = kWaypointKindShown;
    gps.plan()[k].position = host::position_from(1000.0 * k, 0.01 * k, 0);
  }
  gps.publish(host);
  // Each renderer keeps its own earlier pictures; the one told to redraw whole pictures is the
  // reference for the other.
  host::render::Renderer changes, whole;
  whole.redraw_whole_pictures(true);
  std::vector<std::pair<host::GaugeInstance*, std::set<uint32_t>>> gauges;
  for (const std::string& file : files) {
    host::Module& module = host.load(file);
    for (GaugeHeader* header : module.gauges()) {
      // The module's name is part of the instance name, so gauges of the same name in two modules
      // stay apart.
      auto& g = host.open(module.name(), header->name, module.name() + "!" + header->name);
      gauges.emplace_back(&g, tokens_of(g));
    }
  }
  const std::set<uint32_t> failures{2, 3, 5, 7, 8, 9, 10, 12, 17, 18, 20, 21};
  // The renderers are kept between scales, so "first picture" at 2x follows the last 1x step and
  // also tests a change of size.
  for (double scale : {1.0, 2.0})
    for (const Step& step : steps) {
      host.simulator().active_failures = step.failed ? failures : std::set<uint32_t>{};
      gps.data().heading = step.heading;
      for (auto& [g, tokens] : gauges) {
        // The first values lie in 3 to 7 and the second in 41 to 53, so switching moves every
        // token. Token 874 goes from 3 + 4 = 7 to 41 + 3 = 44.
        for (uint32_t t : tokens) host.variables().set(t, step.values == kFirst ? 3.0 + t % 5 : 41.0 + t % 13);
        // One update serves both draws, so the two renderers see the same state.
        g->update();
        const host::render::Image& a = changes.draw(*g, scale);
        const host::render::Image& b = whole.draw(*g, scale);
        // Sizes are checked first because the loop below indexes both pictures by the first one's
        // pixel count.
        ASSERT_EQ(a.width, b.width) << g->name();
        ASSERT_EQ(a.height, b.height) << g->name();
        size_t differing = 0;
        for (size_t i = 0; i < a.pixels.size(); ++i) differing += a.pixels[i] != b.pixels[i];
        EXPECT_EQ(differing, 0u) << g->name() << " at " << scale << "x, " << step.name;
      }
    }
}

TEST(RenderChanges, NotesStandOnAPictureNotDrawnAgain) {
  host::Host host;
  host.load(PANEL_RENDER_FIXTURE);
  auto& lamp = host.open("render_fixture", "Lamp", "Lamp");
  host::render::Renderer renderer;
  // The full text is compared, so rewording the renderer's note means changing it here too.
  const std::string missing = "bitmap 199 is not in module render_fixture; nothing drawn for it";
  // The element without its bitmap is drawn on the first picture only; its
  // note stands while the lamp beside it changes or nothing does.
  struct Step {
    const char* name;
    double lamp;  // token 7
  } steps[] = {
      {"first picture", 1},
      {"nothing changed", 1},
      {"the lamp changed", 0},
      {"the lamp changed back", 1},
  };
  for (const Step& step : steps) {
    host.variables().set(7, step.lamp);
    lamp.update();
    renderer.draw(lamp);
    // Equality with a one-entry list catches both a note lost when its element is not redrawn and
    // one added again on each draw.
    EXPECT_EQ(renderer.notes(), std::vector<std::string>{missing}) << step.name;
  }
}

#endif

}  // namespace
