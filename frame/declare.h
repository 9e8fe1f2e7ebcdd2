// Builders with which a gauge source declares its gauges as constant data.
//
// Each builder takes a small spec whose fields are given by designated
// initialisers in the order a gauge's description lists them (bitmap,
// position, pivot, token, callback, table, flags), and returns the ABI record
// with every host-owned field at 0. All of them are constexpr, so every
// record is constant-initialised when the module is loaded.
#pragma once

#include <array>
#include <span>

#include "frame/edition.h"
#include "frame/numeric.h"
#include "frame/services.h"

namespace frame {

using ElementList = ElementHeader* const[kElementListLength];
inline constexpr FailureRecord kEndOfFailures{};
// While the simulator reports failure key, the host applies action to the element.
constexpr FailureRecord failure(uint32_t key, uint32_t action) { return FailureRecord{.key = key, .action = action}; }

constexpr VariableBlock variable(uint32_t token) { return VariableBlock{.token = token}; }
constexpr NonlinearityRow row(int32_t x, int32_t y, double value) {
  return NonlinearityRow{.point = {x, y}, .value = value};
}

// ------------------------------------------------------------ elements ----

struct ElementCommon {
  ElementHeader* const* children = nullptr;  // null-terminated, or null
  FailureRecord* failures = nullptr;         // ended by kEndOfFailures, or null
  uint32_t draw_flags = 0;
  GaugeHeader* gauge = nullptr;
};

constexpr ElementHeader element_header(ElementKind kind, uint32_t bitmap, Point position, Point offset,
                                       const ElementCommon& common) {
  return ElementHeader{
      .kind = kind,
      .bitmap = bitmap,
      .position = position,
      .reserved0 = {0, 0},
      .offset = offset,
      .gauge = common.gauge,
      .reserved1 = nullptr,
      .children = common.children,
      .failures = common.failures,
      .draw_flags = common.draw_flags,
      .further_flags = 0,
      .reserved2 = 0,
  };
}

struct StaticImageSpec {
  uint32_t bitmap;
  Point position;
  uint32_t draw_flags;
  ElementHeader* const* children = nullptr;
  FailureRecord* failures = nullptr;
  GaugeHeader* gauge = nullptr;
};

constexpr StaticImage static_image(const StaticImageSpec& s) {
  return StaticImage{.header = element_header(kStaticImage, s.bitmap, s.position, {0, 0},
                                              {s.children, s.failures, s.draw_flags, s.gauge})};
}

struct NeedleSpec {
  uint32_t bitmap;
  Point position;  // the pivot on the dial
  Point pivot;     // the pivot in the needle bitmap
  uint32_t token;
  ElementCallback callback = nullptr;
  std::span<NonlinearityRow> table = {};
  uint32_t max_turn = 0;
  FailureRecord* failures = nullptr;
  uint32_t draw_flags;
  ElementHeader* const* children = nullptr;
  GaugeHeader* gauge = nullptr;
};

constexpr Needle needle(const NeedleSpec& s) {
  return Needle{
      .header = element_header(kNeedle, s.bitmap, s.position, s.pivot, {s.children, s.failures, s.draw_flags, s.gauge}),
      .variable = variable(s.token),
      .table = s.table.empty() ? nullptr : s.table.data(),
      .table_rows = static_cast<uint32_t>(s.table.size()),
      .max_turn = s.max_turn,
      .callback = s.callback,
  };
}

struct IconSpec {
  uint32_t bitmap;  // state 0; state k shows bitmap + k
  Point position;
  uint32_t states;
  uint32_t token;
  ElementCallback callback = nullptr;
  uint32_t switch_mode = 0;
  FailureRecord* failures = nullptr;
  uint32_t draw_flags;
  ElementHeader* const* children = nullptr;
  GaugeHeader* gauge = nullptr;
};

constexpr Icon icon(const IconSpec& s) {
  return Icon{
      .header = element_header(kIcon, s.bitmap, s.position, {0, 0}, {s.children, s.failures, s.draw_flags, s.gauge}),
      .variable = variable(s.token),
      .switch_mode = s.switch_mode,
      .states = s.states,
      .callback = s.callback,
  };
}

struct SliderSpec {
  uint32_t bitmap;
  Point position;
  uint32_t token_x;
  double scale_x;
  uint32_t token_y;
  double scale_y;
  ElementCallback callback_x = nullptr;
  ElementCallback callback_y = nullptr;
  FailureRecord* failures = nullptr;
  uint32_t draw_flags;
  ElementHeader* const* children = nullptr;
  GaugeHeader* gauge = nullptr;
};

constexpr Slider slider(const SliderSpec& s) {
  return Slider{
      .header = element_header(kSlider, s.bitmap, s.position, {0, 0}, {s.children, s.failures, s.draw_flags, s.gauge}),
      .variable_x = variable(s.token_x),
      .scale_x = s.scale_x,
      .variable_y = variable(s.token_y),
      .scale_y = s.scale_y,
      .callback_x = s.callback_x,
      .callback_y = s.callback_y,
  };
}

struct MovingImageSpec {
  uint32_t bitmap;  // the strip; its window is bitmap + 1
  Point position;
  uint32_t token_x;
  double min_x, max_x;
  uint32_t token_y;
  double min_y, max_y;
  ElementCallback callback_x = nullptr;
  ElementCallback callback_y = nullptr;
  FailureRecord* failures = nullptr;
  uint32_t draw_flags;
  ElementHeader* const* children = nullptr;
  GaugeHeader* gauge = nullptr;
};

constexpr MovingImage moving_image(const MovingImageSpec& s) {
  return MovingImage{
      .header =
          element_header(kMovingImage, s.bitmap, s.position, {0, 0}, {s.children, s.failures, s.draw_flags, s.gauge}),
      .variable_x = variable(s.token_x),
      .min_x = s.min_x,
      .max_x = s.max_x,
      .variable_y = variable(s.token_y),
      .min_y = s.min_y,
      .max_y = s.max_y,
      .callback_x = s.callback_x,
      .callback_y = s.callback_y,
  };
}

struct SpriteSpec {
  uint32_t bitmap;  // the texture; its window is bitmap + 1
  Point position;
  Point centre;  // about which the texture moves and turns
  uint32_t token_x;
  double scale_x;
  uint32_t token_y;
  double scale_y;
  uint32_t token_turn;
  double scale_turn;
  float texture_scale_x = 1.0f;
  float texture_scale_y = 1.0f;
  ElementCallback callback_x = nullptr;
  ElementCallback callback_y = nullptr;
  ElementCallback callback_turn = nullptr;
  FailureRecord* failures = nullptr;
  uint32_t draw_flags;
  ElementHeader* const* children = nullptr;
  GaugeHeader* gauge = nullptr;
};

constexpr Sprite sprite(const SpriteSpec& s) {
  return Sprite{
      .header =
          element_header(kSprite, s.bitmap, s.position, s.centre, {s.children, s.failures, s.draw_flags, s.gauge}),
      .variable_x = variable(s.token_x),
      .scale_x = s.scale_x,
      .variable_y = variable(s.token_y),
      .scale_y = s.scale_y,
      .variable_turn = variable(s.token_turn),
      .scale_turn = s.scale_turn,
      .texture_scale_x = s.texture_scale_x,
      .texture_scale_y = s.texture_scale_y,
      .callback_x = s.callback_x,
      .callback_y = s.callback_y,
      .callback_turn = s.callback_turn,
  };
}

struct StringSpec {
  Point position;
  int32_t box_width, box_height;
  uint32_t tokens[3] = {0, 0, 0};
  ElementCallback callback;
  uint32_t text_colour;  // 0x00BBGGRR
  uint32_t background_colour;
  uint32_t highlight_colour;
  const char* font_face;
  uint32_t max_chars;
  uint32_t font_weight = 400;
  uint32_t charset = 1;
  uint32_t text_format = 0x25;  // centred horizontally and vertically, one line
  FailureRecord* failures = nullptr;
  uint32_t draw_flags;
  ElementHeader* const* children = nullptr;
  GaugeHeader* gauge = nullptr;
};

constexpr String string_element(const StringSpec& s) {
  String e{
      .header = element_header(kString, kNoBitmap, s.position, {0, 0}, {s.children, s.failures, s.draw_flags, s.gauge}),
      .variables = {variable(s.tokens[0]), variable(s.tokens[1]), variable(s.tokens[2])},
      .box_width = s.box_width,
      .box_height = s.box_height,
      .text_colour = s.text_colour,
      .background_colour = s.background_colour,
      .highlight_colour = s.highlight_colour,
      .font_face = {},
      .font_weight = s.font_weight,
      .charset = s.charset,
      .text_format = s.text_format,
      .max_chars = s.max_chars,
      .callback = s.callback,
  };
  for (std::size_t i = 0; i + 1 < sizeof e.font_face && s.font_face && s.font_face[i]; ++i)
    e.font_face[i] = s.font_face[i];
  return e;
}

// --------------------------------------------------------------- mouse ----

constexpr MouseRect mouse_parent(Box box, uint32_t help_id = 0) {
  return MouseRect{.type = kMouseParent, .box = box, .cursor = kCursorNone, .help_id = help_id};
}
// A child whose use makes the host send key_event itself.
constexpr MouseRect mouse_child_event(Box box, Cursor cursor, uint32_t flags, uint32_t key_event) {
  return MouseRect{.type = kMouseChild, .box = box, .cursor = cursor, .flags = flags, .key_event = key_event};
}
// A child whose use calls function.
constexpr MouseRect mouse_child(Box box, Cursor cursor, uint32_t flags, MouseFunction function) {
  return MouseRect{.type = kMouseChild, .box = box, .cursor = cursor, .flags = flags, .action = {.function = function}};
}
constexpr MouseRect mouse_end_parent() { return MouseRect{.type = kMouseEndOfParent, .cursor = kCursorNone}; }
constexpr MouseRect mouse_end_list() { return MouseRect{.type = kMouseEndOfList, .cursor = kCursorNone}; }
constexpr MouseRect mouse_tooltip(Box box, const char* text, std::span<TooltipArgument> arguments) {
  return MouseRect{.type = kMouseTooltip,
                   .box = box,
                   .cursor = kCursorNone,
                   .key_event = static_cast<uint32_t>(arguments.size()),
                   .action = {.tooltip_text = text},
                   .extra = arguments.data()};
}

// The whole mouse list of a gauge with one area: the gauge's parent (its
// box covering the gauge, with the gauge's help id), one child that calls
// function, and the end records.
using SingleAreaMouseList = std::array<MouseRect, 4>;
constexpr SingleAreaMouseList mouse_single_area(uint32_t help_id, Box box, Cursor cursor, uint32_t flags,
                                                MouseFunction function) {
  return {mouse_parent({0, 0, 0, 0}, help_id), mouse_child(box, cursor, flags, function), mouse_end_parent(),
          mouse_end_list()};
}

// --------------------------------------------------------------- gauge ----

struct GaugeSpec {
  const char* name;  // exactly as the panel configuration spells it
  ElementHeader* const* elements;
  uint32_t size_value;
  MouseRect* mouse_rects;
  GaugeCallback callback = nullptr;
};

constexpr GaugeHeader gauge(const GaugeSpec& s) {
  return GaugeHeader{
      .version = kGaugeHeaderVersion,
      .name = s.name,
      .elements = s.elements,
      .routines = kStandardRoutines,
      .size_value = s.size_value,
      .mouse_rects = s.mouse_rects,
      .callback = s.callback,
  };
}

// -------------------------------------------------------------- module ----

template <std::size_t N>
constexpr LinkageRecord<N> linkage(uint32_t version, const std::array<GaugeHeader*, N>& gauges) {
  LinkageRecord<N> l{.module_id = kModuleIdentifier,
                     .start = module_start,
                     .end = module_end,
                     .flags = 0,
                     .priority = 0,
                     .version = version,
                     .gauges = {}};
  for (std::size_t i = 0; i < N; ++i) l.gauges[i] = gauges[i];
  l.gauges[N] = nullptr;
  return l;
}

// Defines a module's exported Linkage from its gauge table (in table order)
// and tells the frame which gauge is first.
// (Linkage is read-only in use; it is not const so that the C linkage block
// gives it external linkage.)
#define FRAME_MODULE_LINKAGE(version, table)                                \
  extern "C" {                                                              \
  FRAME_EXPORT constinit auto Linkage = ::frame::linkage((version), table); \
  }                                                                         \
  ::frame::GaugeHeader* ::frame::first_gauge() { return Linkage.gauges[0]; }

}  // namespace frame
