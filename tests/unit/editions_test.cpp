// The gauges that both editions carry are one design: loaded through the
// host, Kavrel0's and Gauge_Kavrel's copies declare the same data, field by
// field, but for the header version and the differences named below; and the
// common instruments are one design in every newer-edition module. (Their
// callbacks live at different addresses in each module; the scenarios
// compare what they do.)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "host/script.h"

namespace {

using namespace frame;

// One declared field of a gauge: where it is ("element 1.1 bitmap") and its value.
struct Field {
  // Two descriptions are compared index by index, so where has to match before the values mean
  // anything. Values are text, which lets numbers, points and flags share one comparison.
  std::string where;
  std::string value;
};

// Packed records: every field is copied to a local or passed by value before
// it is formatted, never bound to a reference.
std::string num(int64_t v) { return std::to_string(v); }
std::string dbl(double v) { return host::format_number(v); }
// The longest result, "0xFFFFFFFF", takes 11 bytes with its terminator, so 16 are enough. A flag
// value of 38 becomes "0x26".
std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%X", v);
  return b;
}
std::string point(Point p) { return num(p.x) + "," + num(p.y); }
// Addresses differ between modules, so a pointer is reduced to whether it is there at all.
std::string set_or_null(const void* p) { return p ? "set" : "null"; }
template <class F>
std::string set_or_null_fn(F f) {
  // A template, because function pointers don't convert implicitly to const void* and the
  // callbacks come in several types.
  return f ? "set" : "null";
}

// Flattens a gauge into an ordered list of fields: header first, then the element tree from its
// root, then the mouse list. The walk also gathers the picture numbers. An object is good for one
// describe(): the lists are not cleared, so a second call would append to the first result and
// report the root as "seen before".
class Describer {
 public:
  explicit Describer(const GaugeHeader* gauge) : gauge_(gauge) {}

  std::vector<Field> describe() {
    const uint32_t version = gauge_->version, size_value = gauge_->size_value, height = gauge_->height_value;
    const uint32_t user_data = gauge_->user_data;
    const char* name = gauge_->name;
    const GaugeCallback callback = gauge_->callback;
    add("header version", num(version));
    add("header name", name ? name : "(null)");
    add("header size value", num(size_value));
    add("header height value", num(height));
    add("header callback", set_or_null_fn(callback));
    add("header user data", num(user_data));
    ElementHeader* const* elements = gauge_->elements;
    // Just the first entry is walked, as path "1"; the rest of the tree hangs from its children. A
    // null list adds no element fields, which shows up later as a difference in structure.
    if (elements) element(elements[0], "1");
    mouse();
    // Returns a copy, so callers may use a temporary Describer and keep the result.
    return fields_;
  }

  // Empty until describe() has run, since the element walk fills it.
  const std::set<uint32_t>& bitmaps() const { return bitmaps_; }

 private:
  void add(const std::string& where, const std::string& value) { fields_.push_back({where, value}); }

  void variable(const std::string& where, const VariableBlock& block) {
    const uint32_t token = block.token, type = block.type;
    const void* data = block.data;
    add(where + " token", num(token));
    // data and type are reduced to untouched or filled in, because a data address could not match
    // across modules. The token is compared by its number.
    add(where + " host fields", data == nullptr && type == 0 ? "0" : "set at load");
  }

  void table(const std::string& where, const NonlinearityRow* rows, uint32_t count) {
    add(where + " table", set_or_null(rows));
    add(where + " table rows", num(count));
    // A null table still records its row count but adds no rows. The cap bounds a bad count: 5000
    // rows would be reported as 5000, with 4096 of them listed.
    for (uint32_t i = 0; rows && i < count && i < 4096; ++i) {
      const Point p = rows[i].point;
      const double value = rows[i].value, host_use = rows[i].host_use;
      add(where + " row " + num(i), point(p) + " " + dbl(value) + " host " + dbl(host_use));
    }
  }

  // Records one element and then its children, depth first. The fields common to the kinds come
  // first, then those of its own kind, then the child count, so two equal trees give the same
  // sequence of names.
  void element(ElementHeader* e, const std::string& path) {
    const std::string at = "element " + path;
    // The null test comes first so that null never enters seen_. insert() fails for an element met
    // before, which ends a cycle or a shared branch with a single field. The size limit stops a
    // runaway walk, and reports it with the same "seen before" text.
    if (!e || !seen_.insert(e).second || fields_.size() > 100000) {
      add(at, e ? "seen before" : "null");
      return;
    }
    const uint32_t kind = e->kind, bitmap = e->bitmap, flags = e->draw_flags, further = e->further_flags;
    const uint32_t reserved2 = e->reserved2, reserved0a = e->reserved0[0], reserved0b = e->reserved0[1];
    const Point position = e->position, offset = e->offset;
    const GaugeHeader* owner = e->gauge;
    const void* reserved1 = e->reserved1;
    ElementHeader* const* children = e->children;
    const FailureRecord* failures = e->failures;
    add(at + " kind", num(kind));
    add(at + " bitmap", num(bitmap));
    add(at + " position", point(position));
    add(at + " reserved",
        num(reserved0a) + "," + num(reserved0b) + " " + set_or_null(reserved1) + " " + num(reserved2));
    add(at + " offset", point(offset));
    // Compared with the gauge being described rather than printed as an address, so a correct back
    // pointer reads the same in both copies.
    add(at + " gauge", owner == gauge_ ? "its own" : owner ? "another" : "null");
    add(at + " draw flags", hex(flags));
    add(at + " further flags", hex(further));
    // A null list reads "none". Otherwise the records are joined up to and including the one with
    // key 0: (20,2,0) followed by (0,0,0) gives "(20,2,0)(0,0,0)". The terminator is added before
    // the break, so its other fields are compared too. At most 64 records are read.
    std::string failure_list = failures ? "" : "none";
    for (size_t i = 0; failures && i < 64; ++i) {
      const uint32_t key = failures[i].key, action = failures[i].action;
      const uintptr_t host_use = failures[i].host_use;
      failure_list += "(" + num(key) + "," + num(action) + "," + num(static_cast<int64_t>(host_use)) + ")";
      if (key == 0) break;
    }
    add(at + " failures", failure_list);

    uint32_t shown_bitmaps = 1;  // how many consecutive resources the element shows
    // Adds the fields peculiar to the kind and sets how many pictures it uses. An unknown kind
    // adds nothing more and counts as showing one picture.
    switch (kind) {
      case kStaticImage: break;
      case kNeedle: {
        auto& n = element_as<Needle>(e);
        const uint32_t rows = n.table_rows, max_turn = n.max_turn;
        variable(at + " variable", n.variable);
        table(at, n.table, rows);
        add(at + " max turn", num(max_turn));
        add(at + " callback", set_or_null_fn(n.callback));
        break;
      }
      case kString: {
        auto& s = element_as<String>(e);
        // The three slots are recorded whether used or not, so the number of fields doesn't depend
        // on the text's content.
        for (int i = 0; i < 3; ++i) variable(at + " variable " + num(i), s.variables[i]);
        const int32_t w = s.box_width, h = s.box_height;
        const uint32_t text = s.text_colour, back = s.background_colour, high = s.highlight_colour;
        const uint32_t weight = s.font_weight, charset = s.charset, format = s.text_format, max = s.max_chars;
        // The declared name may fill its array with no terminator. The copy is one byte longer and
        // zeroed, so it always ends; whatever follows an earlier terminator is dropped when the
        // string is built.
        char face[sizeof s.font_face + 1] = {};
        std::memcpy(face, s.font_face, sizeof s.font_face);
        add(at + " box", num(w) + "x" + num(h));
        add(at + " colours", hex(text) + " " + hex(back) + " " + hex(high));
        add(at + " font", std::string(face) + " " + num(weight) + " " + num(charset));
        add(at + " format", hex(format) + " max " + num(max));
        add(at + " callback", set_or_null_fn(s.callback));
        // Text needs no picture, so nothing is added to bitmaps_, though the bitmap field itself
        // was recorded above.
        shown_bitmaps = 0;
        break;
      }
      case kSlider: {
        auto& s = element_as<Slider>(e);
        const double sx = s.scale_x, sy = s.scale_y;
        variable(at + " variable x", s.variable_x);
        add(at + " scale x", dbl(sx));
        variable(at + " variable y", s.variable_y);
        add(at + " scale y", dbl(sy));
        add(at + " callbacks", set_or_null_fn(s.callback_x) + " " + set_or_null_fn(s.callback_y));
        break;
      }
      case kIcon: {
        auto& i = element_as<Icon>(e);
        const uint32_t mode = i.switch_mode, states = i.states;
        variable(at + " variable", i.variable);
        add(at + " switch mode", num(mode));
        add(at + " states", num(states));
        add(at + " callback", set_or_null_fn(i.callback));
        // One picture per state, numbered consecutively: bitmap 100 with 3 states adds 100, 101
        // and 102.
        shown_bitmaps = states;
        break;
      }
      case kMovingImage: {
        auto& m = element_as<MovingImage>(e);
        const double min_x = m.min_x, max_x = m.max_x, min_y = m.min_y, max_y = m.max_y;
        variable(at + " variable x", m.variable_x);
        add(at + " range x", dbl(min_x) + ".." + dbl(max_x));
        variable(at + " variable y", m.variable_y);
        add(at + " range y", dbl(min_y) + ".." + dbl(max_y));
        add(at + " callbacks", set_or_null_fn(m.callback_x) + " " + set_or_null_fn(m.callback_y));
        shown_bitmaps = 2;  // the strip and its window
        break;
      }
      case kSprite: {
        auto& s = element_as<Sprite>(e);
        const double sx = s.scale_x, sy = s.scale_y, st = s.scale_turn;
        // The texture scales are floats; widening them to double for formatting is exact, so no
        // difference is introduced here.
        const float tx = s.texture_scale_x, ty = s.texture_scale_y;
        variable(at + " variable x", s.variable_x);
        variable(at + " variable y", s.variable_y);
        variable(at + " variable turn", s.variable_turn);
        add(at + " scales", dbl(sx) + " " + dbl(sy) + " " + dbl(st));
        add(at + " texture scale", dbl(tx) + " " + dbl(ty));
        add(at + " callbacks",
            set_or_null_fn(s.callback_x) + " " + set_or_null_fn(s.callback_y) + " " + set_or_null_fn(s.callback_turn));
        shown_bitmaps = 2;  // the texture and its window
        break;
      }
      default: break;
    }
    // The set drops numbers that elements share. The cap of 64 keeps a bad state count from
    // flooding it.
    for (uint32_t k = 0; k < shown_bitmaps && k < 64; ++k) bitmaps_.insert(bitmap + k);

    // The child list ends at its first null entry. An absent list is recorded as "null" and an
    // empty one as "0", so the two don't pass for equal.
    size_t count = 0;
    while (children && children[count] && count < 4096) ++count;
    add(at + " children", children ? num(static_cast<int64_t>(count)) : "null");
    // Path numbers start at 1: the root's first child is "1.1" and that child's second child
    // "1.1.2". The entries of kAllowed are written in this form.
    for (size_t i = 0; i < count; ++i) element(children[i], path + "." + num(static_cast<int64_t>(i + 1)));
  }

  void mouse() {
    const MouseRect* list = gauge_->mouse_rects;
    add("mouse list", set_or_null(list));
    // The end-of-list record is described before the loop stops, so its fields are compared as
    // well. The cap ends a list that has no such record.
    for (size_t i = 0; list && i < 4096; ++i) {
      const MouseRect& r = list[i];
      const uint32_t type = r.type, help = r.help_id, flags = r.flags, key_event = r.key_event;
      const int32_t cursor = r.cursor;
      const Box box = r.box;
      const MouseAction action = r.action;
      const void* extra = r.extra;
      // Counted from 1, so "mouse 10 help" in kAllowed means list[9].
      const std::string at = "mouse " + num(static_cast<int64_t>(i + 1));
      add(at + " type", num(type));
      add(at + " box", num(box.x) + "," + num(box.y) + "," + num(box.width) + "," + num(box.height));
      add(at + " cursor", num(cursor));
      add(at + " help", num(help));
      add(at + " flags", hex(flags));
      add(at + " key event", num(key_event));
      // The record's type decides how action is read. A tooltip's text is compared by content,
      // with "(null)" for none; for other types just the presence of a function is recorded, since
      // its address belongs to the module.
      add(at + " function", type == kMouseTooltip ? std::string(action.tooltip_text ? action.tooltip_text : "(null)")
                                                  : set_or_null_fn(action.function));
      add(at + " extra", set_or_null(extra));
      if (type == kMouseEndOfList) break;
    }
  }

  // Not owned: the module that holds the gauge has to stay loaded while describe() runs.
  const GaugeHeader* gauge_;
  std::vector<Field> fields_;
  // Elements already visited, by address; this is what makes the recursion end on a cycle.
  std::set<ElementHeader*> seen_;
  std::set<uint32_t> bitmaps_;
};

// Where the copies may differ, and how.
struct Allowed {
  // A gauge name, or "*" for any gauge. where, older and newer have to be spelled exactly as
  // Describer prints them, so a bitmap is decimal and flags are hexadecimal.
  const char* gauge;
  const char* where;
  const char* older;
  const char* newer;
};
// An entry is an exact expectation on both sides, not permission to skip a field: if the two
// copies became equal, the test would fail. The shift of 0x3000 is 12288, so 320 becomes 12608 and
// 338 becomes 12626.
const Allowed kAllowed[] = {
    {"*", "header version", "700", "800"},
    {"GearPos", "mouse 1 help", "40980", "0"},  // the whole-gauge help text
    // The pedestal's pictures the newer module numbers 0x3000 higher.
    {"Controls", "element 1.1 bitmap", "320", "12608"},        // elevator-trim wheel
    {"Controls", "element 1.1.1 bitmap", "304", "12592"},      // aileron-trim wheel
    {"Controls", "element 1.1.1.1 bitmap", "293", "12581"},    // rudder-trim knob
    {"Controls", "element 1.1.1.1.1 bitmap", "274", "12562"},  // fuel selector
    {"Controls", "element 1.2 bitmap", "288", "12576"},        // flap lever
    {"Controls", "element 1.6 bitmap", "338", "12626"},        // boost-pump switch
    {"Controls", "mouse 10 help", "40981", "0"},               // flap lever
    {"Controls", "mouse 14 help", "41006", "0"},               // elevator-trim wheel
};

// Finds the entry for a field, or null when the copies have to agree on it. The std::string
// operands make the comparisons go by content, not by pointer.
const Allowed* allowed(const std::string& gauge, const std::string& where) {
  for (const Allowed& a : kAllowed)
    if ((a.gauge == std::string("*") || gauge == a.gauge) && where == a.where) return &a;
  return nullptr;
}

// googletest builds a new fixture for each test, so each has its own Host and loaded modules.
// older and newer point at modules obtained from h, and tests load further ones while using them,
// so load() must leave earlier references valid.
class Editions : public testing::Test {
 protected:
  void SetUp() override {
    // The search path has to be in place before the first load.
    h.module_path = {PANEL_MODULE_DIR};
    older = &h.load("Kavrel0");
    newer = &h.load("Gauge_Kavrel");
  }
  // The module of that name, loaded on first use.
  host::Module& module(const char* name) {
    // Looks for a loaded module first, so repeated calls in a loop work on the same one.
    if (host::Module* m = h.module(name)) return *m;
    return h.load(name);
  }
  host::Host h;
  host::Module* older = nullptr;
  host::Module* newer = nullptr;
};

// The names found in both Kavrel0 and Gauge_Kavrel. Others, such as Flaps, stand in the older
// table alone, and Controls is compared from Kavrel2 further down.
const char* const kSharedGauges[] = {"GearPos", "Egt", "Warning_stall", "GearIndi", "Wiskeybmp"};

TEST_F(Editions, SharedGaugesDeclareTheSameData) {
  for (const char* name : kSharedGauges) {
    SCOPED_TRACE(name);
    const GaugeHeader* old_gauge = older->find_gauge(name);
    const GaugeHeader* new_gauge = newer->find_gauge(name);
    ASSERT_NE(old_gauge, nullptr);
    ASSERT_NE(new_gauge, nullptr);
    // A fresh Describer for each copy, since the fields and visited elements accumulate in the
    // object.
    const std::vector<Field> a = Describer(old_gauge).describe();
    const std::vector<Field> b = Describer(new_gauge).describe();
    // Guards against a comparison that passes for want of data: with neither elements nor mouse
    // list, a gauge yields just 7 fields, six of the header and one for the mouse list.
    ASSERT_GT(a.size(), 20u) << "a gauge has a root element and a mouse list";
    // Equal sizes make index i valid in both lists. The check of where in the loop then stops at
    // the first shift, which would otherwise show up as a run of unrelated value differences.
    ASSERT_EQ(a.size(), b.size()) << "the copies differ in structure";
    for (size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(a[i].where, b[i].where) << "the copies differ in structure";
      // A named difference has to appear with its exact old and new values; any other field has to
      // be equal.
      if (const Allowed* d = allowed(name, a[i].where)) {
        EXPECT_EQ(a[i].value, d->older) << a[i].where;
        EXPECT_EQ(b[i].value, d->newer) << a[i].where;
      } else {
        EXPECT_EQ(a[i].value, b[i].value) << a[i].where;
      }
    }
  }
}

TEST_F(Editions, SharedGaugesCarryTheSamePictures) {
  for (const char* name : kSharedGauges) {
    SCOPED_TRACE(name);
    // Kept as a named object because its bitmaps() are read after the walk; the returned fields
    // aren't needed here.
    Describer d(older->find_gauge(name));
    d.describe();
    ASSERT_FALSE(d.bitmaps().empty());
    // One set of numbers serves both modules, because kAllowed permits no bitmap difference for
    // these gauges.
    for (uint32_t id : d.bitmaps()) {
      const host::Bitmap* a = older->bitmaps().find(id);
      // Both lookups are asserted non-null before the comparisons below dereference them.
      const host::Bitmap* b = newer->bitmaps().find(id);
      ASSERT_NE(a, nullptr) << "Kavrel0 lacks bitmap " << id;
      ASSERT_NE(b, nullptr) << "Gauge_Kavrel lacks bitmap " << id;
      EXPECT_EQ(a->width, b->width) << id;
      EXPECT_EQ(a->height, b->height) << id;
      EXPECT_EQ(a->bits_per_pixel, b->bits_per_pixel) << id;
      EXPECT_EQ(a->palette, b->palette) << id;
      EXPECT_EQ(a->indices, b->indices) << id;
      EXPECT_EQ(a->pixels, b->pixels) << id;
    }
  }
}

// The older edition's element list holds a null entry after the root.
TEST_F(Editions, OlderElementListsEndWithANullEntry) {
  // Covers each gauge in the module's table, not just the shared ones.
  for (const GaugeHeader* g : older->gauges()) {
    const std::string name = g->name;
    ElementHeader* const* elements = g->elements;
    // An assertion, not an expectation, because the next lines index the list.
    ASSERT_NE(elements, nullptr) << name;
    EXPECT_NE(elements[0], nullptr) << name;
    EXPECT_EQ(elements[1], nullptr) << name;
  }
}

std::vector<std::string> names(const host::Module& m) {
  std::vector<std::string> n;
  for (const GaugeHeader* g : m.gauges()) {
    // emplace_back takes its argument by reference, which a packed field can't be bound to, hence
    // the local.
    const char* name = g->name;
    n.emplace_back(name);
  }
  return n;
}

// The gauge tables in table order, as far as their gauges are built.
TEST_F(Editions, GaugeTablesListTheirGaugesInOrder) {
  // Whole lists are compared, so adding, removing or moving a gauge in a table means changing the
  // list here.
  EXPECT_EQ(names(*older), (std::vector<std::string>{"Wiskeybmp", "Flaps", "GearPos", "Acelerador", "Mescla", "Paso",
                                                     "TrimVmove", "Egt", "Warning_stall", "GearIndi"}));
  EXPECT_EQ(names(*newer),
            (std::vector<std::string>{"Attitude", "Control_Surfaces", "Fuel", "Temperature", "FlightMap", "GearPos",
                                      "Egt", "Warning_stall", "Wiskeybmp", "GearIndi", "Turn", "Altimetro", "Clock",
                                      "Gmeter", "RadioCompass", "CompassNop", "Hobb", "Controls"}));
  EXPECT_EQ(names(h.load("Kavrel2")), (std::vector<std::string>{"Controls"}));
  // For these four modules just the first seven entries are fixed; what follows them is left open.
  for (const char* module_name : {"Gauge_Kavrel2", "Gauge_Kavrel3", "Gauge_Kavrel4", "Gauge_Kavrel5"}) {
    SCOPED_TRACE(module_name);
    const std::vector<std::string> table = names(module(module_name));
    const std::vector<std::string> common = {"Attitude",    "Control_Surfaces", "Fuel",     "Fuel_Selector",
                                             "Temperature", "Whiskey",          "FlightMap"};
    // Has to hold before the next line, which would otherwise form an iterator past the end of a
    // shorter table.
    ASSERT_GE(table.size(), common.size());
    EXPECT_EQ(std::vector<std::string>(table.begin(), table.begin() + common.size()), common);
  }
}

// The common instruments are one design in every newer-edition module: the
// same declared data, field by field, and byte-identical pictures under the
// same numbers. Gauge_Kavrel2 carries all six and stands for the rest.
TEST_F(Editions, CommonGaugesAreTheSameInEveryNewerModule) {
  const char* const kCommon[] = {"Attitude",    "Control_Surfaces", "Fuel",     "Fuel_Selector",
                                 "Temperature", "Whiskey",          "FlightMap"};
  const char* const kModules[] = {"Gauge_Kavrel", "Gauge_Kavrel3", "Gauge_Kavrel4", "Gauge_Kavrel5"};
  // The model's gauge is described once per name and then held against each of the four other
  // modules.
  host::Module& model = module("Gauge_Kavrel2");
  for (const char* name : kCommon) {
    const GaugeHeader* model_gauge = model.find_gauge(name);
    ASSERT_NE(model_gauge, nullptr) << name;
    Describer model_description(model_gauge);
    const std::vector<Field> a = model_description.describe();
    ASSERT_GT(a.size(), 20u) << "a gauge has a root element and a mouse list";
    for (const char* module_name : kModules) {
      SCOPED_TRACE(std::string(module_name) + "!" + name);
      host::Module& m = module(module_name);
      const GaugeHeader* g = m.find_gauge(name);
      // Gauge_Kavrel alone goes without the fuel selector and the whiskey compass.
      const bool carried = std::string(module_name) != "Gauge_Kavrel" ||
                           (std::string(name) != "Fuel_Selector" && std::string(name) != "Whiskey");
      // Works in both directions: a gauge that should be absent must not be found either. For
      // Gauge_Kavrel and "Whiskey", carried is false, so the lookup has to give null, and the loop
      // then moves on.
      ASSERT_EQ(g != nullptr, carried);
      if (!g) continue;
      const std::vector<Field> b = Describer(g).describe();
      ASSERT_EQ(a.size(), b.size()) << "the copies differ in structure";
      // allowed() isn't consulted here, so even the header version has to agree among these
      // modules.
      for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].where, b[i].where) << "the copies differ in structure";
        EXPECT_EQ(a[i].value, b[i].value) << a[i].where;
      }
      // The bitmap fields were compared above, so the model's numbers are looked up in both
      // modules.
      for (uint32_t id : model_description.bitmaps()) {
        const host::Bitmap* x = model.bitmaps().find(id);
        const host::Bitmap* y = m.bitmaps().find(id);
        ASSERT_NE(x, nullptr) << "Gauge_Kavrel2 lacks bitmap " << id;
        ASSERT_NE(y, nullptr) << module_name << " lacks bitmap " << id;
        EXPECT_EQ(x->width, y->width) << id;
        EXPECT_EQ(x->height, y->height) << id;
        EXPECT_EQ(x->bits_per_pixel, y->bits_per_pixel) << id;
        EXPECT_EQ(x->palette, y->palette) << id;
        EXPECT_EQ(x->indices, y->indices) << id;
        EXPECT_EQ(x->pixels, y->pixels) << id;
      }
    }
  }
}

// Whiskey's card is Wiskeybmp's (the scenarios compare what the callbacks
// do): the same place, variables, ranges and failure record, but for its
// pictures' numbers.
TEST_F(Editions, WhiskeyCardIsWiskeybmpsCard) {
  // Picks out the fields of the root's first child. The space after "element 1.1" matters: it
  // keeps out descendants such as "element 1.1.1 kind" and siblings such as "element 1.10 kind".
  // rfind with position 0 tests for a prefix.
  auto card = [](const GaugeHeader* g) {
    std::vector<Field> fields;
    // describe() returns its list by value, so the loop's range stays alive after the temporary
    // Describer is gone.
    for (const Field& f : Describer(g).describe())
      if (f.where.rfind("element 1.1 ", 0) == 0 && f.where != "element 1.1 bitmap") fields.push_back(f);
    return fields;
  };
  const GaugeHeader* whiskey = module("Gauge_Kavrel2").find_gauge("Whiskey");
  const GaugeHeader* wiskeybmp = newer->find_gauge("Wiskeybmp");
  ASSERT_NE(whiskey, nullptr);
  ASSERT_NE(wiskeybmp, nullptr);
  const std::vector<Field> a = card(whiskey), b = card(wiskeybmp);
  // If the filter matched nothing, both lists would be empty and the loop would prove nothing.
  ASSERT_GT(a.size(), 10u);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].where, b[i].where);
    EXPECT_EQ(a[i].value, b[i].value) << a[i].where;
  }
  // The card's picture number was left out of the comparison, so it is checked on its own. The
  // fields found above show that the root and its first child exist, which makes this chain of
  // pointers valid.
  const uint32_t strip = whiskey->elements[0]->children[0]->bitmap;
  EXPECT_EQ(strip, 9472u);
}

// The pedestal: Kavrel2's copy against Gauge_Kavrel's, the same data but for
// the differences named above (the newer elevator-trim wheel's swapped events
// live in its mouse functions; the scenarios compare them).
TEST_F(Editions, PedestalCopiesDifferOnlyAsNamed) {
  // Kavrel0 has no Controls gauge, so the old copy comes from Kavrel2 and the fixture's older goes
  // unused here.
  const host::Module& pedestal = h.load("Kavrel2");
  const GaugeHeader* old_gauge = pedestal.find_gauge("Controls");
  const GaugeHeader* new_gauge = newer->find_gauge("Controls");
  ASSERT_NE(old_gauge, nullptr);
  ASSERT_NE(new_gauge, nullptr);
  const std::vector<Field> a = Describer(old_gauge).describe();
  const std::vector<Field> b = Describer(new_gauge).describe();
  // By the counts in the message, 31 mouse records of 8 fields make 248 and 13 elements of at
  // least 10 make 130, so 300 is a floor well below the real size.
  ASSERT_GT(a.size(), 300u) << "thirteen elements and thirty-one mouse records";
  ASSERT_EQ(a.size(), b.size()) << "the copies differ in structure";
  int differences = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].where, b[i].where) << "the copies differ in structure";
    if (const Allowed* d = allowed("Controls", a[i].where)) {
      EXPECT_EQ(a[i].value, d->older) << a[i].where;
      EXPECT_EQ(b[i].value, d->newer) << a[i].where;
      // Counting shows up a kAllowed entry that matches no field, which the loop alone would pass
      // over. A new entry for Controls therefore means raising the total checked below.
      ++differences;
    } else {
      EXPECT_EQ(a[i].value, b[i].value) << a[i].where;
    }
  }
  EXPECT_EQ(differences, 9);  // the header version and the eight above
}

// The pictures both pedestal modules carry are the same images: the pedestal
// and the knobs under one number, the fuel selector and the flap lever under
// the newer module's higher ones.
TEST_F(Editions, PedestalPicturesBothModulesCarryAreTheSame) {
  const host::Module& pedestal = h.load("Kavrel2");
  // Older number first, newer second. The moved ones are 12288 higher, as 274 and 12562 show. They
  // are paired by hand because one number can't be looked up in both modules.
  const std::pair<uint32_t, uint32_t> pairs[] = {
      {256, 256},   {257, 257},   {258, 258},   {259, 259},   {274, 12562}, {275, 12563},
      {276, 12564}, {288, 12576}, {289, 12577}, {290, 12578}, {291, 12579},
  };
  for (const auto& [old_id, new_id] : pairs) {
    const host::Bitmap* a = pedestal.bitmaps().find(old_id);
    const host::Bitmap* b = newer->bitmaps().find(new_id);
    // Stops before a null picture is dereferenced; the messages after it give the older number to
    // identify the pair.
    ASSERT_NE(a, nullptr) << "Kavrel2 lacks bitmap " << old_id;
    ASSERT_NE(b, nullptr) << "Gauge_Kavrel lacks bitmap " << new_id;
    EXPECT_EQ(a->width, b->width) << old_id;
    EXPECT_EQ(a->height, b->height) << old_id;
    EXPECT_EQ(a->bits_per_pixel, b->bits_per_pixel) << old_id;
    EXPECT_EQ(a->palette, b->palette) << old_id;
    EXPECT_EQ(a->indices, b->indices) << old_id;
    EXPECT_EQ(a->pixels, b->pixels) << old_id;
  }
}

}  // namespace
