// The device context a host without Windows GDI hands a drawing surface
// (StaticImage::device_context): the surface's pixels and the drawing state
// that the module's own GDI layer (platform/gdi.h) keeps between calls. Both
// sides agree on this record only; the module never calls the host to paint.
// On Windows the field holds a real HDC instead.
#pragma once

#include "frame/abi.h"

namespace frame {

inline constexpr uint32_t kDeviceContextMagic = 0x43444750;  // "PGDC"
// DeviceContext::format (and SurfaceDescription::format): 32 bits per pixel,
// 0x00RRGGBB (the top byte is ignored), rows top first.
inline constexpr uint32_t kSurfaceFormatXrgb32 = 1;

FRAME_PACKED_BEGIN

struct DeviceContext {
  uint32_t magic;     // host: kDeviceContextMagic
  int32_t width;      // host: pixels
  int32_t height;     // host: pixels
  int32_t stride;     // host: bytes per row
  uint32_t format;    // host: kSurfaceFormatXrgb32
  void* pixels;       // host: width x height pixels, row by row
  uint32_t pen;       // GDI layer: the selected pen's stock number
  uint32_t brush;     // GDI layer: the selected brush's stock number
  int32_t current_x;  // GDI layer: where the next LineTo starts
  int32_t current_y;
  // An optional record of the calls made on this context, for tests: one
  // line of text per call ("Ellipse 110 120 120 130"), appended while there
  // is room. Null: nothing is recorded.
  char* call_log;          // host, or null
  uint32_t call_log_size;  // host: bytes at call_log
  uint32_t call_log_used;  // GDI layer: bytes written, without a terminating zero
  // The box of the pixels the layer changed, so that a host comparing the
  // new picture with the last need look only there. The host sets
  // change_box to kChangeBoxAsked and the box inside out (left and top
  // INT32_MAX, right and bottom INT32_MIN); a layer that keeps the box sets
  // kChangeBoxKept on its first painting call and widens the box to hold
  // every pixel whose value it changes. Any other value: the layer keeps
  // nothing, and the host must compare everything.
  uint32_t change_box;   // host: kChangeBoxAsked; GDI layer: kChangeBoxKept
  int32_t changed_left;  // GDI layer: changed pixels, right and bottom
  int32_t changed_top;   //   exclusive; empty while left >= right
  int32_t changed_right;
  int32_t changed_bottom;
  // What the layer knows of the pixels, so that a background painted again
  // as it was costs only where something was drawn over it. Kept only while
  // the host asks for the box above; the host clears background when
  // anything but the layer may have written the pixels.
  uint32_t background;       // GDI layer: kBackgroundKnown while the rest holds; host: 0 to forget
  int32_t background_left;   // GDI layer: the last rectangle that painted
  int32_t background_top;    //   every pixel of the surface, as given
  int32_t background_right;  //   (normalised) ...
  int32_t background_bottom;
  uint32_t background_pen;    // ... its outline and fill colours
  uint32_t background_brush;  //   (kNoColour: none)
  int32_t drawn_left;         // GDI layer: every pixel outside this box is
  int32_t drawn_top;          //   as that rectangle painted it (right and
  int32_t drawn_right;        //   bottom exclusive)
  int32_t drawn_bottom;
};

FRAME_PACKED_END

// A new context selects what a new Windows device context selects.
inline constexpr uint32_t kDefaultPen = 7;    // BLACK_PEN
inline constexpr uint32_t kDefaultBrush = 0;  // WHITE_BRUSH

// DeviceContext::change_box.
inline constexpr uint32_t kChangeBoxAsked = 0x4B534142;  // "BASK": the host wants the box kept
inline constexpr uint32_t kChangeBoxKept = 0x5045424B;   // "KBEP": the layer keeps it
// DeviceContext::background.
inline constexpr uint32_t kBackgroundKnown = 0x4E4B4742;  // "BGKN"
inline constexpr uint32_t kNoColour = 0xFFFFFFFF;

static_assert(offsetof(DeviceContext, format) == 16);
static_assert(offsetof(DeviceContext, pixels) == 20);
static_assert(offsetof(DeviceContext, pen) == pick(24, 28));
static_assert(offsetof(DeviceContext, current_y) == pick(36, 40));
static_assert(offsetof(DeviceContext, call_log) == pick(40, 44));
static_assert(offsetof(DeviceContext, change_box) == pick(52, 60));
static_assert(offsetof(DeviceContext, changed_bottom) == pick(68, 76));
static_assert(offsetof(DeviceContext, background) == pick(72, 80));
static_assert(offsetof(DeviceContext, drawn_bottom) == pick(112, 120));
static_assert(sizeof(DeviceContext) == pick(116, 124));

}  // namespace frame
