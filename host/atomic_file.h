// Output files written whole or not at all: the new bytes go into a fresh
// file beside the target, are flushed to the disk, and only then take the
// target's name. A full disk, a write error or a kill on the way leaves the
// old file as it was (and no cut file under its name). Every writer of the
// host and of panelhost goes through here.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Writes bytes to path: into a temporary file in path's folder, flushed and
// synced, then renamed over path. An existing file keeps its permission
// bits; a link is followed (its target is replaced, the link stays). A path
// that names something other than a regular file (a device such as
// /dev/null, a pipe) is written in place, as there is nothing to replace.
// False, with error "cannot write PATH: REASON", on failure; the temporary
// file is then removed.
bool write_file_atomically(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace host
