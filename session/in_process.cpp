/*
 * Drives a module's gauges by direct calls into the host, in the caller's own process. The
 * constructor loads the module, open() makes an instance and gives it a handle, and update()
 * writes the simulator's state into the host, then runs the gauges and last collects their frames.
 * Updates, paints, pointer events and tooltips run under a Capture, which diverts the events and
 * window toggles they send into the result or into a throwaway. The variables and GPS records
 * belong to the host, not to the session.
 */
#include "session/in_process.h"

#include <algorithm>
#include <functional>

#include "host/seam.h"
#include "host/tooltip.h"

namespace session {

namespace {

// While alive, what the gauges send through the host goes into sent (the
// listeners the host had are put back after).
class Capture {
 public:
  // The host's listeners are moved out before the new ones go in. The new ones hold a reference to
  // sent, so it must outlive the capture: callers declare it first.
  Capture(host::Host& host, Sent& sent)
      : host_(host), events_(std::move(host.simulator().on_event)), toggles_(std::move(host.on_window_toggle)) {
    host.simulator().on_event = [&sent](const host::KeyEvent& e) {
      // Past kMaxEventsPerUpdate further events are dropped, so a gauge that keeps sending cannot
      // grow the list without end.
      if (sent.events.size() < kMaxEventsPerUpdate) sent.events.push_back(e);
    };
    host.on_window_toggle = [&sent](uint32_t id) {
      if (sent.window_toggles.size() < kMaxEventsPerUpdate) sent.window_toggles.push_back(id);
    };
  }
  // Runs as well when a gauge's call throws, so the host is not left with a listener into a sent
  // that is gone.
  ~Capture() {
    host_.simulator().on_event = std::move(events_);
    host_.on_window_toggle = std::move(toggles_);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

 private:
  host::Host& host_;
  std::function<void(const host::KeyEvent&)> events_;
  std::function<void(uint32_t)> toggles_;
};

host::GaugeInstance::MouseEvent mouse_event(Pointer what) {
  switch (what) {
    case Pointer::press: return host::GaugeInstance::MouseEvent::press;
    case Pointer::drag: return host::GaugeInstance::MouseEvent::drag;
    case Pointer::repeat: return host::GaugeInstance::MouseEvent::repeat;
    case Pointer::release: return host::GaugeInstance::MouseEvent::release;
    case Pointer::move: break;
  }
  return host::GaugeInstance::MouseEvent::move;
}

}  // namespace

InProcessSession::InProcessSession(host::Host& host, const std::string& module_path) : host_(host) {
  host::Module& m = host.load(module_path);
  module_name_ = m.name();
  info_.name = m.name();
  info_.path = m.path();
  info_.linkage_version = m.linkage_version();
  // The module runs in this process, so its pointers are as wide as ours: 8 bytes give 64, 4 give
  // 32.
  info_.bitness = static_cast<int>(sizeof(void*) * 8);
  for (const frame::GaugeHeader* g : m.gauges()) {
    // Packed fields: copied, never bound.
    const char* name = g->name;
    // A header without a name is left out of the list, since open() asks for a gauge by its name.
    if (!name) continue;
    ModuleInfo::Gauge gauge;
    gauge.name = name;
    gauge.size_value = g->size_value;
    frame::ElementHeader* const* list = g->elements;
    // The gauge's size is that of its first element's bitmap; without one, width and height stay
    // as ModuleInfo::Gauge sets them.
    if (list && list[0])
      if (const host::Bitmap* b = m.bitmaps().find(list[0]->bitmap)) {
        gauge.width = b->width;
        gauge.height = b->height;
      }
    info_.gauges.push_back(std::move(gauge));
  }
}

// The gauges are closed before the module is unloaded, because their instances come from it.
InProcessSession::~InProcessSession() {
  for (const auto& g : gauges_) host_.close(g->instance->name());
  host_.unload(module_name_);
}

InProcessSession::Open& InProcessSession::find(uint32_t gauge) const {
  for (const auto& g : gauges_)
    if (g->handle == gauge) return *g;
  throw host::Error("no gauge " + std::to_string(gauge) + " is open in the session of " + module_name_);
}

host::GaugeInstance* InProcessSession::instance(uint32_t gauge) const {
  for (const auto& g : gauges_)
    if (g->handle == gauge) return g->instance;
  return nullptr;
}

uint32_t InProcessSession::open(const std::string& gauge, const std::string& name, float scale_x, float scale_y) {
  host::GaugeInstance& instance = host_.open(module_name_, gauge, name);
  instance.scale_x = scale_x;
  instance.scale_y = scale_y;
  // Held by pointer, so the references that description() and frame() hand out survive later
  // opens; close() ends them.
  auto g = std::make_unique<Open>();
  g->handle = next_handle_++;
  g->instance = &instance;
  g->description = host::describe_values(instance);
  g->frame.gauge = g->handle;
  host::frame_values(instance, g->frame);
  gauges_.push_back(std::move(g));
  return gauges_.back()->handle;
}

void InProcessSession::close(uint32_t gauge) {
  auto it = std::find_if(gauges_.begin(), gauges_.end(), [&](const auto& g) { return g->handle == gauge; });
  if (it == gauges_.end()) return;
  host_.close((*it)->instance->name());
  gauges_.erase(it);
}

const GaugeDescription& InProcessSession::description(uint32_t gauge) const { return find(gauge).description; }
const GaugeFrame& InProcessSession::frame(uint32_t gauge) const { return find(gauge).frame; }

void InProcessSession::apply(const SimulatorState& state) {
  host::VariableStore& store = host_.variables();
  // Only the tokens listed here are written; the state's silence about a variable does not reset
  // it.
  for (const auto& [token, value] : state.variables) store.set(token, value);
  // Set anew only when they changed: an update allocates nothing.
  std::set<uint32_t>& active = host_.simulator().active_failures;
  // Compares length and order against an ascending set: {2, 5} against 2, 5 leaves it alone,
  // against 2, 5, 7 rebuilds it.
  if (!std::equal(active.begin(), active.end(), state.failures.begin(), state.failures.end()))
    active = std::set<uint32_t>(state.failures.begin(), state.failures.end());
  for (const auto& [id, shown] : state.windows) host_.set_window_shown(id, shown);
  host::GpsStandIn& gps = host_.gps();
  if (!state.gps_data) {
    // Withdrawn only when this session published them, since another session may share the host.
    if (gps_published_) gps.withdraw(host_);
    gps_published_ = false;
    return;
  }
  // Copied into the host's own records, which stay where they were
  // published: the flight map keeps the address it found.
  const size_t count = std::min(state.gps_plan.size(), host::GpsStandIn::kPlanCapacity);
  // The copy brings the state's own waypoint pointer and count along, so the next lines set both
  // again, to the host's plan and to what fits in it.
  gps.data() = *state.gps_data;
  gps.data().waypoints = gps.plan();
  gps.data().waypoint_count = static_cast<uint32_t>(count);
  std::copy_n(state.gps_plan.begin(), count, gps.plan());
  gps.request().waypoints = gps.request_plan();
  if (!gps_published_) gps.publish(host_);
  gps_published_ = true;
}

// What the map wrote into the request record, taken (its code cleared) so
// that it is handed over once.
void InProcessSession::take_gps_request(Sent& sent) {
  frame::GpsRecord& request = host_.gps().request();
  if (request.request_code == 0) return;
  GpsRequest r;
  r.record = request;
  // This points into the host's memory, so it is not handed on; the waypoints travel in r.plan.
  r.record.waypoints = nullptr;
  const size_t count = std::min<size_t>(request.waypoint_count, kMaxWaypoints);
  // Copied only while the record still points at the host's own buffer; with another address in it
  // the plan stays empty.
  if (request.waypoints == host_.gps().request_plan())
    r.plan.assign(host_.gps().request_plan(), host_.gps().request_plan() + count);
  request.request_code = 0;
  sent.gps_request = std::move(r);
}

void InProcessSession::update(const SimulatorState& state, Update& out) {
  out.sent.events.clear();
  out.sent.window_toggles.clear();
  out.sent.gps_request.reset();
  out.changed.clear();
  out.unlisted_reads.clear();
  apply(state);
  {
    Capture capture(host_, out.sent);
    // Every gauge runs before the first frame is taken below, so the frames all show the state
    // after the whole pass.
    for (const auto& g : gauges_) g->instance->update();
  }
  take_gps_request(out.sent);
  // told_ takes its tokens from read_unset() alone, so equal sizes mean nothing new as long as
  // that set only grows, and the walk is skipped.
  if (told_.size() != host_.variables().read_unset().size())
    for (uint32_t token : host_.variables().read_unset())
      if (told_.insert(token).second) out.unlisted_reads.push_back(token);
  for (const auto& g : gauges_) {
    host::frame_values(*g->instance, g->frame);
    if (g->frame.changed) out.changed.push_back(g->handle);
  }
}

void InProcessSession::paint_surfaces(uint32_t gauge, double scale) {
  Open& g = find(gauge);
  // The map may look up the GPS records while it paints; what it sends then
  // goes to no one (a paint sends nothing a pilot did).
  Sent ignored;
  {
    Capture capture(host_, ignored);
    host::paint_values(*g.instance, scale, g.painted);
  }
  // The frame is taken again so that frame() shows the painting without waiting for the next
  // update.
  host::frame_values(*g.instance, g.frame);
}

PointerResult InProcessSession::pointer(uint32_t gauge, Pointer what, int x, int y) {
  Open& g = find(gauge);
  PointerResult result;
  {
    // The block ends the capture as soon as the mouse call returns; the frames are left as they
    // are until the next update.
    Capture capture(host_, result.sent);
    result.taken = g.instance->mouse(mouse_event(what), x, y);
  }
  take_gps_request(result.sent);
  return result;
}

Hover InProcessSession::hover(uint32_t gauge, int x, int y) {
  const Open& g = find(gauge);
  const host::GaugeInstance::Hover h = g.instance->hover(x, y);
  Hover result{h.cursor, h.help_id, std::nullopt};
  // The tooltip's callbacks may look up the GPS records: nothing they send goes anywhere.
  Sent ignored;
  Capture capture(host_, ignored);
  // format_tooltip takes no position, so the hover() call above has to come first.
  if (auto t = host::format_tooltip(*g.instance)) result.tooltip = std::move(t->text);
  return result;
}

}  // namespace session
