/*
 * Turns uncompressed device-independent bitmaps into 0x00RRGGBB pixels, top row first, and fills a
 * ResourceSet with those of a module. ResourceSet::load has two builds: on Windows it enumerates
 * the loaded module's bitmap resources, elsewhere it finds a section in the file's bytes and walks
 * the directory there. Both hand the raw bytes to add, which decodes and stores them by id. Either
 * load clears the set first, and a refusal partway leaves the bitmaps added before it in place.
 */
#include "host/resources.h"

#include <cstring>

#include "host/elf_records.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace host {
namespace {

// Bounds both sides, so a picture has at most 16384 x 16384 = 268435456 pixels and the row and
// pixel counts worked out below stay small.
constexpr int kMaxSide = 16384;

}  // namespace

// The size and palette in out are written before the pixel data is checked, so out means something
// only when the result is true. ResourceSet::add decodes into a local bitmap, which keeps a
// failure from touching an entry already stored.
bool decode_dib(std::span<const uint8_t> data, Bitmap& out, std::string& error) {
  size_t base = 0;
  uint16_t magic = 0;
  if (read_at(data, 0, magic) && magic == 0x4D42) base = 14;  // "BM" file header
  uint32_t header_size = 0;
  int32_t width = 0, height = 0;
  uint16_t planes = 0, bits = 0;
  uint32_t compression = 0, colours_used = 0;
  if (!read_at(data, base, header_size) || header_size < 40 || !read_at(data, base + 4, width) ||
      !read_at(data, base + 8, height) || !read_at(data, base + 12, planes) || !read_at(data, base + 14, bits) ||
      !read_at(data, base + 16, compression) || !read_at(data, base + 32, colours_used)) {
    error = "truncated bitmap header";
    return false;
  }
  if (compression != 0 || (bits != 8 && bits != 24)) {
    error = "only uncompressed 8- and 24-bit bitmaps are supported (got " + std::to_string(bits) + " bits)";
    return false;
  }
  const bool top_down = height < 0;
  // Widened before the sign is turned: a height of -2147483648 has no positive 32-bit counterpart,
  // but here it becomes 2147483648 and the range check refuses it.
  const int64_t h = top_down ? -static_cast<int64_t>(height) : height;
  if (width <= 0 || h <= 0 || width > kMaxSide || h > kMaxSide) {
    error = "bitmap size out of range";
    return false;
  }
  size_t offset = base + header_size;
  out.width = width;
  out.height = static_cast<int>(h);
  out.bits_per_pixel = bits;
  out.palette.clear();
  if (bits == 8) {
    // A count of 0 stands for the full 256 entries. With fewer, say 16, a pixel of index 16 or
    // more keeps its index but gets colour 0 below.
    uint32_t entries = colours_used ? colours_used : 256;
    if (entries > 256) {
      error = "palette too large";
      return false;
    }
    for (uint32_t i = 0; i < entries; ++i) {
      uint32_t bgrx = 0;
      if (!read_at(data, offset + i * 4, bgrx)) {
        error = "truncated palette";
        return false;
      }
      out.palette.push_back(bgrx & 0x00FFFFFF);  // B,G,R,x little-endian is 0x00RRGGBB
    }
    offset += entries * 4;
  }
  if (base == 14) {  // the file header says where the pixels start
    uint32_t pixel_offset = 0;
    read_at(data, 10, pixel_offset);
    // An offset that would point back into the headers or the palette is ignored, and the pixels
    // are taken to follow the palette directly.
    if (pixel_offset >= offset) offset = pixel_offset;
  }
  // Rows are padded to whole groups of 4 bytes: 5 pixels of 24 bits take 15 bytes and are stored
  // in 16, 5 pixels of 8 bits are stored in 8.
  const size_t row_bytes = (static_cast<size_t>(width) * bits / 8 + 3) & ~size_t{3};
  // The offset is tested first so that the subtraction cannot wrap, and dividing what remains by
  // the row size avoids a product.
  if (offset > data.size() || (data.size() - offset) / row_bytes < static_cast<size_t>(h)) {
    error = "truncated pixel data";
    return false;
  }
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(h);
  out.pixels.assign(count, 0);
  out.indices.assign(bits == 8 ? count : 0, 0);
  for (int64_t row = 0; row < h; ++row) {
    const uint8_t* src = data.data() + offset + row_bytes * static_cast<size_t>(row);
    // A positive height means the bottom row is stored first: of 3 rows, stored row 0 becomes
    // picture row 2.
    const int64_t y = top_down ? row : h - 1 - row;
    for (int x = 0; x < width; ++x) {
      const size_t at = static_cast<size_t>(y) * width + x;
      if (bits == 8) {
        const uint8_t index = src[x];
        out.indices[at] = index;
        out.pixels[at] = index < out.palette.size() ? out.palette[index] : 0;
      } else {
        const uint8_t* p = src + x * 3;
        out.pixels[at] = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
      }
    }
  }
  return true;
}

bool ResourceSet::add(uint32_t id, std::span<const uint8_t> dib, std::string& error) {
  Bitmap bitmap;
  if (!decode_dib(dib, bitmap, error)) {
    error = "bitmap " + std::to_string(id) + ": " + error;
    return false;
  }
  bitmap.id = id;
  // A second bitmap with the same id replaces the first.
  bitmaps_[id] = std::move(bitmap);
  return true;
}

const Bitmap* ResourceSet::find(uint32_t id) const {
  auto it = bitmaps_.find(id);
  return it == bitmaps_.end() ? nullptr : &it->second;
}

bool parse_resource_blob(std::span<const uint8_t> blob, ResourceSet& set, std::string& error) {
  char magic[4];
  uint32_t version = 0, count = 0;
  if (blob.size() < 12) {
    error = "resource section too short";
    return false;
  }
  std::memcpy(magic, blob.data(), 4);
  read_at(blob, 4, version);
  read_at(blob, 8, count);
  if (std::memcmp(magic, "GRES", 4) != 0 || version != 1) {
    error = "unknown resource section format";
    return false;
  }
  // Twelve bytes of header, then 12 per entry: a blob of 36 bytes can list 2. This bound keeps the
  // loop's reads inside the blob, which is why their results are not tested.
  if (count > (blob.size() - 12) / 12) {
    error = "resource directory truncated";
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t id = 0, offset = 0, size = 0;
    read_at(blob, 12 + i * 12, id);
    read_at(blob, 16 + i * 12, offset);
    read_at(blob, 20 + i * 12, size);
    if (offset > blob.size() || size > blob.size() - offset) {
      error = "resource " + std::to_string(id) + " lies outside the section";
      return false;
    }
    if (!set.add(id, blob.subspan(offset, size), error)) return false;
  }
  return true;
}

std::span<const uint8_t> elf_section(std::span<const uint8_t> file, const char* name, bool* found) {
  if (found) *found = false;
  // Only the fields needed to find a section by name, for 32- and 64-bit
  // little-endian files.
  if (file.size() < 52 ||
      std::memcmp(file.data(),
                  "\x7f"
                  "ELF",
                  4) != 0 ||
      file[5] != 1)
    return {};
  const elf::FileHeader header = elf::file_header(file);
  elf::SectionHeader strings;
  if (header.shstrndx >= header.shnum || !elf::section_header(file, header, header.shstrndx, strings)) return {};
  const uint64_t strings_at = strings.offset, strings_size = strings.size;
  if (strings_at > file.size() || strings_size > file.size() - strings_at) return {};
  const size_t name_length = std::strlen(name);
  for (uint16_t i = 0; i < header.shnum; ++i) {
    elf::SectionHeader s;
    if (!elf::section_header(file, header, i, s)) return {};
    // The name must fit in the string table with its closing zero, and that zero is compared too,
    // so a section whose name merely begins with the wanted one does not match.
    if (s.name >= strings_size || strings_size - s.name < name_length + 1) continue;
    if (std::memcmp(file.data() + strings_at + s.name, name, name_length + 1) != 0) continue;
    // Set before the range check: a section that is named but lies outside the file gives an empty
    // span with found true, which load then refuses as too short instead of taking the module for
    // one without bitmaps.
    if (found) *found = true;
    if (s.offset > file.size() || s.size > file.size() - s.offset) return {};
    return file.subspan(s.offset, s.size);
  }
  return {};
}

#if defined(_WIN32)

namespace {
// Passed through the enumeration as a LONG_PTR. It lives on load's stack, which works because the
// callbacks run before EnumResourceNamesA returns.
struct Enumeration {
  ResourceSet* set;
  std::string* error;
  bool ok;
};

// TRUE goes on to the next resource, so one with a text name or without data is passed over. The
// first bitmap that add refuses ends the enumeration, its message already in error.
BOOL CALLBACK each_bitmap(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR param) {
  auto* e = reinterpret_cast<Enumeration*>(param);
  if (!IS_INTRESOURCE(name)) return TRUE;
  HRSRC found = FindResourceA(module, name, type);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return TRUE;
  const DWORD size = SizeofResource(module, found);
  const auto id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name));
  if (!e->set->add(id, {static_cast<const uint8_t*>(data), size}, *e->error)) {
    e->ok = false;
    return FALSE;
  }
  return TRUE;
}
}  // namespace

bool ResourceSet::load(std::span<const uint8_t>, void* native_handle, std::string& error) {
  bitmaps_.clear();
  Enumeration e{this, &error, true};
  EnumResourceNamesA(static_cast<HMODULE>(native_handle), MAKEINTRESOURCEA(2) /* RT_BITMAP */, each_bitmap,
                     reinterpret_cast<LONG_PTR>(&e));
  // The enumeration's own result is not consulted, since it also reports failure for a module that
  // has no bitmaps; ok changes only when add refuses one.
  return e.ok;
}

#else

bool ResourceSet::load(std::span<const uint8_t> file, void*, std::string& error) {
  bitmaps_.clear();
  bool found = false;
  auto blob = elf_section(file, ".gauge_resources", &found);
  if (!found) return true;  // the section table names none: a module without bitmaps
  return parse_resource_blob(blob, *this, error);
}

#endif

}  // namespace host
