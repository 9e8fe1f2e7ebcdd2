// The gauge description model: element records of the seven kinds, variable
// blocks, nonlinearity tables, failure records, mouse rectangles and the
// tooltip argument record.
//
// Every record here is static data of a module. The module sets the fields
// named "module"; every other field is 0 at load and belongs to the host,
// which writes it while it drives the gauge. Positions and boxes are pixels of
// the gauge's background bitmap, x to the right, y downward; angles are degrees
// and grow clockwise.
#pragma once

#include <cstring>

#include "frame/abi.h"

namespace frame {

struct GaugeHeader;
struct ElementHeader;

// Element callback: the host stores the current variable values into the
// element, then calls this; the result is what the element shows.
using ElementCallback = double(FRAME_CALL*)(ElementHeader* element);

FRAME_PACKED_BEGIN

struct Point {
  int32_t x;
  int32_t y;
};

// The value of a variable: a double, or a 32-bit integer in the first 4 bytes
// (switches, and frequencies and codes in binary-coded decimal).
struct VariableValue {
  unsigned char bytes[8];

  double number() const {
    double d;
    std::memcpy(&d, bytes, sizeof d);
    return d;
  }
  int32_t integer() const {
    int32_t i;
    std::memcpy(&i, bytes, sizeof i);
    return i;
  }
  void set_number(double d) { std::memcpy(bytes, &d, sizeof d); }
  void set_integer(int32_t i) {
    std::memset(bytes, 0, sizeof bytes);
    std::memcpy(bytes, &i, sizeof i);
  }
};

// How the host filled a variable block's value (the block's type field).
enum VariableType : uint32_t {
  kVariableNumber = 0,   // a double
  kVariableInteger = 1,  // a 32-bit integer in the first 4 bytes
};

struct VariableBlock {
  uint32_t token;          // module: simulator variable number; 0 reads nothing
  void* data;              // host: the named-data lookup's result lands here
  uint32_t type;           // host: VariableType of the value
  VariableValue value;     // host: the current value
  VariableValue previous;  // host: the value before the last update
};

struct NonlinearityRow {
  Point point;      // module: dial point at which the needle points
  double value;     // module: the value shown at that point (rows rise in value)
  double host_use;  // host
};

struct FailureRecord {
  uint32_t key;        // module: failure the simulator reports; 0 ends the list
  uint32_t action;     // module: what the host does to the element meanwhile
  uintptr_t host_use;  // host
};

enum ElementKind : uint32_t {
  kStaticImage = 0,
  kNeedle = 1,
  kString = 2,
  kSlider = 3,
  kIcon = 4,
  kMovingImage = 5,
  kSprite = 6,
};

inline constexpr uint32_t kNoBitmap = 0xFFFFFFFF;  // strings carry no bitmap

// Draw-flag bits the modules set. The meaning is the host's; see the host's
// renderer for what it does with each.
enum DrawFlag : uint32_t {
  kDrawTransparent = 0x1,  // pure black pixels are transparent
  kDrawBit2 = 0x2,
  kDrawLit = 0x4,  // lit elements (lamps, displays)
  kDrawBit10 = 0x10,
  kDrawSurface = 0x20,  // a static image the gauge paints into
  kDrawBit80 = 0x80,
  kDrawBit4000 = 0x4000,
  kDrawHostRedraw = 0x80000000,  // the host's; cleared by a gauge that painted
};

struct ElementHeader {
  uint32_t kind;                   // module: ElementKind
  uint32_t bitmap;                 // module: resource number, kNoBitmap for strings
  Point position;                  // module: placement; a needle's pivot on the dial
  uint32_t reserved0[2];           // 0
  Point offset;                    // module: needle pivot in its bitmap; sprite centre
  GaugeHeader* gauge;              // module: the gauge that owns the element
  void* reserved1;                 // 0
  ElementHeader* const* children;  // module: null-terminated list, or null
  FailureRecord* failures;         // module: ended by key 0, or null
  uint32_t draw_flags;             // module: DrawFlag bits (bit 31 is the host's)
  uint32_t further_flags;          // 0
  uint32_t reserved2;              // 0
};

// What the host tells a drawing surface about itself.
struct SurfaceDescription {
  int32_t width;   // pixels
  int32_t height;  // pixels
  int32_t stride;  // bytes per row of pixels
  uint32_t format;
  void* pixels;
};

struct StaticImage {
  ElementHeader header;
  void* host_bitmap;            // host: the prepared bitmap
  SurfaceDescription* surface;  // host: set on drawing surfaces (kDrawSurface)
  void* device_context;         // host: set on drawing surfaces (an HDC on Windows)
  uint32_t host_state;          // host
};

struct Needle {
  ElementHeader header;
  VariableBlock variable;    // module: token
  NonlinearityRow* table;    // module: rows, or null (the value is then the angle)
  uint32_t table_rows;       // module
  uint32_t max_turn;         // module: largest turn per update in degrees, 0 none
  ElementCallback callback;  // module, or null
  void* host_bitmap;         // host
  double host_angle;         // host: the angle drawn
  uint32_t host_state;       // host
};

struct String {
  ElementHeader header;
  VariableBlock variables[3];  // module: tokens
  int32_t box_width;           // module: text box, pixels
  int32_t box_height;          // module
  uint32_t text_colour;        // module: 0x00BBGGRR
  uint32_t background_colour;  // module
  uint32_t highlight_colour;   // module
  char font_face[32];          // module: zero-terminated
  uint32_t font_weight;        // module: 400
  uint32_t charset;            // module: 1
  uint32_t text_format;        // module: 0x25 centred on one line
  uint32_t max_chars;          // module: characters the callback may write
  ElementCallback callback;    // module
  char* text;                  // host: the text buffer the callback writes
  void* host_font;             // host
  uint32_t host_state;         // host
};

struct Slider {
  ElementHeader header;
  VariableBlock variable_x;    // module
  double scale_x;              // module: pixels per unit
  VariableBlock variable_y;    // module
  double scale_y;              // module
  ElementCallback callback_x;  // module, or null
  ElementCallback callback_y;  // module, or null
  void* host_bitmap;           // host
  double host_x;               // host: offset drawn
  double host_y;               // host
};

struct Icon {
  ElementHeader header;
  VariableBlock variable;    // module
  uint32_t switch_mode;      // module: 0, or 3 on the rotary selectors
  uint32_t states;           // module: states 0..states-1 show bitmap + state
  ElementCallback callback;  // module, or null
  void* host_bitmap;         // host
  int32_t host_state;        // host: the state drawn
};

struct MovingImage {
  ElementHeader header;
  VariableBlock variable_x;    // module
  double min_x;                // module: value with the strip at its first edge
  double max_x;                // module: value with the strip at its last edge
  VariableBlock variable_y;    // module
  double min_y;                // module
  double max_y;                // module
  ElementCallback callback_x;  // module, or null
  ElementCallback callback_y;  // module, or null
  void* host_bitmap;           // host
  double host_x;               // host
  double host_y;               // host
};

struct Sprite {
  ElementHeader header;
  VariableBlock variable_x;       // module
  double scale_x;                 // module: pixels per unit
  VariableBlock variable_y;       // module
  double scale_y;                 // module
  VariableBlock variable_turn;    // module
  double scale_turn;              // module: degrees per unit
  float texture_scale_x;          // module
  float texture_scale_y;          // module
  ElementCallback callback_x;     // module, or null
  ElementCallback callback_y;     // module, or null
  ElementCallback callback_turn;  // module, or null
  void* host_bitmap;              // host
  double host_x;                  // host
  double host_y;                  // host
  double host_turn;               // host
};

// ---------------------------------------------------------------- mouse ----

// Where the pointer is, relative to the rectangle's box, in screen pixels.
struct MousePoint {
  int32_t x;
  int32_t y;
  GaugeHeader* gauge;  // host: the gauge's header
};

using MouseFunction = int32_t(FRAME_CALL*)(MousePoint* point, uint32_t mouse_flags);

enum MouseRectType : uint32_t {
  kMouseEndOfList = 0,
  kMouseParent = 1,
  kMouseChild = 2,
  kMouseEndOfParent = 3,
  kMouseTooltip = 4,
};

enum Cursor : int32_t {
  kCursorNone = -1,
  kCursorUpArrow = 1,
  kCursorDownArrow = 2,
  kCursorHand = 5,
};

enum MouseFlag : uint32_t {
  kMousePress = 0x20000000,        // left button pressed
  kMousePressRepeat = 0x20200000,  // pressed, repeated while held
  kMousePressDrag = 0x20800000,    // pressed, then dragged with it down
  kMouseMove = 0x00400000,         // moving over the rectangle, no button
  // Single bits as the host sets them on an event.
  kMouseBitPress = 0x20000000,
  kMouseBitRepeat = 0x00200000,
  kMouseBitDrag = 0x00800000,
  kMouseBitMove = 0x00400000,
};

struct Box {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// A mouse rectangle's action: a mouse function, or for a tooltip record the
// tooltip text.
union MouseAction {
  MouseFunction function;
  const char* tooltip_text;
};

struct MouseRect {
  uint32_t type;       // MouseRectType
  Box box;             // relative to the enclosing parent; 0,0,0,0 covers it
  int32_t cursor;      // Cursor, on children only
  uint32_t help_id;    // host tooltip text number, on parents only
  uint32_t flags;      // MouseFlag set the rectangle responds to
  uint32_t key_event;  // sent by the host when used; tooltip: argument count
  MouseAction action;  // function, or null; tooltip: its text
  const void* extra;   // null; tooltip: its argument table
};

// ------------------------------------------------------------- tooltip ----

using TooltipNumber = double(FRAME_CALL*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
using TooltipText = const char*(FRAME_CALL*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

struct TooltipArgument {
  VariableBlock variable;  // token 0
  void* host_use0;         // host
  void* host_use1;
  void* host_use2;
  uint32_t host_word[5];
  TooltipNumber number;  // module: fills a numeric insert, or null
  void* unused;          // null
  TooltipText text;      // module: fills a "!s!" insert, or null
};

FRAME_PACKED_END

// ------------------------------------------------------ layout checks ----

static_assert(sizeof(Point) == 8);
static_assert(sizeof(VariableBlock) == pick(28, 32));
static_assert(offsetof(VariableBlock, value) == pick(12, 16));
static_assert(sizeof(NonlinearityRow) == 24);
static_assert(offsetof(NonlinearityRow, value) == 8);
static_assert(sizeof(FailureRecord) == pick(12, 16));
static_assert(offsetof(FailureRecord, host_use) == 8);
static_assert(sizeof(MouseRect) == pick(44, 52));
static_assert(offsetof(MouseRect, box) == 4);
static_assert(offsetof(MouseRect, cursor) == 20);
static_assert(offsetof(MouseRect, help_id) == 24);
static_assert(offsetof(MouseRect, flags) == 28);
static_assert(offsetof(MouseRect, key_event) == 32);
static_assert(offsetof(MouseRect, action) == 36);
static_assert(offsetof(MouseRect, extra) == pick(40, 44));
static_assert(offsetof(MousePoint, gauge) == 8);
static_assert(sizeof(MousePoint) == pick(12, 16));
static_assert(sizeof(TooltipArgument) == pick(72, 100));
static_assert(offsetof(TooltipArgument, number) == pick(60, 76));
static_assert(offsetof(TooltipArgument, unused) == pick(64, 84));
static_assert(offsetof(TooltipArgument, text) == pick(68, 92));
static_assert(offsetof(ElementHeader, bitmap) == 4);
static_assert(offsetof(ElementHeader, position) == 8);
static_assert(offsetof(ElementHeader, offset) == 24);
static_assert(offsetof(ElementHeader, gauge) == 32);
static_assert(offsetof(ElementHeader, children) == pick(40, 48));
static_assert(offsetof(ElementHeader, failures) == pick(44, 56));
static_assert(offsetof(ElementHeader, draw_flags) == pick(48, 64));
static_assert(offsetof(ElementHeader, further_flags) == pick(52, 68));
static_assert(sizeof(ElementHeader) == pick(60, 76));
static_assert(offsetof(Needle, variable) == sizeof(ElementHeader));
static_assert(offsetof(String, font_face) == sizeof(ElementHeader) + 3 * sizeof(VariableBlock) + 20);

// Element records are read through their header: the header is their first
// member, so a pointer to the record and to its header are interchangeable.
template <class Kind>
Kind& element_as(ElementHeader* element) {
  static_assert(offsetof(Kind, header) == 0);
  return *reinterpret_cast<Kind*>(element);
}

}  // namespace frame
