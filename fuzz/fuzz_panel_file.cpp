// The panel-file reader with any file content: the INI layer through inih
// (where this build has it) and through its own reader (the Windows builds'),
// then the checks of the whole panel file. A refusal must be a panel::Error
// "FILE:LINE: problem" naming a line of the file; the two INI readers must
// give the same sections, entries and refusals.
//
// The panel file lies in a folder of its own holding a PNG picture, a file
// that is not one and a subfolder, so that background= entries reach every
// check of the picture's name.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "panel/config.h"
#include "panel/ini.h"

namespace {

namespace fs = std::filesystem;

fs::path panel_file;

[[noreturn]] void finding(const std::string& what, const std::string& detail) {
  std::fprintf(stderr, "fuzz_panel_file: %s: %s\n", what.c_str(), detail.c_str());
  std::abort();
}

int lines_in(const std::string& text) {
  const auto n = std::count(text.begin(), text.end(), '\n');
  return static_cast<int>(n) + (text.empty() || text.back() == '\n' ? 0 : 1);
}

// "FILE:LINE: problem" with LINE a line of the file (the whole file's checks
// name line 1 of an empty file too).
void check_message(const std::string& message, const std::string& file, int lines) {
  const std::string prefix = file + ":";
  if (message.compare(0, prefix.size(), prefix) != 0) finding("no file name", message);
  size_t end = prefix.size();
  while (end < message.size() && message[end] >= '0' && message[end] <= '9') ++end;
  if (end == prefix.size() || end - prefix.size() > 9) finding("no line number", message);
  const int line = std::stoi(message.substr(prefix.size(), end - prefix.size()));
  if (line < 1 || line > std::max(lines, 1)) finding("line " + std::to_string(line) + " not in the file", message);
  if (message.compare(end, 2, ": ") != 0 || message.size() == end + 2) finding("no problem named", message);
}

struct Reading {
  panel::ini::Document doc;
  std::string error;
};

template <typename Read>
Reading read_with(Read read, const std::string& text, const std::string& file) {
  Reading r;
  try {
    r.doc = read(text, file);
  } catch (const panel::Error& e) {
    r.error = e.what();
    check_message(r.error, file, lines_in(text));
  }
  return r;
}

void compare(const Reading& a, const Reading& b) {
  if (a.error != b.error) finding("the readers refuse differently", "\"" + a.error + "\" and \"" + b.error + "\"");
  if (!a.error.empty()) return;
  if (a.doc.sections.size() != b.doc.sections.size()) finding("the readers differ", "number of sections");
  for (size_t k = 0; k < a.doc.sections.size(); ++k)
    if (a.doc.sections[k].name != b.doc.sections[k].name || a.doc.sections[k].line != b.doc.sections[k].line)
      finding("the readers differ", "section " + a.doc.sections[k].name + " and " + b.doc.sections[k].name);
  if (a.doc.entries.size() != b.doc.entries.size()) finding("the readers differ", "number of entries");
  for (size_t k = 0; k < a.doc.entries.size(); ++k) {
    const auto &x = a.doc.entries[k], &y = b.doc.entries[k];
    if (x.section != y.section || x.name != y.name || x.value != y.value || x.line != y.line)
      finding("the readers differ", "entry [" + x.section + "] " + x.name + "=" + x.value + " line " +
                                        std::to_string(x.line) + " and [" + y.section + "] " + y.name + "=" + y.value +
                                        " line " + std::to_string(y.line));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const fs::path folder = fs::temp_directory_path() / ("fuzz-panel-file-" + std::to_string(::getpid()));
  fs::create_directories(folder / "pictures");
  std::ofstream(folder / "ground.png", std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\0", 12);
  std::ofstream(folder / "pictures" / "small.png", std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8);
  std::ofstream(folder / "notes.txt") << "not a picture\n";
  panel_file = folder / "panel.cfg";
  std::atexit([] { fs::remove_all(panel_file.parent_path()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string file = panel_file.string();
  const Reading own = read_with(panel::ini::read_ini_builtin, text, file);
  if (panel::ini::reads_with_inih()) compare(read_with(panel::ini::read_ini, text, file), own);
  if (!own.error.empty()) return 0;
  try {
    const panel::Config config = panel::read_config_text(text, panel_file);
    if (config.windows.empty()) finding("a panel without windows", "taken");
    for (const panel::Window& w : config.windows) {
      if (w.width < 1 || w.height < 1) finding("a window without pixels", w.section);
      if (!w.background.empty() && !fs::is_regular_file(w.background))
        finding("a background that is no file", w.section);
      // Whether a gauge lies inside its window the panel finds once it
      // knows the gauge's size from its module; the file gives only sizes
      // of at least a pixel, or none.
      for (const panel::Placement& p : w.gauges)
        if (p.file_width < 0 || p.file_height < 0 || p.x < 0 || p.y < 0)
          finding("a placement of negative pixels", p.key);
    }
  } catch (const panel::Error& e) {
    check_message(e.what(), file, lines_in(text));
  }
  return 0;
}
