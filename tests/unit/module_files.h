// The files of the modules and fixtures this build made, by the name the
// platform gives them: Kavrel0.so on Linux; Kavrel0.gau, Gauge_Kavrel.dll and
// fixture_no_exports.dll on Windows.
#pragma once

#include <filesystem>
#include <string>

#include "host/library.h"

namespace test_files {

// dir/name plus the first of the host's module extensions under which the
// file exists (the first extension when there is none).
inline std::string library_file(const std::string& dir, const std::string& name) {
  const char* const* extensions = host::module_extensions();
  for (const char* const* ext = extensions; *ext; ++ext) {
    const std::string path = dir + "/" + name + *ext;
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  return dir + "/" + name + extensions[0];
}

inline std::string module_file(const std::string& name) { return library_file(PANEL_MODULE_DIR, name); }
inline std::string fixture_file(const std::string& name) { return library_file(PANEL_FIXTURE_DIR, name); }

// The file name alone ("Kavrel0.gau").
inline std::string file_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace test_files
