// Every gauge of every module, driven through the host as the simulator
// drives it: variables of both types with any value, updates, mouse events at
// any point, mouse functions called with any flags, failures reported and
// repaired, any gauge scale factors, the standard routines, the gauge
// callback with any service, tooltips, painted surfaces and pictures.
//
// The modules are loaded once and stay loaded (their module variables carry
// from one input to the next, as in a long flight); each input opens one
// instance and closes it at the end.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_host.h"

namespace {

struct Gauge {
  std::string module, name;
};

host::ScriptRunner* g_runner = nullptr;
std::vector<Gauge> g_gauges;

double any_double(FuzzedDataProvider& p) {
  const uint64_t bits = p.ConsumeIntegral<uint64_t>();
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

float any_scale(FuzzedDataProvider& p) {
  static const float kScales[] = {
      1.0f, 2.0f, 0.5f, 1.5f, 0.0f, -1.0f, 1e-30f, 1e30f, __builtin_nanf(""), __builtin_inff()};
  if (p.ConsumeBool()) return kScales[p.ConsumeIntegralInRange<size_t>(0, std::size(kScales) - 1)];
  const uint32_t bits = p.ConsumeIntegral<uint32_t>();
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// A coordinate mostly on the gauge, sometimes anywhere.
int32_t any_coordinate(FuzzedDataProvider& p, int extent) {
  if (p.ConsumeIntegralInRange(0, 7) == 0) return p.ConsumeIntegral<int32_t>();
  return p.ConsumeIntegralInRange<int32_t>(-4, extent + 4);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_runner = fuzz::make_runner();
  for (const char* module : fuzz::kModules) {
    host::Module& m = g_runner->host().load(module);
    for (const frame::GaugeHeader* g : m.gauges())
      if (g->name) g_gauges.push_back({m.name(), g->name});
  }
  fuzz::run(*g_runner, "gps publish");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider p(data, size);
  host::Host& h = g_runner->host();
  const Gauge& which = g_gauges[p.ConsumeIntegralInRange<size_t>(0, g_gauges.size() - 1)];
  const std::string name = "fuzzed";
  host::GaugeInstance& g = h.open(which.module, which.name, name);
  g.scale_x = any_scale(p);
  g.scale_y = any_scale(p);
  for (int step = 0; step < 64 && p.remaining_bytes() > 0; ++step) {
    switch (p.ConsumeIntegralInRange(0, 14)) {
      case 0: h.variables().set(p.ConsumeIntegralInRange<uint32_t>(0, 1100), any_double(p)); break;
      case 1: h.variables().set(p.ConsumeIntegralInRange<uint32_t>(0, 1100), p.ConsumeIntegral<int32_t>()); break;
      case 2: g.update(); break;
      case 3: {
        const auto event = static_cast<host::GaugeInstance::MouseEvent>(p.ConsumeIntegralInRange(0, 4));
        g.mouse(event, any_coordinate(p, g.width()), any_coordinate(p, g.height()));
        break;
      }
      case 4: {
        // A mouse function called as the simulator may: any point, any flags.
        std::vector<const frame::MouseRect*> functions;
        for (const host::MouseArea& a : g.areas())
          if (a.rect->type != frame::kMouseTooltip && a.rect->action.function) functions.push_back(a.rect);
        if (functions.empty()) break;
        const frame::MouseRect* r = functions[p.ConsumeIntegralInRange<size_t>(0, functions.size() - 1)];
        g.header()->scale_x = g.scale_x;
        g.header()->scale_y = g.scale_y;
        frame::MousePoint point{any_coordinate(p, g.width()), any_coordinate(p, g.height()), g.header()};
        r->action.function(&point, p.ConsumeIntegral<uint32_t>());
        break;
      }
      case 5: h.simulator().active_failures.insert(p.ConsumeIntegralInRange<uint32_t>(0, 24)); break;
      case 6: h.simulator().active_failures.erase(p.ConsumeIntegralInRange<uint32_t>(0, 24)); break;
      case 7: g.call_routine(p.ConsumeIntegralInRange(1, 7), p.ConsumeIntegral<uintptr_t>()); break;
      case 8:
        if (frame::GaugeHeader* header = g.header(); header->callback)
          header->callback(header, p.ConsumeBool() ? frame::kServicePreDraw : p.ConsumeIntegral<uint32_t>(), 0);
        break;
      case 9: fuzz::run(*g_runner, "tooltip " + name); break;
      case 10: fuzz::run(*g_runner, "paint " + name + " " + fuzz::number(p.ConsumeIntegralInRange(1, 40) / 8.0)); break;
      case 11:
        if (p.ConsumeIntegralInRange(0, 3) == 0)
          fuzz::run(*g_runner, "render " + name + " /dev/null " + fuzz::number(p.ConsumeIntegralInRange(1, 3) / 2.0));
        break;
      case 12:
        g.scale_x = any_scale(p);
        g.scale_y = any_scale(p);
        break;
      case 13: {
        static const char* const kGps[] = {"gps position 1000 10 300",
                                           "gps heading 90",
                                           "gps speed 50",
                                           "gps active 1 1",
                                           "gps waypoint 64 2000 10.01 300 A",
                                           "gps count 0",
                                           "gps plan none",
                                           "gps plan present",
                                           "gps withdraw",
                                           "gps publish",
                                           "gps size min-1",
                                           "gps size min",
                                           "gps accept"};
        fuzz::run(*g_runner, kGps[p.ConsumeIntegralInRange<size_t>(0, std::size(kGps) - 1)]);
        break;
      }
      case 14: fuzz::run(*g_runner, "show " + name); break;
    }
  }
  h.close(name);
  h.simulator().active_failures.clear();
  return 0;
}
