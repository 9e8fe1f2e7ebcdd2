/*
 * Two sets of small helpers, one for Windows and one for POSIX, give write_file_atomically the
 * same steps on either system: open, write, sync, close, replace, sync the folder. Each helper
 * reports failure through its result and errno, which failure() turns into the message, so errno
 * has to be read before any cleanup call can change it. The order of the steps is what makes the
 * write atomic: the data must be on disk before the rename gives it the target's name. A target
 * that is no regular file skips all this and is written directly.
 */
#include "host/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace host {

namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
int open_file(const std::string& path, bool fresh) {
  return _open(path.c_str(), _O_WRONLY | _O_BINARY | (fresh ? _O_CREAT | _O_EXCL : _O_TRUNC), _S_IREAD | _S_IWRITE);
}
long write_some(int fd, const char* data, size_t size) {
  // _write takes an unsigned count and returns an int, so one call gets at most 1 GiB; write_all
  // loops for the rest. 2.5 GiB goes out as 1, 1 and 0.5.
  return _write(fd, data, static_cast<unsigned>(size > (1u << 30) ? (1u << 30) : size));
}
int sync_file(int fd) { return _commit(fd); }
int close_file(int fd) { return _close(fd); }
int process_id() { return static_cast<int>(GetCurrentProcessId()); }
bool replace(const std::string& from, const std::string& to) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  // MoveFileExA reports through GetLastError and leaves errno alone, so a code is set here for
  // failure() to read.
  errno = EACCES;
  return false;
}
void sync_folder(const std::string&) {}  // the rename went through with MOVEFILE_WRITE_THROUGH
#else
int open_file(const std::string& path, bool fresh) {
  return ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (fresh ? O_CREAT | O_EXCL : O_TRUNC), 0666);
}
long write_some(int fd, const char* data, size_t size) { return ::write(fd, data, size); }
int sync_file(int fd) { return ::fsync(fd); }
int close_file(int fd) { return ::close(fd); }
int process_id() { return static_cast<int>(::getpid()); }
bool replace(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }
void sync_folder(const std::string& folder) {
  // So that the new name itself survives a power cut; best effort.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}
#endif

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const long n = write_some(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing sets no errno; without this the loop would either spin or
      // report a stale reason.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string failure(const std::string& path) {
  // Read first, as building the message may change errno; a code of 0 becomes EIO.
  const int code = errno;
  return "cannot write " + path + ": " + std::strerror(code ? code : EIO);
}

}  // namespace

bool write_file_atomically(const std::string& path, std::string_view bytes, std::string& error) {
  std::error_code ec;
  fs::path target(path);
  if (fs::is_symlink(target, ec)) {
    // Renaming over a link would replace the link itself, so the work moves to the file it leads
    // to.
    const fs::path resolved = fs::weakly_canonical(target, ec);
    if (!ec) target = resolved;
  }
  const fs::file_status status = fs::status(target, ec);
  const bool exists = fs::exists(status);
  if (exists && fs::is_directory(status)) {
    error = "cannot write " + path + ": it is a directory";
    return false;
  }
  // A device or a pipe: nothing to replace, so written as it is.
  if (exists && !fs::is_regular_file(status)) {
    errno = 0;
    const int fd = open_file(target.string(), false);
    if (fd < 0 || !write_all(fd, bytes)) {
      error = failure(path);
      if (fd >= 0) close_file(fd);
      return false;
    }
    if (close_file(fd) != 0) {
      error = failure(path);
      return false;
    }
    return true;
  }

  // The temporary file: hidden beside the target, named by this process and
  // a count, created afresh (never an existing file taken over).
  static std::atomic<unsigned> count{0};
  // A bare name such as "out.json" has no parent, so "." is used. The folder must be the target's
  // own, since a rename cannot cross file systems.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = (folder / ("." + target.filename().string() + ".tmp-" + std::to_string(process_id()) + "-" +
                           std::to_string(count++)))
                    .string();
    errno = 0;
    fd = open_file(temporary, true);
    // Only a name already taken is worth another try, and count has moved on by then; any other
    // error would come back each time.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = failure(path);
    return false;
  }
  auto give_up = [&] {
    // The message comes first: closing and removing may overwrite errno.
    error = failure(path);
    if (fd >= 0) close_file(fd);
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return false;
  };
  errno = 0;
  if (!write_all(fd, bytes) || sync_file(fd) != 0) return give_up();
#if !defined(_WIN32)
  // The old file's permission bits (a new file has what the umask leaves).
  struct stat old {};
  // The mask drops the file type: 0100640 becomes 0640. fchmod is needed because the mode given to
  // open is cut by the umask.
  if (exists && ::stat(target.c_str(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0) return give_up();
#endif
  const int closed = close_file(fd);
  // Cleared before the result is checked, so that give_up does not close the same descriptor
  // twice.
  fd = -1;
  if (closed != 0) return give_up();
  if (!replace(temporary, target.string())) return give_up();
  sync_folder(folder.string());
  return true;
}

}  // namespace host
