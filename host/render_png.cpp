// PNG files for rendered pictures, through libpng.
#include <png.h>

#include <algorithm>
#include <array>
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

// Premultiplied to straight, exactly as Image::rgba rounds: [alpha][channel].
const std::array<std::array<uint8_t, 256>, 256>& straight_table() {
  static const auto table = [] {
    std::array<std::array<uint8_t, 256>, 256> t{};
    for (uint32_t a = 1; a < 256; ++a)
      for (uint32_t c = 0; c < 256; ++c) t[a][c] = static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + a / 2) / a));
    return t;
  }();
  return table;
}

// One row as straight RGBA bytes: opaque and clear pixels need no division.
void straight_row(const uint32_t* in, int width, uint8_t* out) {
  const auto& table = straight_table();
  for (int x = 0; x < width; ++x, out += 4) {
    const uint32_t p = in[x], a = p >> 24;
    if (a == 255) {
      out[0] = static_cast<uint8_t>(p >> 16), out[1] = static_cast<uint8_t>(p >> 8), out[2] = static_cast<uint8_t>(p);
      out[3] = 255;
    } else if (a == 0) {
      out[0] = out[1] = out[2] = out[3] = 0;
    } else {
      const auto& t = table[a];
      out[0] = t[(p >> 16) & 0xFF], out[1] = t[(p >> 8) & 0xFF], out[2] = t[p & 0xFF];
      out[3] = static_cast<uint8_t>(a);
    }
  }
}

// Where the encoder's bytes go.
struct Sink {
  std::FILE* file = nullptr;
  std::vector<uint8_t>* bytes = nullptr;
  bool failed = false;
};

void write_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  if (sink->bytes)
    sink->bytes->insert(sink->bytes->end(), data, data + length);
  else if (std::fwrite(data, 1, length, sink->file) != length)
    sink->failed = true;
}
void flush_bytes(png_structp) {}

// Encodes the picture into the sink; false when libpng gives up.
bool encode(const Image& image, Sink& sink, std::vector<uint8_t>& row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, write_bytes, flush_bytes);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Level 1 without a filter: of the filters and strategies tried on every
  // gauge's picture (none, sub, up; default, run-length), the fastest and
  // the smallest files (a sixth of the pixels' bytes). Level 0 writes four
  // times faster but files as large as the pixels.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    straight_row(&image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width)], image.width, row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool usable(const Image& image, std::string& error) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
    error = "cannot encode an empty picture";
    return false;
  }
  return true;
}

}  // namespace

bool encode_png(const Image& image, std::vector<uint8_t>& bytes, std::string& error) {
  bytes.clear();
  if (!usable(image, error)) return false;
  // Made before libpng's longjmp-based error handling starts.
  std::vector<uint8_t> row(static_cast<size_t>(image.width) * 4);
  Sink sink{.bytes = &bytes};
  if (!encode(image, sink, row)) {
    bytes.clear();
    error = "cannot encode the picture";
    return false;
  }
  return true;
}

std::vector<uint8_t> encode_png(const Image& image, std::string& error) {
  std::vector<uint8_t> bytes;
  encode_png(image, bytes, error);
  return bytes;
}

bool write_png(const Image& image, const std::string& path, std::string& error) {
  if (!usable(image, error)) return false;
  std::vector<uint8_t> row(static_cast<size_t>(image.width) * 4);
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  Sink sink{.file = file.get()};
  if (!encode(image, sink, row) || sink.failed || std::fflush(file.get()) != 0) {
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
