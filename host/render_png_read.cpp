// PNG files read back (the renderer's tests and the panel's backgrounds),
// through libpng: built where the renderer is.
#include <png.h>

#include "host/render.h"

namespace host::render {

// Decodes through libpng's simplified API into straight RGBA rows, then packs them as
// premultiplied ARGB words; image is replaced only after the whole decode succeeds, so a failure
// leaves it untouched.
bool read_png(const std::string& path, Image& image, std::string& error) {
  png_image reader{};
  reader.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&reader, path.c_str())) {
    error = "cannot read " + path + ": " + reader.message;
    return false;
  }
  reader.format = PNG_FORMAT_RGBA;
  // Checked before the buffer is sized: at 16384 square, four bytes a pixel come to 2^30, which
  // still fits 32 bits.
  if (reader.width == 0 || reader.height == 0 || reader.width > 16384 || reader.height > 16384) {
    png_image_free(&reader);
    error = path + ": picture size out of range";
    return false;
  }
  std::vector<uint8_t> rows(PNG_IMAGE_SIZE(reader));
  if (!png_image_finish_read(&reader, nullptr, rows.data(), 0, nullptr)) {
    error = "cannot read " + path + ": " + reader.message;
    png_image_free(&reader);
    return false;
  }
  image = Image(static_cast<int>(reader.width), static_cast<int>(reader.height));
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const uint8_t* p = &rows[i * 4];
    const uint32_t a = p[3];
    // Rounds to nearest: c = 200, a = 128 gives 25727 / 255 = 100. No channel exceeds alpha, so
    // blending sums cannot carry into a neighbour.
    auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
    image.pixels[i] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
  }
  return true;
}

}  // namespace host::render
