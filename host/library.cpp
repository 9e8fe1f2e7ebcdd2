#include "host/library.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include "host/elf_records.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace host {

namespace {

// Whether bytes [offset, offset + size) lie inside a file of file_size bytes,
// without overflow.
bool inside(uint64_t offset, uint64_t size, uint64_t file_size) {
  // The first comparison keeps the subtraction from going below zero. In a file of 100 bytes,
  // offset 90 with size 20 fails as 20 > 10, while offset 100 with size 0 still counts as inside.
  return offset <= file_size && size <= file_size - offset;
}

std::string bytes_text(uint64_t offset, uint64_t size) {
  // The end is worked out in 128 bits' worth: an offset and a size each
  // below 2^64 may sum beyond it.
  const uint64_t end = offset + size;
  // Unsigned addition wraps, so an end below its offset shows an overflow: offset 2^64 - 8 with
  // size 16 gives end 8. The end printed otherwise is the first byte after the range.
  const bool wraps = end < offset;
  return "bytes " + std::to_string(offset) + ".." + (wraps ? "beyond 2^64" : std::to_string(end));
}

std::string outside(const std::string& what, uint64_t offset, uint64_t size, uint64_t file_size) {
  return what + " (" + bytes_text(offset, size) + ") lies outside the file (" + std::to_string(file_size) + " bytes)";
}

}  // namespace

int library_bitness(std::span<const uint8_t> head) {
  if (head.size() >= 5 && std::memcmp(head.data(),
                                      "\x7f"
                                      "ELF",
                                      4) == 0)
    return head[4] == 1 ? 32 : head[4] == 2 ? 64 : 0;
  if (head.size() < 0x40 || head[0] != 'M' || head[1] != 'Z') return 0;
  // The PE header's place, then the optional header's magic: 0x10b PE32,
  // 0x20b PE32+.
  uint32_t pe = 0;
  uint16_t magic = 0;
  if (!read_at(head, 0x3C, pe) || !read_at(head, uint64_t{pe} + 24, magic) ||
      std::memcmp(head.data() + pe, "PE\0\0", 4) != 0)
    return 0;
  return magic == 0x10b ? 32 : magic == 0x20b ? 64 : 0;
}

int library_file_bitness(const std::string& path) {
  std::vector<uint8_t> head(4096);
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  // Cut to what was really read. A file that can't be opened leaves an empty head, and so the
  // answer 0, the same as for a file of an unknown kind.
  head.resize(static_cast<size_t>(in.gcount()));
  return library_bitness(head);
}

std::string check_elf_image(std::span<const uint8_t> file) {
  const uint64_t size = file.size();
  if (size < 16 || std::memcmp(file.data(),
                               "\x7f"
                               "ELF",
                               4) != 0)
    return "not an ELF file";
  if (file[4] != 1 && file[4] != 2) return "unknown ELF class " + std::to_string(file[4]);
  if (file[5] != 1) return "not a little-endian ELF file";
  const bool wide = file[4] == 2;
  const uint64_t header_size = wide ? 64 : 52;
  if (size < header_size)
    return "the ELF header is cut short (" + std::to_string(size) + " of " + std::to_string(header_size) + " bytes)";

  const elf::FileHeader header = elf::file_header(file);
  const uint64_t phoff = header.phoff, shoff = header.shoff;
  const uint16_t phentsize = header.phentsize, phnum = header.phnum, shentsize = header.shentsize, shnum = header.shnum,
                 shstrndx = header.shstrndx;

  // The program headers and every segment the loader maps from the file.
  const uint16_t ph_expected = wide ? 56 : 32;
  if (phnum == 0) return "it has no program headers";
  if (phentsize != ph_expected)
    return "its program headers are " + std::to_string(phentsize) + " bytes each, not " + std::to_string(ph_expected);
  if (!inside(phoff, uint64_t{phnum} * phentsize, size))
    return outside("its program header table", phoff, uint64_t{phnum} * phentsize, size);
  bool any_load = false;
  for (uint16_t i = 0; i < phnum; ++i) {
    const uint64_t at = phoff + uint64_t{i} * phentsize;
    uint32_t type = 0;
    uint64_t offset = 0, filesz = 0;
    read_at(file, at, type);
    if (wide) {
      read_at(file, at + 8, offset);
      read_at(file, at + 32, filesz);
    } else {
      uint32_t o = 0, s = 0;
      read_at(file, at + 4, o);
      read_at(file, at + 16, s);
      offset = o;
      filesz = s;
    }
    constexpr uint32_t kLoad = 1, kDynamic = 2;
    if (type != kLoad && type != kDynamic) continue;
    any_load = any_load || type == kLoad;
    if (!inside(offset, filesz, size))
      return outside(std::string(type == kLoad ? "loaded segment " : "dynamic segment ") + std::to_string(i), offset,
                     filesz, size);
  }
  if (!any_load) return "it has no loaded segment";

  // The section table, the section names and every section with contents in
  // the file (the bitmap section among them).
  const uint16_t sh_expected = wide ? 64 : 40;
  if (shoff == 0 || shnum == 0) return "it has no section table";
  if (shentsize != sh_expected)
    return "its section headers are " + std::to_string(shentsize) + " bytes each, not " + std::to_string(sh_expected);
  if (!inside(shoff, uint64_t{shnum} * shentsize, size))
    return outside("its section table", shoff, uint64_t{shnum} * shentsize, size);
  // The table lies inside the file, so every header in it reads whole.
  const auto section = [&](uint16_t index) {
    elf::SectionHeader s;
    elf::section_header(file, header, index, s);
    return s;
  };
  constexpr uint32_t kNull = 0, kStringTable = 3, kNoBits = 8;
  if (shstrndx >= shnum)
    return "its section-name table is section " + std::to_string(shstrndx) + " of " + std::to_string(shnum);
  const elf::SectionHeader names = section(shstrndx);
  if (names.type != kStringTable || names.size == 0) return "its section-name table is not a string table";
  if (!inside(names.offset, names.size, size)) return outside("its section-name table", names.offset, names.size, size);
  // A section's name, when it ends inside the section-name table.
  const auto name_of = [&](const elf::SectionHeader& s) -> std::optional<std::string> {
    if (s.name >= names.size) return std::nullopt;
    const char* text = reinterpret_cast<const char*>(file.data() + names.offset + s.name);
    const size_t length = strnlen(text, names.size - s.name);
    if (length == names.size - s.name) return std::nullopt;
    return std::string(text, length);
  };
  for (uint16_t i = 0; i < shnum; ++i) {
    const elf::SectionHeader s = section(i);
    if (s.type == kNull) continue;
    const auto name = name_of(s);
    // A name lost would hide the section it names (the bitmaps among them).
    if (!name)
      return "the name of section " + std::to_string(i) + " (at " + std::to_string(s.name) +
             ") lies outside its section-name table (" + std::to_string(names.size) + " bytes)";
    if (s.type == kNoBits) continue;
    if (!inside(s.offset, s.size, size))
      return outside("section " + std::to_string(i) + (name->empty() ? "" : " (" + *name + ")"), s.offset, s.size,
                     size);
    // The bitmap section is found by its name: one that holds the bitmaps
    // under another name is a damaged one, not a module without bitmaps.
    constexpr char kBitmapSection[] = ".gauge_resources";
    if (*name != kBitmapSection && s.size >= 8 && std::memcmp(file.data() + s.offset, "GRES", 4) == 0)
      return "section " + std::to_string(i) + " holds the bitmaps but is named \"" + name->substr(0, 64) + "\", not " +
             kBitmapSection;
  }
  return {};
}

std::string check_pe_image(std::span<const uint8_t> file) {
  const uint64_t size = file.size();
  if (size < 0x40 || file[0] != 'M' || file[1] != 'Z') return "not a Windows module (no MZ header)";
  uint32_t pe = 0;
  read_at(file, 0x3C, pe);
  if (!inside(pe, 24, size)) return outside("its PE header", pe, 24, size);
  if (std::memcmp(file.data() + pe, "PE\0\0", 4) != 0) return "not a Windows module (no PE signature)";
  uint16_t sections = 0, optional_size = 0, magic = 0;
  read_at(file, uint64_t{pe} + 6, sections);
  read_at(file, uint64_t{pe} + 20, optional_size);
  const uint64_t optional = uint64_t{pe} + 24;
  if (!inside(optional, optional_size, size)) return outside("its optional header", optional, optional_size, size);
  if (!read_at(file, optional, magic) || (magic != 0x10b && magic != 0x20b))
    return "its optional header has magic " + std::to_string(magic) + ", not PE32 or PE32+";
  const uint64_t directories_at = optional + (magic == 0x20b ? 112 : 96);
  uint32_t directory_count = 0;
  if (!read_at(file, directories_at - 4, directory_count) || directories_at - optional > optional_size)
    return "its optional header is cut short";
  if (sections == 0) return "it has no sections";
  uint32_t image_size = 0;
  if (!read_at(file, optional + 56, image_size) || optional_size < 60) return "its optional header is cut short";
  const uint64_t table = optional + optional_size;
  if (!inside(table, uint64_t{sections} * 40, size))
    return outside("its section table", table, uint64_t{sections} * 40, size);

  struct Section {
    std::string name;
    uint32_t virtual_size = 0, rva = 0, raw_size = 0, raw_offset = 0;
  };
  std::vector<Section> list(sections);
  for (uint16_t i = 0; i < sections; ++i) {
    const uint64_t at = table + uint64_t{i} * 40;
    Section& s = list[i];
    read_at(file, at + 8, s.virtual_size);
    read_at(file, at + 12, s.rva);
    read_at(file, at + 16, s.raw_size);
    read_at(file, at + 20, s.raw_offset);
    const char* name = reinterpret_cast<const char*>(file.data() + at);
    s.name.assign(name, strnlen(name, 8));
    if (s.raw_size != 0 && !inside(s.raw_offset, s.raw_size, size))
      return outside("section " + std::to_string(i) + " (" + s.name + ")", s.raw_offset, s.raw_size, size);
    // Where the loaded module lies is read from these headers: every
    // section, as it is loaded, lies within SizeOfImage.
    const uint64_t loaded = s.virtual_size ? s.virtual_size : s.raw_size;
    if (uint64_t{s.rva} + loaded > image_size)
      return "section " + std::to_string(i) + " (" + s.name + ") reaches to address " +
             std::to_string(uint64_t{s.rva} + loaded) + ", past the image's end (SizeOfImage " +
             std::to_string(image_size) + ")";
  }
  // The bitmaps are resources, in the section of resources: a .rsrc
  // section without the resource directory, or the directory in a section
  // of another name, is a damaged module, not one without bitmaps.
  constexpr char kResourceSection[] = ".rsrc";
  const auto section_of = [&](uint32_t rva) -> const Section* {
    for (const Section& s : list)
      if (rva >= s.rva && rva - s.rva < std::max(s.virtual_size, s.raw_size)) return &s;
    return nullptr;
  };
  const auto named_resources =
      std::find_if(list.begin(), list.end(), [&](const Section& s) { return s.name == kResourceSection; });
  // An address in the loaded image, as a place in the file: inside one
  // section's raw data, or nowhere.
  const auto file_offset = [&](uint32_t rva, uint32_t length, uint64_t& out) {
    for (const Section& s : list) {
      const uint64_t start = s.rva, raw = s.raw_size;
      if (rva >= start && rva - start < raw && length <= raw - (rva - start)) {
        out = s.raw_offset + (rva - start);
        return true;
      }
    }
    return false;
  };

  // The resource directory (data directory 2), with every RT_BITMAP entry
  // the host reads: type, name and language levels, then each data entry.
  constexpr uint32_t kResourceDirectory = 2, kBitmapType = 2;
  const bool no_directory =
      directory_count <= kResourceDirectory || directories_at + 8 * (kResourceDirectory + 1) > optional + optional_size;
  uint32_t resource_rva = 0, resource_size = 0;
  if (!no_directory) {
    read_at(file, directories_at + 8 * kResourceDirectory, resource_rva);
    read_at(file, directories_at + 8 * kResourceDirectory + 4, resource_size);
  }
  if (resource_rva == 0 && resource_size == 0) {
    if (named_resources != list.end())
      return "it has a .rsrc section (" + std::to_string(named_resources - list.begin()) +
             ") but no resource directory";
    return {};  // no resources: a module without bitmaps
  }
  if (const Section* holder = section_of(resource_rva); holder && holder->name != kResourceSection)
    return "its resource directory lies in section " + std::to_string(holder - list.data()) + " (" + holder->name +
           "), not in a section named .rsrc";
  uint64_t base = 0;
  if (!file_offset(resource_rva, resource_size, base))
    return "its resource directory (" + std::to_string(resource_size) + " bytes at address " +
           std::to_string(resource_rva) + ") lies outside its sections in the file";
  const std::span<const uint8_t> resources = file.subspan(base, resource_size);
  // One directory: its entries, each {name or id, offset with bit 31 for a
  // subdirectory}.
  const auto entries = [&](uint32_t at, uint32_t& first, uint32_t& count) {
    uint16_t named = 0, ids = 0;
    if (!read_at(resources, uint64_t{at} + 12, named) || !read_at(resources, uint64_t{at} + 14, ids)) return false;
    first = at + 16;
    count = uint32_t{named} + ids;
    return inside(first, uint64_t{count} * 8, resources.size());
  };
  uint32_t first = 0, count = 0;
  if (!entries(0, first, count)) return "its resource directory is cut short";
  for (uint32_t t = 0; t < count; ++t) {
    uint32_t id = 0, to_names = 0;
    read_at(resources, uint64_t{first} + 8 * t, id);
    read_at(resources, uint64_t{first} + 8 * t + 4, to_names);
    // Every type leads to its directory of names; a type known by number is
    // one the system defines (1..24), or the bitmaps' entry was damaged.
    uint32_t type_first = 0, type_count = 0;
    if (!(to_names & 0x80000000u) || !entries(to_names & 0x7FFFFFFFu, type_first, type_count))
      return "the directory of resource type " + std::to_string(id & 0x7FFFFFFFu) +
             " lies outside the resource section";
    if (!(id & 0x80000000u) && (id == 0 || id > 24))
      return "its resource directory names resource type " + std::to_string(id) + ", which no module carries";
    if (id != kBitmapType) continue;
    uint32_t names_first = 0, names_count = 0;
    if (!(to_names & 0x80000000u) || !entries(to_names & 0x7FFFFFFFu, names_first, names_count))
      return "its bitmap resource directory lies outside the resource section";
    for (uint32_t n = 0; n < names_count; ++n) {
      uint32_t name = 0, to_languages = 0, languages_first = 0, languages_count = 0;
      read_at(resources, uint64_t{names_first} + 8 * n, name);
      read_at(resources, uint64_t{names_first} + 8 * n + 4, to_languages);
      const std::string which = "bitmap " + std::to_string(name & 0x7FFFFFFFu);
      if (!(to_languages & 0x80000000u) || !entries(to_languages & 0x7FFFFFFFu, languages_first, languages_count))
        return "the directory of " + which + " lies outside the resource section";
      for (uint32_t l = 0; l < languages_count; ++l) {
        uint32_t to_data = 0, data_rva = 0, data_size = 0;
        read_at(resources, uint64_t{languages_first} + 8 * l + 4, to_data);
        if ((to_data & 0x80000000u) || !read_at(resources, to_data, data_rva) ||
            !read_at(resources, uint64_t{to_data} + 4, data_size))
          return "the entry of " + which + " lies outside the resource section";
        uint64_t data_at = 0;
        if (!file_offset(data_rva, data_size, data_at))
          return "the data of " + which + " (" + std::to_string(data_size) + " bytes at address " +
                 std::to_string(data_rva) + ") lies outside its sections in the file";
      }
    }
  }
  return {};
}

// Checks for the format this build of the host can load, so a sound module of the other platform
// is reported as not being one.
std::string check_module_image(std::span<const uint8_t> file) {
#if defined(_WIN32)
  return check_pe_image(file);
#else
  return check_elf_image(file);
#endif
}

bool is_windows_module_file(const std::string& path) {
  unsigned char head[2] = {};
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(head), sizeof head);
  // The count is tested too, so a missing or shorter file gives false. Only the two-letter mark is
  // looked at, which any DOS or Windows executable has.
  return in.gcount() == 2 && head[0] == 'M' && head[1] == 'Z';
}

bool is_linux_module_file(const std::string& path) {
  char head[4] = {};
  std::ifstream in(path, std::ios::binary);
  in.read(head, sizeof head);
  return in.gcount() == 4 && std::memcmp(head,
                                         "\x7f"
                                         "ELF",
                                         4) == 0;
}

namespace {

constexpr int kHostBitness = static_cast<int>(sizeof(void*) * 8);

// The loader's complaint, led by the reason when the file is a library of
// the other bitness.
std::string load_failure(const std::string& path, const std::string& loader_text) {
  const int bits = library_file_bitness(path);
  if (bits != 0 && bits != kHostBitness)
    return "a " + std::to_string(bits) + "-bit module, and this host is " + std::to_string(kHostBitness) + "-bit (" +
           loader_text + ")";
  return loader_text;
}

}  // namespace

#if defined(_WIN32)

// The system's text for a loader error, its "%1" filled with the file.
static std::string last_error_text(DWORD code, const std::string& path) {
  char buffer[512] = {};
  // No arguments are passed for the inserts, so they are left in the text as "%1" and filled in
  // below. When the system has no text for the code, n is 0 and the bare number is reported.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                           sizeof buffer, nullptr);
  while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r' || buffer[n - 1] == '.')) buffer[--n] = 0;
  std::string text = n ? std::string(buffer) : "error " + std::to_string(code);
  for (size_t at; (at = text.find("%1")) != std::string::npos;) text.replace(at, 2, path);
  return text;
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::open(const std::string& path, std::string& error) {
  UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // The module's own folder is searched for what it loads; that search wants
  // the full path.
  char full[MAX_PATH * 4] = {};
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  const char* file = length > 0 && length < sizeof full ? full : path.c_str();
  if (is_linux_module_file(path)) {
    SetErrorMode(old_mode);
    error =
        "a Linux module (an ELF file); this panelhost is the Windows host and loads Windows modules (.gau, "
        ".dll): run the Linux panelhost on it";
    return nullptr;
  }
  HMODULE handle = LoadLibraryExA(file, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  const DWORD code = handle ? 0 : GetLastError();
  SetErrorMode(old_mode);
  if (!handle) {
    const std::string text = last_error_text(code, path);
    error = code == ERROR_BAD_EXE_FORMAT && library_file_bitness(path) == 0 ? "not a Windows module (" + text + ")"
                                                                            : load_failure(path, text);
    return nullptr;
  }
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::open(const std::string& path, std::span<const uint8_t>,
                                                     std::string& error) {
  return open(path, error);
}

// Addresses obtained through symbol(), and pointers into the module's own data, must not be used
// after this, as the module may be unmapped.
DynamicLibrary::~DynamicLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* DynamicLibrary::symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

// The list ends with a null pointer, so a caller can walk it without a count.
const char* const* module_extensions() {
  static const char* const extensions[] = {".gau", ".dll", nullptr};
  return extensions;
}

#else

std::unique_ptr<DynamicLibrary> DynamicLibrary::open(const std::string& path, std::string& error) {
  if (is_windows_module_file(path)) {
    const int bits = library_file_bitness(path);
    error = std::string("a Windows module") + (bits ? " (" + std::to_string(bits) + "-bit)" : "") +
            "; this panelhost is the Linux host and loads Linux modules (.so): run the Windows panelhost.exe on it";
    return nullptr;
  }
  // RTLD_NOW resolves every function the module needs right here, so a missing one fails the load
  // with a message instead of ending the process at its first call. RTLD_LOCAL keeps a module's
  // symbols from being used to resolve those of modules loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror clears the message as it returns it, so it is asked once and the answer kept.
    const char* why = dlerror();
    error = load_failure(path, why ? why : "unknown loader error");
    return nullptr;
  }
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::open(const std::string& path, std::span<const uint8_t> image,
                                                     std::string& error) {
  if (is_windows_module_file(path)) return open(path, error);
  // A file this process holds loaded already (pinned by a fuzzer, whose
  // coverage counters must stay where they are) is that same library again.
  if (void* held = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(held);
    return open(path, error);
  }
  const int memory_file = memfd_create("module", MFD_CLOEXEC);
  if (memory_file < 0) return open(path, error);  // no in-memory files here: the file itself
  for (size_t written = 0; written < image.size();) {
    const ssize_t n = ::write(memory_file, image.data() + written, image.size() - written);
    if (n <= 0) {
      ::close(memory_file);
      error = std::string("cannot copy the module into memory: ") + std::strerror(errno);
      return nullptr;
    }
    written += static_cast<size_t>(n);
  }
  const std::string name = "/proc/self/fd/" + std::to_string(memory_file);
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* said = dlerror();
    std::string why = said ? said : "unknown loader error";
    for (size_t at; (at = why.find(name)) != std::string::npos;) why.replace(at, name.size(), path);
    ::close(memory_file);
    error = load_failure(path, why);
    return nullptr;
  }
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle, memory_file));
}

DynamicLibrary::~DynamicLibrary() {
  dlclose(handle_);
  if (memory_file_ >= 0) ::close(memory_file_);
}

// A name the module doesn't export gives null, so the result needs a test before use.
void* DynamicLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

const char* const* module_extensions() {
  static const char* const extensions[] = {".so", nullptr};
  return extensions;
}

#endif

}  // namespace host
