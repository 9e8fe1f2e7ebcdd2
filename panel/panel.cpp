#include "panel/panel.h"

#include <algorithm>
#include <cmath>

#if defined(PANEL_HAVE_RENDERER)
#include "host/render.h"
#endif

namespace panel {

namespace {

std::string where(const Config& config, const Placement& p) {
  return config.file.string() + ":" + std::to_string(p.line) + ": ";
}

}  // namespace

Panel::Panel(Config config, const std::filesystem::path& gauges_folder, const sim::Flight& flight)
    : config_(std::move(config)),
      gauges_folder_(gauges_folder),
      aircraft_(std::make_unique<sim::Aircraft>(flight)),
      own_host_(std::make_unique<host::Host>()),
      host_(own_host_.get()) {
  start();
}

Panel::Panel(Config config, const std::filesystem::path& gauges_folder, const sim::Flight& flight, host::Host& host)
    : config_(std::move(config)),
      gauges_folder_(gauges_folder),
      aircraft_(std::make_unique<sim::Aircraft>(flight)),
      host_(&host) {
  start();
}

void Panel::start() {
  host_->simulator().on_event = [this](const host::KeyEvent& e) {
    const bool known = aircraft_->key_event(e.id, e.value);
    if (on_event) on_event(e, known);
  };
  host_->publish(frame::kGpsDataName, aircraft_->gps_data());
  host_->publish(frame::kGpsRequestName, aircraft_->gps_request());
  for (const Window& w : config_.windows) host_->set_window_shown(w.id, w.visible);
  open_gauges("");
  update();
}

void Panel::start_flight(const sim::Flight& flight) {
  aircraft_ = std::make_unique<sim::Aircraft>(flight);
  host_->publish(frame::kGpsDataName, aircraft_->gps_data());
  host_->publish(frame::kGpsRequestName, aircraft_->gps_request());
  pending_ = 0;
  updates_made_ = steps_given_ = 0;
  update();
}

Panel::~Panel() {
  host_->simulator().on_event = nullptr;
  host_->publish(frame::kGpsDataName, nullptr);
  host_->publish(frame::kGpsRequestName, nullptr);
  gauges_.clear();
  renderer_.reset();
  own_host_.reset();
}

void Panel::open_gauges(const std::string& only_module) {
  for (const Window& w : config_.windows)
    for (const Placement& p : w.gauges) {
      if (!only_module.empty() && p.module != only_module) continue;
      if (left_out_.count(p.module)) {
        add_left_out(w, p);
        continue;
      }
      if (!host_->module(p.module)) {
        // A module built for a host of the other bitness (the newer edition's
        // 64-bit one under a 32-bit host) cannot load here: its gauges are
        // left out with a note, and the rest of the panel works.
        const int bits = module_bitness(p.module);
        if (bits != 0 && bits != static_cast<int>(sizeof(void*) * 8)) {
          left_out_.insert(p.module);
          notes_.push_back(where(config_, p) + p.module + " is a " + std::to_string(bits) +
                           "-bit module and this host is " + std::to_string(sizeof(void*) * 8) +
                           "-bit: its gauges are left out");
          add_left_out(w, p);
          continue;
        }
        try {
          host_->load((gauges_folder_ / p.module).string());
        } catch (const host::Error& e) {
          throw Error(where(config_, p) + e.what());
        }
      }
      std::string name = p.gauge;
      if (host_->instance(name)) name = p.gauge + "@" + w.section;
      if (host_->instance(name)) name = p.gauge + "@" + w.section + "." + p.key;
      host::GaugeInstance* instance = nullptr;
      try {
        instance = &host_->open(p.module, p.gauge, name);
      } catch (const host::Error& e) {
        throw Error(where(config_, p) + e.what());
      }
      if (instance->width() > 0 && instance->height() > 0) {
        instance->scale_x = static_cast<float>(double(p.width) / instance->width());
        instance->scale_y = static_cast<float>(double(p.height) / instance->height());
      }
      Gauge g{&w, &p, instance};
      // A reloaded module's gauges take their old places in the list.
      auto same = std::find_if(gauges_.begin(), gauges_.end(), [&](const Gauge& k) { return k.placement == &p; });
      if (same != gauges_.end())
        *same = g;
      else
        gauges_.push_back(g);
    }
}

int Panel::module_bitness(const std::string& module) const {
  for (const char* const* ext = host::module_extensions(); *ext; ++ext) {
    const std::filesystem::path file = gauges_folder_ / (module + *ext);
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) return host::library_file_bitness(file.string());
  }
  return 0;
}

void Panel::add_left_out(const Window& w, const Placement& p) {
  for (const Gauge& g : gauges_)
    if (g.placement == &p) return;
  gauges_.push_back({&w, &p, nullptr});
}

const Panel::Gauge* Panel::gauge(const std::string& instance_name) const {
  for (const Gauge& g : gauges_)
    if (g.instance && g.instance->name() == instance_name) return &g;
  return nullptr;
}

bool Panel::window_shown(uint32_t id) const { return host_->window_shown(id); }
void Panel::show_window(uint32_t id, bool shown) { host_->set_window_shown(id, shown); }

void Panel::carry_variables() {
  for (const sim::Variable& v : sim::variable_catalogue()) host_->variables().set(v.token, aircraft_->value(v.token));
  host_->simulator().active_failures = aircraft_->failures();
}

void Panel::update() {
  carry_variables();
  for (const Gauge& g : gauges_)
    if (g.instance) g.instance->update();
}

void Panel::advance(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return;
  const double period = 1.0 / config_.update_rate;
  pending_ += seconds;
  // A hair of slack, so that ten tenths make a second.
  const auto updates = static_cast<int64_t>(std::floor(pending_ / period + 1e-9));
  pending_ = std::max(0.0, pending_ - double(updates) * period);
  for (int64_t k = 0; k < updates; ++k) {
    // The aircraft steps in whole fixed steps: it is given the steps due by
    // the panel's clock (updates made over the rate), so that eighteen
    // eighteenths make a whole second and no step is lost to rounding.
    ++updates_made_;
    const auto due = static_cast<int64_t>(
        std::floor(double(updates_made_) / config_.update_rate / sim::Aircraft::kStepSeconds + 1e-9));
    if (aircraft_->time_rate == 1.0)
      aircraft_->advance(double(due - steps_given_) * sim::Aircraft::kStepSeconds);
    else
      aircraft_->advance(period);
    steps_given_ = due;
    update();
  }
}

bool Panel::pointer(uint32_t window_id, Pointer what, int x, int y) {
  const auto to_bitmap = [](const Gauge& g, int x, int y) {
    const Placement& p = *g.placement;
    const auto bx = static_cast<int32_t>(std::floor(double(x - p.x) * g.instance->width() / p.width));
    const auto by = static_cast<int32_t>(std::floor(double(y - p.y) * g.instance->height() / p.height));
    return std::pair{bx, by};
  };
  const auto event = [what] {
    switch (what) {
      case Pointer::press: return host::GaugeInstance::MouseEvent::press;
      case Pointer::drag: return host::GaugeInstance::MouseEvent::drag;
      case Pointer::repeat: return host::GaugeInstance::MouseEvent::repeat;
      case Pointer::release: return host::GaugeInstance::MouseEvent::release;
      case Pointer::move: break;
    }
    return host::GaugeInstance::MouseEvent::move;
  }();
  // The button held: everything up to the release goes to the pressed gauge.
  if (pressed_ && what != Pointer::press && what != Pointer::move) {
    const Gauge* g = pressed_;
    if (what == Pointer::release) pressed_ = nullptr;
    if (g->window->id != window_id) return false;
    const auto [bx, by] = to_bitmap(*g, x, y);
    g->instance->mouse(event, bx, by);
    return true;
  }
  if (!host_->window_shown(window_id)) return false;
  for (auto it = gauges_.rbegin(); it != gauges_.rend(); ++it) {
    const Placement& p = *it->placement;
    if (it->window->id != window_id || !it->instance) continue;
    if (x < p.x || y < p.y || x >= p.x + p.width || y >= p.y + p.height) continue;
    const auto [bx, by] = to_bitmap(*it, x, y);
    if (what == Pointer::press) pressed_ = &*it;
    it->instance->mouse(event, bx, by);
    return true;
  }
  return false;
}

void Panel::reload_module(const std::string& module) {
  if (!host_->module(module)) throw Error("no module named " + module + " is loaded by the panel");
  pressed_ = nullptr;
  for (Gauge& g : gauges_)
    if (g.placement->module == module) g.instance = nullptr;
#if defined(PANEL_HAVE_RENDERER)
  if (renderer_) renderer_->forget(*host_->module(module));
#endif
  host_->unload(module);
  open_gauges(module);
  update();
}

#if defined(PANEL_HAVE_RENDERER)

namespace {

constexpr uint32_t kPanelGrey = 0xFF3A3D40;  // the panel's paint behind the gauges
constexpr uint32_t kSheetBackground = 0xFF1C1D1F;
constexpr uint32_t kHiddenFrame = 0xFF55585C;  // the outline of a hidden window's place

// src over dst, both premultiplied 0xAARRGGBB.
uint32_t over(uint32_t src, uint32_t dst) {
  const uint32_t sa = src >> 24;
  if (sa == 255) return src;
  if (sa == 0) return dst;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    out |= std::min<uint32_t>(255, s + (d * (255 - sa) + 127) / 255) << shift;
  }
  return out;
}

void draw_at(host::render::Image& onto, const host::render::Image& picture, int left, int top) {
  for (int y = 0; y < picture.height; ++y) {
    const int ty = top + y;
    if (ty < 0 || ty >= onto.height) continue;
    for (int x = 0; x < picture.width; ++x) {
      const int tx = left + x;
      if (tx < 0 || tx >= onto.width) continue;
      uint32_t& d = onto.pixels[static_cast<size_t>(ty) * onto.width + tx];
      d = over(picture.at(x, y), d);
    }
  }
}

// Rows picked to fill height (a gauge drawn at another height than its
// width's scale gives).
host::render::Image with_height(const host::render::Image& picture, int height) {
  if (picture.height == height || picture.height == 0) return picture;
  host::render::Image out(picture.width, height);
  for (int y = 0; y < height; ++y) {
    const int from = std::min(picture.height - 1, static_cast<int>((y + 0.5) * picture.height / height));
    std::copy_n(picture.pixels.begin() + static_cast<ptrdiff_t>(from) * picture.width, picture.width,
                out.pixels.begin() + static_cast<ptrdiff_t>(y) * picture.width);
  }
  return out;
}

}  // namespace

host::render::Image Panel::render_window(uint32_t window_id, double scale) {
  const Window* w = config_.window(window_id);
  if (!w) throw Error("the panel has no window " + std::to_string(window_id));
  if (!(scale > 0) || scale > 8)
    throw Error("cannot draw a window at scale " + std::to_string(scale) + ": give 0 to 8");
  if (!renderer_) renderer_ = std::make_shared<host::render::Renderer>();
  host::render::Image picture(static_cast<int>(std::lround(w->width * scale)),
                              static_cast<int>(std::lround(w->height * scale)));
  std::fill(picture.pixels.begin(), picture.pixels.end(), kPanelGrey);
  for (const Gauge& g : gauges_) {
    if (g.window != w || !g.instance || g.instance->width() <= 0) continue;
    const Placement& p = *g.placement;
    const double gauge_scale = p.width * scale / g.instance->width();
    try {
      host::render::Image drawn = renderer_->render(*g.instance, gauge_scale);
      drawn = with_height(drawn, std::max(1, static_cast<int>(std::lround(p.height * scale))));
      draw_at(picture, drawn, static_cast<int>(std::lround(p.x * scale)), static_cast<int>(std::lround(p.y * scale)));
    } catch (const host::Error& e) {
      throw Error(where(config_, p) + e.what());
    }
  }
  return picture;
}

host::render::Image Panel::render_sheet(double scale) {
  constexpr int kGap = 8, kWrap = 2400;
  std::vector<std::pair<host::render::Image, std::pair<int, int>>> placed;
  int x = kGap, y = kGap, row_height = 0, width = 0;
  for (const Window& w : config_.windows) {
    // A hidden window keeps its place on the sheet, as an empty frame.
    host::render::Image picture;
    if (window_shown(w.id)) {
      picture = render_window(w.id, scale);
    } else {
      picture = host::render::Image(static_cast<int>(std::lround(w.width * scale)),
                                    static_cast<int>(std::lround(w.height * scale)));
      for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
          picture.pixels[static_cast<size_t>(y) * picture.width + x] =
              x == 0 || y == 0 || x == picture.width - 1 || y == picture.height - 1 ? kHiddenFrame : kSheetBackground;
    }
    if (x > kGap && x + picture.width > kWrap) {
      x = kGap;
      y += row_height + kGap;
      row_height = 0;
    }
    width = std::max(width, x + picture.width + kGap);
    row_height = std::max(row_height, picture.height);
    placed.push_back({std::move(picture), {x, y}});
    x += placed.back().first.width + kGap;
  }
  host::render::Image sheet(width, y + row_height + kGap);
  std::fill(sheet.pixels.begin(), sheet.pixels.end(), kSheetBackground);
  for (const auto& [picture, at] : placed) draw_at(sheet, picture, at.first, at.second);
  return sheet;
}

#else

host::render::Image Panel::render_window(uint32_t, double) {
  throw Error("drawing windows needs the renderer, which this build does not have");
}
host::render::Image Panel::render_sheet(double) {
  throw Error("drawing windows needs the renderer, which this build does not have");
}

#endif

}  // namespace panel
