// Loading a module file with the platform's loader.
#pragma once

#include <memory>
#include <string>

namespace host {

class DynamicLibrary {
 public:
  // Opens path; on failure returns null and says why in error.
  static std::unique_ptr<DynamicLibrary> open(const std::string& path, std::string& error);
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // The address of an exported symbol, or null.
  void* symbol(const char* name) const;
  void* native_handle() const { return handle_; }

 private:
  explicit DynamicLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

// 32 or 64 for an ELF or PE library file of that bitness, 0 for anything
// else (no such file, not a library).
int library_file_bitness(const std::string& path);

// Whether the file begins as a Windows executable ("MZ") or as an ELF file.
bool is_windows_module_file(const std::string& path);
bool is_linux_module_file(const std::string& path);

// The file extensions the host tries, in order, for a module path given
// without one.
const char* const* module_extensions();

}  // namespace host
