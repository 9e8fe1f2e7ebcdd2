// The INI layer under the panel file: sections and NAME=VALUE lines with
// their line numbers, read by inih (Debian's libinih) where the build has it.
// The Windows builds have no inih for their target; they read the same lines
// with read_ini_builtin, which follows inih's rules for what a panel file uses
// (the tests hold the two to the same results).
#pragma once

#include <string>
#include <vector>

namespace panel::ini {

struct Section {
  std::string name;
  int line;
};

struct Entry {
  std::string section;  // "" before the first section
  std::string name;
  std::string value;  // blanks around it and a " ; comment" after it removed
  int line;
};

struct Document {
  std::vector<Section> sections;  // in file order, repeated names kept
  std::vector<Entry> entries;     // in file order
};

// Longest line accepted (inih's line buffer less the line end).
inline constexpr size_t kMaxLineLength = 190;
// Longest section name accepted (inih cuts longer ones short).
inline constexpr size_t kMaxSectionLength = 49;

// Both throw panel::Error "FILE:LINE: problem" on a line that is not a
// section, a NAME=VALUE line, a comment or blank; on an indented line (inih
// would take it as a continued value); on a line longer than kMaxLineLength;
// on a section name longer than kMaxSectionLength.
Document read_ini(const std::string& text, const std::string& file);
Document read_ini_builtin(const std::string& text, const std::string& file);
// Whether read_ini goes through inih in this build.
bool reads_with_inih();

}  // namespace panel::ini
