/*
 * Serialises a Picture into the bytes of a Windows bitmap, appending field after field to a
 * growing buffer. The file form wraps the DIB form with a 14-byte header, so both share one layout
 * of info header, palette and rows.
 */
#include "artwork/bmp_writer.h"

#include <cstring>

namespace artwork {
namespace {

template <class T>
void put(std::vector<uint8_t>& out, T v) {
  const size_t at = out.size();
  out.resize(at + sizeof v);
  // Copies the value in the machine's own byte order, so the little-endian fields of a bitmap rely
  // on a little-endian build machine.
  std::memcpy(out.data() + at, &v, sizeof v);
}

}  // namespace

std::vector<uint8_t> encode_dib(const Picture& p) {
  std::vector<uint8_t> out;
  // Rows are padded to a multiple of four bytes: a 24-bit row 5 pixels wide has 15 bytes and takes
  // 16.
  const size_t row_bytes = (static_cast<size_t>(p.width) * p.bits_per_pixel / 8 + 3) & ~size_t{3};
  const uint32_t colours = p.bits_per_pixel == 8 ? static_cast<uint32_t>(p.palette.size()) : 0;
  put<uint32_t>(out, 40);
  put<int32_t>(out, p.width);
  put<int32_t>(out, p.height);  // bottom-up
  put<uint16_t>(out, 1);
  put<uint16_t>(out, static_cast<uint16_t>(p.bits_per_pixel));
  put<uint32_t>(out, 0);  // uncompressed
  put<uint32_t>(out, static_cast<uint32_t>(row_bytes * p.height));
  put<int32_t>(out, 2835);  // 72 dpi
  put<int32_t>(out, 2835);
  put<uint32_t>(out, colours);
  put<uint32_t>(out, 0);
  for (uint32_t c : p.palette) put<uint32_t>(out, c & 0x00FFFFFF);
  std::vector<uint8_t> row(row_bytes);
  for (int y = p.height - 1; y >= 0; --y) {
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < p.width; ++x) {
      const size_t at = static_cast<size_t>(y) * p.width + x;
      if (p.bits_per_pixel == 8) {
        row[x] = p.indices[at];
      } else {
        const uint32_t c = p.rgb[at];
        row[x * 3 + 0] = c & 0xFF;
        row[x * 3 + 1] = (c >> 8) & 0xFF;
        row[x * 3 + 2] = (c >> 16) & 0xFF;
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

std::vector<uint8_t> encode_bmp_file(const Picture& p) {
  const std::vector<uint8_t> dib = encode_dib(p);
  const uint32_t palette_bytes = static_cast<uint32_t>(p.palette.size() * 4);
  std::vector<uint8_t> out;
  put<uint16_t>(out, 0x4D42);  // "BM"
  put<uint32_t>(out, static_cast<uint32_t>(14 + dib.size()));
  put<uint32_t>(out, 0);
  // The offset of the pixels from the start of the file: with a palette of 2 colours, 14 + 40 + 8
  // = 62.
  put<uint32_t>(out, 14 + 40 + palette_bytes);
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

}  // namespace artwork
