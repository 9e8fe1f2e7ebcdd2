// Loading a module file with the platform's loader.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace host {

class DynamicLibrary {
 public:
  // Opens path; on failure returns null and says why in error.
  static std::unique_ptr<DynamicLibrary> open(const std::string& path, std::string& error);
  // Opens the library whose file path held image (the bytes the caller read
  // and checked). On Linux the loader maps those bytes from a file in memory,
  // so that a module file rewritten in place while it is loaded (a cp over
  // it) cannot pull pages from under the running module; Windows keeps a
  // loaded file from being rewritten and opens path itself.
  static std::unique_ptr<DynamicLibrary> open(const std::string& path, std::span<const uint8_t> image,
                                              std::string& error);
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // The address of an exported symbol, or null.
  void* symbol(const char* name) const;
  void* native_handle() const { return handle_; }

 private:
  explicit DynamicLibrary(void* handle, int memory_file = -1) : handle_(handle), memory_file_(memory_file) {}
  void* handle_;
  // The in-memory file the loader mapped, held open while the library is
  // loaded: its /proc/self/fd name stays this library's alone.
  int memory_file_;
};

// 32 or 64 for an ELF or PE library file of that bitness, 0 for anything
// else (no such file, not a library); the second form reads the file's first
// bytes.
int library_file_bitness(const std::string& path);
int library_bitness(std::span<const uint8_t> head);

// What is wrong with a module file's structure, read before the system's
// loader maps it; empty when it is sound. An ELF file: its header, program
// headers and every loaded segment, its section table, section names and
// every section with contents lie inside the file. A PE file: its headers,
// section table, every section's raw data, and the resource directory with
// each bitmap entry and its data. check_module_image is the one for this
// platform's modules.
std::string check_elf_image(std::span<const uint8_t> file);
std::string check_pe_image(std::span<const uint8_t> file);
std::string check_module_image(std::span<const uint8_t> file);

// Whether the file begins as a Windows executable ("MZ") or as an ELF file.
bool is_windows_module_file(const std::string& path);
bool is_linux_module_file(const std::string& path);

// The file extensions the host tries, in order, for a module path given
// without one.
const char* const* module_extensions();

}  // namespace host
