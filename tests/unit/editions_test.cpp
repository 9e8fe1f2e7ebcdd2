// The gauges that both editions carry are one design: loaded through the
// host, Kavrel0's and Gauge_Kavrel's copies declare the same data, field by
// field, but for the header version and the differences named below. (Their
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
  std::string where;
  std::string value;
};

// Packed records: every field is copied to a local or passed by value before
// it is formatted, never bound to a reference.
std::string num(int64_t v) { return std::to_string(v); }
std::string dbl(double v) { return host::format_number(v); }
std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%X", v);
  return b;
}
std::string point(Point p) { return num(p.x) + "," + num(p.y); }
std::string set_or_null(const void* p) { return p ? "set" : "null"; }
template <class F>
std::string set_or_null_fn(F f) {
  return f ? "set" : "null";
}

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
    if (elements) element(elements[0], "1");
    mouse();
    return fields_;
  }

  const std::set<uint32_t>& bitmaps() const { return bitmaps_; }

 private:
  void add(const std::string& where, const std::string& value) { fields_.push_back({where, value}); }

  void variable(const std::string& where, const VariableBlock& block) {
    const uint32_t token = block.token, type = block.type;
    const void* data = block.data;
    add(where + " token", num(token));
    add(where + " host fields", data == nullptr && type == 0 ? "0" : "set at load");
  }

  void table(const std::string& where, const NonlinearityRow* rows, uint32_t count) {
    add(where + " table", set_or_null(rows));
    add(where + " table rows", num(count));
    for (uint32_t i = 0; rows && i < count && i < 4096; ++i) {
      const Point p = rows[i].point;
      const double value = rows[i].value, host_use = rows[i].host_use;
      add(where + " row " + num(i), point(p) + " " + dbl(value) + " host " + dbl(host_use));
    }
  }

  void element(ElementHeader* e, const std::string& path) {
    const std::string at = "element " + path;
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
    add(at + " reserved", num(reserved0a) + "," + num(reserved0b) + " " + set_or_null(reserved1) + " " +
                              num(reserved2));
    add(at + " offset", point(offset));
    add(at + " gauge", owner == gauge_ ? "its own" : owner ? "another" : "null");
    add(at + " draw flags", hex(flags));
    add(at + " further flags", hex(further));
    std::string failure_list = failures ? "" : "none";
    for (size_t i = 0; failures && i < 64; ++i) {
      const uint32_t key = failures[i].key, action = failures[i].action;
      const uintptr_t host_use = failures[i].host_use;
      failure_list += "(" + num(key) + "," + num(action) + "," + num(static_cast<int64_t>(host_use)) + ")";
      if (key == 0) break;
    }
    add(at + " failures", failure_list);

    uint32_t shown_bitmaps = 1;  // how many consecutive resources the element shows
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
        for (int i = 0; i < 3; ++i) variable(at + " variable " + num(i), s.variables[i]);
        const int32_t w = s.box_width, h = s.box_height;
        const uint32_t text = s.text_colour, back = s.background_colour, high = s.highlight_colour;
        const uint32_t weight = s.font_weight, charset = s.charset, format = s.text_format, max = s.max_chars;
        char face[sizeof s.font_face + 1] = {};
        std::memcpy(face, s.font_face, sizeof s.font_face);
        add(at + " box", num(w) + "x" + num(h));
        add(at + " colours", hex(text) + " " + hex(back) + " " + hex(high));
        add(at + " font", std::string(face) + " " + num(weight) + " " + num(charset));
        add(at + " format", hex(format) + " max " + num(max));
        add(at + " callback", set_or_null_fn(s.callback));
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
        const float tx = s.texture_scale_x, ty = s.texture_scale_y;
        variable(at + " variable x", s.variable_x);
        variable(at + " variable y", s.variable_y);
        variable(at + " variable turn", s.variable_turn);
        add(at + " scales", dbl(sx) + " " + dbl(sy) + " " + dbl(st));
        add(at + " texture scale", dbl(tx) + " " + dbl(ty));
        add(at + " callbacks", set_or_null_fn(s.callback_x) + " " + set_or_null_fn(s.callback_y) + " " +
                                   set_or_null_fn(s.callback_turn));
        shown_bitmaps = 2;  // the texture and its window
        break;
      }
      default: break;
    }
    for (uint32_t k = 0; k < shown_bitmaps && k < 64; ++k) bitmaps_.insert(bitmap + k);

    size_t count = 0;
    while (children && children[count] && count < 4096) ++count;
    add(at + " children", children ? num(static_cast<int64_t>(count)) : "null");
    for (size_t i = 0; i < count; ++i) element(children[i], path + "." + num(static_cast<int64_t>(i + 1)));
  }

  void mouse() {
    const MouseRect* list = gauge_->mouse_rects;
    add("mouse list", set_or_null(list));
    for (size_t i = 0; list && i < 4096; ++i) {
      const MouseRect& r = list[i];
      const uint32_t type = r.type, help = r.help_id, flags = r.flags, key_event = r.key_event;
      const int32_t cursor = r.cursor;
      const Box box = r.box;
      const MouseAction action = r.action;
      const void* extra = r.extra;
      const std::string at = "mouse " + num(static_cast<int64_t>(i + 1));
      add(at + " type", num(type));
      add(at + " box", num(box.x) + "," + num(box.y) + "," + num(box.width) + "," + num(box.height));
      add(at + " cursor", num(cursor));
      add(at + " help", num(help));
      add(at + " flags", hex(flags));
      add(at + " key event", num(key_event));
      add(at + " function", type == kMouseTooltip ? std::string(action.tooltip_text ? action.tooltip_text : "(null)")
                                                  : set_or_null_fn(action.function));
      add(at + " extra", set_or_null(extra));
      if (type == kMouseEndOfList) break;
    }
  }

  const GaugeHeader* gauge_;
  std::vector<Field> fields_;
  std::set<ElementHeader*> seen_;
  std::set<uint32_t> bitmaps_;
};

// Where the copies may differ, and how.
struct Allowed {
  const char* gauge;
  const char* where;
  const char* older;
  const char* newer;
};
const Allowed kAllowed[] = {
    {"*", "header version", "700", "800"},
    {"GearPos", "mouse 1 help", "40980", "0"},  // the whole-gauge help text
};

const Allowed* allowed(const std::string& gauge, const std::string& where) {
  for (const Allowed& a : kAllowed)
    if ((a.gauge == std::string("*") || gauge == a.gauge) && where == a.where) return &a;
  return nullptr;
}

class Editions : public testing::Test {
 protected:
  void SetUp() override {
    h.module_path = {PANEL_MODULE_DIR};
    older = &h.load("Kavrel0");
    newer = &h.load("Gauge_Kavrel");
  }
  host::Host h;
  host::Module* older = nullptr;
  host::Module* newer = nullptr;
};

const char* const kSharedGauges[] = {"GearPos", "Egt", "Warning_stall", "GearIndi", "Wiskeybmp"};

TEST_F(Editions, SharedGaugesDeclareTheSameData) {
  for (const char* name : kSharedGauges) {
    SCOPED_TRACE(name);
    const GaugeHeader* old_gauge = older->find_gauge(name);
    const GaugeHeader* new_gauge = newer->find_gauge(name);
    ASSERT_NE(old_gauge, nullptr);
    ASSERT_NE(new_gauge, nullptr);
    const std::vector<Field> a = Describer(old_gauge).describe();
    const std::vector<Field> b = Describer(new_gauge).describe();
    ASSERT_GT(a.size(), 20u) << "a gauge has a root element and a mouse list";
    ASSERT_EQ(a.size(), b.size()) << "the copies differ in structure";
    for (size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(a[i].where, b[i].where) << "the copies differ in structure";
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
    Describer d(older->find_gauge(name));
    d.describe();
    ASSERT_FALSE(d.bitmaps().empty());
    for (uint32_t id : d.bitmaps()) {
      const host::Bitmap* a = older->bitmaps().find(id);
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
  for (const GaugeHeader* g : older->gauges()) {
    const std::string name = g->name;
    ElementHeader* const* elements = g->elements;
    ASSERT_NE(elements, nullptr) << name;
    EXPECT_NE(elements[0], nullptr) << name;
    EXPECT_EQ(elements[1], nullptr) << name;
  }
}

std::vector<std::string> names(const host::Module& m) {
  std::vector<std::string> n;
  for (const GaugeHeader* g : m.gauges()) {
    const char* name = g->name;
    n.emplace_back(name);
  }
  return n;
}

// The gauge tables in table order, as far as their gauges are built.
TEST_F(Editions, GaugeTablesListTheirGaugesInOrder) {
  EXPECT_EQ(names(*older), (std::vector<std::string>{"Wiskeybmp", "Flaps", "GearPos", "Acelerador", "Mescla", "Paso",
                                                      "TrimVmove", "Egt", "Warning_stall", "GearIndi"}));
  EXPECT_EQ(names(*newer), (std::vector<std::string>{"FlightMap", "GearPos", "Egt", "Warning_stall", "Wiskeybmp", "GearIndi", "Turn",
                                                      "Altimetro", "Clock", "Gmeter", "RadioCompass", "CompassNop",
                                                      "Hobb"}));
}

}  // namespace
