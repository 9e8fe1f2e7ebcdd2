#include "panel/config_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "host/atomic_file.h"
#include "panel/ini.h"

namespace panel {

namespace {

namespace fs = std::filesystem;

constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";

struct Line {
  std::string text;  // without its end
  std::string end;   // "\r\n", "\n", or "" for a last line without one
};

// The file's lines as they are, their ends kept apart; a byte-order mark
// goes into bom.
std::vector<Line> split_lines(const std::string& text, std::string& bom) {
  size_t from = 0;
  bom.clear();
  if (text.compare(0, 3, kByteOrderMark) == 0) bom = kByteOrderMark, from = 3;
  std::vector<Line> lines;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    Line line;
    if (end == std::string::npos) {
      line.text = text.substr(from);
      end = text.size();
    } else {
      line.text = text.substr(from, end - from);
      line.end = "\n";
    }
    if (!line.end.empty() && !line.text.empty() && line.text.back() == '\r') {
      line.text.pop_back();
      line.end = "\r\n";
    }
    lines.push_back(std::move(line));
    from = end + 1;
  }
  return lines;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Where an inline comment starts in s (a ';' after a blank), from from on.
size_t comment_start(const std::string& s, size_t from) {
  bool was_space = false;
  for (size_t c = from; c < s.size(); ++c) {
    if (was_space && s[c] == ';') return c;
    was_space = is_blank(s[c]);
  }
  return std::string::npos;
}

// An entry's line taken apart: NAME= (with its blanks), the blanks before
// the value, the value, the blanks after it, and a trailing comment.
struct EntryLine {
  std::string head, lead, value, pad, comment;
};

EntryLine split_entry(const std::string& line) {
  EntryLine e;
  const size_t separator = line.find_first_of("=:");
  if (separator == std::string::npos) {
    e.head = line;
    return e;
  }
  e.head = line.substr(0, separator + 1);
  std::string rest = line.substr(separator + 1);
  if (const size_t c = comment_start(rest, 0); c != std::string::npos) {
    e.comment = rest.substr(c);
    rest.erase(c);
  }
  size_t first = 0;
  while (first < rest.size() && is_blank(rest[first])) ++first;
  size_t last = rest.size();
  while (last > first && is_blank(rest[last - 1])) --last;
  e.lead = rest.substr(0, first);
  e.value = rest.substr(first, last - first);
  e.pad = rest.substr(last);
  return e;
}

// The line with a new value: the comment stays at its column where there is
// room, else one blank after the value.
std::string with_value(const std::string& line, const std::string& value) {
  const EntryLine e = split_entry(line);
  std::string out = e.head + e.lead + value;
  if (e.comment.empty()) return out + e.pad;
  const size_t column = e.head.size() + e.lead.size() + e.value.size() + e.pad.size();
  if (e.pad.find('\t') != std::string::npos)
    out += e.pad;
  else
    out += std::string(out.size() < column ? column - out.size() : 1, ' ');
  return out + e.comment;
}

std::string number_text(double v) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return ec == std::errc() ? std::string(buffer, end) : std::to_string(v);
}

int default_height(int width, int bitmap_width, int bitmap_height) {
  if (bitmap_width <= 0) return width;
  return std::max(1, static_cast<int>(std::lround(double(width) * bitmap_height / bitmap_width)));
}

// MODULE!GAUGE, X, Y[, W[, H]] for p. old: the value it replaces ("" for a
// new one), whose name field (when the name stays), separator and number of
// fields are kept.
std::string placement_value(const Placement& p, const std::string& old, bool same_name) {
  std::vector<std::string> fields;  // raw, blanks and all
  {
    size_t from = 0;
    while (!old.empty()) {
      const size_t comma = old.find(',', from);
      fields.push_back(old.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
  }
  std::string separator = ", ";
  if (fields.size() > 1) {
    const std::string& second = fields[1];
    size_t blanks = 0;
    while (blanks < second.size() && is_blank(second[blanks])) ++blanks;
    separator = "," + second.substr(0, blanks);
  }
  // The width and height are written where they differ from what the
  // module's bitmap gives (known once the panel loaded it); a placement not
  // loaded writes what it was given.
  size_t count = 3;
  const int bw = p.bitmap_width, bh = p.bitmap_height;
  if (bw > 0 && bh > 0) {
    if (p.height != default_height(p.width, bw, bh))
      count = 5;
    else if (p.width != bw)
      count = 4;
  } else {
    count = p.height > 0 ? 5 : p.width > 0 ? 4 : 3;
  }
  count = std::max(count, std::min<size_t>(fields.size(), 5));
  std::string out = same_name && !fields.empty() ? fields[0] : p.module + "!" + p.gauge;
  // Each number the old value had keeps the blanks around it.
  const int numbers[] = {p.x, p.y, p.width, p.height};
  for (size_t k = 1; k < count; ++k) {
    if (k >= fields.size()) {
      out += separator + std::to_string(numbers[k - 1]);
      continue;
    }
    const std::string& f = fields[k];
    size_t first = 0, last = f.size();
    while (first < f.size() && is_blank(f[first])) ++first;
    while (last > first && is_blank(f[last - 1])) --last;
    out += "," + f.substr(0, first) + std::to_string(numbers[k - 1]) + f.substr(last);
  }
  return out;
}

std::string two_digits(int n, size_t width) {
  std::string s = std::to_string(n);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

// The number of a "gaugeNN" or "WindowNN" name, or -1.
int number_after(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return -1;
  const std::string digits = name.substr(prefix.size());
  if (digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(digits);
}

std::string background_name(const fs::path& background, const fs::path& panel_file) {
  if (background.empty()) return "";
  const fs::path folder = panel_file.has_parent_path() ? panel_file.parent_path() : fs::path(".");
  const fs::path relative = background.lexically_normal().lexically_relative(folder.lexically_normal());
  return (relative.empty() ? background : relative).generic_string();
}

bool same_background(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

// What changes in the file's lines: lines replaced or dropped, and new lines
// after a line (0: before the first).
struct Edits {
  std::map<int, std::string> replaced;
  std::set<int> dropped;
  std::map<int, std::vector<std::string>> after;
};

struct SectionLines {
  int header = 0;
  int last_entry = 0;                // the header when it has none
  int last_window_entry = 0;         // of title, ident, position, size, visible, background
  int last_gauge = 0;                // 0 when it has none
  std::map<std::string, int> lines;  // entry -> line
};

}  // namespace

std::string write_config_text(const std::string& original, const Config& edited) {
  const std::string name = edited.file.string();
  const Config before = read_config_text(original, edited.file);
  const ini::Document doc = ini::read_ini(original, name);
  std::string bom;
  std::vector<Line> lines = split_lines(original, bom);
  std::string newline = "\n";
  for (const Line& l : lines)
    if (!l.end.empty()) {
      newline = l.end;
      break;
    }

  std::map<std::string, SectionLines> sections;
  std::vector<std::string> section_order;
  for (const ini::Section& s : doc.sections) {
    SectionLines& sl = sections[s.name];
    sl.header = sl.last_entry = sl.last_window_entry = s.line;
    section_order.push_back(s.name);
  }
  for (const ini::Entry& e : doc.entries) {
    SectionLines& sl = sections[e.section];
    sl.lines[e.name] = e.line;
    sl.last_entry = std::max(sl.last_entry, e.line);
    if (number_after(e.name, "gauge") >= 0)
      sl.last_gauge = std::max(sl.last_gauge, e.line);
    else
      sl.last_window_entry = std::max(sl.last_window_entry, e.line);
  }

  Edits edits;
  const auto set_entry = [&](SectionLines& sl, int insert_at, const std::string& entry, const std::string& value,
                             bool drop_when_empty) {
    const auto it = sl.lines.find(entry);
    if (it != sl.lines.end()) {
      if (drop_when_empty && value.empty())
        edits.dropped.insert(it->second);
      else
        edits.replaced[it->second] = with_value(lines[it->second - 1].text, value);
    } else if (!(drop_when_empty && value.empty())) {
      edits.after[insert_at].push_back(entry + "=" + value);
    }
  };

  if (edited.update_rate != before.update_rate) {
    auto panel = sections.find("Panel");
    if (panel != sections.end()) {
      set_entry(panel->second, panel->second.last_entry, "update_rate", number_text(edited.update_rate), false);
    } else {
      const int first = section_order.empty() ? 0 : sections[section_order.front()].header - 1;
      edits.after[first].insert(edits.after[first].end(),
                                {"[Panel]", "update_rate=" + number_text(edited.update_rate), ""});
    }
  }

  std::set<std::string> kept_sections;
  int next_window = 0;
  for (const Window& w : before.windows) next_window = std::max(next_window, number_after(w.section, "Window") + 1);
  for (const Window& w : edited.windows) next_window = std::max(next_window, number_after(w.section, "Window") + 1);

  std::vector<const Window*> new_windows;
  for (const Window& e : edited.windows) {
    const auto old = std::find_if(before.windows.begin(), before.windows.end(),
                                  [&](const Window& w) { return !e.section.empty() && w.section == e.section; });
    if (old == before.windows.end() || !kept_sections.insert(e.section).second) {
      new_windows.push_back(&e);
      continue;
    }
    SectionLines& sl = sections[e.section];
    const int heads = sl.last_window_entry;
    if (e.title != old->title) set_entry(sl, heads, "title", e.title, true);
    if (e.id != old->id) set_entry(sl, heads, "ident", std::to_string(e.id), false);
    if (e.x != old->x || e.y != old->y)
      set_entry(sl, heads, "position", std::to_string(e.x) + ", " + std::to_string(e.y), false);
    if (e.width != old->width || e.height != old->height)
      set_entry(sl, heads, "size", std::to_string(e.width) + ", " + std::to_string(e.height), false);
    if (e.visible != old->visible) set_entry(sl, heads, "visible", e.visible ? "1" : "0", false);
    if (!same_background(e.background, old->background))
      set_entry(sl, heads, "background", background_name(e.background, edited.file), true);

    // Placements by key; new ones after the last gauge, numbered on.
    int next = 0;
    size_t digits = 2;
    for (const Placement& p : old->gauges) {
      next = std::max(next, number_after(p.key, "gauge") + 1);
      digits = std::max(digits, p.key.size() - 5);
    }
    for (const Placement& p : e.gauges) next = std::max(next, number_after(p.key, "gauge") + 1);
    std::set<std::string> kept;
    const int gauges_at = sl.last_gauge ? sl.last_gauge : sl.last_window_entry;
    for (const Placement& p : e.gauges) {
      const auto was = std::find_if(old->gauges.begin(), old->gauges.end(),
                                    [&](const Placement& o) { return !p.key.empty() && o.key == p.key; });
      if (was == old->gauges.end() || !kept.insert(p.key).second) {
        const std::string key = "gauge" + two_digits(next++, digits);
        edits.after[gauges_at].push_back(key + "=" + placement_value(p, "", false));
        continue;
      }
      const bool same_name = p.module == was->module && p.gauge == was->gauge;
      // The file's sizes as the panel completes them (a width or height it
      // leaves out comes from the gauge's bitmap, which p knows once loaded).
      int was_width = was->width, was_height = was->height;
      if (same_name && p.bitmap_width > 0 && p.bitmap_height > 0) {
        was_width = was->file_width ? was->file_width : p.bitmap_width;
        was_height = was->file_height ? was->file_height : default_height(was_width, p.bitmap_width, p.bitmap_height);
      }
      if (same_name && p.x == was->x && p.y == was->y && p.width == was_width && p.height == was_height) continue;
      const std::string& text = lines[was->line - 1].text;
      edits.replaced[was->line] = with_value(text, placement_value(p, split_entry(text).value, same_name));
    }
    for (const Placement& p : old->gauges)
      if (!kept.count(p.key)) edits.dropped.insert(p.line);
  }

  // Windows gone: their section, from its header to its last entry, and a
  // blank line after it where one stands before it too.
  for (const Window& w : before.windows) {
    if (kept_sections.count(w.section)) continue;
    const SectionLines& sl = sections[w.section];
    for (int l = sl.header; l <= sl.last_entry; ++l) edits.dropped.insert(l);
    const int below = sl.last_entry + 1;
    const bool blank_above =
        sl.header == 1 || lines[sl.header - 2].text.find_first_not_of(" \t\r\f\v") == std::string::npos;
    if (below <= static_cast<int>(lines.size()) &&
        lines[below - 1].text.find_first_not_of(" \t\r\f\v") == std::string::npos && blank_above)
      edits.dropped.insert(below);
    else if (below > static_cast<int>(lines.size()) && blank_above && sl.header > 1)
      edits.dropped.insert(sl.header - 1);  // the blank line that led to it, at the file's end
  }

  // New windows at the end.
  std::vector<std::string> tail;
  for (const Window* w : new_windows) {
    tail.push_back("");
    tail.push_back("[Window" + two_digits(next_window++, 2) + "]");
    if (!w->title.empty()) tail.push_back("title=" + w->title);
    tail.push_back("ident=" + std::to_string(w->id));
    tail.push_back("position=" + std::to_string(w->x) + ", " + std::to_string(w->y));
    tail.push_back("size=" + std::to_string(w->width) + ", " + std::to_string(w->height));
    tail.push_back(std::string("visible=") + (w->visible ? "1" : "0"));
    if (!w->background.empty()) tail.push_back("background=" + background_name(w->background, edited.file));
    int n = 0;
    for (const Placement& p : w->gauges)
      tail.push_back("gauge" + two_digits(n++, 2) + "=" + placement_value(p, "", false));
  }
  if (!tail.empty()) {
    // No blank line of ours after a blank line that ends the file.
    if (!lines.empty() && lines.back().text.find_first_not_of(" \t") == std::string::npos) tail.erase(tail.begin());
    auto& at_end = edits.after[static_cast<int>(lines.size())];
    at_end.insert(at_end.end(), tail.begin(), tail.end());
  }

  std::string out = bom;
  const auto put_after = [&](int line) {
    const auto it = edits.after.find(line);
    if (it == edits.after.end()) return;
    for (const std::string& l : it->second) out += l + newline;
  };
  put_after(0);
  for (int k = 1; k <= static_cast<int>(lines.size()); ++k) {
    const Line& l = lines[k - 1];
    if (!edits.dropped.count(k)) {
      const auto r = edits.replaced.find(k);
      out += r != edits.replaced.end() ? r->second : l.text;
      // A last line without its end gets one where lines follow it.
      const bool more = edits.after.count(k) && !edits.after[k].empty();
      out += l.end.empty() && more ? newline : l.end;
    }
    put_after(k);
  }
  return out;
}

SaveResult save_config_text(const fs::path& file, const std::string& loaded, const std::string& text, bool overwrite) {
  SaveResult result;
  const std::string name = file.string();
  std::ifstream in(file, std::ios::binary);
  std::string now;
  bool readable = static_cast<bool>(in);
  if (readable) {
    std::ostringstream bytes;
    bytes << in.rdbuf();
    now = bytes.str();
  }
  in.close();  // Windows replaces no file this process holds open
  if (!overwrite && (!readable || now != loaded)) {
    result.status = SaveResult::Status::changed_on_disk;
    result.message = name + (readable ? " has changed on disk since it was loaded" : " is no longer there") +
                     ": saving would lose what changed there (save again to overwrite it)";
    return result;
  }
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) {
    result.message = name + " is read-only (it has no write permission): it was not saved";
    return result;
  }
  std::string error;
  if (!host::write_file_atomically(name, text, error)) {
    result.message = error + " (the file on disk is as it was)";
    return result;
  }
  result.status = SaveResult::Status::saved;
  return result;
}

}  // namespace panel
