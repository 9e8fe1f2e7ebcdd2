// PNG files for rendered pictures, through libpng.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/render.h"

namespace host::render {

Rgba Image::rgba(int x, int y) const {
  const uint32_t p = at(x, y);
  const uint32_t a = p >> 24;
  if (a == 0) return {};
  auto straight = [a](uint32_t c) { return static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
  return {straight((p >> 16) & 0xFF), straight((p >> 8) & 0xFF), straight(p & 0xFF), static_cast<uint8_t>(a)};
}

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

void append_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void no_flush(png_structp) {}

}  // namespace

std::vector<uint8_t> encode_png(const Image& image, std::string& error) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
    error = "cannot encode an empty picture";
    return {};
  }
  // Straight RGBA rows, made before libpng's longjmp-based error handling starts.
  std::vector<uint8_t> rows(static_cast<size_t>(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const Rgba c = image.rgba(x, y);
      uint8_t* o = &rows[(static_cast<size_t>(y) * image.width + x) * 4];
      o[0] = c.r, o[1] = c.g, o[2] = c.b, o[3] = c.a;
    }
  std::vector<png_bytep> row_pointers(static_cast<size_t>(image.height));
  for (int y = 0; y < image.height; ++y) row_pointers[y] = &rows[static_cast<size_t>(y) * image.width * 4];

  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    error = "out of memory encoding a picture";
    return {};
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "cannot encode the picture";
    return {};
  }
  png_set_write_fn(png, &out, append_bytes, no_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Level 1 with the SUB filter writes gauge pictures several times faster
  // than the defaults, for files little larger.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  png_write_image(png, row_pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

bool write_png(const Image& image, const std::string& path, std::string& error) {
  const std::vector<uint8_t> bytes = encode_png(image, error);
  if (bytes.empty()) return false;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() || std::fflush(file.get()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool read_png(const std::string& path, Image& image, std::string& error) {
  png_image reader{};
  reader.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&reader, path.c_str())) {
    error = "cannot read " + path + ": " + reader.message;
    return false;
  }
  reader.format = PNG_FORMAT_RGBA;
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
    auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
    image.pixels[i] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
  }
  return true;
}

}  // namespace host::render
