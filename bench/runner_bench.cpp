// The seam's cost: the whole newer panel's update through runners (one
// `panelhost runner` per module, the wire form over pipes) against the same
// modules in process, in one run; and the start-up of the panel's modules in
// their Windows hosts under Wine, where the Windows builds exist.
//
// Each update hands every session the aircraft's state (every catalogued
// variable, its failures, its GPS records) and has every drawing surface
// paint, as the panel does before it draws a window.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "panel/config.h"
#include "session/runner_session.h"
#include "session/start.h"
#include "sim/sim.h"

namespace {

namespace fs = std::filesystem;

struct PanelSessions {
  host::Host host;
  std::unique_ptr<sim::Aircraft> aircraft;
  std::map<std::string, std::unique_ptr<session::Session>> sessions;
  std::vector<std::pair<session::Session*, uint32_t>> surfaces;  // gauges with a drawing surface
  session::SimulatorState state;
  session::Session::Update update;
  size_t gauges = 0;

  PanelSessions(const std::string& modules, bool isolate, const std::string& wine_prefix = {}) {
    const panel::Config config = panel::read_config(PANEL_AIRCRAFT_DIR "/newer/panel.cfg");
    aircraft = std::make_unique<sim::Aircraft>(sim::find_flight("demo"));
    session::StartOptions o;
    o.host = &host;
    o.isolate = isolate;
    o.runner = PANEL_PANELHOST;
    o.module_path = {modules};
    o.wine_prefix = wine_prefix;
    for (const panel::Window& w : config.windows)
      for (const panel::Placement& p : w.gauges) {
        auto& s = sessions[p.module];
        if (!s) s = session::start(p.module, o);
        const uint32_t handle = s->open(p.gauge, p.gauge + "@" + w.section + "." + p.key, 1, 1);
        ++gauges;
        for (const host::ElementDescription& e : s->description(handle).gauge.elements)
          if (e.drawing_surface) {
            surfaces.emplace_back(s.get(), handle);
            break;
          }
      }
  }

  void make_state() {
    const auto& catalogue = sim::variable_catalogue();
    state.variables.resize(catalogue.size());
    size_t k = 0;
    for (const sim::Variable& v : catalogue) {
      const sim::Value value = aircraft->value(v.token);
      state.variables[k++] = {v.token, std::holds_alternative<int32_t>(value) ? host::Value{std::get<int32_t>(value)}
                                                                              : host::Value{std::get<double>(value)}};
    }
    state.failures.assign(aircraft->failures().begin(), aircraft->failures().end());
    const frame::GpsRecord& gps = *aircraft->gps_data();
    state.gps_data = gps;
    const size_t count = gps.waypoints ? std::min<size_t>(gps.waypoint_count, session::kMaxWaypoints) : 0;
    state.gps_plan.assign(gps.waypoints, gps.waypoints + count);
  }

  // One panel update: the aircraft a period on, every session updated (one
  // after the other, or all at once), every drawing surface painted.
  void step(bool at_once = false) {
    aircraft->advance(1.0 / 18);
    make_state();
    if (at_once) {
      if (all.empty())
        for (auto& [name, s] : sessions) all.push_back(s.get());
      session::update_all(all, state, updates);
    } else {
      for (auto& [name, s] : sessions) s->update(state, update);
    }
    for (auto& [s, handle] : surfaces) s->paint_surfaces(handle, 1);
  }
  std::vector<session::Session*> all;
  std::vector<session::Session::Update> updates;

  bool stopped() const {
    for (const auto& [name, s] : sessions)
      if (s->stopped()) return true;
    return false;
  }
};

void panel_update(benchmark::State& st, bool isolate, bool at_once = false) {
  PanelSessions panel(PANEL_MODULE_DIR, isolate);
  for (auto _ : st) panel.step(at_once);
  if (panel.stopped()) st.SkipWithError("a runner stopped");
  st.counters["gauges"] = static_cast<double>(panel.gauges);
  st.counters["modules"] = static_cast<double>(panel.sessions.size());
}

void BM_NewerPanelUpdateInProcess(benchmark::State& st) { panel_update(st, false); }
void BM_NewerPanelUpdateThroughRunners(benchmark::State& st) { panel_update(st, true); }
void BM_NewerPanelUpdateThroughRunnersAtOnce(benchmark::State& st) { panel_update(st, true, true); }
BENCHMARK(BM_NewerPanelUpdateInProcess)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NewerPanelUpdateThroughRunners)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NewerPanelUpdateThroughRunnersAtOnce)->Unit(benchmark::kMicrosecond);

// The newer panel's modules as the installed layout has them (the 32-bit
// build's, and the 64-bit build's Gauge_Kavrel4), each in its Windows host
// under Wine: started, loaded, every placed gauge opened and updated once.
void BM_NewerPanelStartUnderWine(benchmark::State& st) {
  const fs::path source = PANEL_SOURCE_DIR;
  const fs::path folder = source / "build" / "runner-bench-gauges";
  for (const char* build : {"mingw-i686", "mingw-x64"})
    if (!fs::is_regular_file(source / "build" / build / "bin" / "panelhost.exe")) {
      st.SkipWithError("needs the mingw-i686 and mingw-x64 builds");
      return;
    }
  std::error_code ec;
  fs::create_directories(folder, ec);
  for (const char* m : {"Gauge_Kavrel", "Gauge_Kavrel2", "Gauge_Kavrel3", "Gauge_Kavrel5"})
    fs::copy_file(source / "build/mingw-i686/modules" / (std::string(m) + ".dll"), folder / (std::string(m) + ".dll"),
                  fs::copy_options::overwrite_existing, ec);
  fs::copy_file(source / "build/mingw-x64/modules/Gauge_Kavrel4.dll", folder / "Gauge_Kavrel4.dll",
                fs::copy_options::overwrite_existing, ec);
  // The 64-bit Windows build's prefix (scripts/test makes it), which runs both hosts.
  const std::string prefix = (source / "build/mingw-x64/wineprefix").string();
  if (std::system(("'" + source.string() + "/tests/wine/prefix' 64 '" + prefix + "'").c_str()) != 0) {
    st.SkipWithError("no Wine prefix");
    return;
  }
  double updates = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    PanelSessions panel(folder.string(), false, prefix);
    panel.step();
    const auto t1 = std::chrono::steady_clock::now();
    if (panel.stopped()) st.SkipWithError("a runner stopped");
    st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    // The same panel's update, once started.
    const auto u0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i) panel.step(true);
    updates = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - u0).count() / 50;
  }
  st.counters["update_us"] = updates;
}
BENCHMARK(BM_NewerPanelStartUnderWine)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
