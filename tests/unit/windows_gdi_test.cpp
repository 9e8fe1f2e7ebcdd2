// A module paints its drawing surface with the system's GDI, on a memory
// device context over a device-independent bitmap that the test hands it as
// a host would. Windows only: elsewhere there is no GDI to call.
#include <gtest/gtest.h>

#include "host/host.h"
#include "tests/unit/module_files.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

#if defined(_WIN32)

// A 32-bit top-down DIB section selected into a memory DC.
class DibSurface {
 public:
  DibSurface(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // The negative height asks for a top-down bitmap, whose first row in memory is the picture's
    // top row. This is what lets at() use y * width + x directly; with a positive height row 0
    // would be the bottom one.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    dc_ = CreateCompatibleDC(nullptr);
    // SelectObject hands back the bitmap the new context started with, kept so that the destructor
    // can put it back. If either creation failed, old_ stays null and ok() reports the failure to
    // the test.
    if (bitmap_ && dc_) old_ = SelectObject(dc_, bitmap_);
    // A row of 32-bit pixels needs no padding, so the stride is four bytes a pixel: 256 for the 64
    // wide surface of the test.
    description_ = {width, height, width * 4, 1, bits};
  }
  ~DibSurface() {
    if (dc_) {
      // GDI does not delete a bitmap that is still selected into a context, so the old one goes
      // back first, then the context is deleted, and the section last.
      if (old_) SelectObject(dc_, old_);
      DeleteDC(dc_);
    }
    if (bitmap_) DeleteObject(bitmap_);
  }
  DibSurface(const DibSurface&) = delete;
  DibSurface& operator=(const DibSurface&) = delete;

  bool ok() const { return bitmap_ && dc_ && description_.pixels; }
  HDC dc() const { return dc_; }
  frame::SurfaceDescription* description() { return &description_; }
  void fill(uint32_t xrgb) {
    auto* p = static_cast<uint32_t*>(description_.pixels);
    for (int i = 0; i < description_.width * description_.height; ++i) p[i] = xrgb;
  }
  uint32_t at(int x, int y) const {
    // GDI may batch drawing calls, so pixels read straight from memory could be older than the
    // last call without this flush. The mask drops the top byte, which holds no colour in a 32-bit
    // BI_RGB pixel.
    GdiFlush();
    return static_cast<const uint32_t*>(description_.pixels)[y * description_.width + x] & 0xFFFFFF;
  }

 private:
  HBITMAP bitmap_ = nullptr;
  HDC dc_ = nullptr;
  HGDIOBJ old_ = nullptr;
  frame::SurfaceDescription description_{};
};

TEST(WindowsGdi, GaugePaintsItsSurfaceThroughTheDeviceContext) {
  host::Host h;
  host::Module& m = h.load(test_files::fixture_file("fixture_gdi"));
  frame::GaugeHeader* painter = m.find_gauge("Painter");
  ASSERT_NE(painter, nullptr);
  const frame::GaugeCallback callback = painter->callback;
  ASSERT_NE(callback, nullptr);
  auto& screen = frame::element_as<frame::StaticImage>(painter->elements[0]->children[0]);

  DibSurface surface(64, 64);
  ASSERT_TRUE(surface.ok());
  surface.fill(0x123456);
  screen.surface = surface.description();
  screen.device_context = surface.dc();
  // Set by hand so that both outcomes can be seen: the other services must leave the bit standing,
  // and the pre-draw service must clear it.
  screen.header.draw_flags |= frame::kDrawHostRedraw;

  // Any service but 10 leaves the surface alone.
  for (uint32_t service : {0u, 9u, 11u, 0xFFFFFFFFu}) callback(painter, service, 0);
  EXPECT_EQ(surface.at(5, 5), 0x123456u);
  EXPECT_NE(screen.header.draw_flags & frame::kDrawHostRedraw, 0u);

  callback(painter, frame::kServicePreDraw, 0);
  // Points are chosen in pairs on either side of an edge. On row 50, for instance, x = 47 is black
  // and x = 48 is white, which fixes the line's length to the pixel, and row 51 fixes its
  // thickness.
  const struct {
    int x, y;
    uint32_t rgb;
    const char* what;
  } cases[] = {
      {2, 2, 0xFFFFFF, "the white page"},
      {63, 63, 0xFFFFFF, "the page's far corner"},
      {20, 20, 0x000000, "the disc's centre"},
      {10, 20, 0x000000, "the disc's edge"},
      {32, 20, 0xFFFFFF, "beside the disc"},
      {62, 2, 0x808080, "the grey triangle"},
      {41, 20, 0xFFFFFF, "below the triangle"},
      {0, 50, 0x000000, "the line's start"},
      {47, 50, 0x000000, "the line's last pixel"},
      {48, 50, 0xFFFFFF, "past the line's end"},
      {32, 50, 0x000000, "the line"},
      {32, 51, 0xFFFFFF, "under the line"},
  };
  for (const auto& c : cases) EXPECT_EQ(surface.at(c.x, c.y), c.rgb) << c.what << " at " << c.x << "," << c.y;
  EXPECT_EQ(screen.header.draw_flags & frame::kDrawHostRedraw, 0u) << "the finished picture is marked so";

  // The surface is declared after the host and so is destroyed before it. Clearing both pointers
  // keeps the gauge from holding a dead bitmap and context while the host is torn down.
  screen.surface = nullptr;
  screen.device_context = nullptr;
}

#else

TEST(WindowsGdi, GaugePaintsItsSurfaceThroughTheDeviceContext) {
  GTEST_SKIP() << "Windows only: GDI is the system's; the mingw builds run this under Wine";
}

#endif

}  // namespace
