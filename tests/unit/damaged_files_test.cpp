// Damaged module files are refused before the system's loader maps them, with
// what is wrong: a real module copied and cut or overwritten in each region
// the host reads (headers, loaded segments, the section table and its names,
// the bitmap section and its directory; for Windows modules the PE headers,
// section table and resource directory). Then the records inside: a
// generator of 90 damaged pointers (gauge table entries, element lists and
// mouse lists sent outside the image, across its end, into its headers or
// code, off their boundary, to null), each checked by validate and refused by
// load, for the Linux modules here and the Windows ones under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "frame/module_linkage.h"
#include "host/host.h"
#include "host/library.h"
#include "host/resources.h"
#include "host/validate.h"
#include "tests/unit/module_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Binary mode keeps the bytes as they are on platforms that translate line ends. A file that
// cannot be opened gives an empty vector, not an error, so callers look at the result first.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies the bytes out because a field in a file image need not be aligned for T. Nothing checks
// the range: at + sizeof(T) must not pass the end of b.
template <class T>
T get(const Bytes& b, uint64_t at) {
  T v{};
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}
// T sets how many bytes are overwritten, so the calls spell it out: a bare 0 would deduce int and
// write an int's width whatever the field's size. The range is the caller's duty, as with get.
template <class T>
void put(Bytes& b, uint64_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof v);
}

// What Host::load says of an image written to a file of its own.
std::string load_error(const Bytes& image, const std::string& name) {
  const std::string path = testing::TempDir() + "/" + name + host::module_extensions()[0];
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  host::Host h;
  try {
    h.load(path);
  } catch (const host::Error& e) {
    const std::string text = e.what();
    const std::string lead = "cannot load module " + path + ": ";
    return text.rfind(lead, 0) == 0 ? text.substr(lead.size()) : text;
  }
  return "loaded";
}

// ------------------------------------------------------------- ELF ----

struct Elf {
  // True for a 64-bit file. It decides the width and place of the fields that hold offsets and
  // sizes, here and in the cases that overwrite them.
  bool wide;
  uint64_t phoff, shoff;
  uint16_t phentsize, phnum, shentsize, shnum, shstrndx;
  uint64_t section_header(uint16_t i) const { return shoff + uint64_t{i} * shentsize; }
  // Returns where program header i's segment starts in the file and hands its size there back
  // through filesz. Both fields are 8 bytes wide in a 64-bit file and 4 in a 32-bit one, at
  // different places.
  uint64_t segment(const Bytes& b, uint16_t i, uint64_t& filesz) const {
    const uint64_t at = phoff + uint64_t{i} * phentsize;
    filesz = wide ? get<uint64_t>(b, at + 32) : get<uint32_t>(b, at + 16);
    return wide ? get<uint64_t>(b, at + 8) : get<uint32_t>(b, at + 4);
  }
};

// Trusts the header without checks, so it is meant for an image that check_elf_image has accepted.
// In a 64-bit file the entry address and the two table offsets each grow by 4 bytes, which moves
// the later fields by 12: phentsize goes from 0x2A to 0x36.
Elf parse_elf(const Bytes& b) {
  Elf e{};
  e.wide = b[4] == 2;
  if (e.wide) {
    e.phoff = get<uint64_t>(b, 0x20), e.shoff = get<uint64_t>(b, 0x28);
    e.phentsize = get<uint16_t>(b, 0x36), e.phnum = get<uint16_t>(b, 0x38);
    e.shentsize = get<uint16_t>(b, 0x3A), e.shnum = get<uint16_t>(b, 0x3C), e.shstrndx = get<uint16_t>(b, 0x3E);
  } else {
    e.phoff = get<uint32_t>(b, 0x1C), e.shoff = get<uint32_t>(b, 0x20);
    e.phentsize = get<uint16_t>(b, 0x2A), e.phnum = get<uint16_t>(b, 0x2C);
    e.shentsize = get<uint16_t>(b, 0x2E), e.shnum = get<uint16_t>(b, 0x30), e.shstrndx = get<uint16_t>(b, 0x32);
  }
  return e;
}

// The second number is the end, one past the last byte: range(64, 56) gives "bytes 64..120". The
// wording must match the host's messages exactly, since they are compared whole.
std::string range(uint64_t from, uint64_t size) {
  return "bytes " + std::to_string(from) + ".." + std::to_string(from + size);
}

TEST(DamagedModuleFiles, ElfFilesAreRefusedNamingTheDamage) {
  const Bytes good = read_file(test_files::library_file(PANEL_MODULE_DIR, "Kavrel0"));
  if (good.size() < 4 || std::memcmp(good.data(),
                                     "\x7f"
                                     "ELF",
                                     4) != 0)
    GTEST_SKIP() << "this build's modules are not ELF files";
  ASSERT_EQ(host::check_elf_image(good), "");
  const Elf elf = parse_elf(good);
  const uint64_t header = elf.wide ? 64 : 52;
  // The second loaded segment (the code) and the bitmap section.
  uint16_t code = 0;
  int loads = 0;
  for (uint16_t i = 0; i < elf.phnum && loads < 2; ++i)
    if (get<uint32_t>(good, elf.phoff + uint64_t{i} * elf.phentsize) == 1 && ++loads == 2) code = i;
  uint64_t code_size = 0;
  const uint64_t code_at = elf.segment(good, code, code_size);
  const auto blob = host::elf_section(good, ".gauge_resources");
  ASSERT_FALSE(blob.empty());
  const uint64_t blob_at = static_cast<uint64_t>(blob.data() - good.data());
  uint16_t blob_section = 0;
  for (uint16_t i = 0; i < elf.shnum; ++i) {
    const uint64_t at = elf.section_header(i) + (elf.wide ? 0x18 : 0x10);
    if ((elf.wide ? get<uint64_t>(good, at) : get<uint32_t>(good, at)) == blob_at) blob_section = i;
  }
  const uint64_t size_field = elf.section_header(blob_section) + (elf.wide ? 0x20 : 0x14);
  const uint32_t first_bitmap = get<uint32_t>(good, blob_at + 12);
  // The bitmap section's name in the section-name table.
  const uint64_t names_header = elf.section_header(elf.shstrndx);
  const uint64_t names_at =
      elf.wide ? get<uint64_t>(good, names_header + 0x18) : get<uint32_t>(good, names_header + 0x10);
  const uint64_t names_size =
      elf.wide ? get<uint64_t>(good, names_header + 0x20) : get<uint32_t>(good, names_header + 0x14);
  const uint64_t blob_name = names_at + get<uint32_t>(good, elf.section_header(blob_section));
  const auto cut = [&](uint64_t size) { return [size](Bytes& b) { b.resize(size); }; };
  const uint64_t table_size = uint64_t{elf.shnum} * elf.shentsize;

  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    std::string message;
  } cases[] = {
      {"cut inside the ELF header", cut(40),
       "a damaged module file: the ELF header is cut short (40 of " + std::to_string(header) + " bytes)"},
      {"cut inside the program headers", cut(elf.phoff + 8),
       "a damaged module file: its program header table (" + range(elf.phoff, uint64_t{elf.phnum} * elf.phentsize) +
           ") lies outside the file (" + std::to_string(elf.phoff + 8) + " bytes)"},
      {"cut inside a loaded segment", cut(code_at + code_size / 2),
       "a damaged module file: loaded segment " + std::to_string(code) + " (" + range(code_at, code_size) +
           ") lies outside the file (" + std::to_string(code_at + code_size / 2) + " bytes)"},
      {"cut inside the bitmap section", cut(blob_at + blob.size() / 2),
       "a damaged module file: its section table (" + range(elf.shoff, table_size) + ") lies outside the file (" +
           std::to_string(blob_at + blob.size() / 2) + " bytes)"},
      {"cut inside the section table", cut(elf.shoff + table_size - 1),
       "a damaged module file: its section table (" + range(elf.shoff, table_size) + ") lies outside the file (" +
           std::to_string(elf.shoff + table_size - 1) + " bytes)"},
      {"section table zeroed", [&](Bytes& b) { std::memset(b.data() + elf.shoff, 0, table_size); },
       "a damaged module file: its section-name table is not a string table"},
      {"no section table",
       [&](Bytes& b) {
         if (elf.wide)
           put<uint64_t>(b, 0x28, 0);
         else
           put<uint32_t>(b, 0x20, 0);
       },
       "a damaged module file: it has no section table"},
      {"section-name table index beyond the table",
       [&](Bytes& b) { put<uint16_t>(b, elf.wide ? 0x3E : 0x32, elf.shnum); },
       "a damaged module file: its section-name table is section " + std::to_string(elf.shnum) + " of " +
           std::to_string(elf.shnum)},
      {"bitmap section reaching past the end",
       [&](Bytes& b) {
         if (elf.wide)
           put<uint64_t>(b, size_field, good.size());
         else
           put<uint32_t>(b, size_field, static_cast<uint32_t>(good.size()));
       },
       "a damaged module file: section " + std::to_string(blob_section) + " (.gauge_resources) (" +
           range(blob_at, good.size()) + ") lies outside the file (" + std::to_string(good.size()) + " bytes)"},
      {"bitmap section of no size",
       [&](Bytes& b) {
         if (elf.wide)
           put<uint64_t>(b, size_field, 0);
         else
           put<uint32_t>(b, size_field, 0);
       },
       "cannot read its bitmaps: resource section too short"},
      {"bitmap section of another format", [&](Bytes& b) { b[blob_at] = 'X'; },
       "cannot read its bitmaps: unknown resource section format"},
      {"bitmap directory beyond the section", [&](Bytes& b) { put<uint32_t>(b, blob_at + 8, 0xFFFFFFFF); },
       "cannot read its bitmaps: resource directory truncated"},
      {"a bitmap beyond the section",
       [&](Bytes& b) { put<uint32_t>(b, blob_at + 16, static_cast<uint32_t>(blob.size())); },
       "cannot read its bitmaps: resource " + std::to_string(first_bitmap) + " lies outside the section"},
      {"a bitmap's pixels cut short", [&](Bytes& b) { put<uint32_t>(b, blob_at + 20, 60); },
       "cannot read its bitmaps: bitmap " + std::to_string(first_bitmap) + ": truncated pixel data"},
      {"bitmap section renamed", [&](Bytes& b) { b[blob_name + 15] = 'z'; },
       "a damaged module file: section " + std::to_string(blob_section) +
           " holds the bitmaps but is named \".gauge_resourcez\", not .gauge_resources"},
      {"bitmap section's name beyond the name table",
       [&](Bytes& b) { put<uint32_t>(b, elf.section_header(blob_section), static_cast<uint32_t>(names_size + 10)); },
       "a damaged module file: the name of section " + std::to_string(blob_section) + " (at " +
           std::to_string(names_size + 10) + ") lies outside its section-name table (" + std::to_string(names_size) +
           " bytes)"},
      {"not an ELF file at all", [](Bytes& b) { b[0] = 'Z'; }, "not an ELF file"},
  };
  for (const Case& c : cases) {
    Bytes image = good;
    c.damage(image);
    EXPECT_EQ(load_error(image, "damaged"), c.message) << c.name;
  }
}

// ------------------------------------------------------------- PE ----

// A Windows module of the test build, or one of a MinGW build beside this
// Linux build, whose structure the PE check reads the same everywhere.
std::string pe_module() {
#if defined(_WIN32)
  return test_files::module_file("Kavrel0");
#else
  // The first build found wins, the 32-bit one before the 64-bit one. An empty result makes the
  // test skip.
  for (const char* build : {"mingw-i686", "mingw-x64"}) {
    const std::string path = std::string(PANEL_SOURCE_DIR) + "/build/" + build + "/modules/Kavrel0.gau";
    // With an error code, a path that cannot be examined counts as absent instead of throwing.
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  return {};
#endif
}

// What the host says of a PE image: through Host::load on Windows, from the
// check alone elsewhere.
std::string pe_error(const Bytes& image) {
#if defined(_WIN32)
  return load_error(image, "damaged_pe");
#else
  const std::string damage = host::check_pe_image(image);
  // Puts the check's bare result into the form the cases expect: empty becomes "loaded", a text
  // starting with "not " stays as it is, and the rest gets the damage lead.
  return damage.empty() ? "loaded" : damage.rfind("not ", 0) == 0 ? damage : "a damaged module file: " + damage;
#endif
}

TEST(DamagedModuleFiles, WindowsModulesAreRefusedNamingTheDamage) {
  const std::string path = pe_module();
  if (path.empty()) GTEST_SKIP() << "no Windows build beside this one (bash scripts/test builds every configuration)";
  const Bytes good = read_file(path);
  ASSERT_EQ(host::check_pe_image(good), "");
  const uint32_t pe = get<uint32_t>(good, 0x3C);
  const uint16_t sections = get<uint16_t>(good, pe + 6), optional_size = get<uint16_t>(good, pe + 20);
  const uint64_t optional = pe + 24, table = optional + optional_size;
  const bool wide = get<uint16_t>(good, optional) == 0x20b;
  const uint64_t resource_entry = optional + (wide ? 112 : 96) + 2 * 8;
  // The last section in the file.
  uint16_t last = 0;
  for (uint16_t i = 0; i < sections; ++i)
    if (get<uint32_t>(good, table + i * 40 + 20) > get<uint32_t>(good, table + last * 40 + 20)) last = i;
  const uint32_t last_at = get<uint32_t>(good, table + last * 40 + 20),
                 last_size = get<uint32_t>(good, table + last * 40 + 16);
  // The resource section, and the bitmaps' entry in its root directory.
  uint16_t rsrc = 0;
  for (uint16_t i = 0; i < sections; ++i)
    if (std::memcmp(good.data() + table + i * 40, ".rsrc", 6) == 0) rsrc = i;
  const uint64_t rsrc_at = get<uint32_t>(good, table + rsrc * 40 + 20) +
                           (get<uint32_t>(good, resource_entry) - get<uint32_t>(good, table + rsrc * 40 + 12));
  uint64_t bitmap_type = 0;
  const uint32_t root_entries = uint32_t{get<uint16_t>(good, rsrc_at + 12)} + get<uint16_t>(good, rsrc_at + 14);
  for (uint32_t i = 0; i < root_entries; ++i)
    if (get<uint32_t>(good, rsrc_at + 16 + 8 * i) == 2) bitmap_type = rsrc_at + 16 + 8 * i;
  ASSERT_NE(bitmap_type, 0u);
  const uint32_t image_size = get<uint32_t>(good, optional + 56), last_va = get<uint32_t>(good, table + last * 40 + 12);
  char last_name[9] = {};
  std::memcpy(last_name, good.data() + table + last * 40, 8);
  const auto cut = [](uint64_t size) { return [size](Bytes& b) { b.resize(size); }; };

  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    std::string message;
  } cases[] = {
      {"cut inside the PE header", cut(pe + 10),
       "a damaged module file: its PE header (" + range(pe, 24) + ") lies outside the file (" +
           std::to_string(pe + 10) + " bytes)"},
      {"cut inside the section table", cut(table + 20),
       "a damaged module file: its section table (" + range(table, uint64_t{sections} * 40) +
           ") lies outside the file (" + std::to_string(table + 20) + " bytes)"},
      {"cut inside the last section", cut(last_at + last_size / 2),
       "a damaged module file: section " + std::to_string(last) + " (" + last_name + ") (" + range(last_at, last_size) +
           ") lies outside the file (" + std::to_string(last_at + last_size / 2) + " bytes)"},
      {"section table zeroed", [&](Bytes& b) { std::memset(b.data() + table, 0, uint64_t{sections} * 40); },
       "a damaged module file: its resource directory (" + std::to_string(get<uint32_t>(good, resource_entry + 4)) +
           " bytes at address " + std::to_string(get<uint32_t>(good, resource_entry)) +
           ") lies outside its sections in the file"},
      {"resource directory beyond every section", [&](Bytes& b) { put<uint32_t>(b, resource_entry, 0x7FFFFF00); },
       "a damaged module file: its resource directory (" + std::to_string(get<uint32_t>(good, resource_entry + 4)) +
           " bytes at address " + std::to_string(0x7FFFFF00) + ") lies outside its sections in the file"},
      {"the last section's virtual size past the image",
       [&](Bytes& b) { put<uint32_t>(b, table + last * 40 + 8, image_size - last_va + 4096); },
       "a damaged module file: section " + std::to_string(last) + " (" + last_name + ") reaches to address " +
           std::to_string(image_size + 4096) + ", past the image's end (SizeOfImage " + std::to_string(image_size) +
           ")"},
      {"resource section renamed", [&](Bytes& b) { b[table + rsrc * 40 + 4] = 'X'; },
       "a damaged module file: its resource directory lies in section " + std::to_string(rsrc) +
           " (.rsrX), not in a section named .rsrc"},
      {"resource directory left out of the data directories", [&](Bytes& b) { put<uint64_t>(b, resource_entry, 0); },
       "a damaged module file: it has a .rsrc section (" + std::to_string(rsrc) + ") but no resource directory"},
      {"the bitmaps' resource type damaged", [&](Bytes& b) { put<uint32_t>(b, bitmap_type, 99); },
       "a damaged module file: its resource directory names resource type 99, which no module carries"},
      {"no PE signature", [&](Bytes& b) { b[pe] = 'X'; }, "not a Windows module (no PE signature)"},
  };
  for (const Case& c : cases) {
    Bytes image = good;
    c.damage(image);
    EXPECT_EQ(pe_error(image), c.message) << c.name;
  }
}

// ------------------------------------------- damaged records of a PE ----

// A PE module file's layout, as far as the damages below need it.
struct Pe {
  struct Section {
    std::string name;
    uint32_t va = 0, virtual_size = 0, raw_size = 0, raw_at = 0;
  };
  bool wide = false;
  uint64_t optional = 0, image_base = 0;
  uint32_t image_size = 0;
  std::vector<Section> sections;

  // The place in the file of an address of the image (0 when none holds it).
  uint64_t file_at(uint32_t rva) const {
    for (const Section& s : sections)
      if (rva >= s.va && rva - s.va < s.raw_size) return uint64_t{s.raw_at} + (rva - s.va);
    return 0;
  }
  void directory(const Bytes& b, int index, uint32_t& rva, uint32_t& size) const {
    const uint64_t at = optional + (wide ? 112 : 96) + 8 * index;
    rva = get<uint32_t>(b, at);
    size = get<uint32_t>(b, at + 4);
  }
  uint64_t pointer(const Bytes& b, uint32_t rva) const {
    return wide ? get<uint64_t>(b, file_at(rva)) : get<uint32_t>(b, file_at(rva));
  }
  void set_pointer(Bytes& b, uint32_t rva, uint64_t value) const {
    if (wide)
      put<uint64_t>(b, file_at(rva), value);
    else
      put<uint32_t>(b, file_at(rva), static_cast<uint32_t>(value));
  }
  // The export's address, or 0.
  uint32_t export_rva(const Bytes& b, const std::string& name) const {
    uint32_t rva = 0, size = 0;
    directory(b, 0, rva, size);
    const uint64_t at = file_at(rva);
    const uint32_t names = get<uint32_t>(b, at + 24), functions = get<uint32_t>(b, at + 28),
                   name_table = get<uint32_t>(b, at + 32), ordinals = get<uint32_t>(b, at + 36);
    for (uint32_t i = 0; i < names; ++i) {
      const uint64_t text = file_at(get<uint32_t>(b, file_at(name_table) + 4 * i));
      if (std::strcmp(reinterpret_cast<const char*>(b.data() + text), name.c_str()) != 0) continue;
      const uint16_t ordinal = get<uint16_t>(b, file_at(ordinals) + 2 * i);
      return get<uint32_t>(b, file_at(functions) + 4 * ordinal);
    }
    return 0;
  }
  // Takes the base relocation of the pointer at rva out (a pointer written
  // as it is to stay so wherever the module is loaded).
  void drop_relocation(Bytes& b, uint32_t rva) const {
    uint32_t table = 0, size = 0;
    directory(b, 5, table, size);
    for (uint32_t block = 0; block + 8 <= size;) {
      const uint64_t at = file_at(table + block);
      const uint32_t page = get<uint32_t>(b, at), block_size = get<uint32_t>(b, at + 4);
      if (block_size < 8) return;
      for (uint32_t e = 8; e + 2 <= block_size; e += 2)
        if (const uint16_t entry = get<uint16_t>(b, at + e); entry >> 12 && page + (entry & 0xFFF) == rva)
          put<uint16_t>(b, at + e, 0);  // an entry of type 0 does nothing
      block += block_size;
    }
  }
};

Pe parse_pe(const Bytes& b) {
  Pe pe;
  const uint32_t header = get<uint32_t>(b, 0x3C);
  const uint16_t count = get<uint16_t>(b, header + 6), optional_size = get<uint16_t>(b, header + 20);
  pe.optional = header + 24;
  pe.wide = get<uint16_t>(b, pe.optional) == 0x20b;
  pe.image_base = pe.wide ? get<uint64_t>(b, pe.optional + 24) : get<uint32_t>(b, pe.optional + 28);
  pe.image_size = get<uint32_t>(b, pe.optional + 56);
  for (uint16_t i = 0; i < count; ++i) {
    const uint64_t at = pe.optional + optional_size + uint64_t{i} * 40;
    Pe::Section s;
    s.name.assign(reinterpret_cast<const char*>(b.data() + at),
                  strnlen(reinterpret_cast<const char*>(b.data() + at), 8));
    s.virtual_size = get<uint32_t>(b, at + 8);
    s.va = get<uint32_t>(b, at + 12);
    s.raw_size = get<uint32_t>(b, at + 16);
    s.raw_at = get<uint32_t>(b, at + 20);
    pe.sections.push_back(s);
  }
  return pe;
}

// What the damages need to know of a module file: where its image ends and
// its parts lie (addresses as the file gives them, with the module at its
// preferred base), how a pointer of the image reads and how it is written.
struct Layout {
  bool wide = false;
  uint64_t base = 0;       // the preferred base (0 for an ELF module)
  uint64_t image_end = 0;  // the first address past the image
  uint64_t last_end = 0;   // the end of the last section's or segment's contents
  uint64_t gap = 0;        // an address in the gap after one, or 0
  uint64_t code = 0;       // the start of the code
  uint64_t linkage = 0;
  std::function<uint64_t(uint64_t field)> pointer;
  std::function<std::string(uint64_t address)> text;
  // Writes value at field; relocated: moved with the module, as the
  // pointer was, or else kept as it is wherever the module is loaded.
  std::function<void(Bytes&, uint64_t field, uint64_t value, bool relocated)> set;
};

Layout pe_layout(const Bytes& b, const Pe& pe) {
  Layout l;
  l.wide = pe.wide;
  l.base = pe.image_base;
  l.image_end = pe.image_base + pe.image_size;
  for (const Pe::Section& s : pe.sections) {
    l.last_end = std::max(l.last_end, pe.image_base + s.va + s.virtual_size);
    if (s.name == ".text") l.code = pe.image_base + s.va;
    const uint32_t after = (s.va + s.virtual_size + 7) & ~7u;
    const bool free = std::none_of(pe.sections.begin(), pe.sections.end(), [&](const Pe::Section& o) {
      return after >= o.va && after < o.va + std::max(o.virtual_size, 1u);
    });
    if (!l.gap && free && after % 4096) l.gap = pe.image_base + after;
  }
  l.linkage = pe.image_base + pe.export_rva(b, "Linkage");
  l.pointer = [&b, &pe](uint64_t field) { return pe.pointer(b, static_cast<uint32_t>(field - pe.image_base)); };
  l.text = [&b, &pe](uint64_t address) {
    return std::string(
        reinterpret_cast<const char*>(b.data() + pe.file_at(static_cast<uint32_t>(address - pe.image_base))));
  };
  l.set = [&pe](Bytes& image, uint64_t field, uint64_t value, bool relocated) {
    const auto rva = static_cast<uint32_t>(field - pe.image_base);
    pe.set_pointer(image, rva, value);
    if (!relocated) pe.drop_relocation(image, rva);
  };
  return l;
}

// An ELF module file's loaded segments and its relative relocations (RELA
// with the pointer in the addend, or REL with it in place).
struct ElfImage {
  struct Load {
    uint64_t vaddr = 0, offset = 0, filesz = 0, memsz = 0;
    uint32_t flags = 0;
  };
  bool wide = false, rela = false;
  std::vector<Load> loads;
  uint64_t relocations = 0, relocations_size = 0, linkage = 0;

  uint64_t file_at(uint64_t vaddr) const {
    for (const Load& l : loads)
      if (vaddr >= l.vaddr && vaddr - l.vaddr < l.filesz) return l.offset + (vaddr - l.vaddr);
    return 0;
  }
  uint64_t entry_size() const { return wide ? 24 : 8; }
  // The file place of the relocation entry for the pointer at vaddr, or 0.
  uint64_t relocation(const Bytes& b, uint64_t vaddr) const {
    for (uint64_t at = relocations; at + entry_size() <= relocations + relocations_size; at += entry_size())
      if ((wide ? get<uint64_t>(b, at) : get<uint32_t>(b, at)) == vaddr) return at;
    return 0;
  }
  uint64_t pointer(const Bytes& b, uint64_t vaddr) const {
    const uint64_t r = relocation(b, vaddr);
    if (rela && r) return get<uint64_t>(b, r + 16);
    return wide ? get<uint64_t>(b, file_at(vaddr)) : get<uint32_t>(b, file_at(vaddr));
  }
  void set(Bytes& b, uint64_t vaddr, uint64_t value, bool relocated) const {
    const uint64_t r = relocation(b, vaddr);
    if (wide)
      put<uint64_t>(b, file_at(vaddr), value);
    else
      put<uint32_t>(b, file_at(vaddr), static_cast<uint32_t>(value));
    if (!r) return;
    if (relocated) {
      if (rela) put<uint64_t>(b, r + 16, value);
      return;
    }
    // An entry of type 0 does nothing; the loader takes the first count
    // entries for relative ones, so it goes last of them and the count
    // drops by one.
    uint64_t count = 0;
    read_count(b, count);
    const uint64_t last = relocations + (count - 1) * entry_size();
    Bytes moved(b.begin() + static_cast<std::ptrdiff_t>(r), b.begin() + static_cast<std::ptrdiff_t>(r + entry_size()));
    std::memmove(b.data() + r, b.data() + last, entry_size());
    std::memcpy(b.data() + last, moved.data(), entry_size());
    if (wide)
      put<uint64_t>(b, last + 8, 0);
    else
      put<uint32_t>(b, last + 4, 0);
    write_count(b, count - 1);
  }
  uint64_t dynamic = 0, dynamic_size = 0;
  // The dynamic entry that counts the relative relocations.
  uint64_t count_entry(const Bytes& b) const {
    constexpr uint64_t kRelaCount = 0x6ffffff9, kRelCount = 0x6ffffffa;
    const uint64_t size = wide ? 16 : 8;
    for (uint64_t at = dynamic; at + size <= dynamic + dynamic_size; at += size)
      if ((wide ? get<uint64_t>(b, at) : get<uint32_t>(b, at)) == (rela ? kRelaCount : kRelCount)) return at;
    return 0;
  }
  void read_count(const Bytes& b, uint64_t& count) const {
    const uint64_t at = count_entry(b);
    count = !at ? relocations_size / entry_size() : wide ? get<uint64_t>(b, at + 8) : get<uint32_t>(b, at + 4);
  }
  void write_count(Bytes& b, uint64_t count) const {
    const uint64_t at = count_entry(b);
    if (!at) return;
    if (wide)
      put<uint64_t>(b, at + 8, count);
    else
      put<uint32_t>(b, at + 4, static_cast<uint32_t>(count));
  }
};

ElfImage parse_elf_image(const Bytes& b) {
  const Elf elf = parse_elf(b);
  ElfImage e;
  e.wide = elf.wide;
  for (uint16_t i = 0; i < elf.phnum; ++i) {
    const uint64_t at = elf.phoff + uint64_t{i} * elf.phentsize;
    if (get<uint32_t>(b, at) != 1) continue;
    ElfImage::Load l;
    if (elf.wide) {
      l.flags = get<uint32_t>(b, at + 4), l.offset = get<uint64_t>(b, at + 8), l.vaddr = get<uint64_t>(b, at + 16);
      l.filesz = get<uint64_t>(b, at + 32), l.memsz = get<uint64_t>(b, at + 40);
    } else {
      l.offset = get<uint32_t>(b, at + 4), l.vaddr = get<uint32_t>(b, at + 8), l.filesz = get<uint32_t>(b, at + 16);
      l.memsz = get<uint32_t>(b, at + 20), l.flags = get<uint32_t>(b, at + 24);
    }
    e.loads.push_back(l);
  }
  const auto field = [&](uint64_t header, uint64_t wide_at, uint64_t narrow_at) {
    return elf.wide ? get<uint64_t>(b, header + wide_at) : uint64_t{get<uint32_t>(b, header + narrow_at)};
  };
  for (uint16_t i = 0; i < elf.shnum; ++i) {
    const uint64_t h = elf.section_header(i);
    const uint32_t type = get<uint32_t>(b, h + 4);
    constexpr uint32_t kRela = 4, kRel = 9, kDynamicSymbols = 11, kDynamic = 6;
    if (type == kDynamic) e.dynamic = field(h, 0x18, 0x10), e.dynamic_size = field(h, 0x20, 0x14);
    if ((type == kRela || type == kRel) && !e.relocations) {
      e.rela = type == kRela;
      e.relocations = field(h, 0x18, 0x10), e.relocations_size = field(h, 0x20, 0x14);
    }
    if (type != kDynamicSymbols) continue;
    const uint64_t strings = field(elf.section_header(get<uint32_t>(b, h + (elf.wide ? 0x28 : 0x18))), 0x18, 0x10);
    const uint64_t symbols = field(h, 0x18, 0x10), size = field(h, 0x20, 0x14), entry = elf.wide ? 24 : 16;
    for (uint64_t at = symbols; at + entry <= symbols + size; at += entry)
      if (std::strcmp(reinterpret_cast<const char*>(b.data() + strings + get<uint32_t>(b, at)), "Linkage") == 0)
        e.linkage = elf.wide ? get<uint64_t>(b, at + 8) : get<uint32_t>(b, at + 4);
  }
  return e;
}

Layout elf_layout(const Bytes& b, const ElfImage& e) {
  Layout l;
  l.wide = e.wide;
  for (size_t i = 0; i < e.loads.size(); ++i) {
    const ElfImage::Load& s = e.loads[i];
    l.last_end = std::max(l.last_end, s.vaddr + s.memsz);
    l.image_end = std::max(l.image_end, (s.vaddr + s.memsz + 4095) & ~uint64_t{4095});
    if ((s.flags & 1) && !l.code) l.code = s.vaddr;  // PF_X
    const uint64_t after = (s.vaddr + s.memsz + 7) & ~uint64_t{7};
    if (!l.gap && i + 1 < e.loads.size() && after < e.loads[i + 1].vaddr && after % 4096) l.gap = after;
  }
  l.linkage = e.linkage;
  l.pointer = [&b, &e](uint64_t field) { return e.pointer(b, field); };
  l.text = [&b, &e](uint64_t address) {
    return std::string(reinterpret_cast<const char*>(b.data() + e.file_at(address)));
  };
  l.set = [&e](Bytes& image, uint64_t field, uint64_t value, bool relocated) { e.set(image, field, value, relocated); };
  return l;
}

// One pointer of a module's records overwritten, and what the host must say
// of it: the validate check that fails and the line it gives (its address
// aside), and whether load refuses the module with that line.
struct RecordDamage {
  std::string name;
  uint64_t field = 0;  // the pointer's address
  uint64_t value = 0;  // what is written there
  bool relocated = true;
  std::string check;       // the check that fails; empty: none does
  std::string lead, tail;  // its line: lead, then the address, then tail
  std::string load_lead;   // load's error begins so (and ends in tail); empty: it loads
};

// The damages: three pointers (a gauge table entry, a gauge header's element
// list, its mouse list) of three gauges (the first, one in the middle, the
// last), each made to point at ten places: past the image's end, across the
// end of its last section, into the gap after a section, before the image,
// at a low and a high address, one byte off, into the headers, into the code,
// and null.
std::vector<RecordDamage> record_damages(const Layout& l) {
  std::vector<RecordDamage> out;
  const uint32_t pointer_size = l.wide ? 8 : 4;
  const auto entry = [&](size_t k) { return l.linkage + frame::kLinkageGaugesOffset + k * pointer_size; };
  size_t gauges = 0;
  while (gauges < 64 && l.pointer(entry(gauges))) ++gauges;
  const uint64_t high = l.wide ? 0x00007FFFFFFF0000ull : 0xFFFF0000ull;

  enum Kind { table_entry, element_list, mouse_list };
  for (const Kind kind : {table_entry, element_list, mouse_list})
    for (const size_t k : {size_t{0}, gauges / 2, gauges - 1}) {
      const uint64_t header = l.pointer(entry(k));
      const std::string name = l.text(l.pointer(header + offsetof(frame::GaugeHeader, name)));
      const uint64_t field = kind == table_entry    ? entry(k)
                             : kind == element_list ? header + offsetof(frame::GaugeHeader, elements)
                                                    : header + offsetof(frame::GaugeHeader, mouse_rects);
      const uint64_t original = l.pointer(field);
      const uint32_t align = kind == element_list ? pointer_size : 4;
      const std::string what = kind == table_entry    ? "gauge table entry " + std::to_string(k)
                               : kind == element_list ? name + "'s element list"
                                                      : name + "'s mouse list";
      const std::string check = kind == table_entry    ? "gauge-table"
                                : kind == element_list ? "element-trees"
                                                       : "mouse-lists";
      const std::string lead = kind == table_entry    ? "entry " + std::to_string(k) + ": its gauge header at 0x"
                               : kind == element_list ? name + ": its element list at 0x"
                                                      : name + ": its mouse list at 0x";
      const std::string load_lead =
          "a damaged module: " + std::string(kind == table_entry ? "gauge table " : "") + lead;
      const auto row = [&](const std::string& where, uint64_t value, bool relocated, const std::string& why) {
        out.push_back({what + ": " + where, field, value, relocated, check, lead, " " + why, load_lead});
      };
      const std::string outside = "lies outside the module";
      row("just past the image", l.image_end, true, outside);
      // A record that begins inside the last section and runs past its end;
      // a list pointer just past the last section's contents.
      row("across the end of the last section",
          kind == element_list ? (l.last_end + pointer_size - 1) / pointer_size * pointer_size : (l.last_end & ~3u) - 4,
          true, outside);
      row("into the gap after a section", l.gap ? l.gap : l.image_end + 4096, true, outside);
      row("before the image", l.base - 4096, true, outside);
      row("at a low address", 0x10000, false, outside);
      row("at a high address", high, false, outside);
      row("one byte off", original + 1, true, "is not on a " + std::to_string(align) + "-byte boundary");
      row("into the headers", l.base + 0x40, true, "lies in the module's headers");
      row("into the code", l.code + 0x40, true, "lies in the module's code");
      // Null is no damage the host can tell: a table that ends there, a
      // gauge without elements (validate fails it; load takes the module and
      // opening the gauge is refused), a gauge without mouse areas.
      RecordDamage null{what + ": null", field, 0, false, "", "", "", ""};
      if (kind == table_entry && k == 0) null.check = "gauge-table", null.lead = "the gauge table is empty";
      if (kind == element_list) null.check = check, null.lead = name + ": no element list";
      out.push_back(null);
    }
  return out;
}

// Each damage written to a file of its own, checked and loaded as a user
// would: validate names the record, load refuses with the same line, and
// neither faults.
void check_record_damages(const Bytes& good, const Layout& layout, const std::vector<RecordDamage>& damages) {
  const auto says = [](const std::string& text, const std::string& lead, const std::string& tail) {
    return text.size() >= lead.size() + tail.size() && text.rfind(lead, 0) == 0 &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  };
  int n = 0;
  for (const RecordDamage& d : damages) {
    SCOPED_TRACE(d.name);
    Bytes image = good;
    layout.set(image, d.field, d.value, d.relocated);
    const std::string path =
        testing::TempDir() + "/damaged_record_" + std::to_string(n++) + host::module_extensions()[0];
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

    const host::ModuleValidation v = host::validate_module(path, {});
    for (const host::CheckResult& r : v.results) {
      if (r.check != d.check) {
        // The damage is seen where it lies, not as a failure of the others.
        const bool before = r.check == "exports" || r.check == "linkage" || r.check == "import-table";
        if (!d.load_lead.empty() &&
            (before || r.check == "gauge-table" || r.check == "element-trees" || r.check == "mouse-lists")) {
          EXPECT_NE(r.outcome, host::CheckOutcome::fail) << r.check << ": " << r.reason;
        }
        continue;
      }
      EXPECT_EQ(r.outcome, host::CheckOutcome::fail) << r.check << ": " << r.reason;
      const bool named = std::any_of(r.details.begin(), r.details.end(),
                                     [&](const std::string& line) { return says(line, d.lead, d.tail); });
      EXPECT_TRUE(named) << r.check << " says: " << (r.details.empty() ? r.reason : r.details.front());
    }

    // As panelhost validate prints it: the check's FAIL line, then the line
    // naming the record, and exit status 1.
    std::ostringstream printed, refused;
    const int status = host::run_validation({path}, {}, false, printed, refused);
    if (!d.check.empty()) {
      EXPECT_EQ(status, 1);
      EXPECT_NE(printed.str().find("  FAIL  " + d.check), std::string::npos) << printed.str();
      EXPECT_NE(printed.str().find("          " + d.lead), std::string::npos) << printed.str();
    }

    std::string loaded = "loaded";
    {
      host::Host h;
      try {
        // What list and a panel do next: every gauge by its name, opened
        // and updated (a gauge without elements is refused as such).
        host::Module& m = h.load(path);
        for (const std::string& gauge : m.gauge_names()) {
          try {
            h.open(m.name(), gauge, gauge).update();
          } catch (const host::Error& e) {
            EXPECT_NE(std::string(e.what()).find("has no root element"), std::string::npos) << e.what();
          }
        }
      } catch (const host::Error& e) {
        loaded = e.what();
      }
    }
    const std::string lead = "cannot load module " + path + ": ";
    if (d.load_lead.empty()) {
      EXPECT_EQ(loaded, "loaded");
    } else {
      EXPECT_TRUE(says(loaded, lead + d.load_lead, d.tail)) << loaded;
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
}

TEST(DamagedModuleFiles, WindowsModulesWithDamagedRecordsAreRefusedNamingTheRecord) {
  const std::string file = pe_module();
  if (file.empty()) GTEST_SKIP() << "no Windows build beside this one (bash scripts/test builds every configuration)";
  const Bytes good = read_file(file);
  ASSERT_EQ(host::check_pe_image(good), "");
  const Pe pe = parse_pe(good);
  const Layout layout = pe_layout(good, pe);
  ASSERT_NE(layout.linkage, pe.image_base);
  const std::vector<RecordDamage> damages = record_damages(layout);
  ASSERT_EQ(damages.size(), 90u);
#if !defined(_WIN32)
  GTEST_SKIP() << "the damages are made; the Windows host loads them (under Wine in the MinGW builds)";
#else
  ASSERT_EQ(pe.wide, sizeof(void*) == 8);
  check_record_damages(good, layout, damages);
#endif
}

// The same damages of a Linux module, through the same reader.
TEST(DamagedModuleFiles, ElfModulesWithDamagedRecordsAreRefusedNamingTheRecord) {
  const Bytes good = read_file(test_files::library_file(PANEL_MODULE_DIR, "Kavrel0"));
  if (good.size() < 4 || std::memcmp(good.data(),
                                     "\x7f"
                                     "ELF",
                                     4) != 0)
    GTEST_SKIP() << "this build's modules are not ELF files";
  const ElfImage elf = parse_elf_image(good);
  ASSERT_NE(elf.linkage, 0u);
  ASSERT_NE(elf.relocations, 0u);
  const Layout layout = elf_layout(good, elf);
  const std::vector<RecordDamage> damages = record_damages(layout);
  ASSERT_EQ(damages.size(), 90u);
  check_record_damages(good, layout, damages);
}

}  // namespace
