// What the benchmarks drive: every gauge of every built module, opened once
// for each picture scale, with every variable its elements read set to one
// of two sets of values (so that needles, strips and sprites stand turned,
// and move between the two), and a GPS plan for the flight map.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/gps_stand_in.h"
#include "host/host.h"
#include "host/render.h"
#include "host/render_internal.h"

namespace bench {

// A token and its values in the two sets.
struct Setting {
  uint32_t token;
  double values[2];
};

struct Gauge {
  std::string name;  // MODULE!GAUGE
  host::GaugeInstance* instance = nullptr;
  double scale = 1;
  std::vector<Setting> settings;
  host::render::detail::Layers layers[2];  // what a full drawing composites, in each set
  size_t pixels = 0;                       // of its picture
};

class Workload {
 public:
  explicit Workload(const std::string& module_folder);

  // Sets the gauge's variables to value set `set` (0 or 1), and moves the
  // aircraft, so that the map paints anew.
  void set(Gauge& gauge, int set);
  // Sets, updates and draws: a picture with everything moved.
  const host::render::Image& draw(Gauge& gauge, int set);
  // The same, the picture drawn whole.
  const host::render::Image& draw_whole(Gauge& gauge, int set);
  // Draws the layers recorded for the gauge with pixman alone into dest (a
  // picture of the gauge's size, cleared first), as the renderer drew before
  // it had loops of its own.
  void composite_with_pixman(const Gauge& gauge, int set, pixman_image_t* dest);

  host::Host host;
  host::render::Renderer renderer;
  host::render::Renderer whole_renderer;  // draws every picture whole
  host::GpsStandIn gps;
  std::vector<std::unique_ptr<Gauge>> gauges;  // at 1x, then the same at 2x
  std::vector<Gauge*> at_scale(double scale) const;
  Gauge* find(const std::string& name, double scale) const;
  host::GaugeInstance* flight_map = nullptr;  // an instance outside the drawn set
};

}  // namespace bench
