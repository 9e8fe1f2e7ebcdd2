#include "host/host.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

#include "frame/numeric.h"
#include "host/module_records.h"
#include "host/names.h"
#include "host/needle.h"

namespace host {

namespace fs = std::filesystem;
using namespace frame;

double as_number(const Value& v) {
  return std::holds_alternative<double>(v) ? std::get<double>(v) : static_cast<double>(std::get<int32_t>(v));
}

// How far a moving image's strip has moved behind its window along one axis:
// the range minimum..maximum spans the whole travel (strip length less window
// length), from the strip's first edge at the window's first edge to its last
// edge at the window's last edge. Values beyond the range rest at its ends; a
// range of no width or a strip no longer than its window does not move; a
// value that is not a number leaves the strip where it is.
double strip_offset(double hold, double value, double minimum, double maximum, int travel) {
  if (std::isnan(value)) return hold;
  if (travel <= 0 || !(maximum != minimum)) return 0;
  const double fraction = (value - minimum) / (maximum - minimum);
  if (std::isnan(fraction)) return hold;
  return std::clamp(fraction, 0.0, 1.0) * travel;
}

void VariableStore::set(uint32_t token, Value value) {
  if (token < kIndexed) {
    indexed_[token] = value;
    indexed_set_[token] = 1;
  } else {
    values_[token] = value;
  }
}

Value VariableStore::get(uint32_t token) const {
  if (token < kIndexed) {
    if (!indexed_set_[token] && read_unset_.size() < kMaxReadUnset) [[unlikely]]
      read_unset_.insert(token);
    return indexed_[token];
  }
  auto it = values_.find(token);
  if (it != values_.end()) return it->second;
  if (read_unset_.size() < kMaxReadUnset) read_unset_.insert(token);
  return Value{0.0};
}

void Simulator::receive(KeyEvent event) {
  events_.push_back(event);
  if (on_event) on_event(event);
}

std::vector<std::string> Module::gauge_names() const {
  std::vector<std::string> names;
  for (GaugeHeader* g : gauges_) {
    const char* name = g->name;  // a packed field: copied, never bound
    if (name) names.emplace_back(name);
  }
  return names;
}

frame::GaugeHeader* Module::find_gauge(const std::string& name) const {
  for (GaugeHeader* g : gauges_)
    if (g->name && name == g->name) return g;
  return nullptr;
}

// ------------------------------------------------- panel-service table ----

namespace {
Host* g_current = nullptr;
}

Host* Host::current() { return g_current; }

// The functions of the host's panel-service table. A module reaches the host
// only through these; each serves the current host.
struct Services {
  static int32_t FRAME_CALL list_op(int op, ElementHeader* root, uintptr_t argument) {
    Host* h = Host::current();
    if (!h) return 0;
    if (h->next_call_fails()) return -1;
    h->element_list_calls_.push_back({op, root, argument});
    return 0;
  }
  static int32_t FRAME_CALL query(ElementHeader* root) { return list_op(20, root, 0); }
  static int32_t FRAME_CALL install(ElementHeader* root, uintptr_t argument) { return list_op(21, root, argument); }
  static int32_t FRAME_CALL initialise(ElementHeader* root) { return list_op(22, root, 0); }
  static int32_t FRAME_CALL update(ElementHeader* root) { return list_op(23, root, 0); }
  static int32_t FRAME_CALL generate(ElementHeader* root, uint32_t argument) { return list_op(24, root, argument); }
  static int32_t FRAME_CALL draw(ElementHeader* root) { return list_op(25, root, 0); }
  static int32_t FRAME_CALL kill(ElementHeader* root) { return list_op(27, root, 0); }

  // Shows the window if hidden, hides it if shown; returns 1 when it is now
  // shown, 0 when now hidden.
  static int32_t FRAME_CALL toggle_window(uint32_t id) {
    Host* h = Host::current();
    if (!h) return 0;
    if (h->next_call_fails() || h->faults.toggle_fails) return 0;
    bool& shown = h->windows_[id];
    shown = !shown;
    const bool now = shown;
    if (h->on_window_toggle) h->on_window_toggle(id);
    return now ? 1 : 0;
  }
  static int32_t FRAME_CALL trigger(uint32_t event_id, uint32_t value) {
    Host* h = Host::current();
    if (!h || h->next_call_fails()) return 0;
    h->simulator_.receive({event_id, static_cast<int32_t>(value)});
    return 1;
  }
  static int32_t FRAME_CALL lookup(VariableBlock* block, const char* name) {
    Host* h = Host::current();
    const bool fails = h && h->next_call_fails();
    if (!block) return 0;
    block->data = nullptr;
    if (!h || !name || fails || h->faults.lookup_answers_null) return 0;
    auto it = h->named_data_.find(name);
    if (it == h->named_data_.end()) return 0;
    block->data = it->second;
    return 1;
  }
  // A token of 0 reads nothing: the block stays as it is.
  static int32_t FRAME_CALL read(VariableBlock* block) {
    Host* h = Host::current();
    const bool fails = h && h->next_call_fails();
    if (!block || !h || block->token == 0) return 0;
    const ServiceFaults::Read mode = fails ? h->faults.failed_read : h->faults.read;
    if (mode == ServiceFaults::Read::unchanged) return 0;
    block->previous = block->value;
    if (mode == ServiceFaults::Read::nan) {
      block->value.set_number(std::numeric_limits<double>::quiet_NaN());
      block->type = kVariableNumber;
      return 0;
    }
    const Value v = h->variables_.get(block->token);
    if (std::holds_alternative<int32_t>(v)) {
      block->value.set_integer(std::get<int32_t>(v));
      block->type = kVariableInteger;
    } else {
      block->value.set_number(std::get<double>(v));
      block->type = kVariableNumber;
    }
    return 1;
  }

  static PanelServices* table() {
    static PanelServices t = [] {
      PanelServices s{};
      s.header[0] = 0x50414E4C;  // "PANL"
      s.element_list_query = query;
      s.element_list_install = install;
      s.element_list_initialise = initialise;
      s.element_list_update = update;
      s.element_list_generate = generate;
      s.element_list_draw = draw;
      s.element_list_kill = kill;
      s.panel_window_toggle = toggle_window;
      s.trigger_key_event = trigger;
      s.lookup_named_data = lookup;
      s.read_variable = read;
      return s;
    }();
    return &t;
  }
};

// ----------------------------------------------------------------- host ----

namespace {

// The whole file, or false with the system's reason.
bool read_file(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = std::strerror(errno ? errno : EIO);
    return false;
  }
  out.clear();
  uint8_t chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + got);
  const bool failed = std::ferror(f) != 0;
  const int code = errno;
  std::fclose(f);
  if (failed) {
    error = std::string("cannot read it: ") + std::strerror(code ? code : EIO);
    return false;
  }
  return true;
}

}  // namespace

Host::Host() : previous_current_(g_current) { g_current = this; }

Host::Host(Detached) : detached_(true) {}

Host::~Host() {
  unload_all();
  if (!detached_ && g_current == this) g_current = previous_current_;
}

void Host::unload_all() {
  instances_.clear();
  for (auto& m : modules_) m->call_end();
  modules_.clear();
}

bool Host::next_call_fails() {
  ++service_calls_;
  const uint64_t n = faults.failing_call;
  return n != 0 && (service_calls_ == n || (faults.from_then_on && service_calls_ > n));
}

void Host::unload(const std::string& name) {
  Module* m = module(name);
  if (!m) return;
  std::erase_if(instances_, [m](const std::unique_ptr<GaugeInstance>& i) { return i->module_ == m; });
  m->call_end();
  std::erase_if(modules_, [m](const std::unique_ptr<Module>& k) { return k.get() == m; });
}

bool Host::window_shown(uint32_t id) const {
  auto it = windows_.find(id);
  return it != windows_.end() && it->second;
}

std::string Host::resolve(const std::string& path, std::vector<std::string>* searched) const {
  std::vector<fs::path> candidates;
  const fs::path given(path);
  std::vector<fs::path> bases{given};
  if (given.is_relative())
    for (const auto& dir : module_path) bases.push_back(fs::path(dir) / given);
  for (const auto& base : bases) {
    candidates.push_back(base);
    if (!base.has_extension())
      for (const char* const* ext = module_extensions(); *ext; ++ext) candidates.push_back(fs::path(base) += *ext);
  }
  // The first file found, as an absolute path: the system's loader is handed
  // exactly that file, never left to search its own library path. Something
  // else of that name (a directory) is reported as what it is.
  std::error_code ec;
  for (const auto& c : candidates)
    if (fs::is_regular_file(c, ec)) return c.has_root_directory() ? c.string() : fs::absolute(c, ec).string();
  for (const auto& c : candidates)
    if (fs::exists(c, ec) && !fs::is_regular_file(c, ec))
      throw Error("cannot load module " + path + ": " + c.string() + " is not a file");
  if (searched)
    for (const auto& c : candidates) searched->push_back(c.string());
  return {};
}

Module& Host::load(const std::string& path) {
  if (detached_)
    throw Error("cannot load module " + path +
                " here: this host is not the current one (its panel runs every module in a runner)");
  std::vector<std::string> searched;
  const std::string file = resolve(path, &searched);
  if (file.empty()) {
    std::string message = "cannot load module " + path + ": no such file (searched:";
    for (size_t i = 0; i < searched.size(); ++i) message += (i ? ", " : " ") + searched[i];
    message += module_path.empty() ? "; give the modules' folder with --module-path)"
                                   : "; --module-path names where else to look)";
    throw Error(message);
  }
  auto module = std::make_unique<Module>();
  module->path_ = file;
  module->name_ = fs::path(file).stem().string();
  if (this->module(module->name_)) throw Error("a module named " + module->name_ + " is loaded already");

  // The whole file is read and its structure checked before the loader maps
  // it: a file cut short inside a mapped segment would fault inside the
  // loader, and a damaged section table would hide the bitmaps.
  std::vector<uint8_t> image;
  std::string why;
  if (!read_file(file, image, why)) throw Error("cannot load module " + file + ": " + why);
  if (const std::string damage = check_module_image(image); !damage.empty()) {
    // A file that is no library at all is said to be so; one that is, but
    // broken, is named damaged with what is wrong; a library of the other
    // system goes on to the loader, whose refusal says which it is.
    const bool no_library = damage.rfind("not ", 0) == 0;
#if defined(_WIN32)
    const bool other_system = image.size() >= 4 && std::memcmp(image.data(),
                                                               "\x7f"
                                                               "ELF",
                                                               4) == 0;
#else
    const bool other_system = image.size() >= 2 && image[0] == 'M' && image[1] == 'Z';
#endif
    if (no_library && !other_system) throw Error("cannot load module " + file + ": " + damage);
    if (!no_library) throw Error("cannot load module " + file + ": a damaged module file: " + damage);
  }

  module->library_ = DynamicLibrary::open(file, image, why);
  if (!module->library_) throw Error("cannot load module " + file + ": " + why);

  auto* linkage = static_cast<const unsigned char*>(module->library_->symbol("Linkage"));
  auto* import_table = static_cast<ImportTableRecord*>(module->library_->symbol("ImportTable"));
  if (!linkage || !import_table) {
    std::string missing = !linkage && !import_table ? "Linkage and ImportTable" : !linkage ? "Linkage" : "ImportTable";
    throw Error(file + " is not a gauge module: it does not export " + missing);
  }
  // Every record the host follows is read where the module's image holds
  // it before anything is followed: a damaged pointer would fault here, in
  // the host, rather than in the module.
  ModuleImage records_image;
  if (!records_image.map(module->library_->native_handle(), why))
    throw Error("cannot load module " + file + ": " + why);
  if (const std::string damage = unsafe_record(records_image, linkage, import_table); !damage.empty())
    throw Error("cannot load module " + file + ": a damaged module: " + damage);
  const auto* head = reinterpret_cast<const LinkageRecord<0>*>(linkage);
  if (head->module_id != kModuleIdentifier)
    throw Error(file + " is not a gauge module: its Linkage has identifier " + std::to_string(head->module_id) +
                ", not 19");
  if (import_table->services.id != kImportServicesId)
    throw Error(file + " is not a gauge module: its ImportTable does not ask for the panel services");

  module->linkage_version_ = head->version;
  module->import_table_ = import_table;
  module->start_ = head->start;
  module->end_ = head->end;
  // The gauge table ends at its first null entry.
  constexpr size_t kMaxGauges = 1024;
  auto* table = reinterpret_cast<GaugeHeader* const*>(linkage + kLinkageGaugesOffset);
  for (size_t i = 0; i < kMaxGauges && table[i]; ++i) module->gauges_.push_back(table[i]);

  if (!module->bitmaps_.load(image, module->library_->native_handle(), why))
    throw Error("cannot load module " + file + ": cannot read its bitmaps: " + why);

  import_table->services.table = Services::table();
  module->call_start();
  modules_.push_back(std::move(module));
  return *modules_.back();
}

Module* Host::module(const std::string& name) const {
  for (auto& m : modules_)
    if (m->name() == name) return m.get();
  return nullptr;
}

std::vector<std::string> Host::instance_names() const {
  std::vector<std::string> names;
  for (const auto& i : instances_) names.push_back(i->name());
  return names;
}

GaugeInstance* Host::instance(const std::string& name) const {
  for (auto& i : instances_)
    if (i->name() == name) return i.get();
  return nullptr;
}

void Host::close(const std::string& name) {
  // A copy: the name given may be the closing instance's own.
  const std::string closing = name;
  std::erase_if(instances_, [&](const std::unique_ptr<GaugeInstance>& i) { return i->name() == closing; });
}

GaugeInstance& Host::open(const std::string& module_name, const std::string& gauge_name, const std::string& name) {
  Module* m = module(module_name);
  if (!m) {
    std::vector<std::string> loaded;
    for (const auto& each : modules_) loaded.push_back(each->name());
    throw Error("no module named " + module_name + " is loaded" + name_hint(module_name, loaded, "modules loaded"));
  }
  GaugeHeader* header = m->find_gauge(gauge_name);
  if (!header)
    throw Error("no gauge " + gauge_name + " in " + module_name + name_hint(gauge_name, m->gauge_names(), "gauges"));
  if (instance(name)) throw Error("an instance named " + name + " is open already");
  if (!header->elements || !header->elements[0]) throw Error("gauge " + gauge_name + " has no root element");
  auto inst = std::make_unique<GaugeInstance>();
  inst->host_ = this;
  inst->name_ = name;
  inst->module_ = m;
  inst->header_ = header;
  inst->build_tree();
  inst->build_areas();
  instances_.push_back(std::move(inst));
  return *instances_.back();
}

// ------------------------------------------------------------- instance ----

void GaugeInstance::build_tree() {
  // Depth-first, parent before children, each child's subtree before its next
  // sibling. A malformed tree (a cycle, a runaway list) is cut off.
  constexpr size_t kMaxElements = 4096;
  constexpr int kMaxDepth = 64;
  std::set<ElementHeader*> seen;
  std::function<void(ElementHeader*, const std::string&, int)> visit = [&](ElementHeader* e, const std::string& path,
                                                                           int depth) {
    if (!e || depth > kMaxDepth || elements_.size() >= kMaxElements || !seen.insert(e).second) return;
    ElementState s;
    s.element = e;
    s.path = path;
    s.depth = depth;
    elements_.push_back(std::move(s));
    if (!e->children) return;
    for (size_t i = 0; i < kMaxElements && e->children[i]; ++i)
      visit(e->children[i], path + "." + std::to_string(i + 1), depth + 1);
  };
  visit(header_->elements[0], "1", 0);
  if (const Bitmap* b = module_->bitmaps().find(header_->elements[0]->bitmap)) {
    width_ = b->width;
    height_ = b->height;
  }
}

namespace {

// A coordinate of a resolved box: sums of a module's offsets can leave the
// 32-bit range; they stop at its ends.
int32_t saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

void GaugeInstance::build_areas() {
  constexpr size_t kMaxRects = 4096;
  std::vector<Box> parents{{0, 0, width_, height_}};
  const MouseRect* list = header_->mouse_rects;
  for (size_t i = 0; list && i < kMaxRects && list[i].type != kMouseEndOfList; ++i) {
    const MouseRect& r = list[i];
    const Box& outer = parents.back();
    const bool covers = r.box.x == 0 && r.box.y == 0 && r.box.width == 0 && r.box.height == 0;
    const Box box = covers ? outer
                           : Box{saturate(int64_t{outer.x} + r.box.x), saturate(int64_t{outer.y} + r.box.y),
                                 r.box.width, r.box.height};
    switch (r.type) {
      case kMouseParent:
        areas_.push_back({&r, box, static_cast<int>(parents.size()), i});
        parents.push_back(box);
        break;
      case kMouseChild:
      case kMouseTooltip: areas_.push_back({&r, box, static_cast<int>(parents.size()), i}); break;
      case kMouseEndOfParent:
        if (parents.size() > 1) parents.pop_back();  // unbalanced ends are tolerated
        break;
      default: break;  // unknown records are skipped
    }
  }
}

namespace {

// Writes the store's value of the block's token into the block.
void store_variable(VariableStore& store, VariableBlock& block) {
  block.previous = block.value;
  const Value v = block.token ? store.get(block.token) : Value{0.0};
  if (std::holds_alternative<int32_t>(v)) {
    block.value.set_integer(std::get<int32_t>(v));
    block.type = kVariableInteger;
  } else {
    block.value.set_number(std::get<double>(v));
    block.type = kVariableNumber;
  }
}

double block_value(const VariableBlock& block) {
  return block.type == kVariableInteger ? block.value.integer() : block.value.number();
}

double evaluate(ElementHeader* e, ElementCallback callback, const VariableBlock& block) {
  return callback ? callback(e) : block_value(block);
}

}  // namespace

void GaugeInstance::update_element(ElementState& s) {
  ElementHeader* e = s.element;
  VariableStore& store = host_->variables();

  // A list whose end record is missing is read no further than this.
  constexpr size_t kMaxFailures = 256;
  s.failed = false;
  for (size_t i = 0; e->failures && i < kMaxFailures && e->failures[i].key != 0; ++i)
    if (const FailureRecord* f = &e->failures[i]; host_->simulator().active_failures.count(f->key)) {
      s.failed = true;
      s.failure_action = f->action;
      break;
    }

  switch (e->kind) {
    case kNeedle: {
      auto& n = element_as<Needle>(e);
      store_variable(store, n.variable);
      s.value = evaluate(e, n.callback, n.variable);
      const std::span<const NonlinearityRow> rows(n.table, n.table ? std::min<uint32_t>(n.table_rows, 4096) : 0);
      if (s.row_directions.size() != rows.size()) {
        s.row_directions.resize(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) s.row_directions[i] = direction(e->position, rows[i].point);
      }
      const double hold = s.drawn ? s.unwrapped_angle : needle_angle(rows, s.row_directions, -INFINITY, 0);
      const double target = needle_angle(rows, s.row_directions, s.value, hold);
      // The first update places the needle; later ones turn it at most max_turn.
      s.unwrapped_angle = s.drawn ? limit_turn(s.unwrapped_angle, target, n.max_turn) : target;
      const double before = s.angle;
      s.angle = fold_angle(s.unwrapped_angle);
      if (s.drawn) {
        double move = s.angle - before;  // -360 .. 360
        if (move > 180) move -= 360;
        if (move <= -180) move += 360;
        s.turned += move;
      } else {
        s.turned = s.unwrapped_angle;  // counted from where the table places it
      }
      n.host_angle = s.angle;
      break;
    }
    case kIcon: {
      auto& icon = element_as<Icon>(e);
      store_variable(store, icon.variable);
      s.value = evaluate(e, icon.callback, icon.variable);
      s.state = truncate_to_int32(s.value);
      icon.host_state = s.state;
      break;
    }
    case kSlider: {
      auto& sl = element_as<Slider>(e);
      store_variable(store, sl.variable_x);
      store_variable(store, sl.variable_y);
      s.value = evaluate(e, sl.callback_x, sl.variable_x);
      s.value_y = evaluate(e, sl.callback_y, sl.variable_y);
      // An offset that is not finite has no place to draw: the slider stays.
      if (const double x = s.value * sl.scale_x; std::isfinite(x)) sl.host_x = x;
      if (const double y = s.value_y * sl.scale_y; std::isfinite(y)) sl.host_y = y;
      break;
    }
    case kMovingImage: {
      auto& m = element_as<MovingImage>(e);
      store_variable(store, m.variable_x);
      store_variable(store, m.variable_y);
      s.value = evaluate(e, m.callback_x, m.variable_x);
      s.value_y = evaluate(e, m.callback_y, m.variable_y);
      m.host_x = s.value;
      m.host_y = s.value_y;
      // The window is the next bitmap after the strip.
      if (s.travel_x < 0) {
        const Bitmap* strip = module_->bitmaps().find(e->bitmap);
        const Bitmap* window = module_->bitmaps().find(e->bitmap + 1);
        s.travel_x = strip && window ? std::max(0, strip->width - window->width) : 0;
        s.travel_y = strip && window ? std::max(0, strip->height - window->height) : 0;
      }
      s.strip_x = strip_offset(s.strip_x, s.value, m.min_x, m.max_x, s.travel_x);
      s.strip_y = strip_offset(s.strip_y, s.value_y, m.min_y, m.max_y, s.travel_y);
      break;
    }
    case kSprite: {
      auto& sp = element_as<Sprite>(e);
      store_variable(store, sp.variable_x);
      store_variable(store, sp.variable_y);
      store_variable(store, sp.variable_turn);
      s.value = evaluate(e, sp.callback_x, sp.variable_x);
      s.value_y = evaluate(e, sp.callback_y, sp.variable_y);
      s.value_turn = evaluate(e, sp.callback_turn, sp.variable_turn);
      sp.host_x = s.value;
      sp.host_y = s.value_y;
      sp.host_turn = s.value_turn;
      break;
    }
    case kString: {
      auto& str = element_as<String>(e);
      for (auto& v : str.variables) store_variable(store, v);
      // A generous buffer: a callback that overruns its limit writes into
      // spare room, and only max_chars characters are ever read back.
      const size_t limit = std::min<uint32_t>(str.max_chars, 4096);
      std::vector<char>& buffer = s.text_buffer;
      buffer.assign(limit + 256, 0);  // room made once; cleared every update
      str.text = buffer.data();
      s.value = str.callback ? str.callback(e) : 0;
      s.text.assign(buffer.data(), strnlen(buffer.data(), limit));
      str.text = nullptr;
      break;
    }
    default: break;  // static images show their bitmap
  }
  s.drawn = true;
  apply_failure(s);
}

namespace {

// An instrument that has lost its power: needles at the value 0, moving
// parts at their rest, lamps and displays dark.
Display at_rest(ElementHeader* e, const ResourceSet& bitmaps, Display d) {
  d.x = d.y = d.turn = 0;
  switch (e->kind) {
    case kNeedle: {
      auto& n = element_as<Needle>(e);
      NonlinearityRow* table = n.table;
      const uint32_t rows = table ? std::min<uint32_t>(n.table_rows, 4096) : 0;
      d.angle = fold_angle(needle_angle(e->position, std::span<const NonlinearityRow>(table, rows), 0.0, 0.0));
      break;
    }
    case kMovingImage: {
      auto& m = element_as<MovingImage>(e);
      const Bitmap* strip = bitmaps.find(e->bitmap);
      const Bitmap* window = bitmaps.find(e->bitmap + 1);
      const int travel_x = strip && window ? strip->width - window->width : 0;
      const int travel_y = strip && window ? strip->height - window->height : 0;
      d.strip_x = strip_offset(0, 0, m.min_x, m.max_x, travel_x);
      d.strip_y = strip_offset(0, 0, m.min_y, m.max_y, travel_y);
      break;
    }
    case kIcon:
    case kString: d.hidden = true; break;
    default: break;
  }
  return d;
}

}  // namespace

void show_fresh(const ElementState& s, Display& d) {
  d.known = true;
  d.hidden = false;
  d.angle = s.angle;
  d.state = s.state;
  d.x = s.value;
  d.y = s.value_y;
  d.turn = s.value_turn;
  d.strip_x = s.strip_x;
  d.strip_y = s.strip_y;
  d.text.assign(s.text);
}

void GaugeInstance::apply_failure(ElementState& s) {
  if (!s.failed) {  // every update but a failed element's
    show_fresh(s, s.last_good);
    show_fresh(s, s.shown);
    return;
  }
  Display fresh;
  show_fresh(s, fresh);
  switch (s.failure_action) {
    case 0:
    case 1: s.shown = s.last_good.known ? s.last_good : fresh; break;        // frozen where it was
    case 2: s.shown = at_rest(s.element, module_->bitmaps(), fresh); break;  // power lost
    case 3: s.shown = fresh, s.shown.hidden = true; break;                   // dark
    default: s.shown = std::move(fresh); break;
  }
}

namespace {

// Rows top..bottom - 1, columns left..right - 1 of the surface's pixels
// against the same place in the finished picture; a row that differs is
// copied over. Whether any did.
// The rows that differed are [top, bottom) of rows (left as they were when
// none did).
bool keep_rows(const uint32_t* now, std::vector<uint32_t>& finished, size_t width, const DrawingSurface::Box& box,
               int& top, int& bottom) {
  const size_t left = static_cast<size_t>(box.left), count = static_cast<size_t>(box.right - box.left);
  if (count == width) {  // whole rows: one block
    const size_t from = static_cast<size_t>(box.top) * width,
                 bytes = static_cast<size_t>(box.bottom - box.top) * width * 4;
    if (std::memcmp(now + from, finished.data() + from, bytes) == 0) return false;
    std::memcpy(finished.data() + from, now + from, bytes);
    top = box.top;
    bottom = box.bottom;
    return true;
  }
  bool differ = false;
  for (size_t y = static_cast<size_t>(box.top); y < static_cast<size_t>(box.bottom); ++y) {
    const uint32_t* from = now + y * width + left;
    uint32_t* to = finished.data() + y * width + left;
    if (std::memcmp(from, to, count * 4) == 0) continue;
    std::memcpy(to, from, count * 4);
    if (!differ) top = static_cast<int>(y);
    bottom = static_cast<int>(y) + 1;
    differ = true;
  }
  return differ;
}

// Makes the surface's pixels the finished picture; whether they differ from
// the one before. Where the GDI layer kept the box of what it changed since
// the last picture, only that box can differ.
bool keep_finished(SurfaceState& slot) {
  DrawingSurface& surface = *slot.surface;
  const size_t width = static_cast<size_t>(slot.width), count = width * static_cast<size_t>(slot.height);
  DrawingSurface::Box box;
  const bool boxed = surface.changes(box) && slot.finished.size() == count;
  bool differ = false;
  int top = 0, bottom = slot.height;  // all rows, unless kept row by row
  if (boxed) {
    differ = !box.empty() && keep_rows(surface.view(), slot.finished, width, box, top, bottom);
  } else if (const uint32_t* now = surface.view()) {
    if (slot.finished.size() != count) {
      slot.finished.assign(now, now + count);
      differ = true;
    } else {
      differ = keep_rows(now, slot.finished, width, {0, 0, slot.width, slot.height}, top, bottom);
    }
  } else if (std::vector<uint32_t> pixels = surface.pixels(); pixels != slot.finished) {
    slot.finished = std::move(pixels);
    differ = true;
  }
  if (differ) {
    slot.changed_top = top;
    slot.changed_bottom = bottom;
  }
  surface.watch_changes();
  return differ;
}

}  // namespace

std::vector<PreDrawResult> GaugeInstance::pre_draw(const PreDrawOptions& options) {
  std::vector<PreDrawResult> results;
  pre_draw(options, results);
  return results;
}

void GaugeInstance::pre_draw(const PreDrawOptions& options, std::vector<PreDrawResult>& results) {
  results.clear();
  for (ElementState& s : elements_) {
    ElementHeader* e = s.element;
    if (e->kind != kStaticImage || !(e->draw_flags & kDrawSurface)) continue;
    PreDrawResult r;
    r.element = &s;
    const Bitmap* bitmap = module_->bitmaps().find(e->bitmap);
    if (!bitmap) {
      r.bitmap_missing = true;
      results.push_back(r);
      continue;
    }
    const int width = std::max(1, static_cast<int>(std::lround(bitmap->width * options.scale)));
    const int height = std::max(1, static_cast<int>(std::lround(bitmap->height * options.scale)));
    if (!s.surface) s.surface = std::make_shared<SurfaceState>();
    SurfaceState& slot = *s.surface;
    if (options.fresh || !slot.surface || slot.surface->width() != width || slot.surface->height() != height) {
      slot.surface = std::make_unique<DrawingSurface>(width, height, options.fill, options.call_log_bytes);
      if (options.start) options.start(*slot.surface, s);
      // A new surface shows its first picture until the gauge finishes one.
      slot.width = slot.surface->width();
      slot.height = slot.surface->height();
      slot.finished = slot.surface->pixels();
      slot.surface->watch_changes();
      ++slot.generation;
      slot.changed_top = 0;
      slot.changed_bottom = slot.height;
    }
    auto& image = element_as<StaticImage>(e);
    image.surface = slot.surface->description();
    image.device_context = slot.surface->device_context();
    slot.surface->begin_paint();
    // Set until the gauge has painted a new picture.
    e->draw_flags |= kDrawHostRedraw;
    results.push_back(r);
  }
  header_->scale_x = scale_x;
  header_->scale_y = scale_y;
  header_->host_instance = this;
  if (header_->callback) header_->callback(header_, kServicePreDraw, 0);
  for (PreDrawResult& r : results) {
    if (r.bitmap_missing) continue;
    ElementState& s = elements_[static_cast<size_t>(r.element - elements_.data())];
    auto& image = element_as<StaticImage>(s.element);
    image.surface = nullptr;
    image.device_context = nullptr;
    SurfaceState& slot = *s.surface;
    slot.painted = !(s.element->draw_flags & kDrawHostRedraw);
    slot.calls = slot.surface->calls();
    if (slot.painted && keep_finished(slot)) ++slot.generation;
    r.painted = slot.painted;
  }
}

void GaugeInstance::update() {
  header_->scale_x = scale_x;
  header_->scale_y = scale_y;
  header_->host_instance = this;
  for (auto& s : elements_) update_element(s);
}

int32_t GaugeInstance::call_routine(int routine, uintptr_t argument) {
  const StandardRoutines& r = header_->routines;
  switch (routine) {
    case 1: return r.query ? r.query() : 0;
    case 2: return r.install ? r.install(argument) : 0;
    case 3: return r.initialise ? r.initialise() : 0;
    case 4: return r.update ? r.update() : 0;
    case 5: return r.generate ? r.generate(static_cast<uint32_t>(argument)) : 0;
    case 6: return r.draw ? r.draw() : 0;
    case 7: return r.kill ? r.kill() : 0;
    default: throw Error("there is no standard routine " + std::to_string(routine));
  }
}

// The most deeply nested area containing the point that accepts the event;
// among equals the one listed last.
const MouseArea* GaugeInstance::area_at(int32_t x, int32_t y, uint32_t accepted_bit) const {
  const MouseArea* best = nullptr;
  for (const MouseArea& a : areas_) {
    if (a.rect->type == kMouseTooltip || !(a.rect->flags & accepted_bit)) continue;
    const int64_t dx = int64_t{x} - a.box.x, dy = int64_t{y} - a.box.y;
    if (dx < 0 || dy < 0 || dx >= a.box.width || dy >= a.box.height) continue;
    if (!best || a.depth >= best->depth) best = &a;
  }
  return best;
}

GaugeInstance::Hover GaugeInstance::hover(int32_t x, int32_t y) const {
  Hover h;
  const MouseArea* child = nullptr;
  int help_depth = -1;
  for (const MouseArea& a : areas_) {
    const int64_t dx = int64_t{x} - a.box.x, dy = int64_t{y} - a.box.y;
    if (dx < 0 || dy < 0 || dx >= a.box.width || dy >= a.box.height) continue;
    if (a.rect->type == kMouseChild && (!child || a.depth >= child->depth)) child = &a;
    if (a.rect->type == kMouseParent && a.rect->help_id && a.depth >= help_depth) {
      help_depth = a.depth;
      h.help_id = a.rect->help_id;
    }
  }
  if (child) h.cursor = child->rect->cursor;
  return h;
}

void GaugeInstance::use_area(const MouseArea& area, int32_t x, int32_t y, uint32_t event_flags) {
  const MouseRect& r = *area.rect;
  header_->scale_x = scale_x;
  header_->scale_y = scale_y;
  header_->host_instance = this;
  // A rectangle that names a key event has the host send it; only one that
  // names none calls its mouse function.
  if (r.key_event) {
    host_->simulator().receive({r.key_event, 0});
  } else if (r.action.function) {
    // The point relative to the box, in screen pixels.
    const auto screen = [](int64_t offset, float scale) {
      return truncate_to_int32(static_cast<double>(offset) * static_cast<double>(scale));
    };
    MousePoint point{screen(int64_t{x} - area.box.x, scale_x), screen(int64_t{y} - area.box.y, scale_y), header_};
    last_mouse_result_ = r.action.function(&point, event_flags);
  }
}

bool GaugeInstance::mouse(MouseEvent event, int32_t x, int32_t y) {
  last_mouse_result_.reset();
  switch (event) {
    case MouseEvent::press:
      pressed_ = area_at(x, y, kMouseBitPress);
      if (!pressed_) return false;
      use_area(*pressed_, x, y, kMouseBitPress);
      return true;
    case MouseEvent::drag:
    case MouseEvent::repeat: {
      const uint32_t bit = event == MouseEvent::drag ? kMouseBitDrag : kMouseBitRepeat;
      // Calls go to the area that got the press, wherever the pointer is; with
      // no press held, to the area under the pointer.
      const MouseArea* target = pressed_ ? pressed_ : area_at(x, y, bit);
      if (!target || !(target->rect->flags & bit)) return false;
      use_area(*target, x, y, bit);
      return true;
    }
    case MouseEvent::release: {
      const bool held = pressed_ != nullptr;
      pressed_ = nullptr;
      return held;
    }
    case MouseEvent::move:
      if (const MouseArea* a = area_at(x, y, kMouseBitMove)) {
        use_area(*a, x, y, kMouseBitMove);
        return true;
      }
      return false;
  }
  return false;
}

}  // namespace host
