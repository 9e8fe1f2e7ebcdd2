// The renderer: draws a gauge instance's elements into a picture, the way the
// simulator's panel system puts a gauge on the screen.
//
// Built only where pixman, FreeType and libpng are found (PANEL_HAVE_RENDERER).
// Everything here is host-side; the modules never see it, except through the
// drawing surface that a gauge paints into (Surface, below).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/device_context.h"
#include "frame/gauge_model.h"

namespace host {

class GaugeInstance;
class Module;

namespace render {

namespace detail {
struct Layer;
}

// Straight (not premultiplied) colour of one pixel.
struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
};

// A picture: premultiplied 0xAARRGGBB per pixel, top row first.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  Image() = default;
  Image(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h), 0) {}
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
  Rgba rgba(int x, int y) const;  // x, y must lie inside
};

// PNG files: written at compression level 1 without a filter (the fastest
// setting tried, and small enough for gauge pictures); read back as premultiplied pixels.
bool write_png(const Image& image, const std::string& path, std::string& error);
// The same PNG into bytes (emptied first).
bool encode_png(const Image& image, std::vector<uint8_t>& bytes, std::string& error);
bool read_png(const std::string& path, Image& image, std::string& error);

// SurfaceDescription::format of the surfaces this host hands out: 32 bits
// per pixel, 0x00RRGGBB (the top byte is ignored), rows top first.
inline constexpr uint32_t kSurfaceFormatXrgb32 = frame::kSurfaceFormatXrgb32;

// A paintable picture for a drawing-surface element (draw flag 0x20). The
// host puts its description into the element's surface field and its device
// context (frame::DeviceContext, over the same pixels) into the element's
// device-context field; a gauge paints into the pixels directly or with the
// module's GDI layer (platform/gdi.h).
class Surface {
 public:
  Surface(int width, int height);
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return width_ * 4; }  // bytes per row
  uint32_t* pixels() { return pixels_.data(); }
  const uint32_t* pixels() const { return pixels_.data(); }
  frame::SurfaceDescription* description() { return &description_; }
  // Keeps the pen, brush and current position the gauge left selected.
  frame::DeviceContext* device_context() { return &device_context_; }
  void fill(uint32_t xrgb);

 private:
  int width_, height_;
  std::vector<uint32_t> pixels_;
  frame::SurfaceDescription description_{};
  frame::DeviceContext device_context_{};
};

class Renderer {
 public:
  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Draws the instance as its last update left it, at scale screen pixels
  // per bitmap pixel (1 is the design size, 2 for high-density screens).
  // Calls the gauge's callback with service 10 first. Throws host::Error on
  // a scale that is not a positive number of sensible size, and on a gauge
  // whose background bitmap is missing.
  Image render(GaugeInstance& gauge, double scale = 1.0);
  // The same picture, kept by the renderer: valid until the next draw or
  // render of this instance, or forget. A gauge whose elements all show what
  // they showed on its last picture gets that picture again, undrawn.
  const Image& draw(GaugeInstance& gauge, double scale = 1.0);

  // With true, every picture is drawn whole, from the background up, as if
  // nothing had been drawn before (for comparing with, and measuring, the
  // pictures drawn only where they changed).
  void redraw_whole_pictures(bool whole);

  // Draws the gauge in full and lists every compositing step as pixman
  // would do it (with the layers' own images, owned by the renderer), for
  // measuring the renderer against pixman drawing the same layers.
  void record_layers(GaugeInstance& gauge, double scale, std::vector<detail::Layer>& layers);

  // What the last picture drawn had to leave out, one line each (a bitmap number
  // the module does not carry, a missing font).
  const std::vector<std::string>& notes() const;

  // Drops what the renderer keeps for a module (prepared bitmaps) and for
  // its instances; call it before the module is unloaded.
  void forget(const Module& module);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace render
}  // namespace host
