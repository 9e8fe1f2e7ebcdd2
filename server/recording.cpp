#include "server/recording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <sstream>

#include "host/script.h"
#include "panel/script_commands.h"
#include "sim/sim.h"

namespace server {

namespace fs = std::filesystem;

namespace {

std::string number(double v) { return host::format_number(v); }

// The gauges folder as the replay's --module-path, from the panel file's
// folder (where the script is saved): a near one by its relative path, a far
// one by a word to put it in, so that no folder of this machine is named.
std::string module_path_word(const fs::path& gauges, const fs::path& panel_folder) {
  const fs::path from = panel_folder.lexically_normal();
  const fs::path relative = gauges.lexically_normal().lexically_relative(from);
  int up = 0, depth = 0;
  for (const fs::path& part : relative) up += part == "..";
  for (const fs::path& part : from.relative_path()) depth += !part.empty();
  // Not by way of the root: the folders on the way down would name the machine's.
  if (relative.empty() || up > 3 || up >= depth) return {};
  return relative.generic_string();
}

// How the script names the flight: by its name when `flight NAME` beside
// this panel file finds that very file, else as a file relative to the
// panel file's folder; and what the replay runs (that file by its whole path).
RecordedLine flight_line(const std::string& name, const fs::path& file, const fs::path& panel_folder) {
  std::error_code ec;
  if (sim::is_flight_name(name)) {
    // The very lookup the script's flight line makes.
    try {
      if (fs::equivalent(sim::flight_named_or_file(name, {panel_folder}).file, file, ec)) return {"flight " + name, {}};
    } catch (const sim::Error&) {
    }
  }
  std::string relative = file.lexically_normal().lexically_relative(panel_folder.lexically_normal()).generic_string();
  if (relative.empty()) relative = file.filename().string();
  // A word with a dot or a slash is a file to the script.
  if (relative.find_first_of("./") == std::string::npos) relative = "./" + relative;
  return {"flight " + relative, "flight " + file.string()};
}

}  // namespace

Recorder::Recorder(const RecordingStart& start) : start_(start), paused_(start.paused), rate_(start.time_rate) {
  if (start.update_rate > 0 && std::isfinite(start.update_rate)) period_ = 1.0 / start.update_rate;
  // Seconds written to a hundredth of the update period or finer: enough
  // that every advance makes the very updates that passed.
  decimals_ = 1;
  while (decimals_ < 9 && std::pow(10.0, -decimals_) > period_ / 4) ++decimals_;

  const fs::path folder = start.panel_file.parent_path();
  const std::string panel_name = start.panel_file.filename().string();
  const std::string modules = module_path_word(start.gauges_folder, folder);
  header_ = "# Recorded in the panel workbench: what was done on " + panel_name + ", the flight " + start.flight +
            " from its start,\n# with the lines each command printed under it.\n# Save it in the folder of " +
            panel_name + " (the panel file's) and replay it there:\n#   panelhost --module-path " +
            (modules.empty() ? "GAUGES" : modules) + " check recorded.scn\n" +
            (modules.empty() ? "# GAUGES: the gauges folder the workbench runs.\n" : "");
  add("panel " + panel_name, "panel " + start.panel_file.string());
  const RecordedLine f = flight_line(start.flight, start.flight_file, folder);
  add(f.text, f.run);
  if (paused_) add("pause on");
  if (rate_ != 1) add("time-rate " + number(rate_));
  for (const auto& window : start.windows) {
    const auto visible = std::find_if(start.visible.begin(), start.visible.end(),
                                      [&](const auto& v) { return v.first == window.first; });
    if (visible == start.visible.end() || visible->second != window.second)
      add(std::string(window.second ? "show-window " : "hide-window ") + std::to_string(window.first));
  }
}

void Recorder::add(std::string text, std::string run) {
  if (lines_.size() >= kMaxLines) {
    full_ = true;
    return;
  }
  lines_.push_back({std::move(text), std::move(run)});
}

std::string Recorder::seconds(double s) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals_, s);
  std::string t = text;
  if (t.find('.') != std::string::npos) {
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
  }
  return t;
}

int64_t Recorder::updates_for(double s) {
  // As Panel::advance counts them, a hair of slack and all.
  if (!std::isfinite(s) || s <= 0) return 0;
  double pending = pending_ + s;
  const auto updates = static_cast<int64_t>(std::floor(pending / period_ + 1e-9));
  pending_ = std::max(0.0, pending - double(updates) * period_);
  return updates;
}

void Recorder::write_time() {
  const double unit = std::pow(10.0, -decimals_);
  // At most an hour a line: a command takes a day at most.
  const auto most = std::max<int64_t>(1, static_cast<int64_t>(3600 / period_));
  while (waiting_ > 0) {
    const int64_t n = std::min(waiting_, most);
    waiting_ -= n;
    // The fewest seconds, at the recording's precision, that make n updates
    // from where the replay's panel stands; tried as the script will read it.
    double s = std::ceil((double(n) * period_ - pending_) / unit) * unit;
    std::string text;
    const double before = pending_;
    for (int tries = 0; tries < 8; ++tries) {
      text = seconds(s);
      pending_ = before;
      const int64_t made = updates_for(host::parse_number(text));
      if (made == n) break;
      s += made < n ? unit : -unit;
    }
    add("advance " + text);
  }
}

void Recorder::step(bool repeated) {
  if (gesture_.held) {
    ++gesture_.steps;
    gesture_.repeated |= repeated;
  } else {
    ++waiting_;
  }
}

void Recorder::press(uint32_t window, int x, int y) {
  end_gesture();  // a press taken over by another
  write_time();
  gesture_ = {true, window, x, y, x, y, 0, 0, false};
}

void Recorder::drag(int x, int y) {
  if (!gesture_.held) return;
  gesture_.x1 = x, gesture_.y1 = y;
  ++gesture_.drags;
}

void Recorder::release() { end_gesture(); }

void Recorder::end_gesture() {
  if (!gesture_.held) return;
  const Gesture g = gesture_;
  gesture_ = {};
  write_time();
  const std::string at = std::to_string(g.window) + " " + std::to_string(g.x0) + " " + std::to_string(g.y0);
  // A press whose area took repeats is a hold: the repeats are what it did
  // (a tuning knob, a trim wheel), even with the pointer stirred a pixel. A
  // press that moved is a drag from the press to where it was let go, the
  // time held after it. A press held a while is a hold too; one let go
  // sooner is a click, the time it took after it.
  const bool held_long = double(g.steps) * period_ >= kLongestClick;
  if (g.steps > 0 && (g.repeated || (g.drags == 0 && held_long))) {
    const auto most = static_cast<int64_t>(86400 / period_);
    const int64_t n = std::min(g.steps, most);
    waiting_ += g.steps - n;
    const double unit = std::pow(10.0, -decimals_);
    double s = std::ceil(double(n) * period_ / unit) * unit;
    std::string text = seconds(s);
    for (int tries = 0; tries < 8; ++tries) {
      text = seconds(s);
      const auto made = static_cast<int64_t>(std::floor(host::parse_number(text) / period_ + 1e-9));
      if (made == n) break;
      s += made < n ? unit : -unit;
    }
    // The hold's updates, each one period, as the replay's panel makes them.
    for (int64_t k = 0; k < n; ++k) updates_for(period_);
    add("hold " + at + " " + text);
  } else if (g.drags > 0) {
    add("drag-along " + at + " " + std::to_string(g.x1) + " " + std::to_string(g.y1) + " " +
        std::to_string(std::clamp<int64_t>(g.drags, 1, 10000)));
    waiting_ += g.steps;
  } else {
    add("click " + at);
    waiting_ += g.steps;
  }
}

void Recorder::set(uint32_t token, const host::Value& value) {
  write_time();
  if (std::holds_alternative<int32_t>(value))
    add("aircraft " + std::to_string(token) + " int " + std::to_string(std::get<int32_t>(value)));
  else
    add("aircraft " + std::to_string(token) + " " + number(std::get<double>(value)));
}

void Recorder::failure(uint32_t key, bool on) {
  write_time();
  add((on ? "fail " : "repair ") + std::to_string(key));
}

void Recorder::window(uint32_t id, bool shown) {
  write_time();
  add((shown ? "show-window " : "hide-window ") + std::to_string(id));
}

void Recorder::pause(bool on) {
  write_time();
  paused_ = on;
  add(on ? "pause on" : "pause off");
}

void Recorder::time_rate(double rate) {
  write_time();
  rate_ = rate;
  add("time-rate " + number(rate));
}

void Recorder::flight(const std::string& name, const fs::path& file) {
  end_gesture();
  write_time();
  const RecordedLine f = flight_line(name, file, start_.panel_file.parent_path());
  add(f.text, f.run);
  pending_ = 0;  // a new flight starts the panel's clock again
  // A script's new flight flies at 1, not paused; the workbench's keeps both.
  if (paused_) add("pause on");
  if (rate_ != 1) add("time-rate " + number(rate_));
}

void Recorder::note(const std::string& text) {
  write_time();
  add("# " + text);
}

std::vector<RecordedLine> Recorder::finish() {
  end_gesture();
  write_time();
  std::vector<RecordedLine> lines = lines_;
  if (full_)
    lines.push_back({"# The recording ends here: it keeps " + std::to_string(kMaxLines) + " lines at most.", {}});
  return lines;
}

// ------------------------------------------------------------- replay ----

std::string replay(const std::string& header, const std::vector<RecordedLine>& lines, const fs::path& panel_folder,
                   const fs::path& gauges_folder, session::StartOptions sessions, const std::atomic<bool>* cancel) {
  // What the replay prints names the panel file as the script does, by its
  // name beside the script.
  const std::string folder = panel_folder.string();
  const auto scrubbed = [&](std::string text) {
    for (size_t at; !folder.empty() && (at = text.find(folder + "/")) != std::string::npos;)
      text.erase(at, folder.size() + 1);
    return text;
  };
  std::ostringstream printed;
  std::string body, stopped;
  size_t k = 0;
  {
    host::ScriptRunner runner(printed, host::Host::Detached{});
    runner.add_commands(panel::script_commands());
    sessions.host = nullptr;
    sessions.isolate = true;
    panel::set_script_sessions(runner, sessions);
    runner.host().module_path = {gauges_folder.string()};
    runner.script_folder = folder;
    for (; k < lines.size() && stopped.empty(); ++k) {
      const RecordedLine& line = lines[k];
      if (cancel && cancel->load()) {
        stopped = "`" + line.text + "`: the workbench stopped";
        break;
      }
      body += line.text + "\n";
      if (line.text.empty() || line.text[0] == '#') continue;
      try {
        runner.run_line(line.run.empty() ? line.text : line.run);
      } catch (const std::exception& e) {
        stopped = "`" + line.text + "`: " + scrubbed(e.what());
      }
      std::istringstream out(printed.str());
      printed.str("");
      for (std::string text; std::getline(out, text);) body += (text.empty() ? ">" : "> " + scrubbed(text)) + "\n";
    }
  }
  for (; k < lines.size(); ++k) body += lines[k].text + "\n";
  if (!stopped.empty())
    return header + "# The replay stopped at " + host::printable_message(stopped) +
           "\n# (the lines from there on have no expectations; check stops there too).\n" + body;
  return header + body;
}

}  // namespace server
