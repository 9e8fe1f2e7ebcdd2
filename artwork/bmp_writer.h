// Writing device-independent bitmaps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace artwork {

// An 8-bit picture with its palette (0x00RRGGBB), or a 24-bit one.
struct Picture {
  int width = 0;
  int height = 0;
  int bits_per_pixel = 8;
  std::vector<uint32_t> palette;  // 8-bit pictures
  std::vector<uint8_t> indices;   // 8-bit: one palette index per pixel, top row first
  std::vector<uint32_t> rgb;      // 24-bit: 0x00RRGGBB per pixel, top row first
};

// The DIB (BITMAPINFOHEADER, palette, bottom-up rows) without the file header.
std::vector<uint8_t> encode_dib(const Picture& p);
// A .bmp file: the 14-byte file header, then the DIB.
std::vector<uint8_t> encode_bmp_file(const Picture& p);

}  // namespace artwork
