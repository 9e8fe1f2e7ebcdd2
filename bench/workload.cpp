/*
 * Prepares every gauge of the .so modules in a folder for drawing in two different states, so that
 * switching states gives a renderer something to change. The constructor opens each gauge at scale
 * 1 and at scale 2, picks two values for each variable its elements read, and records the layers
 * of both states. Drawing then writes one state, updates the instance and renders it, while the
 * pixman path replays the recorded layers instead. All gauges share one host's variables and one
 * GPS record, so a state has to be set just before the update that reads it.
 */
#include "bench/workload.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

namespace bench {

namespace fs = std::filesystem;
using namespace frame;

namespace {

// Two values a little apart inside [lo, hi].
void between(double lo, double hi, double values[2]) {
  // Both values stay off the ends and the middle of the range: 0 to 200 gives 74 and 116.
  values[0] = lo + 0.37 * (hi - lo);
  values[1] = lo + 0.58 * (hi - lo);
}

// Two values that put an axis value times scale a few pixels or degrees out.
void offsets(double scale, double first, double second, double values[2]) {
  // Dividing by the scale cancels the later multiplication: scale 0.5 and offset 3 give the value
  // 6, which lands 3 out again. A zero, infinite or NaN scale falls back to 1, which keeps the
  // quotient finite.
  const double s = scale != 0 && std::isfinite(scale) ? scale : 1;
  values[0] = first / s;
  values[1] = second / s;
}

// The values each token read by the instance's elements takes in the two
// sets; the first element to read a token decides.
void plan_settings(host::GaugeInstance& g, std::vector<Setting>& settings) {
  std::map<uint32_t, size_t> seen;
  auto add = [&](uint32_t token, const double values[2]) {
    // Token 0 is skipped, and a repeated token keeps its first pair, so one variable never gets
    // two competing values within a gauge.
    if (token == 0 || seen.count(token)) return;
    seen[token] = settings.size();
    settings.push_back({token, {values[0], values[1]}});
  };
  for (const host::ElementState& s : g.elements()) {
    ElementHeader* e = s.element;
    double v[2];
    switch (e->kind) {
      case kNeedle: {
        auto& n = element_as<Needle>(e);
        if (n.table && n.table_rows >= 2) {
          // The range runs from the first row to the last, looking no further than row index 4095.
          // The check for two rows keeps the index valid.
          const double lo = n.table[0].value, hi = n.table[std::min<uint32_t>(n.table_rows, 4096) - 1].value;
          between(lo, hi, v);
        } else {
          v[0] = 37, v[1] = 58;
        }
        add(n.variable.token, v);
        break;
      }
      case kIcon: {
        // Nonzero in set 0 and zero in set 1, so the icon's variable flips between the sets.
        v[0] = 1, v[1] = 0;
        add(element_as<Icon>(e).variable.token, v);
        break;
      }
      case kSlider: {
        auto& sl = element_as<Slider>(e);
        offsets(sl.scale_x, 3, 5, v);
        add(sl.variable_x.token, v);
        offsets(sl.scale_y, 3, 5, v);
        add(sl.variable_y.token, v);
        break;
      }
      case kMovingImage: {
        auto& m = element_as<MovingImage>(e);
        between(m.min_x, m.max_x, v);
        add(m.variable_x.token, v);
        between(m.min_y, m.max_y, v);
        add(m.variable_y.token, v);
        break;
      }
      case kSprite: {
        auto& sp = element_as<Sprite>(e);
        offsets(sp.scale_x, 3, 5, v);
        add(sp.variable_x.token, v);
        offsets(sp.scale_y, 4, 7, v);
        add(sp.variable_y.token, v);
        offsets(sp.scale_turn, 20, 35, v);
        add(sp.variable_turn.token, v);
        break;
      }
      case kString: {
        v[0] = 123.4, v[1] = 567.8;
        for (auto& block : element_as<String>(e).variables) add(block.token, v);
        break;
      }
      default: break;
    }
  }
}

void plan_route(host::GpsStandIn& gps) {
  GpsRecord& d = gps.data();
  d.aircraft = host::position_from(5'000'000, 10, 1000);
  d.ground_speed = 60;
  d.heading = 0.3;
  d.track = 0.3;
  d.flight_plan_active = 1;
  d.active_waypoint = 2;
  d.waypoint_count = 8;
  for (uint32_t k = 0; k < d.waypoint_count; ++k) {
    Waypoint& w = gps.plan()[k];
    w.kind = kWaypointKindShown;
    // The first argument cycles through offsets of -2000, -500 and 1000 as k grows, while the
    // second climbs evenly from 9.93 to 10.07, so the route zigzags around the aircraft's own
    // position.
    w.position = host::position_from(5'000'000 + 1500.0 * (k % 3) - 2000, 10 + 0.02 * k - 0.07, 1000);
    std::snprintf(w.name, sizeof w.name, "WPT%u", k % 10);
  }
}

}  // namespace

Workload::Workload(const std::string& module_folder) {
  whole_renderer.redraw_whole_pictures(true);
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(module_folder))
    if (entry.path().extension() == ".so") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  plan_route(gps);
  gps.publish(host);
  for (double scale : {1.0, 2.0})
    for (const fs::path& file : files) {
      const std::string module_name = file.stem().string();
      host::Module* module = host.module(module_name);
      // The second scale pass finds the module already in the host, so each file is loaded only
      // once.
      if (!module) module = &host.load(file.string());
      for (GaugeHeader* header : module->gauges()) {
        auto g = std::make_unique<Gauge>();
        g->name = module_name + "!" + header->name;
        g->scale = scale;
        // The suffix gives the two scales separate instance names within the one host.
        g->instance = &host.open(module_name, header->name, g->name + (scale == 1 ? "@1x" : "@2x"));
        plan_settings(*g->instance, g->settings);
        // Each side is rounded and held to at least 1 before multiplying: a width of 100.4 at
        // scale 2 counts as 201.
        g->pixels = static_cast<size_t>(std::max(1L, std::lround(g->instance->width() * scale))) *
                    static_cast<size_t>(std::max(1L, std::lround(g->instance->height() * scale)));
        gauges.push_back(std::move(g));
      }
    }
  for (auto& g : gauges)
    for (int set = 0; set < 2; ++set) {
      // The loop variable hides the method of the same name, hence the explicit this.
      this->set(*g, set);
      g->instance->update();
      renderer.record_layers(*g->instance, g->scale, g->layers[set]);
    }
  // A further instance under its own name, apart from the two in gauges.
  if (find("Gauge_Kavrel2!FlightMap", 1)) flight_map = &host.open("Gauge_Kavrel2", "FlightMap", "map alone");
}

void Workload::set(Gauge& gauge, int set) {
  auto& variables = host.variables();
  for (const Setting& s : gauge.settings) variables.set(s.token, s.values[set]);
  // Heading is changed for every gauge, even one with no settings; set 0 repeats the value from
  // plan_route.
  gps.data().heading = set ? 0.9 : 0.3;
}

const host::render::Image& Workload::draw(Gauge& gauge, int set) {
  this->set(gauge, set);
  gauge.instance->update();
  return renderer.draw(*gauge.instance, gauge.scale);
}

const host::render::Image& Workload::draw_whole(Gauge& gauge, int set) {
  // Same steps as draw, but through the renderer the constructor switched to redrawing whole
  // pictures.
  this->set(gauge, set);
  gauge.instance->update();
  return whole_renderer.draw(*gauge.instance, gauge.scale);
}

void Workload::composite_with_pixman(const Gauge& gauge, int set, pixman_image_t* dest) {
  // Layers blend onto what is already there, so the target starts as all zero bytes, row padding
  // included.
  std::memset(pixman_image_get_data(dest), 0,
              static_cast<size_t>(pixman_image_get_stride(dest)) * static_cast<size_t>(pixman_image_get_height(dest)));
  for (const auto& l : gauge.layers[set]) {
    if (l.clipped) {
      pixman_region32_t clip;
      pixman_region32_init_rect(&clip, l.clip.x1, l.clip.y1, static_cast<unsigned>(l.clip.x2 - l.clip.x1),
                                static_cast<unsigned>(l.clip.y2 - l.clip.y1));
      pixman_image_set_clip_region32(dest, &clip);
      // Pixman copies the region into the image, so the local one can be released before
      // compositing.
      pixman_region32_fini(&clip);
    }
    if (l.fill) {
      const pixman_box32_t box{l.x, l.y, l.x + l.width, l.y + l.height};
      pixman_image_fill_boxes(l.op, dest, &l.colour, 1, &box);
    } else if (l.transformed) {
      pixman_image_set_transform(l.source, &l.transform);
      pixman_image_set_filter(l.source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
      pixman_image_composite32(l.op, l.source, l.mask, dest, l.source_x, l.source_y, l.mask_x, l.mask_y, l.x, l.y,
                               l.width, l.height);
      // Transform and filter stay on the source image, so they are reset here; otherwise a later
      // layer or replay using the same source untransformed would come out distorted.
      pixman_image_set_transform(l.source, nullptr);
      pixman_image_set_filter(l.source, PIXMAN_FILTER_NEAREST, nullptr, 0);
    } else {
      pixman_image_composite32(l.op, l.source, l.mask, dest, l.source_x, l.source_y, l.mask_x, l.mask_y, l.x, l.y,
                               l.width, l.height);
    }
    // Without this the clip would also cut the next layers, since it belongs to dest.
    if (l.clipped) pixman_image_set_clip_region32(dest, nullptr);
  }
}

std::vector<Gauge*> Workload::at_scale(double scale) const {
  std::vector<Gauge*> out;
  for (auto& g : gauges)
    if (g->scale == scale) out.push_back(g.get());
  return out;
}

Gauge* Workload::find(const std::string& name, double scale) const {
  for (auto& g : gauges)
    if (g->name == name && g->scale == scale) return g.get();
  return nullptr;
}

}  // namespace bench
