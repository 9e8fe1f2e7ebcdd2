/*
 * Flattens an open gauge into a GaugeDescription and turns that into JSON. describe() walks the
 * element states and mouse areas the instance built when it was opened, and reads the module's
 * packed records through them; the helpers above it each fill one part of an element's entry
 * according to its kind. The bitmap numbers gathered on the way are looked up in the module at the
 * end. The result holds copies only, so it can outlive the gauge, and to_json() works from it
 * alone without touching the module.
 */
#include "host/describe.h"

#include <array>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "host/host.h"
#include "host/text.h"

namespace host {

using namespace frame;

namespace {

// Indexed by element kind; pinned to the kinds.
constexpr std::array kKindNames = {"static", "needle", "string", "slider", "icon", "moving", "sprite"};
static_assert(kKindNames.size() == kSprite + 1, "one name per element kind");

// build_areas keeps only parents, children and tooltips, so the default is not reached for the
// areas of an opened gauge.
const char* area_type_name(uint32_t type) {
  switch (type) {
    case kMouseParent: return "parent";
    case kMouseChild: return "child";
    case kMouseTooltip: return "tooltip";
    default: return "unknown";
  }
}

// The block's type is written by the host when it stores a value, so before the first update it
// says nothing about what was delivered. Any type but integer counts as a number, as in
// block_value.
std::string delivered(const VariableBlock& block, bool updated) {
  if (!updated) return "none";
  const uint32_t type = block.type;
  return type == kVariableInteger ? "integer" : "number";
}

// Packed records: each field is copied out before use.
void read_tokens(ElementHeader* e, bool updated, ElementDescription& d) {
  auto add = [&](const char* role, const VariableBlock& block) {
    const uint32_t token = block.token;
    d.tokens.push_back({role, token, delivered(block, updated)});
  };
  // Needles and icons read one value; sliders, moving images and sprites an
  // x and a y, each with its own callback.
  auto one_value = [&](const auto& element) {
    add("value", element.variable);
    d.has_callback = element.callback != nullptr;
  };
  auto two_axes = [&](const auto& element) {
    add("x", element.variable_x);
    add("y", element.variable_y);
    d.has_callback = element.callback_x || element.callback_y;
  };
  switch (e->kind) {
    case kNeedle: one_value(element_as<Needle>(e)); break;
    case kIcon: one_value(element_as<Icon>(e)); break;
    case kSlider: two_axes(element_as<Slider>(e)); break;
    case kMovingImage: two_axes(element_as<MovingImage>(e)); break;
    case kSprite: {
      auto& s = element_as<Sprite>(e);
      two_axes(s);
      add("turn", s.variable_turn);
      // two_axes has already set the flag from the x and y callbacks, so the turn's callback is
      // added to it rather than assigned over it.
      d.has_callback = d.has_callback || s.callback_turn;
      break;
    }
    case kString: {
      auto& s = element_as<String>(e);
      static constexpr const char* kRoles[] = {"text 1", "text 2", "text 3"};
      for (size_t i = 0; i < 3; ++i) add(kRoles[i], s.variables[i]);
      d.has_callback = s.callback != nullptr;
      break;
    }
    default: break;
  }
}

// Bitmap numbers run on from the element's own: an icon with bitmap 100 and 3 states shows 100,
// 101 and 102, while a moving image or sprite with bitmap 100 shows 100 and 101. A string draws
// text and names none.
std::vector<uint32_t> shown_bitmaps(ElementHeader* e) {
  const uint32_t bitmap = e->bitmap;
  switch (e->kind) {
    case kString: return {};
    case kIcon: {
      // The count comes from the module, so the list is capped lest a damaged record make it huge.
      // icon_states in read_drawing keeps the declared count: an icon declaring 200 states lists
      // 64 bitmaps but still reports 200.
      const uint32_t states = std::min<uint32_t>(element_as<Icon>(e).states, 64);
      std::vector<uint32_t> ids;
      for (uint32_t k = 0; k < states; ++k) ids.push_back(bitmap + k);
      return ids;
    }
    case kMovingImage:
    case kSprite: return {bitmap, bitmap + 1};
    default: return {bitmap};
  }
}

// The parameters drawing needs, copied out of the packed records.
void read_drawing(ElementHeader* e, ElementDescription& d) {
  switch (e->kind) {
    case kIcon: d.icon_states = element_as<Icon>(e).states; break;
    case kSlider: {
      auto& sl = element_as<Slider>(e);
      d.scale_x = sl.scale_x;
      d.scale_y = sl.scale_y;
      break;
    }
    case kSprite: {
      auto& sp = element_as<Sprite>(e);
      d.scale_x = sp.scale_x;
      d.scale_y = sp.scale_y;
      d.scale_turn = sp.scale_turn;
      d.texture_scale_x = sp.texture_scale_x;
      d.texture_scale_y = sp.texture_scale_y;
      break;
    }
    case kString: {
      auto& s = element_as<String>(e);
      ElementDescription::Text& t = d.text;
      t.box_width = s.box_width;
      t.box_height = s.box_height;
      t.colour = s.text_colour;
      t.background = s.background_colour;
      t.highlight = s.highlight_colour;
      // The length is bounded by the field, as a face name that fills it need not end in a zero.
      t.font_face.assign(s.font_face, strnlen(s.font_face, sizeof s.font_face));
      t.font_weight = s.font_weight;
      t.charset = s.charset;
      t.format = s.text_format;
      t.max_chars = s.max_chars;
      break;
    }
    default: break;
  }
}

// Four plain numbers in braces become a JSON array, in the order x, y, width, height.
nlohmann::json box_json(const Box& b) { return {b.x, b.y, b.width, b.height}; }

}  // namespace

// The kind is read from the module and may be any number, so it is checked against the table
// first: 6 gives "sprite", 7 gives "unknown".
const char* element_kind_name(uint32_t kind) { return kind < kKindNames.size() ? kKindNames[kind] : "unknown"; }

GaugeDescription describe(const GaugeInstance& gauge) {
  GaugeDescription d;
  const GaugeHeader* h = gauge.header();
  d.module = gauge.module().name();
  const char* name = h->name;
  // A std::string must not be built from a null pointer, so a gauge without a name gets an empty
  // one.
  d.name = name ? name : "";
  d.version = h->version;
  d.size_value = h->size_value;
  d.has_callback = h->callback != nullptr;
  d.width = gauge.width();
  d.height = gauge.height();
  // A set, so that a bitmap shared by several elements is listed once and the list comes out in
  // ascending order.
  std::set<uint32_t> used;
  for (const ElementState& s : gauge.elements()) {
    ElementHeader* e = s.element;
    ElementDescription el;
    el.path = s.path;
    el.depth = s.depth;
    el.kind = e->kind;
    el.kind_name = element_kind_name(e->kind);
    el.bitmap = e->bitmap;
    el.bitmaps = shown_bitmaps(e);
    el.position = e->position;
    el.offset = e->offset;
    el.draw_flags = e->draw_flags;
    // The same test pre_draw makes before it hands out a surface; on other kinds the flag has no
    // effect there.
    el.drawing_surface = e->kind == kStaticImage && (e->draw_flags & kDrawSurface);
    // update_element sets drawn at its end, so until then the tokens are listed with type "none".
    read_tokens(e, s.drawn, el);
    read_drawing(e, el);
    // A list whose end record is missing is read no further than this.
    for (size_t i = 0; e->failures && i < 256 && e->failures[i].key != 0; ++i)
      el.failures.push_back({e->failures[i].key, e->failures[i].action});
    // Must come before the move below, which leaves el's vectors without their contents.
    used.insert(el.bitmaps.begin(), el.bitmaps.end());
    d.elements.push_back(std::move(el));
  }
  for (const MouseArea& a : gauge.areas()) {
    const MouseRect& r = *a.rect;
    AreaDescription area;
    area.index = a.index;
    area.type = r.type;
    area.type_name = area_type_name(r.type);
    area.depth = a.depth;
    // Both boxes are kept because they differ inside a parent: a child listed at 5, 5 within an
    // outermost parent at 10, 20 resolves to 15, 25. A listed box of four zeros resolves to the
    // whole enclosing box.
    area.declared = r.box;
    area.box = a.box;
    area.cursor = r.cursor;
    area.help_id = r.help_id;
    area.flags = r.flags;
    area.key_event = r.key_event;
    area.action = r.type == kMouseTooltip ? "tooltip" : r.action.function ? "function" : r.key_event ? "event" : "none";
    d.areas.push_back(area);
  }
  // A number the module has no bitmap for still gets an entry, with carried false and its sizes 0,
  // so a missing bitmap shows up in the listing.
  for (uint32_t id : used) {
    BitmapUse b;
    b.id = id;
    if (const Bitmap* bitmap = gauge.module().bitmaps().find(id)) {
      b.carried = true;
      b.width = bitmap->width;
      b.height = bitmap->height;
      b.bits_per_pixel = bitmap->bits_per_pixel;
    }
    d.bitmaps.push_back(b);
  }
  return d;
}

nlohmann::json to_json(const GaugeDescription& d) {
  // Made an array explicitly: a default json value is null, and a gauge with no entries should
  // give [] instead.
  nlohmann::json elements = nlohmann::json::array();
  for (const ElementDescription& e : d.elements) {
    nlohmann::json tokens = nlohmann::json::array(), failures = nlohmann::json::array();
    // nlohmann::json reads a brace list made up of pairs that start with a string as an object, so
    // each push adds one object with these keys.
    for (const TokenRead& t : e.tokens) tokens.push_back({{"role", t.role}, {"token", t.token}, {"type", t.type}});
    for (const FailureDescription& f : e.failures) failures.push_back({{"key", f.key}, {"action", f.action}});
    elements.push_back({{"path", e.path},
                        {"depth", e.depth},
                        {"kind", e.kind_name},
                        {"bitmap", e.bitmap},
                        {"bitmaps", e.bitmaps},
                        {"position", {e.position.x, e.position.y}},
                        {"offset", {e.offset.x, e.offset.y}},
                        {"draw_flags", e.draw_flags},
                        {"drawing_surface", e.drawing_surface},
                        {"callback", e.has_callback},
                        {"tokens", tokens},
                        {"failures", failures}});
    // A reference to the entry just added, good until the next push_back. Keys that belong to one
    // kind are added through it, so a reader must expect "states", "scale", "texture_scale" and
    // "text" to be absent elsewhere.
    nlohmann::json& drawing = elements.back();
    switch (e.kind) {
      case kIcon: drawing["states"] = e.icon_states; break;
      case kSlider: drawing["scale"] = {e.scale_x, e.scale_y}; break;
      case kSprite:
        // Three numbers here, the last in degrees per unit, against two for a slider under the
        // same key; readers have to look at the kind first.
        drawing["scale"] = {e.scale_x, e.scale_y, e.scale_turn};
        drawing["texture_scale"] = {e.texture_scale_x, e.texture_scale_y};
        break;
      case kString:
        drawing["text"] = {{"box", {e.text.box_width, e.text.box_height}},
                           {"colour", e.text.colour},
                           {"background", e.text.background},
                           {"highlight", e.text.highlight},
                           {"font_face", e.text.font_face},
                           {"font_weight", e.text.font_weight},
                           {"charset", e.text.charset},
                           {"format", e.text.format},
                           {"max_chars", e.text.max_chars}};
        break;
      default: break;
    }
  }
  nlohmann::json areas = nlohmann::json::array();
  for (const AreaDescription& a : d.areas)
    areas.push_back({{"index", a.index},
                     {"type", a.type_name},
                     {"depth", a.depth},
                     {"declared", box_json(a.declared)},
                     {"box", box_json(a.box)},
                     {"cursor", a.cursor},
                     {"help_id", a.help_id},
                     {"flags", a.flags},
                     {"key_event", a.key_event},
                     {"action", a.action}});
  nlohmann::json bitmaps = nlohmann::json::array();
  for (const BitmapUse& b : d.bitmaps)
    bitmaps.push_back({{"id", b.id},
                       {"carried", b.carried},
                       {"width", b.width},
                       {"height", b.height},
                       {"bits_per_pixel", b.bits_per_pixel}});
  // The names come from the module (its file's and its header's): JSON wants
  // UTF-8, which another author's module need not hold.
  return {{"module", utf8_or_1252(d.module)},
          {"name", utf8_or_1252(d.name)},
          {"version", d.version},
          {"size_value", d.size_value},
          {"callback", d.has_callback},
          {"width", d.width},
          {"height", d.height},
          {"elements", elements},
          {"areas", areas},
          {"bitmaps", bitmaps}};
}

}  // namespace host
