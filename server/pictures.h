// The server's own pictures of the gauges (a page opened with ?draw=server):
// the host's renderer where the build has it. A build without it (the
// Windows ones) draws no pictures: such a page is told so and draws the
// gauges itself, as every page does by default; the atlas and the surfaces'
// pictures are PNG files of the host's own encoder in every build.
#pragma once

#include "host/render.h"

namespace server {

#if defined(PANEL_HAVE_RENDERER)
inline constexpr bool kDrawsPictures = true;
using Pictures = host::render::Renderer;
#else
inline constexpr bool kDrawsPictures = false;
// Stands where the renderer would: no page is sent the server's pictures.
class Pictures {
 public:
  const host::render::Image& draw(const session::GaugeDescription&, const session::GaugeFrame&, double) {
    return none_;
  }
  void forget(const session::GaugeDescription&) {}

 private:
  host::render::Image none_;
};
#endif

// What a page that asked for the server's pictures is told where there are none.
inline constexpr const char* kNoPictures =
    "this build draws no pictures (?draw=server): the page draws the gauges itself";

}  // namespace server
