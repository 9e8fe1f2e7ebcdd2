// Damaged module files are refused before the system's loader maps them, with
// what is wrong: a real module copied and cut or overwritten in each region
// the host reads (headers, loaded segments, the section table and its names,
// the bitmap section and its directory; for Windows modules the PE headers,
// section table and resource directory).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/library.h"
#include "host/resources.h"
#include "tests/unit/module_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <class T>
T get(const Bytes& b, uint64_t at) {
  T v{};
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}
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
  bool wide;
  uint64_t phoff, shoff;
  uint16_t phentsize, phnum, shentsize, shnum, shstrndx;
  uint64_t section_header(uint16_t i) const { return shoff + uint64_t{i} * shentsize; }
  uint64_t segment(const Bytes& b, uint16_t i, uint64_t& filesz) const {
    const uint64_t at = phoff + uint64_t{i} * phentsize;
    filesz = wide ? get<uint64_t>(b, at + 32) : get<uint32_t>(b, at + 16);
    return wide ? get<uint64_t>(b, at + 8) : get<uint32_t>(b, at + 4);
  }
};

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
  for (const char* build : {"mingw-i686", "mingw-x64"}) {
    const std::string path = std::string(PANEL_SOURCE_DIR) + "/build/" + build + "/modules/Kavrel0.gau";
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
      {"no PE signature", [&](Bytes& b) { b[pe] = 'X'; }, "not a Windows module (no PE signature)"},
  };
  for (const Case& c : cases) {
    Bytes image = good;
    c.damage(image);
    EXPECT_EQ(pe_error(image), c.message) << c.name;
  }
}

}  // namespace
