// panelhost check: differences at the script line of the expectation, as a
// unified diff; named cases; --update rewrites the expectations in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "host/atomic_file.h"
#include "host/script.h"
#if defined(PANEL_HAVE_RENDERER)
#include "host/render.h"
#endif

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// The temporary stream is destroyed at the end of its statement, so the text is flushed and the
// file closed before the path goes back to the caller. Binary mode keeps "\r\n" as two bytes,
// which the "line ends kept" case depends on. A second call with the same name truncates the
// earlier script.
std::string write(const std::string& name, const std::string& text) {
  const std::string file = testing::TempDir() + "/" + name + ".scn";
  std::ofstream(file, std::ios::binary) << text;
  return file;
}

// Binary again, so that what comes back can be compared byte for byte with what write() put there.
// A file that cannot be opened reads as an empty string, not as an error.
std::string read(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Check, DifferencesAreReportedAtTheExpectation) {
  struct Case {
    const char* name;
    std::string script;
    // Empty means that the check has to pass and print nothing; with text, the check has to fail
    // and print exactly this.
    std::string report;  // FILE stands for the script's path
  } cases[] = {
      {"all lines as expected", "window 1\n> window 1 hidden\n", ""},
      {"one wrong line", "window 1\n> window 1 hidden\nwindow 2\n> window 2 shown\nwindow 3\n> window 3 hidden\n",
       "FILE: output differs from the expected lines\n--- FILE (expected)\n+++ FILE (actual)\n"
       "FILE:4: 1 expected line missing, 1 unexpected line printed\n"
       "@@ -1,3 +1,3 @@\n window 1 hidden\n-window 2 shown\n+window 2 hidden\n window 3 hidden\n"},
      {"one extra line is one difference",
       "window 1\nwindow 2\n> window 2 hidden\nwindow 3\n> window 3 hidden\nwindow 4\n> window 4 hidden\n",
       "FILE: output differs from the expected lines\n--- FILE (expected)\n+++ FILE (actual)\n"
       "FILE:1: 0 expected lines missing, 1 unexpected line printed\n"
       "@@ -1,3 +1,4 @@\n+window 1 hidden\n window 2 hidden\n window 3 hidden\n window 4 hidden\n"},
      {"a named case", "case first\nwindow 1\n> window 1 hidden\ncase second try\nwindow 2\n> window 2 open\n",
       "FILE: output differs from the expected lines\n--- FILE (expected)\n+++ FILE (actual)\n"
       "FILE:6: case second try: 1 expected line missing, 1 unexpected line printed\n"
       "@@ -1,2 +1,2 @@\n window 1 hidden\n-window 2 open\n+window 2 hidden\n"},
      {"a bad line stops the run and is the difference",
       "window 1\n> window 1 hidden\nwindow x\nwindow 2\n> window 2 hidden\n",
       "FILE: output differs from the expected lines\n--- FILE (expected)\n+++ FILE (actual)\n"
       "FILE:5: 1 expected line missing, 1 unexpected line printed\n"
       "@@ -1,2 +1,2 @@\n window 1 hidden\n-window 2 hidden\n+FILE:3: not a window id: x\n"},
      {"a line under another command than the one that printed it",
       "window 1\nwindow 2\n> window 1 hidden\n> window 2 hidden\n",
       "FILE: output differs from the expected lines\n"
       "FILE:3: \"window 1 hidden\" stands under line 2 (window 2), but line 1 (window 1) printed it\n"
       "--- FILE (expected)\n+++ FILE (actual)\n"
       "FILE:3: 1 expected line missing, 1 unexpected line printed\n"
       "@@ -1,2 +1,2 @@\n-window 1 hidden\n+window 1 hidden\n window 2 hidden\n"},
      {"a line above the first command", "> window 1 hidden\nwindow 1\n",
       "FILE: output differs from the expected lines\n"
       "FILE:1: \"window 1 hidden\" stands under no command (it stands before the first), but line 2 (window 1) "
       "printed it\n"
       "--- FILE (expected)\n+++ FILE (actual)\n"
       "FILE:1: 1 expected line missing, 1 unexpected line printed\n"
       "@@ -1,1 +1,1 @@\n-window 1 hidden\n+window 1 hidden\n"},
      {"a block's expectations hold for each row", "for W in 1 2 3\nwindow $W\n> window $W hidden\nend\n", ""},
      {"a row that differs is named", "for W S in 1 hidden  2 shown\nwindow $W\n> window $W $S\nend\n",
       "FILE: output differs from the expected lines\n--- FILE (expected)\n+++ FILE (actual)\n"
       "FILE:3: row W=2 S=shown: 1 expected line missing, 1 unexpected line printed\n"
       "@@ -1,2 +1,2 @@\n window 1 hidden\n-window 2 shown\n+window 2 hidden\n"},
      {"a row's line printed under another row's command",
       "for W in 1 2\nwindow $W\nend\n> window 1 hidden\n> window 2 hidden\n",
       "FILE: output differs from the expected lines\n"
       "FILE:4: \"window 1 hidden\" stands under line 2 (window 2) in row W=2, but line 2 (window 1) in row W=1 "
       "printed it\n"
       "--- FILE (expected)\n+++ FILE (actual)\n"
       "FILE:4: 1 expected line missing, 1 unexpected line printed\n"
       "@@ -1,2 +1,2 @@\n-window 1 hidden\n+window 1 hidden\n window 2 hidden\n"},
      {"a block without its end", "window 1\n> window 1 hidden\nfor W in 1\nwindow $W\n",
       "FILE:3: for without its end\n"},
  };
  for (const Case& c : cases) {
    const std::string file = write("check_case", c.script);
    std::ostringstream report;
    const bool ok = host::check_script(file, {}, report);
    std::string expected = c.report;
    // The real path is known only once the script is written, so it is put in here. Each search
    // starts again at the front of the string, so the loop ends only as long as the path does not
    // itself contain FILE.
    for (size_t at; (at = expected.find("FILE")) != std::string::npos;) expected.replace(at, 4, file);
    // One field gives both verdicts: the return value must be true exactly where no report is
    // expected.
    EXPECT_EQ(ok, c.report.empty()) << c.name;
    EXPECT_EQ(report.str(), expected) << c.name;
  }
}

// Each script is checked twice. The first run rewrites it and must succeed although the
// expectations were wrong; the second, without update, must find nothing to report, which shows
// that the rewritten text holds by itself and not only in the run that wrote it.
TEST(Check, UpdateRewritesTheExpectationsInPlace) {
  struct Case {
    const char* name;
    std::string script;
    // The whole file after the update, comments, blank lines and line ends included. Where it
    // equals script, the update must not change a byte.
    std::string updated;
  } cases[] = {
      {"a wrong line replaced where it stood", "# windows\nwindow 1\n> window 1 shown\n\nwindow 2\n> window 2 hidden\n",
       "# windows\nwindow 1\n> window 1 hidden\n\nwindow 2\n> window 2 hidden\n"},
      {"a missing line after the line that printed it", "window 1\nwindow 2\n> window 2 hidden\n",
       "window 1\n> window 1 hidden\nwindow 2\n> window 2 hidden\n"},
      {"lines no longer printed removed", "fail 3\n> event 1 0\n> event 2 0\nwindow 1\n> window 1 hidden\n",
       "fail 3\nwindow 1\n> window 1 hidden\n"},
      {"expectations already right untouched", "window 1\n\n> window 1 hidden\n", "window 1\n\n> window 1 hidden\n"},
      {"line ends kept", "window 1\r\n> window 1 shown\r\n", "window 1\r\n> window 1 hidden\r\n"},
      {"a line moved back under the command that prints it",
       "window 1\nwindow 2\n> window 1 hidden\n> window 2 hidden\n",
       "window 1\n> window 1 hidden\nwindow 2\n> window 2 hidden\n"},
      {"lines after a block updated, the block kept",
       "for W in 1 2\nwindow $W\n> window $W hidden\nend\nwindow 3\n> window 3 shown\n",
       "for W in 1 2\nwindow $W\n> window $W hidden\nend\nwindow 3\n> window 3 hidden\n"},
  };
  for (const Case& c : cases) {
    const std::string file = write("update_case", c.script);
    std::ostringstream report;
    EXPECT_TRUE(host::check_script(file, {.update = true}, report)) << c.name << ": " << report.str();
    EXPECT_EQ(read(file), c.updated) << c.name;
    std::ostringstream again;
    EXPECT_TRUE(host::check_script(file, {}, again)) << c.name << ": " << again.str();
  }
}

// A block's expectations stand for all its rows: --update leaves a script
// whose block differs as it was, and says so.
TEST(Check, UpdateLeavesABlockThatDiffersToTheHand) {
  // Both rows differ, since window 1 and window 2 are hidden, and window 3 has no expectation at
  // all. That last one could be filled in alone, so comparing the whole file below also shows that
  // no partial update is written.
  const std::string script = "for W in 1 2\nwindow $W\n> window $W shown\nend\nwindow 3\n";
  const std::string file = write("update_block", script);
  std::ostringstream report;
  EXPECT_FALSE(host::check_script(file, {.update = true}, report));
  EXPECT_EQ(read(file), script);
  // Only the first line of the report is held to a wording; what follows it is free to change. The
  // row named is the first that differs, W=1.
  EXPECT_EQ(report.str().substr(0, report.str().find('\n')),
            file +
                ":3: row W=1: check --update does not rewrite the expectations of a for block; the script is left "
                "as it was, mend the block by hand");
}

#if !defined(_WIN32)

// Runs work in a child process that may write files of at most limit bytes
// (the disk "full" past that: a write fails with EFBIG, or, where die is
// set, the child is killed by SIGXFSZ in the middle of its write). Returns
// the child's wait status.
int under_file_size_limit(rlim_t limit, bool die, const std::function<bool()>& work) {
  // The limit is set in a child because a lowered hard limit cannot be raised again by an ordinary
  // process, and the parent still has files to write afterwards.
  const pid_t child = fork();
  if (child == 0) {
    const rlimit r{limit, limit};
    setrlimit(RLIMIT_FSIZE, &r);
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write return with
    // EFBIG, so the writer's own error handling runs.
    if (!die) signal(SIGXFSZ, SIG_IGN);
    // _exit skips the exit handlers and the flushing of stdio buffers, which the child holds as
    // copies of the parent's; with exit, buffered test output could appear twice. The verdict of
    // work travels as the exit code, 0 for true and 1 for false.
    _exit(work() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The status is still encoded: callers take it apart with WIFEXITED, WIFSIGNALED and their
  // companions.
  return status;
}

// Finds names that begin with a dot, the file's name and ".tmp", whatever follows. rfind with
// position 0 can match only at the very start, so it works as a prefix test. Full paths are
// returned so that the caller can remove what was found.
std::vector<std::string> leftovers(const std::string& folder, const std::string& name) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().rfind("." + name + ".tmp", 0) == 0) found.push_back(entry.path().string());
  return found;
}

// Every writer replaces its file whole or not at all: on a full disk, and
// when killed in the middle of writing, the old file is left as it was
// (with no half-written file under its name), and a file that is replaced
// keeps its permission bits.
TEST(Check, WritersLeaveTheOldFileWholeOnAFullDisk) {
  // A script whose updated expectations are some hundred bytes longer.
  std::string script = "window 1\n";
  // The script is 199 bytes before any update (9 + 10 * 9 + 10 * 10), so a rewritten copy is bound
  // to cross the limit of 100 bytes set below.
  for (int k = 0; k < 20; ++k) script += "window " + std::to_string(k) + "\n";
  struct Writer {
    const char* name;
    // Each writer has a file name of its own, so leftovers() cannot count another writer's
    // temporary files.
    std::string file;
    std::string old_text;
    std::function<bool(const std::string&)> write;  // true when it says it wrote
  };
  std::vector<Writer> writers = {
    {"check --update", "full_disk_update.scn", script,
     [](const std::string& file) {
       std::ostringstream report;
       return host::check_script(file, {.update = true}, report);
     }},
    {"the shared writer", "full_disk_plain.txt", "the old text\n",
     [](const std::string& file) {
       std::string why;
       // 4096 bytes against a limit of 100: the write cannot fit.
       return host::write_file_atomically(file, std::string(4096, 'x'), why);
     }},
#if defined(PANEL_HAVE_RENDERER)
    {"write_png", "full_disk_picture.png", "not yet a picture\n",
     [](const std::string& file) {
       host::render::Image image(64, 64);
       // The product is cut to 32 bits and the top byte forced to FF: k = 1 gives 9E3779B1, stored
       // as FF3779B1. The colours change from pixel to pixel, as the encoded picture has to come
       // out larger than 100 bytes for the limit to be met.
       for (size_t k = 0; k < image.pixels.size(); ++k) image.pixels[k] = 0xFF000000u | uint32_t(k * 2654435761u);
       std::string why;
       return host::render::write_png(image, file, why);
     }},
#endif
  };
  const std::string folder = testing::TempDir();
  for (const Writer& w : writers)
    for (const bool die : {false, true}) {
      const std::string file = folder + "/" + w.file;
      // Every pass starts from the old text again, since the pass before ended with a successful
      // replacement.
      std::ofstream(file, std::ios::binary | std::ios::trunc) << w.old_text;
      // 0640 is neither the 0644 a new file gets under the common umask 022 nor the 0600 of
      // mkstemp, so a replacement that did not carry the mode over would show.
      ASSERT_EQ(chmod(file.c_str(), 0640), 0);
      const int status = under_file_size_limit(100, die, [&] { return w.write(file); });
      if (die)
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << w.name << ": " << status;
      else
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << w.name << " said it wrote: " << status;
      EXPECT_EQ(read(file), w.old_text) << w.name << (die ? ", killed" : ", full disk");
      struct stat st {};
      ASSERT_EQ(stat(file.c_str(), &st), 0);
      // The mask drops the file type bits and keeps the permissions together with setuid, setgid
      // and sticky.
      EXPECT_EQ(st.st_mode & 07777, 0640u) << w.name;
      // A failed write takes its temporary file away; a killed one cannot,
      // and leaves it under a hidden name of its own.
      const std::vector<std::string> left = leftovers(folder, w.file);
      EXPECT_EQ(left.size(), die ? 1u : 0u) << w.name;
      // Removed here, as the check after the successful write expects none, and the folder may
      // outlive this run.
      for (const std::string& f : left) std::filesystem::remove(f);
      // With room, the same writer replaces the file, its mode kept.
      EXPECT_TRUE(w.write(file)) << w.name;
      // This write happens in the parent, where no limit was set.
      EXPECT_NE(read(file), w.old_text) << w.name;
      ASSERT_EQ(stat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u) << w.name;
      EXPECT_TRUE(leftovers(folder, w.file).empty()) << w.name;
    }
}

// What is not a regular file is written in place, never replaced: a device
// stays the device.
TEST(Check, WritingToADeviceWritesIntoIt) {
  std::string why;
  EXPECT_TRUE(host::write_file_atomically("/dev/null", "bytes", why)) << why;
  // Renaming a temporary file over the device would leave a regular file here.
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  // On Linux, /dev/full accepts being opened and fails each write with ENOSPC, so this reaches the
  // error path of the write itself; the next call fails earlier, at a folder that does not exist.
  EXPECT_FALSE(host::write_file_atomically("/dev/full", "bytes", why));
  EXPECT_EQ(why, "cannot write /dev/full: No space left on device");
  EXPECT_FALSE(host::write_file_atomically("/nonexistent/folder/x.png", "bytes", why));
  EXPECT_EQ(why, "cannot write /nonexistent/folder/x.png: No such file or directory");
  // A directory is refused with a message of its own rather than the system's error text, with the
  // path as the caller gave it.
  EXPECT_FALSE(host::write_file_atomically(testing::TempDir(), "bytes", why));
  EXPECT_EQ(why, "cannot write " + testing::TempDir() + ": it is a directory");
}

#endif

}  // namespace
