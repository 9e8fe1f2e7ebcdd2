// The panel's benchmark suite: every figure is a ratio to a baseline measured
// in the same process and the same run, so that a busy machine shifts both
// alike. Run it with scripts/bench (which passes the repetition and
// interleaving flags; any Google Benchmark flag may follow).
//
// Per gauge and for the whole set of gauges, at 1x and 2x:
//   draw       the variables set to the other of two sets of values, one
//              update, one picture (every needle, strip and sprite moved)
//   unchanged  a picture of a gauge whose elements show what they showed
//   pixman     the same layers as draw, composited by pixman alone into a
//              cleared picture (bilinear transforms for turned parts)
//   memcpy     a copy of the picture's pixels, from warm buffers and streamed
//              through memory far larger than the caches
//   png        encoding the picture as a PNG file's bytes
// and: one update of every gauge, one mouse press on every gauge, the flight
// map's paint, the whole shipped panel of each edition (the aircraft flown a
// tenth of a second, every window drawn on one sheet), and the allocations
// per update and per picture.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>

#include "bench/allocation_count.h"
#include "bench/workload.h"
#include "host/surface.h"
#include "panel/panel.h"

namespace bench {
namespace {

using host::render::Image;

// Times drawing, updating, mouse handling and PNG encoding beside memcpy and pixman baselines,
// then prints medians as ratios. main builds the workload, measures the sheets, fills the copy
// buffers and counts allocations before it registers anything, because registration reads the
// gauges and sheet sizes. Benchmarks and reporter meet through names alone: register_all composes
// strings such as "draw/1x/" plus a gauge's name, and RatioReporter builds the same strings to
// look up its medians. A name changed on one side must change on the other. The workload belongs
// to main and has to outlive the run.
Workload* g_work = nullptr;

// ------------------------------------------------------------ memory ----

// Buffers for the copies: two warm ones the size of the largest picture, and
// two arenas far larger than any cache for streaming.
struct CopyBuffers {
  // Neither buffer grows after prepare, so the size given there must be at least that of the
  // largest warm copy.
  std::vector<uint8_t> warm_from, warm_to;
  std::vector<uint8_t> arena_from, arena_to;
  // Offset into both arenas, kept between calls and between benchmarks, so that a copy continues
  // where the last one stopped instead of reusing lines still in the cache.
  size_t cursor = 0;
  static constexpr size_t kArena = size_t{256} << 20;

  // Must run before warm or stream, which index the vectors unchecked. Assigning writes every
  // byte, so the pages are already mapped when timing starts and no page fault is charged to the
  // copies.
  void prepare(size_t warm_bytes) {
    warm_from.assign(warm_bytes, 0x5A);
    warm_to.assign(warm_bytes, 0);
    arena_from.assign(kArena, 0x5A);
    arena_to.assign(kArena, 0);
  }
  void stream(size_t bytes) {
    // Starts again at the front when the copy would not fit in the rest; a single copy must
    // therefore be no larger than kArena.
    if (cursor + bytes > kArena) cursor = 0;
    std::memcpy(arena_to.data() + cursor, arena_from.data() + cursor, bytes);
    // Makes the compiler assume the copied bytes are read, so it cannot drop the memcpy.
    benchmark::ClobberMemory();
    // Rounds the advance up to whole 4096-byte steps: a copy of 238280 bytes moves the cursor by
    // 241664. As kArena is itself a multiple of 4096, the cursor never passes its end.
    cursor += (bytes + 4095) & ~size_t{4095};
  }
  void warm(size_t bytes) {
    std::memcpy(warm_to.data(), warm_from.data(), bytes);
    benchmark::ClobberMemory();
  }
};
CopyBuffers g_copy;

// A picture pixman draws into, for each gauge's size.
struct PixmanTarget {
  Image picture;
  pixman_image_t* image = nullptr;
  explicit PixmanTarget(const Image& like) : picture(like.width, like.height) {
    // pixman draws straight into the picture's pixels and does not own them, so the vector must
    // neither move nor be resized while the image exists. The stride is in bytes, four per pixel.
    image = pixman_image_create_bits(PIXMAN_a8r8g8b8, picture.width, picture.height, picture.pixels.data(),
                                     picture.width * 4);
  }
  // The body runs before the members are destroyed, so the image is released while its pixels
  // still exist.
  ~PixmanTarget() { pixman_image_unref(image); }
  // A copy would hold the same image pointer, drawing into the other object's pixels and releasing
  // the image twice.
  PixmanTarget(const PixmanTarget&) = delete;
  PixmanTarget& operator=(const PixmanTarget&) = delete;
};

// ------------------------------------------------------- benchmarks ----

std::string scale_tag(double scale) { return scale == 1 ? "1x" : "2x"; }

void draw_one(benchmark::State& state, Gauge* g) {
  int set = 0;
  // The flip gives sets 1, 0, 1 and so on, so each iteration finds the gauge showing the other
  // set.
  for (auto _ : state) benchmark::DoNotOptimize(g_work->draw(*g, set ^= 1).pixels.data());
}

void unchanged_one(benchmark::State& state, Gauge* g) {
  // Brings the gauge to a known state outside the timing. The loop then calls the renderer
  // directly, without setting variables or updating, so nothing has changed from one picture to
  // the next.
  g_work->draw(*g, 0);
  for (auto _ : state) benchmark::DoNotOptimize(g_work->renderer.draw(*g->instance, g->scale).pixels.data());
}

void pixman_one(benchmark::State& state, Gauge* g) {
  // The drawn picture serves only for its width and height here; the target allocates pixels of
  // its own.
  PixmanTarget target(g_work->draw(*g, 0));
  int set = 0;
  for (auto _ : state) {
    g_work->composite_with_pixman(*g, set ^= 1, target.image);
    benchmark::ClobberMemory();
  }
}

void png_one(benchmark::State& state, Gauge* g) {
  // Held by value, so that the loop times the encoder alone. The output vector is declared outside
  // the loop too and can keep its capacity between iterations.
  const Image picture = g_work->draw(*g, 0);
  std::vector<uint8_t> bytes;
  std::string why;
  for (auto _ : state) {
    if (!host::render::encode_png(picture, bytes, why)) state.SkipWithError(why.c_str());
    benchmark::DoNotOptimize(bytes.data());
  }
  // The reporter looks this counter up under "bytes" for its KiB column.
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

// Every gauge drawn with everything moved, by Draw: the renderer's way
// (Workload::draw) or whole (Workload::draw_whole).
template <auto Draw>
void draw_all(benchmark::State& state, double scale) {
  const auto gauges = g_work->at_scale(scale);
  int set = 0;
  for (auto _ : state) {
    // Flipped once per pass, not once per gauge. With two gauges, a flip for each would give the
    // first gauge set 1 and the second set 0 on every pass, and nothing would move.
    set ^= 1;
    for (Gauge* g : gauges) benchmark::DoNotOptimize((g_work->*Draw)(*g, set).pixels.data());
  }
}

void unchanged_all(benchmark::State& state, double scale) {
  const auto gauges = g_work->at_scale(scale);
  // Every gauge is drawn once beforehand, so the first timed pass has nothing new to show either.
  for (Gauge* g : gauges) g_work->draw(*g, 0);
  for (auto _ : state)
    for (Gauge* g : gauges) benchmark::DoNotOptimize(g_work->renderer.draw(*g->instance, g->scale).pixels.data());
}

void pixman_all(benchmark::State& state, double scale) {
  const auto gauges = g_work->at_scale(scale);
  // Held through pointers because a PixmanTarget can be neither copied nor moved, which a growing
  // vector would need.
  std::vector<std::unique_ptr<PixmanTarget>> targets;
  for (Gauge* g : gauges) targets.push_back(std::make_unique<PixmanTarget>(g_work->draw(*g, 0)));
  int set = 0;
  for (auto _ : state) {
    set ^= 1;
    for (size_t i = 0; i < gauges.size(); ++i) g_work->composite_with_pixman(*gauges[i], set, targets[i]->image);
    benchmark::ClobberMemory();
  }
}

void png_all(benchmark::State& state, double scale) {
  const auto gauges = g_work->at_scale(scale);
  std::vector<Image> pictures;
  for (Gauge* g : gauges) pictures.push_back(g_work->draw(*g, 0));
  std::vector<uint8_t> bytes;
  std::string why;
  size_t total = 0;
  for (auto _ : state) {
    // Reset for each pass, so the counter reports the size of one encoded set and not a sum over
    // the iterations.
    total = 0;
    for (const Image& p : pictures) {
      host::render::encode_png(p, bytes, why);
      total += bytes.size();
    }
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["bytes"] = static_cast<double>(total);
}

void memcpy_warm_all(benchmark::State& state, double scale) {
  const auto gauges = g_work->at_scale(scale);
  // Every gauge copies through the front of the same two buffers, which keeps them in the cache as
  // far as they fit.
  for (auto _ : state)
    for (Gauge* g : gauges) g_copy.warm(g->pixels * 4);
}

void memcpy_stream_all(benchmark::State& state, double scale) {
  const auto gauges = g_work->at_scale(scale);
  for (auto _ : state)
    for (Gauge* g : gauges) g_copy.stream(g->pixels * 4);
}

void update_all(benchmark::State& state, bool moving) {
  const auto gauges = g_work->at_scale(1);
  int set = 0;
  for (auto _ : state) {
    set ^= 1;
    for (Gauge* g : gauges) {
      // Setting the variables is inside the timed region, so the moving figure is the cost of the
      // set and the update together.
      if (moving) g_work->set(*g, set);
      g->instance->update();
    }
  }
}

// A press at the middle of each gauge's first rectangle that takes one.
void mouse_all(benchmark::State& state) {
  struct Press {
    host::GaugeInstance* instance;
    int x, y;
  };
  // The points are worked out before timing. A gauge without a rectangle that takes a press is
  // left out, so the list may be shorter than the set; the "gauges" counter tells the reporter
  // what to divide by.
  std::vector<Press> presses;
  for (Gauge* g : g_work->at_scale(1))
    for (const host::MouseArea& a : g->instance->areas())
      if (a.rect->type == frame::kMouseChild && (a.rect->flags & frame::kMouseBitPress)) {
        // The middle of the box in whole pixels: a box at x 10 that is 25 wide is pressed at x 22.
        presses.push_back({g->instance, a.box.x + a.box.width / 2, a.box.y + a.box.height / 2});
        break;
      }
  for (auto _ : state)
    for (const Press& p : presses) {
      p.instance->mouse(host::GaugeInstance::MouseEvent::press, p.x, p.y);
      // The release ends each press before the next iteration presses the same point again, and
      // its cost is part of the reported figure.
      p.instance->mouse(host::GaugeInstance::MouseEvent::release, p.x, p.y);
    }
  state.counters["gauges"] = static_cast<double>(presses.size());
}

// The flight map painting its 230 x 259 surface, the aircraft turning
// between two headings.
frame::StaticImage* map_surface_element(host::GaugeInstance& map) {
  // Takes the first static image flagged as a drawing surface, or null if there is none. The kind
  // is tested before element_as treats the element as that type.
  for (const host::ElementState& s : map.elements())
    if (s.element->kind == frame::kStaticImage && (s.element->draw_flags & frame::kDrawSurface))
      return &frame::element_as<frame::StaticImage>(s.element);
  return nullptr;
}

void map_paint(benchmark::State& state) {
  host::GaugeInstance* map = g_work->flight_map;
  frame::StaticImage* surface = map ? map_surface_element(*map) : nullptr;
  // Covers both a workload without the map and a map without such an element. The benchmark then
  // has no time, and the report shows a dash for it.
  if (!surface) return state.SkipWithError("no flight map");
  // Lives only as long as this function, while the element it is lent to belongs to the gauge and
  // lives on.
  host::DrawingSurface paint(230, 259, 0);
  surface->surface = paint.description();
  surface->device_context = paint.device_context();
  frame::GaugeHeader* header = map->header();
  int set = 0;
  for (auto _ : state) {
    // Alternates between 0.9 and 0.3, so that no paint repeats the heading of the one before.
    g_work->gps.data().heading = (set ^= 1) ? 0.9 : 0.3;
    // Calls the gauge's callback directly, so the time covers the pre-draw service and not the
    // renderer's work on the rest of the gauge.
    header->callback(header, frame::kServicePreDraw, 0);
    benchmark::ClobberMemory();
  }
  // Takes the lent surface back before paint is destroyed, or the element would keep pointers to
  // freed memory.
  surface->surface = nullptr;
  surface->device_context = nullptr;
}

// The shipped panel of an edition, flying the demo flight: every gauge
// updated and the whole sheet drawn. The panel has a host of its own, made
// and gone within the benchmark (the host most recently made serves the
// modules).
std::filesystem::path panel_file(const std::string& edition) {
  return std::filesystem::path(PANEL_AIRCRAFT_DIR) / edition / "panel.cfg";
}

size_t sheet_pixels(const std::string& edition) {
  // Builds a whole panel just to learn the size of its sheet at scale 1; it is gone again on
  // return.
  panel::Panel whole(panel::read_config(panel_file(edition)), PANEL_MODULE_DIR, sim::find_flight("demo"));
  const Image sheet = whole.render_sheet(1);
  return sheet.pixels.size();
}

void panel_sheet(benchmark::State& state, std::string edition) {
  panel::Panel whole(panel::read_config(panel_file(edition)), PANEL_MODULE_DIR, sim::find_flight("demo"));
  // The first picture of the sheet is made outside the timing, as is loading the panel, so the
  // loop measures a panel already running.
  whole.render_sheet(1);
  for (auto _ : state) {
    // The time includes advancing the flight by a tenth of a second as well as drawing the sheet.
    whole.advance(0.1);
    benchmark::DoNotOptimize(whole.draw_sheet(1).pixels.data());
  }
}

void memcpy_warm_bytes(benchmark::State& state, size_t bytes) {
  for (auto _ : state) g_copy.warm(bytes);
}
void memcpy_stream_bytes(benchmark::State& state, size_t bytes) {
  for (auto _ : state) g_copy.stream(bytes);
}

// Seconds per repetition of one benchmark, unless the command line gives
// --benchmark_min_time (0 then: the flag's value stands).
double kMinTime = 0.02;
// Filled by main before register_all runs. Looking up an edition that is not there would insert a
// zero, and its copies would then be of no bytes.
std::map<std::string, size_t> g_sheet_pixels;  // by edition
// One of the two times is always zero, so their sum picks the one in force. By default a gauge
// gets 0.02 s and a whole-set benchmark 0.02 * 5 = 0.1 s; with --benchmark_min_time=0.5 both get
// 0.5 s, as the factor of five applies to the default alone.
double kFlagTime = 0;

void register_all() {
  for (double scale : {1.0, 2.0}) {
    const std::string s = scale_tag(scale);
    for (Gauge* g : g_work->at_scale(scale)) {
      // Pixels take four bytes each, so both copy baselines move exactly as much memory as the
      // gauge's picture holds.
      const size_t bytes = g->pixels * 4;
      benchmark::RegisterBenchmark(("draw/" + s + "/" + g->name).c_str(), draw_one, g)->MinTime(kMinTime + kFlagTime);
      benchmark::RegisterBenchmark(("unchanged/" + s + "/" + g->name).c_str(), unchanged_one, g)
          ->MinTime(kMinTime + kFlagTime);
      benchmark::RegisterBenchmark(("pixman/" + s + "/" + g->name).c_str(), pixman_one, g)
          ->MinTime(kMinTime + kFlagTime);
      benchmark::RegisterBenchmark(("png/" + s + "/" + g->name).c_str(), png_one, g)->MinTime(kMinTime + kFlagTime);
      benchmark::RegisterBenchmark(("memcpy_warm/" + s + "/" + g->name).c_str(), memcpy_warm_bytes, bytes)
          ->MinTime(kMinTime + kFlagTime);
      benchmark::RegisterBenchmark(("memcpy_stream/" + s + "/" + g->name).c_str(), memcpy_stream_bytes, bytes)
          ->MinTime(kMinTime + kFlagTime);
    }
    // The set-wide benchmarks do the work of all the gauges in one iteration. Their baselines do
    // the same, so the ratios need no division by the number of gauges.
    benchmark::RegisterBenchmark(("draw/" + s + "/all").c_str(), draw_all<&Workload::draw>, scale)
        ->MinTime(kMinTime * 5 + kFlagTime);
    benchmark::RegisterBenchmark(("draw_whole/" + s + "/all").c_str(), draw_all<&Workload::draw_whole>, scale)
        ->MinTime(kMinTime * 5 + kFlagTime);
    benchmark::RegisterBenchmark(("unchanged/" + s + "/all").c_str(), unchanged_all, scale)
        ->MinTime(kMinTime * 5 + kFlagTime);
    benchmark::RegisterBenchmark(("pixman/" + s + "/all").c_str(), pixman_all, scale)
        ->MinTime(kMinTime * 5 + kFlagTime);
    benchmark::RegisterBenchmark(("png/" + s + "/all").c_str(), png_all, scale)->MinTime(kMinTime * 5 + kFlagTime);
    benchmark::RegisterBenchmark(("memcpy_warm/" + s + "/all").c_str(), memcpy_warm_all, scale)
        ->MinTime(kMinTime * 5 + kFlagTime);
    benchmark::RegisterBenchmark(("memcpy_stream/" + s + "/all").c_str(), memcpy_stream_all, scale)
        ->MinTime(kMinTime * 5 + kFlagTime);
  }
  benchmark::RegisterBenchmark("update/all", update_all, false)->MinTime(kMinTime * 5 + kFlagTime);
  benchmark::RegisterBenchmark("update_moving/all", update_all, true)->MinTime(kMinTime * 5 + kFlagTime);
  benchmark::RegisterBenchmark("mouse/all", mouse_all)->MinTime(kMinTime * 5 + kFlagTime);
  benchmark::RegisterBenchmark("map_paint", map_paint)->MinTime(kMinTime * 5 + kFlagTime);
  for (const char* edition : {"older", "newer"}) {
    const std::string e = edition;
    benchmark::RegisterBenchmark(("panel_sheet/" + e).c_str(), panel_sheet, e)->MinTime(kMinTime * 5 + kFlagTime);
    // The size is read now, at registration, and stored with the benchmark; filling g_sheet_pixels
    // later would have no effect.
    benchmark::RegisterBenchmark(("memcpy_warm/panel_sheet/" + e).c_str(), memcpy_warm_bytes, g_sheet_pixels[e] * 4)
        ->MinTime(kMinTime * 5 + kFlagTime);
    benchmark::RegisterBenchmark(("memcpy_stream/panel_sheet/" + e).c_str(), memcpy_stream_bytes, g_sheet_pixels[e] * 4)
        ->MinTime(kMinTime * 5 + kFlagTime);
  }
  // 230 * 259 * 4 = 238280 bytes, the surface map_paint draws. The two sizes must stay equal for
  // the ratio to mean anything.
  benchmark::RegisterBenchmark("memcpy_warm/map_surface", memcpy_warm_bytes, size_t{230 * 259 * 4})
      ->MinTime(kMinTime * 5 + kFlagTime);
}

// ------------------------------------------------------- allocations ----

struct AllocationFigures {
  double news_per_update = 0, mallocs_per_update = 0;
  double news_per_draw = 0, mallocs_per_draw = 0;            // everything moved
  double news_per_unchanged = 0, mallocs_per_unchanged = 0;  // nothing moved
  double news_per_map_paint = 0, mallocs_per_map_paint = 0;
};
// Written by count_allocations before the benchmarks start and read by the reporter at the end.
AllocationFigures g_allocations;

// Counted after a few rounds have made every picture and cache.
void count_allocations() {
  auto& w = *g_work;
  std::vector<Gauge*> all;
  for (auto& g : w.gauges) all.push_back(g.get());
  // Rounds use sets 0, 1, 0, 1, so each set is drawn twice before counting. They end on set 1 and
  // the counted rounds begin with set 0, so the very first counted draw moves things too.
  for (int round = 0; round < 4; ++round)
    for (Gauge* g : all) w.draw(*g, round & 1);
  constexpr int kRounds = 10;
  double updates = 0, draws = 0;
  uint64_t update_news = 0, update_mallocs = 0, draw_news = 0, draw_mallocs = 0;
  for (int round = 0; round < kRounds; ++round)
    for (Gauge* g : all) {
      // Done before the first reading, so whatever setting the variables allocates is charged to
      // neither figure.
      w.set(*g, round & 1);
      AllocationCount a = allocations();
      g->instance->update();
      // The middle reading closes the update and opens the draw: b - a belongs to the update, c -
      // b to the picture.
      AllocationCount b = allocations();
      w.renderer.draw(*g->instance, g->scale);
      AllocationCount c = allocations();
      update_news += b.news - a.news, update_mallocs += b.mallocs - a.mallocs;
      draw_news += c.news - b.news, draw_mallocs += c.mallocs - b.mallocs;
      ++updates, ++draws;
    }
  // An average over gauges times rounds. With 30 gauges and 10 rounds the divisor is 300, so three
  // stray allocations would show as 0.01.
  g_allocations.news_per_update = update_news / updates;
  g_allocations.mallocs_per_update = update_mallocs / updates;
  g_allocations.news_per_draw = draw_news / draws;
  g_allocations.mallocs_per_draw = draw_mallocs / draws;
  // Nothing is set or updated from here on, so these pictures repeat the last ones. They are as
  // many as the counted draws before, which is why draws can divide them as well.
  const AllocationCount before = allocations();
  for (int round = 0; round < kRounds; ++round)
    for (Gauge* g : all) w.renderer.draw(*g->instance, g->scale);
  const AllocationCount after = allocations();
  g_allocations.news_per_unchanged = (after.news - before.news) / draws;
  g_allocations.mallocs_per_unchanged = (after.mallocs - before.mallocs) / draws;
}

// ---------------------------------------------------------- reporter ----

// Collects every repetition's time per iteration, prints a dot per run, and
// at the end prints the medians as ratios to their baselines.
class RatioReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context& context) override {
    std::ostringstream o;
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, model;
    while (std::getline(cpuinfo, line))
      if (line.rfind("model name", 0) == 0) {
        // Skips the colon and the space after it. The first processor's entry is enough; where the
        // file cannot be opened the loop never runs and the model stays unknown.
        model = line.substr(line.find(':') + 2);
        break;
      }
    o << "machine: " << (model.empty() ? "unknown CPU" : model) << ", " << context.cpu_info.num_cpus << " CPUs at "
      << std::lround(context.cpu_info.cycles_per_second / 1e6) << " MHz";
    for (const auto& cache : context.cpu_info.caches)
      if (cache.type != "Instruction") o << ", L" << cache.level << " " << cache.size / 1024 << " KiB";
    if (!context.cpu_info.load_avg.empty()) o << "; load average at start " << context.cpu_info.load_avg[0];
    machine_ = o.str();
    std::cout << machine_ << "\n" << std::flush;
    // Returning false would make the library stop before running any benchmark.
    return true;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // With repetitions the library also reports aggregates such as mean and standard deviation.
      // They must stay out of the lists, or they would count as further measurements.
      if (run.run_type != Run::RT_Iteration) continue;
      if (run.error_occurred) {
        errors_.push_back(run.benchmark_name() + ": " + run.error_message);
        continue;
      }
      // Repetitions carry a suffix in some versions; the name is the key.
      std::string name = run.run_name.function_name;
      // Keyed by the function name alone, because the full name also carries parts such as the
      // minimum time, which the lookups do not have. The time is per iteration, in nanoseconds as
      // no benchmark sets another unit.
      times_[name].push_back(run.GetAdjustedRealTime());
      // A later repetition overwrites an earlier one. The counters hold sizes and counts, not
      // timings, so no median is taken of them.
      for (const auto& [counter, value] : run.counters) counters_[name][counter] = value.value;
    }
    // One dot for every 64 calls, on standard error, so the report on standard output can be
    // redirected without them.
    if (++dots_ % 64 == 0) std::cerr << '.' << std::flush;
  }

  // All tables wait until here, since interleaved repetitions of a benchmark and its baseline are
  // spread over the whole run.
  void Finalize() override {
    std::cerr << "\n";
    std::cout << "medians of " << repetitions() << " interleaved repetitions; ratios to baselines of the same run\n";
    for (const std::string& e : errors_) std::cout << "error: " << e << "\n";
    print_gauges();
    print_set();
    print_other();
    print_allocations();
    print_targets();
  }

 private:
  double median(const std::string& name) const {
    auto it = times_.find(name);
    // A benchmark that failed or was filtered out gives NAN, which carries through every ratio
    // built on it and is printed as a dash by fixed.
    if (it == times_.end() || it->second.empty()) return NAN;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // For an even count the two middle values are averaged: 1, 2, 3, 4 gives 2.5.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  size_t repetitions() const {
    // The longest list counts, as a benchmark that failed in some repetitions has fewer times than
    // the rest.
    size_t most = 0;
    for (const auto& [name, v] : times_) most = std::max(most, v.size());
    return most;
  }
  static std::string fixed(double v, int digits) {
    if (!std::isfinite(v)) return "-";
    std::ostringstream o;
    o << std::fixed << std::setprecision(digits) << v;
    return o.str();
  }

  void print_gauges() {
    for (double scale : {1.0, 2.0}) {
      const std::string s = scale_tag(scale);
      std::cout << "\nper gauge at " << s
                << " (draw: every part moved; x: times the baseline; unchanged and png against draw's baselines)\n";
      std::cout << std::left << std::setw(34) << "gauge" << std::right << std::setw(8) << "pixels" << std::setw(10)
                << "draw us" << std::setw(12) << "x memcpy" << std::setw(12) << "x stream" << std::setw(12)
                << "x pixman" << std::setw(14) << "unchanged x" << std::setw(12) << "png x draw" << std::setw(10)
                << "png KiB"
                << "\n";
      std::vector<double> ratios;
      for (Gauge* g : g_work->at_scale(scale)) {
        const std::string tail = s + "/" + g->name;
        const double draw = median("draw/" + tail), warm = median("memcpy_warm/" + tail);
        const double stream = median("memcpy_stream/" + tail), pixman = median("pixman/" + tail);
        const double unchanged = median("unchanged/" + tail), png = median("png/" + tail);
        // Kept for the summary line below the table, which gives the middle and the largest of
        // these ratios.
        ratios.push_back(draw / warm);
        std::cout << std::left << std::setw(34) << g->name << std::right << std::setw(8) << g->pixels << std::setw(10)
                  << fixed(draw / 1000, 1) << std::setw(12) << fixed(draw / warm, 2) << std::setw(12)
                  << fixed(draw / stream, 2) << std::setw(12) << fixed(draw / pixman, 2) << std::setw(14)
                  << fixed(unchanged / warm, 3) << std::setw(12) << fixed(png / draw, 1) << std::setw(10)
                  << fixed(counters_["png/" + tail]["bytes"] / 1024, 0) << "\n";
      }
      std::sort(ratios.begin(), ratios.end());
      // Takes a single element at size / 2, so for an even number of gauges it is the upper of the
      // two middle ones, unlike median().
      if (!ratios.empty())
        std::cout << "median gauge " << fixed(ratios[ratios.size() / 2], 2) << "x the warm memcpy, worst "
                  << fixed(ratios.back(), 2) << "x\n";
    }
  }

  void print_set() {
    std::cout << "\nthe whole set (" << g_work->at_scale(1).size() << " gauges, each drawn once)\n";
    std::cout << std::left << std::setw(6) << "scale" << std::right << std::setw(11) << "draw us" << std::setw(12)
              << "x memcpy" << std::setw(12) << "x stream" << std::setw(12) << "x pixman" << std::setw(14)
              << "unchanged x" << std::setw(12) << "png x draw" << std::setw(10) << "png KiB" << std::setw(14)
              << "whole x memcpy" << std::setw(14) << "whole x pixman"
              << "\n";
    for (double scale : {1.0, 2.0}) {
      const std::string s = scale_tag(scale) + "/all";
      // These two are named because several columns share them; draw_whole is set against the same
      // copy and pixman times as draw.
      const double draw = median("draw/" + s), warm = median("memcpy_warm/" + s);
      std::cout << std::left << std::setw(6) << scale_tag(scale) << std::right << std::setw(11) << fixed(draw / 1000, 1)
                << std::setw(12) << fixed(draw / warm, 2) << std::setw(12)
                << fixed(draw / median("memcpy_stream/" + s), 2) << std::setw(12)
                << fixed(draw / median("pixman/" + s), 2) << std::setw(14) << fixed(median("unchanged/" + s) / warm, 3)
                << std::setw(12) << fixed(median("png/" + s) / draw, 1) << std::setw(10)
                << fixed(counters_["png/" + s]["bytes"] / 1024, 0) << std::setw(14)
                << fixed(median("draw_whole/" + s) / warm, 2) << std::setw(14)
                << fixed(median("draw_whole/" + s) / median("pixman/" + s), 2) << "\n";
    }
    std::cout << "(draw redraws only where something changed; whole draws every picture whole)\n";
  }

  void print_other() {
    const double gauges = static_cast<double>(g_work->at_scale(1).size());
    const double set_copy = median("memcpy_warm/1x/all");
    // One iteration updates every gauge, so the time is divided by their number: 3000 ns over 30
    // gauges is 100 ns each.
    const double update = median("update/all") / gauges, moving = median("update_moving/all") / gauges;
    std::cout << "\nupdates (per gauge; x: times the warm memcpy of the gauge's average 1x picture)\n";
    // The copy time is averaged over the gauges in the same way, which puts both sides of the
    // ratio at one gauge.
    std::cout << "  update, values unchanged       " << fixed(update, 1) << " ns  "
              << fixed(update / (set_copy / gauges), 3) << "x\n";
    std::cout << "  update, values set and moved   " << fixed(moving, 1) << " ns  "
              << fixed(moving / (set_copy / gauges), 3) << "x\n";
    const double presses = counters_["mouse/all"]["gauges"];
    // The floor of one avoids dividing by zero when no gauge took a press.
    const double press = median("mouse/all") / std::max(1.0, presses);
    std::cout << "  mouse press and release        " << fixed(press, 1) << " ns  " << fixed(press / update, 2)
              << "x an update (" << presses << " gauges)\n";
    for (const char* edition : {"older", "newer"}) {
      const std::string e = edition;
      const double sheet = median("panel_sheet/" + e);
      std::cout << "  shipped panel, " << e << " edition  " << fixed(sheet / 1000, 1) << " us  "
                << fixed(sheet / median("memcpy_warm/panel_sheet/" + e), 2) << "x the warm memcpy, "
                << fixed(sheet / median("memcpy_stream/panel_sheet/" + e), 2) << "x the streamed one of its sheet ("
                << g_sheet_pixels[e] << " pixels; flown 0.1 s, every window drawn)\n";
    }
    const double map = median("map_paint");
    std::cout << "  flight map paint (230 x 259)   " << fixed(map / 1000, 2) << " us  "
              << fixed(map / median("memcpy_warm/map_surface"), 2) << "x the warm memcpy of its surface\n";
  }

  void print_allocations() {
    const auto& a = g_allocations;
    std::cout << "\nallocations in steady state (every gauge at 1x and 2x, 10 rounds)\n";
    std::cout << "  per update:           " << fixed(a.news_per_update, 3) << " operator new";
    // Left out where malloc is not counted, since a zero there would read as a measurement.
    if (counts_mallocs()) std::cout << ", " << fixed(a.mallocs_per_update, 3) << " malloc";
    std::cout << "\n  per picture, moved:   " << fixed(a.news_per_draw, 3) << " operator new";
    if (counts_mallocs()) std::cout << ", " << fixed(a.mallocs_per_draw, 3) << " malloc";
    std::cout << "\n  per picture, unmoved: " << fixed(a.news_per_unchanged, 3) << " operator new";
    if (counts_mallocs()) std::cout << ", " << fixed(a.mallocs_per_unchanged, 3) << " malloc";
    std::cout << "\n";
  }

  void target(const std::string& what, double value, double limit, const std::string& unit = "x") {
    // A value equal to the limit is met. A missing measurement is NAN, which compares false and so
    // reads as missed. The outcome is only printed; main returns 0 either way.
    std::cout << "  " << (value <= limit ? "met   " : "missed") << "  " << std::left << std::setw(64) << what << ' '
              << std::right << fixed(value, 2) << unit << " (at most " << fixed(limit, 2) << unit << ")\n";
  }

  void print_targets() {
    std::cout << "\ntargets\n";
    target("whole set drawn at 1x, times the warm memcpy", median("draw/1x/all") / median("memcpy_warm/1x/all"), 8);
    target("whole set drawn at 2x, times the warm memcpy", median("draw/2x/all") / median("memcpy_warm/2x/all"), 5);
    for (const char* name : {"Gauge_Kavrel!Attitude", "Gauge_Kavrel2!Attitude"})
      if (g_work->find(name, 1))
        target(std::string(name) + " at 1x, times the warm memcpy",
               median(std::string("draw/1x/") + name) / median(std::string("memcpy_warm/1x/") + name), 40);
    for (const char* name : {"Kavrel0!Egt", "Kavrel0!Wiskeybmp", "Gauge_Kavrel!Attitude", "RadioKavrel!radioKavrel"})
      for (double scale : {1.0, 2.0})
        if (g_work->find(name, scale)) {
          const std::string tail = scale_tag(scale) + "/" + name;
          // The limit of 0.5 asks that the gauge be drawn in at most half of pixman's time for the
          // same layers.
          target(std::string(name) + " at " + scale_tag(scale) + ", times pixman's composite",
                 median("draw/" + tail) / median("pixman/" + tail), 0.5);
        }
    double worst = 0;
    std::string worst_name;
    for (Gauge* g : g_work->at_scale(1)) {
      const std::string tail = "1x/" + g->name;
      const double r = median("unchanged/" + tail) / median("memcpy_warm/" + tail);
      // A gauge without measurements gives NAN, which is never greater, so it cannot become the
      // worst.
      if (r > worst) worst = r, worst_name = g->name;
    }
    target("unchanged gauge, worst (" + worst_name + "), times the memcpy", worst, 1.5);
    target("unchanged set at 1x, times the memcpy", median("unchanged/1x/all") / median("memcpy_warm/1x/all"), 1.5);
    target("PNG encoding of the set at 1x, times drawing it", median("png/1x/all") / median("draw/1x/all"), 1);
    // With a limit of zero the sum is met only if both parts are zero, so it does not matter that
    // one operator new may raise both. Without malloc counting the second part is zero and the
    // target covers operator new alone.
    target("allocations per update", g_allocations.news_per_update + g_allocations.mallocs_per_update, 0, "");
    target("allocations per picture", g_allocations.news_per_draw + g_allocations.mallocs_per_draw, 0, "");
    // Uses the moving variant, so the time to set the variables counts against the 100 ns.
    target("update per gauge, ns", median("update_moving/all") / static_cast<double>(g_work->at_scale(1).size()), 100,
           " ns");
  }

  std::string machine_;
  std::map<std::string, std::vector<double>> times_;
  std::map<std::string, std::map<std::string, double>> counters_;
  std::vector<std::string> errors_;
  size_t dots_ = 0;
};

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  bench::Workload work(PANEL_MODULE_DIR);
  bench::g_work = &work;
  size_t largest = 0;
  // The largest size in bytes over the gauge pictures at both scales; the loop below widens it to
  // the sheets, which go through the same warm buffers.
  for (auto& g : work.gauges) largest = std::max(largest, g->pixels * 4);
  for (const char* edition : {"older", "newer"}) {
    bench::g_sheet_pixels[edition] = bench::sheet_pixels(edition);
    largest = std::max(largest, bench::g_sheet_pixels[edition] * 4);
  }
  bench::g_copy.prepare(largest);
  bench::count_allocations();

  // Interleaved repetitions unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  // Named variables, because args keeps pointers into their characters until the library has
  // parsed them.
  std::string repetitions = "--benchmark_repetitions=5", interleave = "--benchmark_enable_random_interleaving=true";
  auto given = [&](const char* flag) {
    // strstr returning the argument itself means that the flag stands at its start, so the form
    // with "=value" matches too. The search skips the program's name.
    return std::any_of(args.begin() + 1, args.end(), [&](const char* a) { return std::strstr(a, flag) == a; });
  };
  if (!given("--benchmark_repetitions")) args.push_back(repetitions.data());
  // The offset 21 is the length of the flag with its equals sign. atof stops at the first
  // character that is not part of the number, so "0.5s" reads as 0.5.
  for (const char* a : args)
    if (std::strstr(a, "--benchmark_min_time=") == a) bench::kMinTime = 0, bench::kFlagTime = std::atof(a + 21);
  if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleave.data());
  // Has to follow the flag handling above, since each registration reads kMinTime and kFlagTime at
  // once.
  bench::register_all();
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  // Initialize removes the flags it knows and lowers the count, so whatever remains is unknown and
  // ends the run with status 1.
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
