// Our stand-in for the simulator's panel system: it loads gauge modules,
// binds them to its panel-service table, creates gauge instances by name,
// feeds them simulator variables, works out what every element shows and
// routes the mouse to their rectangles.
//
// The host is one library and every front end (panelhost script, render,
// list, the workbench) is a thin layer over these calls, so that what a
// failed element shows, how a drawing surface is handed over or how a
// tooltip is formatted can never differ between two of them.
//
// Single-threaded by design: a module reaches the host only through the
// panel-service table, whose functions serve one current host (the one most
// recently created, Host::current()), so every module loaded in a process is
// served by that one host. A panel's modules share it, one
// session::InProcessSession each (session/in_process.h); a module that wants
// a host of its own runs in a runner process of its own, behind a
// session::Session like the others. Every call into a Host, its modules and
// its instances must come from the one thread that drives it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "frame/module_linkage.h"
#include "host/display.h"
#include "host/gps_stand_in.h"
#include "host/library.h"
#include "host/resources.h"
#include "host/surface.h"

namespace host {

// Every refusal of the host: a bad module, an unknown gauge or instance.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Where a moving image's strip stands behind its window along one axis: the
// strip pixel at the window's first edge, 0 at minimum and travel (strip
// length less window length) at maximum. Values beyond the range rest at its
// ends; a value that is not a number gives hold (the strip stays).
double strip_offset(double hold, double value, double minimum, double maximum, int travel);

class VariableStore {
 public:
  void set(uint32_t token, Value value);
  // A variable never set reads as the double 0.
  Value get(uint32_t token) const;
  // Every token read (get) while it had never been set, in rising order:
  // what the gauges ask of a simulator that does not deliver it (the first
  // kMaxReadUnset of them: a module reading ever new tokens grows it no
  // further).
  static constexpr size_t kMaxReadUnset = 4096;
  const std::set<uint32_t>& read_unset() const { return read_unset_; }

 private:
  // Every element reads its variables at every update: the tokens the
  // gauges use (all below a thousand) are looked up by index, any other in
  // the map.
  static constexpr uint32_t kIndexed = 1024;
  std::vector<Value> indexed_ = std::vector<Value>(kIndexed);  // a value-initialised variant is the double 0
  std::vector<uint8_t> indexed_set_ = std::vector<uint8_t>(kIndexed);
  std::map<uint32_t, Value> values_;
  mutable std::set<uint32_t> read_unset_;
};

// The simulator side of the host: it records the key events it receives, in
// order, tells a listener about each (a session, while it calls into a
// module, which hands them on as values, session::Sent) and holds the
// failures the simulator reports (a session sets them from the
// session::SimulatorState it is handed).
class Simulator {
 public:
  void receive(KeyEvent event);
  const std::vector<KeyEvent>& events() const { return events_; }
  std::function<void(const KeyEvent&)> on_event;

  // Failures the simulator reports (failure keys).
  std::set<uint32_t> active_failures;

 private:
  std::vector<KeyEvent> events_;
};

// One call of an element-list operation, as the host received it.
struct ElementListCall {
  int operation;  // 20..27
  frame::ElementHeader* root;
  uintptr_t argument;
};

class Module {
 public:
  const std::string& path() const { return path_; }
  const std::string& name() const { return name_; }  // file base name
  uint32_t linkage_version() const { return linkage_version_; }
  const std::vector<frame::GaugeHeader*>& gauges() const { return gauges_; }
  // The header whose name is exactly name, or null.
  frame::GaugeHeader* find_gauge(const std::string& name) const;
  std::vector<std::string> gauge_names() const;  // in table order
  const ResourceSet& bitmaps() const { return bitmaps_; }
  frame::ImportTableRecord* import_table() const { return import_table_; }
  // The module's start and end functions, as named in its Linkage.
  void call_start() const {
    if (start_) start_();
  }
  void call_end() const {
    if (end_) end_();
  }

 private:
  friend class Host;
  std::string path_;
  std::string name_;
  std::unique_ptr<DynamicLibrary> library_;
  frame::ImportTableRecord* import_table_ = nullptr;
  frame::ModuleStart start_ = nullptr;
  frame::ModuleEnd end_ = nullptr;
  uint32_t linkage_version_ = 0;
  std::vector<frame::GaugeHeader*> gauges_;
  ResourceSet bitmaps_;
};

// A drawing-surface element's surface, kept by the instance between
// pre-draws while its size stays the same.
struct SurfaceState {
  std::unique_ptr<DrawingSurface> surface;  // what the gauge paints into
  // The last picture the gauge finished (cleared bit 31 after painting):
  // what the element shows. 0x00RRGGBB rows, top first.
  int width = 0, height = 0;
  std::vector<uint32_t> finished;
  bool painted = false;     // the last pre-draw finished a picture
  uint64_t generation = 0;  // counts the finished pictures that differ from the one before
  // The rows [changed_top, changed_bottom) hold every pixel in which the
  // last finished picture differs from the one before (a new surface: all).
  int changed_top = 0, changed_bottom = 0;
  std::string calls;  // the GDI calls of the last pre-draw, one per line (where recorded)
};

// What one element of an instance shows after the last update.
struct ElementState {
  frame::ElementHeader* element = nullptr;
  std::string path;  // "1", "1.2", "1.2.1": position in the tree
  int depth = 0;
  double value = 0;            // needle value; icon value; x axis of the others
  double value_y = 0;          // y axis of sliders, moving images and sprites
  double value_turn = 0;       // sprite turn
  double angle = 0;            // needle: angle drawn, degrees in [0, 360)
  double strip_x = 0;          // moving image: strip pixel at the window's left edge
  double strip_y = 0;          // moving image: strip pixel at the window's top edge
  double unwrapped_angle = 0;  // needle: along its table, before folding (where a turn limit counts from)
  // Needle: the angle its table gives at the first update, then each
  // update's move added, taken the shorter way round the dial (what a
  // watcher sees: a pointer whose value wraps, like the altimeter's, turns
  // on rather than back).
  double turned = 0;
  bool drawn = false;                  // updated at least once
  int32_t state = -1;                  // icon
  std::string text;                    // string
  std::vector<char> text_buffer;       // string: what its callback writes into, kept between updates
  std::vector<double> row_directions;  // needle: each table row's direction from the pivot, found once
  int travel_x = -1, travel_y = -1;    // moving image: strip less window length, found once (-1: not yet)
  uint32_t failure_action = 0;
  bool failed = false;                    // a failure named by the element is reported
  Display shown;                          // what the element shows, its failure applied
  Display last_good;                      // the last display before any failure
  std::shared_ptr<SurfaceState> surface;  // drawing surfaces: set by the first pre-draw
};

// How GaugeInstance::pre_draw hands out surfaces.
struct PreDrawOptions {
  double scale = 1;    // a surface is its bitmap's size times scale
  bool fresh = false;  // a new surface on every call (else kept while its size stays)
  uint32_t fill = 0;   // a new surface's pixels (0x00RRGGBB) ...
  // ... unless this paints them (the renderer: the element's bitmap).
  std::function<void(DrawingSurface&, const ElementState&)> start;
  size_t call_log_bytes = 0;  // record the GDI calls where the layer can
};

// One drawing surface after a pre-draw.
struct PreDrawResult {
  const ElementState* element = nullptr;
  bool bitmap_missing = false;  // no surface: its bitmap is not in the module
  bool painted = false;         // the gauge finished a picture (cleared bit 31)
};

struct MouseArea {
  const frame::MouseRect* rect = nullptr;
  frame::Box box{};  // resolved to gauge coordinates
  int depth = 0;     // 1 for an outermost parent
  size_t index = 0;  // position in the gauge's list
};

// What the element's last update shows, written into d in place (its text's
// room is kept: an update allocates nothing); d.known is set.
void show_fresh(const ElementState& s, Display& d);

class Host;

class GaugeInstance {
 public:
  const std::string& name() const { return name_; }
  Module& module() const { return *module_; }
  frame::GaugeHeader* header() const { return header_; }
  int width() const { return width_; }  // the background bitmap's size
  int height() const { return height_; }
  const std::vector<ElementState>& elements() const { return elements_; }
  const std::vector<MouseArea>& areas() const { return areas_; }

  void update();

  enum class MouseEvent { press, drag, repeat, release, move };
  // x, y: gauge-bitmap pixels. A mouse function gets the point relative to
  // its rectangle's box in screen pixels: the offset times scale_x / scale_y,
  // truncated toward zero. True when an area took the event (the one under
  // the point, or the pressed one while the button is held; a release is
  // taken when a press was held).
  bool mouse(MouseEvent event, int32_t x, int32_t y);
  // What the mouse function called by the last mouse event returned; empty
  // when that event called none.
  std::optional<int32_t> last_mouse_result() const { return last_mouse_result_; }

  // What rests under the pointer at (x, y) (gauge-bitmap pixels): the cursor
  // of the most deeply nested child area there (among equals the one listed
  // last; -1 where none is) and the help id of the innermost parent with one
  // (0 where none is).
  struct Hover {
    int32_t cursor = -1;
    uint32_t help_id = 0;
  };
  Hover hover(int32_t x, int32_t y) const;

  // Hands every drawing surface of the instance (static images with draw
  // flag 0x20) its surface: the surface description and device context go
  // into the element, bit 31 of its draw flags is set, the gauge callback is
  // called with service 10, and the surfaces are taken back. A surface whose
  // gauge cleared bit 31 keeps its new picture as the finished one; one
  // still marked keeps showing the last finished picture. One result per
  // drawing surface, in drawing order.
  std::vector<PreDrawResult> pre_draw(const PreDrawOptions& options);
  // The same into results (emptied first), reusing its room.
  void pre_draw(const PreDrawOptions& options, std::vector<PreDrawResult>& results);

  // Calls standard routine 1..7 of this gauge's header.
  int32_t call_routine(int routine, uintptr_t argument = 0);

  float scale_x = 1.0f;  // screen pixels per bitmap pixel
  float scale_y = 1.0f;

 private:
  friend class Host;
  void build_tree();
  void build_areas();
  void update_element(ElementState& state);
  void apply_failure(ElementState& state);
  const MouseArea* area_at(int32_t x, int32_t y, uint32_t accepted_bit) const;
  void use_area(const MouseArea& area, int32_t x, int32_t y, uint32_t event_flags);

  Host* host_ = nullptr;
  std::string name_;
  Module* module_ = nullptr;
  frame::GaugeHeader* header_ = nullptr;
  int width_ = 0, height_ = 0;
  std::vector<ElementState> elements_;
  std::vector<MouseArea> areas_;
  const MouseArea* pressed_ = nullptr;  // the area that got the press
  std::optional<int32_t> last_mouse_result_;
};

// Faults the host injects into its own panel services, for tests: every
// gauge must keep working, or degrade as its description says, when a service
// it calls fails. A call counts when a module makes it through the table.
struct ServiceFaults {
  enum class Read {
    value,      // the variable's value, as normal
    unchanged,  // the block is left as it was
    nan,        // the value becomes a double that is not a number
  };
  bool lookup_answers_null = false;    // every named-data lookup finds nothing
  Read read = Read::value;             // what every variable read does
  bool toggle_fails = false;           // every panel-window toggle fails: the window stays, the result is 0
  uint64_t failing_call = 0;           // the Nth service call (1: the first) fails; 0: none does
  bool from_then_on = false;           // the Nth and every later call fail
  Read failed_read = Read::unchanged;  // how a failing variable read fails
};

// How the services fail: a failing element-list operation is not recorded and
// returns -1; a toggle leaves the window and returns 0; a key event is lost
// (returns 0); a lookup answers null; a variable read fails as failed_read
// says (returns 0).

class Host {
 public:
  Host();
  // A host beside the one in use, for a panel whose modules all run in
  // runners: it never becomes the current host, so the modules of this
  // process go on reaching the one they were loaded into, and it loads no
  // module itself (load refuses). It touches nothing another host shares, so
  // it may be driven from a thread of its own.
  struct Detached {};
  explicit Host(Detached);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Loads, checks and binds a module, then calls its start function. A path
  // without an extension tries the platform's module extensions; a relative
  // path not found as given is looked up in module_path.
  Module& load(const std::string& path);
  Module* module(const std::string& name) const;
  const std::vector<std::unique_ptr<Module>>& modules() const { return modules_; }
  void unload_all();
  // Closes every instance of the module named name, calls its end function
  // and unloads it; unknown names change nothing.
  void unload(const std::string& name);

  GaugeInstance& open(const std::string& module_name, const std::string& gauge_name, const std::string& name);
  GaugeInstance* instance(const std::string& name) const;
  // Closes an open instance (nothing happens for a name none has).
  void close(const std::string& name);
  std::vector<std::string> instance_names() const;  // in opening order
  const std::vector<std::unique_ptr<GaugeInstance>>& instances() const { return instances_; }

  VariableStore& variables() { return variables_; }
  Simulator& simulator() { return simulator_; }

  // Named data the host publishes for the named-data lookup.
  void publish(const std::string& name, void* data) { named_data_[name] = data; }
  // Panel windows: shown (true) or hidden; unknown windows start hidden.
  bool window_shown(uint32_t id) const;
  // Shows or hides a panel window (a panel file's initial visibility); the
  // panel-window toggle turns it from there.
  void set_window_shown(uint32_t id, bool shown) { windows_[id] = shown; }
  // Told of every window a gauge toggled (after the toggle).
  std::function<void(uint32_t)> on_window_toggle;
  // The GPS records this host publishes once asked (GpsStandIn::publish).
  GpsStandIn& gps() { return gps_; }
  const std::vector<ElementListCall>& element_list_calls() const { return element_list_calls_; }

  std::vector<std::string> module_path;

  ServiceFaults faults;
  // The service calls modules have made since the host was made.
  uint64_t service_calls() const { return service_calls_; }

  // The host the panel-service table serves (the one most recently created;
  // when it is destroyed, the one before it again).
  static Host* current();

 private:
  friend class GaugeInstance;
  friend struct Services;
  // The file a module path names, or "" (then searched lists where it looked).
  std::string resolve(const std::string& path, std::vector<std::string>* searched = nullptr) const;
  // Counts a service call; true when faults say it fails.
  bool next_call_fails();
  uint64_t service_calls_ = 0;

  std::vector<std::unique_ptr<Module>> modules_;
  std::vector<std::unique_ptr<GaugeInstance>> instances_;
  VariableStore variables_;
  Simulator simulator_;
  std::map<std::string, void*> named_data_;
  std::map<uint32_t, bool> windows_;
  std::vector<ElementListCall> element_list_calls_;
  GpsStandIn gps_;
  Host* previous_current_ = nullptr;
  bool detached_ = false;
};

}  // namespace host
