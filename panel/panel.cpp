#include "panel/panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "panel/compositing.h"
#include "panel/names.h"

#if defined(PANEL_HAVE_RENDERER)
#include "host/render.h"
#endif

namespace panel {

namespace {

std::string where(const Config& config, const Placement& p) {
  return config.file.string() + ":" + std::to_string(p.line) + ": ";
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

Panel::Panel(Config config, const std::filesystem::path& gauges_folder, const sim::Flight& flight,
             const session::StartOptions& sessions)
    : config_(std::move(config)),
      gauges_folder_(gauges_folder),
      aircraft_(std::make_unique<sim::Aircraft>(flight)),
      own_host_(std::make_unique<host::Host>()),
      host_(own_host_.get()),
      start_options_(sessions) {
  start();
}

Panel::Panel(Config config, const std::filesystem::path& gauges_folder, const sim::Flight& flight, host::Host& host,
             const session::StartOptions& sessions)
    : config_(std::move(config)),
      gauges_folder_(gauges_folder),
      aircraft_(std::make_unique<sim::Aircraft>(flight)),
      host_(&host),
      start_options_(sessions) {
  start();
}

void Panel::start() {
  notes_.insert(notes_.end(), config_.notes.begin(), config_.notes.end());  // the panel file's own
  // The sessions hand over what the gauges send; these listeners hear only
  // what reaches the host past them (the workbench, which still presses its
  // instances itself).
  host_->simulator().on_event = [this](const host::KeyEvent& e) {
    const bool known = aircraft_->key_event(e.id, e.value);
    if (on_event) on_event(e, known);
  };
  host_->on_window_toggle = [this](uint32_t id) { windows_[id] = host_->window_shown(id); };
  for (const Window& w : config_.windows) show_window(w.id, w.visible);
  open_gauges("");
  update();
  note_unsimulated();
}

void Panel::start_flight(const sim::Flight& flight) {
  // The same aircraft flies the new flight: the flight map keeps the address
  // of the GPS records it found, so they must stay where they were published.
  aircraft_->start(flight);
  pending_ = 0;
  updates_made_ = steps_given_ = 0;
  update();
}

Panel::~Panel() {
  host_->simulator().on_event = nullptr;
  host_->on_window_toggle = nullptr;
  host_->gps().withdraw(*host_);
  gauges_.clear();
  renderer_.reset();
  sessions_.clear();
  own_host_.reset();
  std::error_code ec;
  for (const auto& [module, folder] : copies_) std::filesystem::remove_all(folder, ec);
}

void Panel::open_gauges(const std::string& only_module) {
  for (Window& w : config_.windows)
    for (Placement& p : w.gauges) {
      if (!only_module.empty() && p.module != only_module) continue;
      if (left_out_.count(p.module)) {
        add_left_out(w, p);
        continue;
      }
      if (!sessions_.count(p.module)) {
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
        const std::string file = (gauges_folder_ / p.module).string();
        // A Windows module (the installed gauges folder) runs under Wine.
        const bool windows = session::placement(file + ".dll", false).starts_with("wine") ||
                             session::placement(file + ".gau", false).starts_with("wine");
        if (!module_file_found(p.module) && !windows) {
          const std::vector<std::string> there = modules_in(gauges_folder_);
          throw Error(where(config_, p) + "unknown module \"" + p.module + "\" " +
                      (there.empty() ? "(the gauges folder " + gauges_folder_.string() + " holds no modules)"
                                     : "(nearest: " + joined(nearest_names(p.module, there)) + ")"));
        }
        try {
          sessions_[p.module] = start_session(file);
          module_files_.emplace(p.module, sessions_[p.module]->module().path);
        } catch (const host::Error& e) {
          throw Error(where(config_, p) + e.what());
        }
      }
      session::Session& s = *sessions_.at(p.module);
      // What gauges there are and how large: the module's own word.
      const session::ModuleInfo::Gauge* info = s.module().gauge(p.gauge);
      if (!info) {
        std::vector<std::string> names;
        for (const session::ModuleInfo::Gauge& g : s.module().gauges) names.push_back(g.name);
        throw Error(where(config_, p) + "unknown gauge \"" + p.gauge + "\" in module " + p.module +
                    " (nearest: " + joined(nearest_names(p.gauge, names)) + ")");
      }
      p.bitmap_width = info->width;
      p.bitmap_height = info->height;
      if ((!p.file_width || !p.file_height) && (info->width <= 0 || info->height <= 0))
        throw Error(where(config_, p) + p.module + "!" + p.gauge +
                    " has no background bitmap to take its size from: give its width and height");
      p.width = p.file_width ? p.file_width : info->width;
      p.height = p.file_height
                     ? p.file_height
                     : std::max(1, static_cast<int>(std::lround(double(p.width) * info->height / info->width)));
      check_inside(config_, w, p);
      std::string name = p.gauge;
      if (gauge(name)) name = p.gauge + "@" + w.section;
      if (gauge(name)) name = p.gauge + "@" + w.section + "." + p.key;
      // The placement's scale: screen pixels per bitmap pixel, from the
      // module's own description of the gauge.
      float scale_x = 1, scale_y = 1;
      if (info->width > 0 && info->height > 0) {
        scale_x = static_cast<float>(double(p.width) / info->width);
        scale_y = static_cast<float>(double(p.height) / info->height);
      }
      uint32_t handle = 0;
      try {
        handle = s.open(p.gauge, name, scale_x, scale_y);
      } catch (const host::Error& e) {
        throw Error(where(config_, p) + e.what());
      }
      Gauge g{&w, &p, &s, handle, name};
      // A reloaded module's gauges take their old places in the list.
      auto same = std::find_if(gauges_.begin(), gauges_.end(), [&](const Gauge& k) { return k.placement == &p; });
      if (same != gauges_.end())
        *same = g;
      else
        gauges_.push_back(g);
    }
}

bool Panel::module_file_found(const std::string& module) const {
  for (const char* const* ext = host::module_extensions(); *ext; ++ext) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(gauges_folder_ / (module + *ext), ec)) return true;
  }
  return false;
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
  Gauge g;
  g.window = &w;
  g.placement = &p;
  gauges_.push_back(g);
}

const Panel::Gauge* Panel::gauge(const std::string& instance_name) const {
  for (const Gauge& g : gauges_)
    if (g.session && g.name == instance_name) return &g;
  return nullptr;
}

std::vector<session::Stopped> Panel::stopped_modules() const {
  std::vector<session::Stopped> stopped;
  for (const auto& [name, s] : sessions_)
    if (s->stopped()) stopped.push_back(*s->stopped());
  return stopped;
}

std::unique_ptr<session::Session> Panel::start_session(const std::string& file) {
  session::StartOptions o = start_options_;
  o.host = host_;
  return session::start(file, o);
}

session::Session* Panel::session(const std::string& module) const {
  auto it = sessions_.find(module);
  return it == sessions_.end() ? nullptr : it->second.get();
}

bool Panel::window_shown(uint32_t id) const {
  auto it = windows_.find(id);
  return it != windows_.end() && it->second;
}
void Panel::show_window(uint32_t id, bool shown) {
  windows_[id] = shown;
  host_->set_window_shown(id, shown);
}

// One path from the aircraft to the gauges: every catalogued variable, the
// failures, the windows and the GPS records, as values.
void Panel::make_state() {
  session::SimulatorState& s = state_;
  const auto& catalogue = sim::variable_catalogue();
  s.variables.resize(catalogue.size() + by_hand_.size());
  size_t k = 0;
  for (const sim::Variable& v : catalogue) {
    const sim::Value value = aircraft_->value(v.token);
    s.variables[k++] = {v.token, std::holds_alternative<int32_t>(value) ? host::Value{std::get<int32_t>(value)}
                                                                        : host::Value{std::get<double>(value)}};
  }
  for (const auto& [token, value] : by_hand_) s.variables[k++] = {token, value};
  // The aircraft's failures, and those a script failed that it does not know.
  take_host_failures();
  std::set<uint32_t> failures = aircraft_->failures();
  failures.insert(host_failures_.begin(), host_failures_.end());
  s.failures.assign(failures.begin(), failures.end());
  // The panel's host shows them too (a script's `failures`, and the next
  // fail or repair is told from them), wherever the modules run.
  if (host_->simulator().active_failures != failures) host_->simulator().active_failures = failures;
  carried_failures_ = std::move(failures);
  s.windows.assign(windows_.begin(), windows_.end());
  const frame::GpsRecord& gps = *aircraft_->gps_data();
  s.gps_data = gps;
  const size_t count = gps.waypoints ? std::min<size_t>(gps.waypoint_count, session::kMaxWaypoints) : 0;
  s.gps_plan.assign(gps.waypoints, gps.waypoints + count);
}

void Panel::deliver(const session::Sent& sent) {
  for (const host::KeyEvent& e : sent.events) {
    const bool known = aircraft_->key_event(e.id, e.value);
    if (on_event) on_event(e, known);
  }
  for (uint32_t id : sent.window_toggles) {
    windows_[id] = !window_shown(id);
    host_->set_window_shown(id, windows_[id]);  // the host's own say (a script's window) follows
  }
  if (sent.gps_request) {
    // Into the aircraft's request record, which it takes on its next step.
    frame::GpsRecord* request = aircraft_->gps_request();
    frame::Waypoint* plan = request->waypoints;
    *request = sent.gps_request->record;
    request->waypoints = plan;
    const size_t count = std::min<size_t>(sent.gps_request->plan.size(), session::kMaxWaypoints);
    if (plan) std::copy_n(sent.gps_request->plan.begin(), count, plan);
    request->waypoint_count = static_cast<uint32_t>(count);
  }
}

// A script's fail and repair set the host's failures between updates: what
// differs from what the panel last carried goes to the aircraft (where it
// stays until repaired), or, for a key the aircraft does not know, stays the
// host's alone.
void Panel::take_host_failures() {
  const std::set<uint32_t>& reported = host_->simulator().active_failures;
  if (reported == carried_failures_) return;
  for (uint32_t key : reported)
    if (!carried_failures_.count(key)) {
      if (sim::find_failure(key))
        aircraft_->set_failure(key, true);
      else
        host_failures_.insert(key);
    }
  for (uint32_t key : carried_failures_)
    if (!reported.count(key)) {
      if (sim::find_failure(key))
        aircraft_->set_failure(key, false);  // one the aircraft works out stays
      else
        host_failures_.erase(key);
    }
  carried_failures_ = reported;
}

void Panel::update() {
  make_state();
  // Every runner works at once (session::update_all); what each module sent
  // is delivered in module order.
  all_sessions_.clear();
  for (auto& [name, s] : sessions_) all_sessions_.push_back(s.get());
  session::update_all(all_sessions_, state_, updates_);
  for (const session::Session::Update& u : updates_) {
    deliver(u.sent);
    for (uint32_t token : u.unlisted_reads)
      if (auto at = std::lower_bound(unsimulated_.begin(), unsimulated_.end(), token);
          at == unsimulated_.end() || *at != token)
        unsimulated_.insert(at, token);
  }
}

void Panel::set_unsimulated(uint32_t token, host::Value value) {
  if (sim::find_variable(token)) throw Error("variable " + std::to_string(token) + " is the aircraft's: set it there");
  by_hand_[token] = value;
}

host::Value Panel::unsimulated_value(uint32_t token) const {
  const auto it = by_hand_.find(token);
  return it == by_hand_.end() ? host::Value{0.0} : it->second;
}

void Panel::note_unsimulated() {
  if (unsimulated_.empty()) return;
  std::string line = "read, not simulated (they read as 0):";
  for (uint32_t t : unsimulated_) line += " " + std::to_string(t);
  notes_.push_back(line);
}

void Panel::advance(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return;
  const double period = 1.0 / config_.update_rate;
  take_host_failures();  // before the aircraft steps: a failure acts from now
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

namespace {

session::Pointer session_pointer(Panel::Pointer what) {
  switch (what) {
    case Panel::Pointer::press: return session::Pointer::press;
    case Panel::Pointer::drag: return session::Pointer::drag;
    case Panel::Pointer::repeat: return session::Pointer::repeat;
    case Panel::Pointer::release: return session::Pointer::release;
    case Panel::Pointer::move: break;
  }
  return session::Pointer::move;
}

}  // namespace

bool Panel::pointer(uint32_t window_id, Pointer what, int x, int y) {
  // Window pixels to gauge-bitmap pixels: the panel's; which area takes the
  // point is the host's (the session's hit test).
  const auto to_bitmap = [](const Gauge& g, int x, int y) {
    const Placement& p = *g.placement;
    const host::GaugeDescription& d = g.session->description(g.handle).gauge;
    const auto bx = static_cast<int32_t>(std::floor(double(x - p.x) * d.width / p.width));
    const auto by = static_cast<int32_t>(std::floor(double(y - p.y) * d.height / p.height));
    return std::pair{bx, by};
  };
  // The button held: everything up to the release goes to the pressed gauge.
  if (pressed_ && what != Pointer::press && what != Pointer::move) {
    const Gauge* g = pressed_;
    if (g->window->id != window_id) {
      if (what == Pointer::release) pressed_ = nullptr;
      return false;
    }
    const auto [bx, by] = to_bitmap(*g, x, y);
    pointer(*g, what, bx, by);
    return true;
  }
  if (!window_shown(window_id)) return false;
  for (auto it = gauges_.rbegin(); it != gauges_.rend(); ++it) {
    const Placement& p = *it->placement;
    if (it->window->id != window_id || !it->session) continue;
    if (x < p.x || y < p.y || x >= p.x + p.width || y >= p.y + p.height) continue;
    const auto [bx, by] = to_bitmap(*it, x, y);
    pointer(*it, what, bx, by);
    return true;
  }
  return false;
}

bool Panel::pointer(const Gauge& g, Pointer what, int x, int y) {
  if (!g.session) return false;
  switch (what) {
    case Pointer::press:
      pressed_ = &g;
      pressed_x_ = x, pressed_y_ = y;
      break;
    case Pointer::drag:
    case Pointer::repeat:
      if (pressed_ && pressed_ != &g) return false;  // another gauge holds the press
      if (pressed_) pressed_x_ = x, pressed_y_ = y;
      break;
    case Pointer::release:
      if (pressed_ != &g) return false;
      pressed_ = nullptr;
      break;
    case Pointer::move: break;
  }
  const session::PointerResult r = g.session->pointer(g.handle, session_pointer(what), x, y);
  deliver(r.sent);
  return r.taken;
}

bool Panel::repeat() {
  if (!pressed_) return false;
  const session::PointerResult r =
      pressed_->session->pointer(pressed_->handle, session::Pointer::repeat, pressed_x_, pressed_y_);
  deliver(r.sent);
  return r.taken;
}

namespace {

// A folder of this process's own under the system's temporary folder.
std::filesystem::path private_folder() {
  namespace fs = std::filesystem;
  std::random_device random;
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 16; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "panel-module-%08x%08x", random(), random());
    std::error_code ec;
    if (fs::create_directory(base / name, ec)) {
      fs::permissions(base / name, fs::perms::owner_all, fs::perm_options::replace, ec);
      return base / name;
    }
  }
  throw Error("cannot make a folder under " + base.string() + " to reload a module in");
}

void write_file(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw Error("cannot write " + file.string());
}

}  // namespace

// The module's gauges let go of its session (ahead of a new one): no press
// held, nothing the renderer keeps of them, the sheet drawn anew.
void Panel::let_go_of(const std::string& module) {
  pressed_ = nullptr;
  sheet_valid_ = false;
  for (Gauge& g : gauges_) {
    if (g.placement->module != module || !g.session) continue;
#if defined(PANEL_HAVE_RENDERER)
    if (renderer_) renderer_->forget(g.session->description(g.handle));
#endif
    g.session = nullptr;
    g.name.clear();
  }
}

void Panel::reload_module(const std::string& module) {
  namespace fs = std::filesystem;
  auto it = sessions_.find(module);
  if (it == sessions_.end()) throw Error("no module named " + module + " is loaded by the panel");
  const fs::path file = module_files_.at(module);
  if (!dynamic_cast<session::InProcessSession*>(it->second.get())) {
    // A module in a runner: a fresh runner for the file, which takes over
    // only once it loaded and opened every gauge the panel places from it.
    std::unique_ptr<session::Session> fresh = start_session(file.string());
    for (const Window& w : config_.windows)
      for (const Placement& p : w.gauges)
        if (p.module == module && !fresh->module().gauge(p.gauge))
          throw Error("cannot reload " + module + ": it has no gauge " + p.gauge + " any more");
    let_go_of(module);
    it->second = std::move(fresh);
    open_gauges(module);
    update();
    return;
  }
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Error("cannot reload " + module + ": cannot read " + file.string());
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) throw Error("cannot reload " + module + ": cannot read " + file.string());
  }

  // The bytes read are what is checked and what then runs: two copies (the
  // system's loader would hand a second load of one file the first one
  // again), of the file's own name, as the module's name is its file's.
  const fs::path folder = private_folder();
  const auto discard = [&folder] {
    std::error_code ec;
    fs::remove_all(folder, ec);
  };
  const fs::path copy = folder / file.filename();
  try {
    fs::create_directory(folder / "check");
    write_file(folder / "check" / file.filename(), bytes);
    write_file(copy, bytes);
    // Loaded and every placed gauge opened on a host of its own, which is
    // gone again (the module's end called, the library closed) at the end
    // of the block; the services go to the panel's host again then.
    host::Host check;
    check.publish(frame::kGpsDataName, aircraft_->gps_data());
    check.publish(frame::kGpsRequestName, aircraft_->gps_request());
    check.load((folder / "check" / file.filename()).string());
    int n = 0;
    for (const Window& w : config_.windows)
      for (const Placement& p : w.gauges)
        if (p.module == module) check.open(module, p.gauge, p.gauge + "#" + std::to_string(++n));
  } catch (const std::exception& e) {
    discard();
    // Told of the file, not of the copy.
    std::string why = e.what();
    const std::string checked = (folder / "check" / file.filename()).string();
    for (size_t at; (at = why.find(checked)) != std::string::npos;) why.replace(at, checked.size(), file.string());
    throw Error("cannot reload " + module + ": " + why);
  }
  std::error_code ec;
  fs::remove_all(folder / "check", ec);

  let_go_of(module);
  sessions_.erase(it);  // closes its gauges and unloads the module
  try {
    sessions_[module] = std::make_unique<session::InProcessSession>(*host_, copy.string());
    open_gauges(module);
  } catch (const std::exception& e) {
    // Checked a moment ago: the module's gauges are stopped (no session)
    // rather than left on instances that are gone.
    sessions_.erase(module);
    for (Gauge& g : gauges_)
      if (g.placement->module == module) g.session = nullptr, g.name.clear();
    discard();
    update();
    throw Error("reloading " + module + " failed after it was checked; its gauges are stopped: " + e.what());
  }
  if (auto was = copies_.find(module); was != copies_.end()) fs::remove_all(was->second, ec);
  copies_[module] = folder;
  update();
}

void Panel::reconfigure(Config config) {
  pressed_ = nullptr;
  sheet_valid_ = false;
  window_gauges_.clear();
  sheet_shown_.clear();
  grounds_.clear();
  for (const Gauge& g : gauges_) {
    if (!g.session) continue;
#if defined(PANEL_HAVE_RENDERER)
    if (renderer_) renderer_->forget(g.session->description(g.handle));
#endif
    g.session->close(g.handle);
  }
  gauges_.clear();
  std::map<uint32_t, std::pair<bool, bool>> windows;  // id -> (the file's visible, shown now)
  for (const Window& w : config_.windows) windows[w.id] = {w.visible, window_shown(w.id)};
  config_ = std::move(config);
  notes_ = config_.notes;
  left_out_.clear();
  for (const Window& w : config_.windows) {
    const auto was = windows.find(w.id);
    show_window(w.id, was == windows.end() || was->second.first != w.visible ? w.visible : was->second.second);
  }
  open_gauges("");
  update();
}

#if defined(PANEL_HAVE_RENDERER)

namespace {

constexpr uint32_t kSheetBackground = 0xFF1C1D1F;
constexpr uint32_t kHiddenFrame = 0xFF55585C;  // the outline of a hidden window's place

// One row of src over dst: runs of opaque pixels (most of a gauge) copied.
void over_row(uint32_t* dst, const uint32_t* src, int n) {
  int x = 0;
  while (x < n) {
    int opaque = x;
    while (opaque < n && src[opaque] >= 0xFF000000u) ++opaque;
    if (opaque > x) {
      std::memcpy(dst + x, src + x, static_cast<size_t>(opaque - x) * 4);
      x = opaque;
    }
    for (; x < n && src[x] < 0xFF000000u; ++x)
      if (src[x] != 0) dst[x] = over(src[x], dst[x]);
  }
}

// Picture rows [left, right) x [top, bottom) of the sheet.
struct Box {
  int left, top, right, bottom;
};

// The picture over onto with its corner at (left, top), only inside within;
// its rows picked to fill height rows (a gauge drawn at another height than
// its width's scale gives).
void draw_at(host::render::Image& onto, const host::render::Image& picture, int left, int top, int height, Box within) {
  if (picture.width <= 0 || picture.height <= 0 || height <= 0) return;
  within = {std::max(within.left, 0), std::max(within.top, 0), std::min(within.right, onto.width),
            std::min(within.bottom, onto.height)};
  const int x0 = std::max(left, within.left), x1 = std::min(left + picture.width, within.right);
  const int y0 = std::max(top, within.top), y1 = std::min(top + height, within.bottom);
  if (x0 >= x1 || y0 >= y1) return;
  for (int ty = y0; ty < y1; ++ty) {
    const int y = ty - top;
    const int from = height == picture.height
                         ? y
                         : std::min(picture.height - 1, static_cast<int>((y + 0.5) * picture.height / height));
    over_row(
        &onto.pixels[static_cast<size_t>(ty) * static_cast<size_t>(onto.width) + static_cast<size_t>(x0)],
        &picture
             .pixels[static_cast<size_t>(from) * static_cast<size_t>(picture.width) + static_cast<size_t>(x0 - left)],
        x1 - x0);
  }
}

void fill(host::render::Image& onto, Box box, uint32_t colour) {
  box = {std::max(box.left, 0), std::max(box.top, 0), std::min(box.right, onto.width),
         std::min(box.bottom, onto.height)};
  for (int y = box.top; y < box.bottom; ++y) {
    uint32_t* row = &onto.pixels[static_cast<size_t>(y) * static_cast<size_t>(onto.width)];
    std::fill(row + box.left, row + box.right, colour);
  }
}

// The picture's room for width x height, kept when it fits.
void resize(host::render::Image& picture, int width, int height) {
  if (picture.width == width && picture.height == height) return;
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
}

int window_side(int side, double scale) { return static_cast<int>(std::lround(side * scale)); }

}  // namespace

void Panel::check_window_scale(double scale) const {
  if (!(scale > 0) || scale > 8)
    throw Error("cannot draw a window at scale " + std::to_string(scale) + ": give 0 to 8");
}

bool Panel::draw_gauges(const Window& w, double scale) {
  if (!renderer_) renderer_ = std::make_shared<host::render::Renderer>();
  window_gauges_.clear();
  bool any_new = false;
  for (const Gauge& g : gauges_) {
    if (g.window != &w || !g.session) continue;
    const session::GaugeDescription& d = g.session->description(g.handle);
    if (d.gauge.width <= 0) continue;
    const Placement& p = *g.placement;
    try {
      const double picture_scale = p.width * scale / d.gauge.width;
      g.session->paint_surfaces(g.handle, picture_scale);
      window_gauges_.push_back({&g, &renderer_->draw(d, g.session->frame(g.handle), picture_scale)});
    } catch (const host::Error& e) {
      throw Error(where(config_, p) + e.what());
    }
    any_new |= renderer_->last_picture_new();
  }
  return any_new;
}

void Panel::paint_window(const Window& w, double scale, host::render::Image& onto, int left, int top) {
  const Box box{left, top, left + window_side(w.width, scale), top + window_side(w.height, scale)};
  if (const host::render::Image* ground = window_ground(w, box.right - box.left, box.bottom - box.top))
    draw_at(onto, *ground, left, top, ground->height, box);
  else
    fill(onto, box, kPanelGrey);
  for (const auto& [g, drawn] : window_gauges_) {
    const Placement& p = *g->placement;
    draw_at(onto, *drawn, left + static_cast<int>(std::lround(p.x * scale)),
            top + static_cast<int>(std::lround(p.y * scale)),
            std::max(1, static_cast<int>(std::lround(p.height * scale))), box);
  }
}

const host::render::Image& Panel::draw_window(uint32_t window_id, double scale) {
  const Window* w = config_.window(window_id);
  if (!w) throw Error("the panel has no window " + std::to_string(window_id));
  check_window_scale(scale);
  // The gauges' pictures taken here are not on the sheet yet.
  sheet_valid_ = false;
  resize(window_picture_, window_side(w->width, scale), window_side(w->height, scale));
  draw_gauges(*w, scale);
  paint_window(*w, scale, window_picture_, 0, 0);
  return window_picture_;
}

host::render::Image Panel::render_window(uint32_t window_id, double scale) { return draw_window(window_id, scale); }

const host::render::Image& Panel::draw_sheet(double scale) {
  check_window_scale(scale);
  constexpr int kGap = 8, kWrap = 2400;
  // Where every window goes, then the sheet drawn in one picture.
  sheet_places_.clear();
  int x = kGap, y = kGap, row_height = 0, width = 0;
  for (const Window& w : config_.windows) {
    const int ww = window_side(w.width, scale), wh = window_side(w.height, scale);
    if (x > kGap && x + ww > kWrap) {
      x = kGap;
      y += row_height + kGap;
      row_height = 0;
    }
    width = std::max(width, x + ww + kGap);
    row_height = std::max(row_height, wh);
    sheet_places_.push_back({x, y});
    x += ww + kGap;
  }
  // The sheet stands as last drawn where its layout and the pictures on it
  // are the same: a shown window whose gauges all kept their pictures is
  // not painted again, nor a hidden window's frame, nor the gaps.
  const bool same_layout = sheet_valid_ && sheet_scale_ == scale && sheet_.width == width &&
                           sheet_.height == y + row_height + kGap && sheet_shown_.size() == config_.windows.size();
  sheet_valid_ = false;  // until every window is painted
  if (!same_layout) {
    resize(sheet_, width, y + row_height + kGap);
    fill(sheet_, {0, 0, sheet_.width, sheet_.height}, kSheetBackground);  // the gaps between windows
    sheet_shown_.assign(config_.windows.size(), kNotPainted);
    sheet_scale_ = scale;
  }
  for (size_t i = 0; i < config_.windows.size(); ++i) {
    const Window& w = config_.windows[i];
    const auto [left, top] = sheet_places_[i];
    if (window_shown(w.id)) {
      const bool any_new = draw_gauges(w, scale);
      if (!any_new && sheet_shown_[i] == kPaintedShown) continue;
      paint_window(w, scale, sheet_, left, top);
      sheet_shown_[i] = kPaintedShown;
      continue;
    }
    // A hidden window keeps its place on the sheet, as an empty frame.
    if (sheet_shown_[i] == kPaintedHidden) continue;
    sheet_shown_[i] = kPaintedHidden;
    const int right = left + window_side(w.width, scale), bottom = top + window_side(w.height, scale);
    if (right <= left || bottom <= top) continue;
    fill(sheet_, {left, top, right, bottom}, kHiddenFrame);
    fill(sheet_, {left + 1, top + 1, right - 1, bottom - 1}, kSheetBackground);
  }
  sheet_valid_ = true;
  return sheet_;
}

host::render::Image Panel::render_sheet(double scale) { return draw_sheet(scale); }

#else

const host::render::Image& Panel::draw_window(uint32_t, double) {
  throw Error("drawing windows needs the renderer, which this build does not have");
}
const host::render::Image& Panel::draw_sheet(double) {
  throw Error("drawing windows needs the renderer, which this build does not have");
}
host::render::Image Panel::render_window(uint32_t, double) {
  throw Error("drawing windows needs the renderer, which this build does not have");
}
host::render::Image Panel::render_sheet(double) {
  throw Error("drawing windows needs the renderer, which this build does not have");
}

#endif

}  // namespace panel
