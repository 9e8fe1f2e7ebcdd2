// How fast gauges render: every gauge of every built module, and the
// renderer's fixture gauges (a turned needle, a sprite, text), at 1x and 2x.
// Run: build/linux-x64/bench/render_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>

#include "host/host.h"
#include "host/render.h"

namespace {

namespace fs = std::filesystem;

// Opens every gauge of every module in folder, each updated once.
std::vector<host::GaugeInstance*> open_all(host::Host& host, const std::vector<fs::path>& files) {
  std::vector<host::GaugeInstance*> gauges;
  for (const fs::path& file : files) {
    host::Module& module = host.load(file.string());
    for (frame::GaugeHeader* header : module.gauges()) {
      auto& g = host.open(module.name(), header->name, module.name() + "!" + header->name);
      g.update();
      gauges.push_back(&g);
    }
  }
  return gauges;
}

std::vector<fs::path> module_files() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(PANEL_MODULE_DIR))
    if (entry.path().extension() == ".so") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

void render_gauges(benchmark::State& state, const std::vector<fs::path>& files) {
  host::Host host;
  host::render::Renderer renderer;
  const auto gauges = open_all(host, files);
  const double scale = static_cast<double>(state.range(0));
  size_t i = 0;
  for (auto _ : state) {
    host::GaugeInstance* g = gauges[i++ % gauges.size()];
    g->update();
    benchmark::DoNotOptimize(renderer.render(*g, scale));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_EveryModuleGauge(benchmark::State& state) { render_gauges(state, module_files()); }
void BM_FixtureGauge(benchmark::State& state) { render_gauges(state, {PANEL_RENDER_FIXTURE}); }

}  // namespace

BENCHMARK(BM_EveryModuleGauge)->Arg(1)->Arg(2);
BENCHMARK(BM_FixtureGauge)->Arg(1)->Arg(2);
BENCHMARK_MAIN();
