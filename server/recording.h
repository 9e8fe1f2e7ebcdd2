// Record as a test: what a person does to the workbench's panel, written as
// a whole-panel script (panel, flight, then click, drag-along, hold, the time
// that passed as advance, the variables, failures, windows, pause and time
// rate set by hand), and that script replayed on a panel of its own to write
// under each command the lines it printed.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/display.h"
#include "session/start.h"

namespace server {

// One line of a recorded script: as the export says it, and as the replay
// runs it (the same but for the panel and a flight file, which the replay
// names by their whole paths; "" when the same). A line starting with '#' is
// a comment the replay passes over.
struct RecordedLine {
  std::string text;
  std::string run;
};

// The panel as a recording starts: its flight just started anew.
struct RecordingStart {
  std::filesystem::path panel_file;     // absolute
  std::filesystem::path gauges_folder;  // absolute
  std::string flight;                   // the name the workbench offers it by
  std::filesystem::path flight_file;    // absolute
  double update_rate = 18;
  bool paused = false;
  double time_rate = 1;
  std::vector<std::pair<uint32_t, bool>> windows;  // every window: shown now
  std::vector<std::pair<uint32_t, bool>> visible;  // every window: shown as the panel file opens it
};

class Recorder {
 public:
  explicit Recorder(const RecordingStart& start);

  // One update period of the panel went by; while a press is held, repeated
  // says whether its area took the update's repeat.
  void step(bool repeated);
  // The pointer at window pixels: a press, drags and the release make one
  // gesture, written when it ends: a click, a hold (time held, or repeats
  // taken), or a drag-along from the press to the last drag.
  void press(uint32_t window, int x, int y);
  void drag(int x, int y);
  void release();
  void set(uint32_t token, const host::Value& value);
  void failure(uint32_t key, bool on);
  void window(uint32_t id, bool shown);
  void pause(bool on);
  void time_rate(double rate);
  // The flight from its start (a restart, or another flight chosen).
  void flight(const std::string& name, const std::filesystem::path& file);
  // Something the script cannot say (a module reloaded, the panel file
  // changed), as a comment where it happened.
  void note(const std::string& text);

  // The script's lines, the time since the last command written out.
  std::vector<RecordedLine> finish();
  // The comment the export starts with.
  const std::string& header() const { return header_; }
  bool full() const { return full_; }

  static constexpr size_t kMaxLines = 20000;    // more is not recorded (a page cannot grow it without end)
  static constexpr double kLongestClick = 0.3;  // seconds: a press let go sooner, no repeat taken, is a click

 private:
  void add(std::string text, std::string run = {});
  void write_time();              // the steps waiting, as advance lines
  void end_gesture();             // the gesture held, as its command
  std::string seconds(double s);  // at the recording's precision
  // What the replay's panel does with an advance of s seconds (Panel::advance):
  // the updates it makes, and pending_ after them.
  int64_t updates_for(double s);

  RecordingStart start_;
  std::string header_;
  std::vector<RecordedLine> lines_;
  bool full_ = false;
  double period_ = 1.0 / 18;
  int decimals_ = 2;
  double pending_ = 0;   // the replay's panel's seconds short of a whole update, as it will have them
  int64_t waiting_ = 0;  // update periods not yet written
  bool paused_ = false;
  double rate_ = 1;
  struct Gesture {
    bool held = false;
    uint32_t window = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int64_t drags = 0, steps = 0;
    bool repeated = false;
  } gesture_;
};

// Runs a recording's lines on a panel of its own and returns the script
// with, under each command, the lines it printed. The panel's modules all
// run in runners (sessions, with isolate set) and its host is a detached
// one: nothing of the live panel is touched, so this may run on a thread of
// its own. A command that fails ends the replay; the script says where and
// why, and keeps the lines after it unchecked.
std::string replay(const std::string& header, const std::vector<RecordedLine>& lines,
                   const std::filesystem::path& panel_folder, const std::filesystem::path& gauges_folder,
                   session::StartOptions sessions, const std::atomic<bool>* cancel = nullptr);

}  // namespace server
