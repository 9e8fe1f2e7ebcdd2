// The renderer: draws a gauge from its values (session/values.h) into a
// picture, the way the simulator's panel system puts a gauge on the screen:
// its description (element tree, drawing parameters, bitmaps as pixels) and a
// frame (what every element shows, its failure applied by the host, and the
// finished pictures of its drawing surfaces). It never reads module memory,
// so a gauge running in a runner process draws exactly as one in this one.
//
// Built only where pixman, FreeType and libpng are found (PANEL_HAVE_RENDERER).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/gauge_model.h"
#include "session/values.h"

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

// PNG files: written by the host's own encoder (repeated pixels as copies,
// the fixed codes; about ten times faster than zlib at its fastest, files
// about twice as large); read back as
// premultiplied pixels. encode_png gives the file's bytes (for a web page or
// a socket); empty, with error, on failure; the second form reuses bytes'
// room (emptied first). write_png's errors give the system's reason.
std::vector<uint8_t> encode_png(const Image& image, std::string& error);
bool encode_png(const Image& image, std::vector<uint8_t>& bytes, std::string& error);
bool write_png(const Image& image, const std::string& path, std::string& error);
bool read_png(const std::string& path, Image& image, std::string& error);

class Renderer {
 public:
  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Draws the gauge as the frame shows it, at scale screen pixels per bitmap
  // pixel (1 is the design size, 2 for high-density screens). A drawing
  // surface shows the frame's picture of it (painted at this scale, see
  // Session::paint_surfaces), or its bitmap while it has none. Throws
  // host::Error on a scale that is not a positive number of sensible size,
  // on a gauge whose background bitmap is missing and on a frame that does
  // not match the description. What the renderer keeps for the gauge is kept
  // under the description's serial: draw keeps the picture, valid until the
  // next draw of that gauge or forget. A gauge whose elements all show what
  // they showed on its last picture gets that picture again, undrawn; one
  // where some changed is drawn again only where they drew and draw now.
  Image render(const session::GaugeDescription& description, const session::GaugeFrame& frame, double scale = 1.0);
  const Image& draw(const session::GaugeDescription& description, const session::GaugeFrame& frame, double scale = 1.0);

  // The same for an instance of this process, through its values
  // (host/seam.h): described once, its drawing surfaces painted at this
  // scale and its frame taken before each picture. For the front ends that
  // hold instances (the host's scripts, `panelhost render`, the workbench).
  Image render(GaugeInstance& gauge, double scale = 1.0);
  const Image& draw(GaugeInstance& gauge, double scale = 1.0);

  // Whether the last draw or render drew its picture anew, rather than
  // handing back the instance's last picture as it stood.
  bool last_picture_new() const;

  // With true, every picture is drawn whole, from the background up, as if
  // nothing had been drawn before (for comparing with, and measuring, the
  // pictures drawn only where they changed).
  void redraw_whole_pictures(bool whole);

  // Draws the gauge in full and lists every compositing step as pixman
  // would do it (with the layers' own images, owned by the renderer), for
  // measuring the renderer against pixman drawing the same layers.
  void record_layers(const session::GaugeDescription& description, const session::GaugeFrame& frame, double scale,
                     std::vector<detail::Layer>& layers);
  void record_layers(GaugeInstance& gauge, double scale, std::vector<detail::Layer>& layers);

  // What the last picture drawn had to leave out, one line each (a bitmap number
  // the module does not carry, a missing font).
  const std::vector<std::string>& notes() const;

  // Drops what the renderer keeps for a gauge (its prepared bitmaps, its
  // last picture); call it when the gauge is closed.
  void forget(const session::GaugeDescription& description);
  // The same for every instance of a module drawn through the instance
  // form; call it before the module is unloaded.
  void forget(const Module& module);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace render
}  // namespace host
