// A drawing surface (an element with draw flag 0x20) as a gauge paints it with
// GDI: on Windows a memory device context over a 32-bit DIB section, painted
// by the system's GDI; elsewhere the frame's device-context record over a
// pixel buffer, painted by the modules' own GDI layer. The one surface type of
// the host: the script's paint command, the renderer and every later front
// end hand this to the gauge, through GaugeInstance::pre_draw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/gauge_model.h"

namespace host {

class DrawingSurface {
 public:
  // A surface of width x height pixels, every pixel fill (0x00RRGGBB); with
  // call_log_bytes, the GDI calls are recorded where the layer can (not on
  // Windows).
  DrawingSurface(int width, int height, uint32_t fill, size_t call_log_bytes = 0);
  ~DrawingSurface();
  DrawingSurface(const DrawingSurface&) = delete;
  DrawingSurface& operator=(const DrawingSurface&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  // What the host puts in the element's device-context and surface fields.
  void* device_context() const { return device_context_; }
  frame::SurfaceDescription* description() { return &description_; }
  // The pixels as painted so far: 0x00RRGGBB rows, top row first.
  std::vector<uint32_t> pixels() const;
  // The same pixels in place (stride width * 4 bytes); on Windows after
  // GDI has finished its queued work. Null when the system gave no surface.
  uint32_t* data();
  // Every pixel set to xrgb.
  void fill(uint32_t xrgb);
  // The GDI calls made on the surface, one per line (empty where not recorded).
  std::string calls() const;

  // The same pixels for reading only (they count as not reached, below).
  const uint32_t* view() const;

  // The pixels a paint changed, where the GDI layer keeps them: after
  // watch_changes, changes gives the box (right and bottom exclusive, empty
  // when nothing changed) of every pixel the layer has changed since, or
  // false when the layer did not keep it (another layer, Windows, or the
  // pixels reached through data or fill since: the whole surface may differ).
  // begin_paint comes before each paint: it has the layer forget what it
  // knows of the pixels when they have been reached since watch_changes.
  struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return left >= right || top >= bottom; }
  };
  void watch_changes();
  void begin_paint();
  bool changes(Box& box) const;

 private:
  int width_, height_;
  frame::SurfaceDescription description_{};
  void* device_context_ = nullptr;
  struct Native;
  Native* native_ = nullptr;
  bool reached_ = false;  // data or fill called since watch_changes
};

}  // namespace host
