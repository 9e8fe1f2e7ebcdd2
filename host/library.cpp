#include "host/library.h"

#include <cstdint>
#include <cstring>
#include <fstream>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace host {

int library_file_bitness(const std::string& path) {
  unsigned char head[512] = {};
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(head), sizeof head);
  const auto got = static_cast<size_t>(in.gcount());
  if (got >= 5 && std::memcmp(head, "\x7f" "ELF", 4) == 0) return head[4] == 1 ? 32 : head[4] == 2 ? 64 : 0;
  if (got < 0x40 || head[0] != 'M' || head[1] != 'Z') return 0;
  // The PE header's place, then the optional header's magic: 0x10b PE32,
  // 0x20b PE32+.
  uint32_t pe = 0;
  std::memcpy(&pe, head + 0x3C, 4);
  if (pe > sizeof head - 26 || std::memcmp(head + pe, "PE\0\0", 4) != 0) return 0;
  uint16_t magic = 0;
  std::memcpy(&magic, head + pe + 24, 2);
  return magic == 0x10b ? 32 : magic == 0x20b ? 64 : 0;
}

bool is_windows_module_file(const std::string& path) {
  unsigned char head[2] = {};
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(head), sizeof head);
  return in.gcount() == 2 && head[0] == 'M' && head[1] == 'Z';
}

bool is_linux_module_file(const std::string& path) {
  char head[4] = {};
  std::ifstream in(path, std::ios::binary);
  in.read(head, sizeof head);
  return in.gcount() == 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0;
}

namespace {

constexpr int kHostBitness = static_cast<int>(sizeof(void*) * 8);

// The loader's complaint, led by the reason when the file is a library of
// the other bitness.
std::string load_failure(const std::string& path, const std::string& loader_text) {
  const int bits = library_file_bitness(path);
  if (bits != 0 && bits != kHostBitness)
    return "a " + std::to_string(bits) + "-bit module, and this host is " + std::to_string(kHostBitness) +
           "-bit (" + loader_text + ")";
  return loader_text;
}

}  // namespace

#if defined(_WIN32)

// The system's text for a loader error, its "%1" filled with the file.
static std::string last_error_text(DWORD code, const std::string& path) {
  char buffer[512] = {};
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
    error = "a Linux module (an ELF file); this panelhost is the Windows host and loads Windows modules (.gau, "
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

DynamicLibrary::~DynamicLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* DynamicLibrary::symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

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
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    error = load_failure(path, why ? why : "unknown loader error");
    return nullptr;
  }
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

DynamicLibrary::~DynamicLibrary() { dlclose(handle_); }

void* DynamicLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

const char* const* module_extensions() {
  static const char* const extensions[] = {".so", nullptr};
  return extensions;
}

#endif

}  // namespace host
