// A module's numbered bitmap resources.
//
// On Windows they are the module's RT_BITMAP resources. On Linux a module
// carries the same device-independent bitmaps in a section of its file
// (".gauge_resources": "GRES", version, count, then {id, offset, size} per
// bitmap, offsets from the start of the section), which the host reads from
// the file; the section is never loaded into memory.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace host {

struct Bitmap {
  uint32_t id = 0;
  int width = 0;
  int height = 0;
  int bits_per_pixel = 0;         // 8 (palette) or 24
  std::vector<uint32_t> palette;  // 0x00RRGGBB, 8-bit bitmaps only
  std::vector<uint8_t> indices;   // 8-bit bitmaps: palette index per pixel, top row first
  std::vector<uint32_t> pixels;   // every bitmap: 0x00RRGGBB per pixel, top row first

  uint32_t rgb(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Decodes a device-independent bitmap (BITMAPINFOHEADER, uncompressed, 8 or 24
// bits per pixel), with or without the 14-byte file header in front.
bool decode_dib(std::span<const uint8_t> data, Bitmap& out, std::string& error);

class ResourceSet {
 public:
  // Reads the bitmaps of a module (Linux: the resource section of its file,
  // whose structure check_module_image has passed; Windows: the loaded
  // module's resources, given its handle). A file whose section table has no
  // resource section is a module without bitmaps; a damaged section is
  // refused.
  bool load(std::span<const uint8_t> file, void* native_handle, std::string& error);

  const Bitmap* find(uint32_t id) const;
  const std::map<uint32_t, Bitmap>& all() const { return bitmaps_; }

  // Adds one bitmap from DIB data (used by the loaders and by tests).
  bool add(uint32_t id, std::span<const uint8_t> dib, std::string& error);

 private:
  std::map<uint32_t, Bitmap> bitmaps_;
};

// Parses a resource blob ("GRES" ...) into set.
bool parse_resource_blob(std::span<const uint8_t> blob, ResourceSet& set, std::string& error);

// Finds the named section of an ELF file image; empty when absent (found,
// when given, says whether the section table names it at all).
std::span<const uint8_t> elf_section(std::span<const uint8_t> file, const char* name, bool* found = nullptr);

}  // namespace host
