// Little-endian fields of a file read in place, and the records of an ELF
// file that the host reads itself, for 32- and 64-bit files alike: the file
// header's table fields and one section header. Used by the image check before a module is mapped, by the bitmap
// section lookup and by validate's list of exports.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace host {

// Reads a little-endian field of width sizeof(T) at offset; false (out
// untouched) when it lies outside data. For any file the host reads itself.
template <class T>
bool read_at(std::span<const uint8_t> data, uint64_t offset, T& out) {
  if (offset > data.size() || data.size() - offset < sizeof(T)) return false;
  std::memcpy(&out, data.data() + offset, sizeof(T));
  return true;
}

namespace elf {

struct FileHeader {
  bool wide = false;   // 64-bit (class 2)
  uint64_t phoff = 0;  // program header table
  uint64_t shoff = 0;  // section table
  uint16_t phentsize = 0;
  uint16_t phnum = 0;
  uint16_t shentsize = 0;
  uint16_t shnum = 0;
  uint16_t shstrndx = 0;  // the section of section names
};

// The table fields of the file header; the caller has checked the magic and
// the class. A field the file is too short to hold reads as 0.
inline FileHeader file_header(std::span<const uint8_t> file) {
  FileHeader h;
  h.wide = file[4] == 2;
  if (h.wide) {
    read_at(file, 0x20, h.phoff);
    read_at(file, 0x28, h.shoff);
    read_at(file, 0x36, h.phentsize);
    read_at(file, 0x38, h.phnum);
    read_at(file, 0x3A, h.shentsize);
    read_at(file, 0x3C, h.shnum);
    read_at(file, 0x3E, h.shstrndx);
  } else {
    uint32_t ph32 = 0, sh32 = 0;
    read_at(file, 0x1C, ph32);
    read_at(file, 0x20, sh32);
    h.phoff = ph32;
    h.shoff = sh32;
    read_at(file, 0x2A, h.phentsize);
    read_at(file, 0x2C, h.phnum);
    read_at(file, 0x2E, h.shentsize);
    read_at(file, 0x30, h.shnum);
    read_at(file, 0x32, h.shstrndx);
  }
  return h;
}

struct SectionHeader {
  uint32_t name = 0;  // offset in the section-name table
  uint32_t type = 0;
  uint32_t link = 0;
  uint64_t offset = 0, size = 0, entsize = 0;
};

// Section index of the table h describes; false when its header does not lie
// whole inside the file.
inline bool section_header(std::span<const uint8_t> file, const FileHeader& h, uint32_t index, SectionHeader& s) {
  const uint64_t at = h.shoff + uint64_t{index} * h.shentsize;
  if (at > file.size()) return false;
  if (!read_at(file, at, s.name) || !read_at(file, at + 4, s.type)) return false;
  if (h.wide) {
    return read_at(file, at + 0x18, s.offset) && read_at(file, at + 0x20, s.size) && read_at(file, at + 0x28, s.link) &&
           read_at(file, at + 0x38, s.entsize);
  }
  uint32_t offset = 0, size = 0, entsize = 0;
  const bool ok = read_at(file, at + 0x10, offset) && read_at(file, at + 0x14, size) &&
                  read_at(file, at + 0x18, s.link) && read_at(file, at + 0x24, entsize);
  s.offset = offset;
  s.size = size;
  s.entsize = entsize;
  return ok;
}

}  // namespace elf
}  // namespace host
