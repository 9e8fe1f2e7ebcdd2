// Writing a panel file back after an edit: the file a person wrote keeps
// everything of theirs (comments, blank lines, the order of sections and
// entries, the spelling of every untouched line, CRLF line ends, a
// byte-order mark); only the lines whose values changed change.
#pragma once

#include <filesystem>
#include <string>

#include "panel/config.h"

namespace panel {

// The text of original (a panel file's text, as read_config_text took it)
// with the edits that edited makes to it:
// - a window is known by its section, a placement by its key in that
//   section; a changed value is written into its own line, keeping the
//   entry's name, the blanks around its value and a trailing comment (at its
//   column where the new value leaves room);
// - a placement of a new key (or none: "") goes after its section's last
//   gauge, under the next free gaugeNN; a placement no longer there loses
//   its line;
// - a window entry the file did not have (a title, a background, visible=1)
//   goes after the section's last window entry; an empty title or
//   background loses its line;
// - a window of a new section (or none) goes at the end as [WindowNN], the
//   next free number; a window no longer there loses its section.
// The result is not checked: read it with read_config_text before using it.
// Throws panel::Error when original is not a panel file.
std::string write_config_text(const std::string& original, const Config& edited);

struct SaveResult {
  enum class Status { saved, changed_on_disk, failed } status = Status::failed;
  std::string message;  // why not saved, naming the file
};

// Saves text as file, written whole or not at all (a temporary file beside
// it, then renamed over it: a failure leaves the old file whole). A file
// whose bytes are no longer loaded (changed on disk since it was read, or
// gone) is not overwritten unless overwrite says so; a file without any
// write permission bit is not overwritten at all.
SaveResult save_config_text(const std::filesystem::path& file, const std::string& loaded, const std::string& text,
                            bool overwrite);

}  // namespace panel
