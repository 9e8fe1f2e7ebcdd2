/*
 * Gives a gauge something to paint on and the host a way to read the result back, in two
 * implementations chosen at compile time. On Windows the pixels belong to a DIB section selected
 * into a memory device context; elsewhere they lie in a vector that a device-context record points
 * into. Both constructors publish the same pixels twice, through device_context_ for GDI calls and
 * through description_ for direct access. Off Windows a paint is tracked by calling watch_changes,
 * begin_paint, the paint itself and then changes, while reached_ notes pixel access that bypassed
 * the GDI layer.
 */
#include "host/surface.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "frame/device_context.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace host {

#if defined(_WIN32)

struct DrawingSurface::Native {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  // The object the fresh device context held. The destructor selects it back, because GDI does not
  // delete a bitmap that is still selected.
  HGDIOBJ previous = nullptr;
  uint32_t* bits = nullptr;
};

// Sizes below 1 become 1, so a request for 0 x -5 gives a 1 x 1 surface. When a GDI call fails,
// device_context_ stays null and description_ stays zeroed, and the destructor frees whatever was
// made.
DrawingSurface::DrawingSurface(int width, int height, uint32_t fill, size_t)
    : width_(std::max(1, width)), height_(std::max(1, height)), native_(new Native) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width_;
  info.bmiHeader.biHeight = -height_;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  native_->dc = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  // The pixel memory belongs to the bitmap and goes with it. At 32 bits a row needs no padding, so
  // all rows can be handled as one run of width * height values.
  native_->bitmap = CreateDIBSection(native_->dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  native_->bits = static_cast<uint32_t*>(bits);
  if (native_->dc && native_->bitmap && native_->bits) {
    native_->previous = SelectObject(native_->dc, native_->bitmap);
    std::fill(native_->bits, native_->bits + static_cast<size_t>(width_) * height_, fill);
    device_context_ = native_->dc;
    description_ = {width_, height_, width_ * 4, frame::kSurfaceFormatXrgb32, native_->bits};
  }
}

DrawingSurface::~DrawingSurface() {
  if (native_->previous) SelectObject(native_->dc, native_->previous);
  if (native_->bitmap) DeleteObject(native_->bitmap);
  if (native_->dc) DeleteDC(native_->dc);
  delete native_;
}

std::vector<uint32_t> DrawingSurface::pixels() const {
  // Callers get width * height values even when the system gave no surface.
  if (!native_->bits) return std::vector<uint32_t>(static_cast<size_t>(width_) * height_, 0);
  // GDI queues drawing calls, so reading the memory without a flush could miss the latest ones.
  GdiFlush();
  std::vector<uint32_t> out(native_->bits, native_->bits + static_cast<size_t>(width_) * height_);
  for (uint32_t& p : out) p &= 0x00FFFFFF;  // GDI leaves the fourth byte to itself
  return out;
}

std::string DrawingSurface::calls() const { return {}; }

uint32_t* DrawingSurface::data() {
  reached_ = true;
  if (native_->bits) GdiFlush();
  return native_->bits;
}

const uint32_t* DrawingSurface::view() const {
  if (native_->bits) GdiFlush();
  return native_->bits;
}

// The system's GDI keeps no box.
void DrawingSurface::watch_changes() { reached_ = false; }
void DrawingSurface::begin_paint() {}
bool DrawingSurface::changes(Box&) const { return false; }

#else

// The record dc points into both vectors, so neither may be resized after the constructor has run.
struct DrawingSurface::Native {
  std::vector<uint32_t> pixels;
  std::vector<char> log;
  frame::DeviceContext dc{};
};

DrawingSurface::DrawingSurface(int width, int height, uint32_t fill, size_t call_log_bytes)
    : width_(std::max(1, width)), height_(std::max(1, height)), native_(new Native) {
  native_->pixels.assign(static_cast<size_t>(width_) * height_, fill);
  native_->log.assign(call_log_bytes, 0);
  native_->dc = frame::DeviceContext{.magic = frame::kDeviceContextMagic,
                                     .width = width_,
                                     .height = height_,
                                     .stride = width_ * 4,
                                     .format = frame::kSurfaceFormatXrgb32,
                                     .pixels = native_->pixels.data(),
                                     .pen = frame::kDefaultPen,
                                     .brush = frame::kDefaultBrush,
                                     .current_x = 0,
                                     .current_y = 0};
  // Without a log the record's log fields keep their defaults instead of pointing at an empty
  // buffer.
  if (call_log_bytes) {
    native_->dc.call_log = native_->log.data();
    native_->dc.call_log_size = static_cast<uint32_t>(call_log_bytes);
  }
  device_context_ = &native_->dc;
  description_ = {width_, height_, width_ * 4, frame::kSurfaceFormatXrgb32, native_->pixels.data()};
}

DrawingSurface::~DrawingSurface() { delete native_; }

std::vector<uint32_t> DrawingSurface::pixels() const { return native_->pixels; }

// Handing out a writable pointer already counts as a change, whether or not the caller writes
// through it.
uint32_t* DrawingSurface::data() {
  reached_ = true;
  return native_->pixels.data();
}

const uint32_t* DrawingSurface::view() const { return native_->pixels.data(); }

void DrawingSurface::begin_paint() {
  // Written by others since: what the layer knows of the pixels may be wrong.
  if (reached_) native_->dc.background = 0;
}

// Starts from an inverted box, which changes reads as empty if nothing widens it. The Asked mark
// must have turned into Kept by then, or the box is not believed.
void DrawingSurface::watch_changes() {
  frame::DeviceContext& dc = native_->dc;
  dc.change_box = frame::kChangeBoxAsked;
  dc.changed_left = dc.changed_top = INT32_MAX;
  dc.changed_right = dc.changed_bottom = INT32_MIN;
  reached_ = false;
}

bool DrawingSurface::changes(Box& box) const {
  const frame::DeviceContext& dc = native_->dc;
  if (reached_ || dc.change_box != frame::kChangeBoxKept) return false;
  box = {};
  if (dc.changed_left >= dc.changed_right || dc.changed_top >= dc.changed_bottom) return true;
  // Held to the surface whatever the record says.
  box.left = std::clamp(dc.changed_left, 0, width_);
  // The lower bound is box.left, so the box never inverts: on a width of 100, a record of 150 to
  // 160 becomes 100 to 100, which is empty.
  box.right = std::clamp(dc.changed_right, box.left, width_);
  box.top = std::clamp(dc.changed_top, 0, height_);
  box.bottom = std::clamp(dc.changed_bottom, box.top, height_);
  return true;
}

std::string DrawingSurface::calls() const {
  const uint32_t used = native_->dc.call_log_used;
  // The used count comes from the record, so it is held to the buffer's real size.
  return std::string(native_->log.data(), std::min<size_t>(used, native_->log.size()));
}

#endif

// Goes through data, so a fill marks the pixels as reached; with no surface it does nothing.
void DrawingSurface::fill(uint32_t xrgb) {
  if (uint32_t* p = data()) std::fill(p, p + static_cast<size_t>(width_) * static_cast<size_t>(height_), xrgb);
}

}  // namespace host
