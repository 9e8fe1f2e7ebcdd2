/*
 * Turns the text of a panel file into a checked Config, or throws an Error naming the file and
 * line of the first problem met. read_config loads the bytes and hands them to read_config_text,
 * which has the INI reader split them into sections and entries. One pass over the sections
 * creates the windows, a second over the entries fills them through Checker, and later passes
 * check required entries, duplicate idents and mixed editions. Mixed editions add notes and do not
 * stop the load. check_inside is separate, because a gauge's drawn size may be unknown until its
 * module is loaded.
 */
#include "panel/config.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

#include "panel/ini.h"

namespace panel {

namespace {

// Also caps gauge coordinates and window positions, so the casts from int64_t to int in Checker
// lose nothing.
constexpr int kMaxPixels = 16384;  // the largest window or gauge side

// The edition each of our own modules belongs to, for the note on a panel
// that mixes them; another author's module has none ("").
const char* edition_of(const std::string& module) {
  // The match is on the whole name and minds case, so a module missing from both lists counts as
  // having no edition and takes no part in the mixing note.
  static constexpr const char* kOlder[] = {"Kavrel0", "Kavrel2", "RadioKavrel", "Kavrel3", "Kavrel4", "Kavrel5"};
  static constexpr const char* kNewer[] = {"Gauge_Kavrel", "Gauge_Kavrel2", "Gauge_Kavrel3", "Gauge_Kavrel4",
                                           "Gauge_Kavrel5"};
  for (const char* m : kOlder)
    if (module == m) return "older";
  for (const char* m : kNewer)
    if (module == m) return "newer";
  return "";
}

// Parses and checks single values for one file, whose name starts each message. The parsing
// methods return only when the value is good, since fail throws, so callers use the results
// without testing them.
class Checker {
 public:
  explicit Checker(std::string file) : file_(std::move(file)) {}

  [[noreturn]] void fail(int line, const std::string& problem) const {
    throw Error(file_ + ":" + std::to_string(line) + ": " + problem);
  }

  std::string trimmed(const std::string& s) const {
    const auto first = s.find_first_not_of(" \t");
    // A blank string has to leave here, as the length worked out below assumes a character that is
    // not blank. For "  18 " first is 2 and the last such character is at 3, giving length 2.
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
  }

  std::vector<std::string> fields(const std::string& value) const {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(value);
    while (std::getline(in, field, ',')) out.push_back(trimmed(field));
    // getline yields nothing after a final comma. Without this, "10, 20," would pass as two
    // numbers; with it there are three fields and pair refuses it. An empty value gives no fields
    // at all.
    if (!value.empty() && value.back() == ',') out.push_back("");
    return out;
  }

  int64_t integer(const std::string& text, int line, const std::string& what, int64_t lo, int64_t hi) const {
    int64_t v = 0;
    const char* end = text.data() + text.size();
    // from_chars skips no blanks and takes no leading '+', so callers pass text already trimmed.
    // "12px" stops at the 'p' and fails the stop != end test.
    auto [stop, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec == std::errc::invalid_argument || stop != end)
      fail(line, what + " \"" + text + "\" is not a whole number");
    // A number too big for int64_t still has all its digits consumed, so it passes the test above
    // and gets the range message here. v is not set in that case, hence the error code is tested
    // first.
    if (ec == std::errc::result_out_of_range || v < lo || v > hi)
      fail(line, what + " " + text + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
    return v;
  }

  // "X, Y" pairs.
  std::pair<int, int> pair(const std::string& value, int line, const std::string& what, int64_t lo) const {
    const auto f = fields(value);
    if (f.size() != 2) fail(line, what + " wants two numbers, X, Y (or W, H), not \"" + value + "\"");
    // Braces evaluate left to right, so when both numbers are bad the message is about the first.
    return {static_cast<int>(integer(f[0], line, what, lo, kMaxPixels)),
            static_cast<int>(integer(f[1], line, what, lo, kMaxPixels))};
  }

  Placement placement(const std::string& key, const std::string& value, int line) const {
    const auto f = fields(value);
    if (f.size() < 3 || f.size() > 5) fail(line, key + " wants MODULE!GAUGE, X, Y[, W[, H]], not \"" + value + "\"");
    // The first '!' splits the name; a later one stays in the gauge's part, so "A!B!C" is module A
    // and gauge B!C.
    const auto bang = f[0].find('!');
    if (bang == std::string::npos || bang == 0 || bang + 1 == f[0].size())
      fail(line, key + " names \"" + f[0] + "\", not MODULE!GAUGE");
    // The braces zero the bitmap sizes, which mean "not loaded yet" until the panel fills them.
    Placement p{};
    p.key = key;
    // "Gauge_Kavrel ! Egt" names Gauge_Kavrel and Egt: the blanks around
    // the '!' are the file's layout, not part of either name.
    p.module = trimmed(f[0].substr(0, bang));
    p.gauge = trimmed(f[0].substr(bang + 1));
    p.line = line;
    if (p.module.empty() || p.gauge.empty()) fail(line, key + " names \"" + f[0] + "\", not MODULE!GAUGE");
    // Which modules and gauges exist, and how large a gauge is, the modules
    // themselves say when the panel loads them (Panel).
    p.x = static_cast<int>(integer(f[1], line, key + " x", 0, kMaxPixels));
    p.y = static_cast<int>(integer(f[2], line, key + " y", 0, kMaxPixels));
    // The least size accepted is 1, which leaves 0 free to mean that the file gives none.
    // config_writer.cpp relies on this to tell a size left out from one written.
    p.file_width = f.size() > 3 ? static_cast<int>(integer(f[3], line, key + " width", 1, kMaxPixels)) : 0;
    p.file_height = f.size() > 4 ? static_cast<int>(integer(f[4], line, key + " height", 1, kMaxPixels)) : 0;
    p.width = p.file_width;
    p.height = p.file_height;
    return p;
  }

  // background=FILE: a PNG file in the panel file's folder or below it,
  // named relative to it. Neither an absolute path nor one that leads out
  // (by "..", or by a link inside the folder pointing elsewhere) is taken:
  // a panel file copied into an aircraft must not draw whatever the
  // machine holds.
  std::filesystem::path background(const std::string& value, const std::filesystem::path& panel_file, int line) const {
    namespace fs = std::filesystem;
    const std::string what = "background \"" + value + "\"";
    if (value.empty()) fail(line, "background wants a PNG file, named relative to the panel file");
    const fs::path named(value);
    if (named.has_root_path()) fail(line, what + " is an absolute path: name a file in the panel file's folder");
    if (value.find('\\') != std::string::npos) fail(line, what + ": separate folders with '/'");
    // Normalising first folds inner ".." parts: "art/../../x.png" becomes "../x.png" and is
    // refused below, "art/../x.png" becomes "x.png" and is accepted, and "art/.." becomes ".",
    // which names no file.
    const fs::path normal = named.lexically_normal();
    if (normal.empty() || *normal.begin() == ".." || normal == ".")
      fail(line, what + " leads out of the panel file's folder");
    // A bare file name has an empty parent path, which canonical could not resolve, so the current
    // folder stands in for it.
    const fs::path folder = panel_file.has_parent_path() ? panel_file.parent_path() : fs::path(".");
    const fs::path file = folder / normal;
    std::error_code ec;
    if (!fs::exists(file, ec)) fail(line, what + ": no such file");
    if (!fs::is_regular_file(file, ec)) fail(line, what + " is not a file");
    // canonical resolves links and needs paths that exist, so it comes after the existence checks.
    const fs::path real_folder = fs::canonical(folder, ec), real_file = fs::canonical(file, ec);
    // Paths compare part by part, not by character: with the folder /a/panel, a file in /a/panel2
    // differs at the second name and is refused, though the text begins alike.
    const auto [end, _] = std::mismatch(real_folder.begin(), real_folder.end(), real_file.begin(), real_file.end());
    if (ec || end != real_folder.end()) fail(line, what + " leads out of the panel file's folder (through a link)");
    std::ifstream in(file, std::ios::binary);
    char signature[8] = {};
    in.read(signature, sizeof signature);
    // A file shorter than eight bytes makes the read fail, which is refused here too.
    if (!in || std::string_view(signature, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8))
      fail(line, what + " is not a PNG file");
    // The joined path is returned, not the resolved one, so background_name in config_writer.cpp
    // can turn it back into a name relative to the folder.
    return file;
  }

 private:
  std::string file_;
};

bool is_window_section(const std::string& name) {
  // A bare "Window" has no digits and is refused. Names are kept as text, so [Window1] and
  // [Window01] are two different sections.
  if (name.size() <= 6 || name.compare(0, 6, "Window") != 0) return false;
  return name.find_first_not_of("0123456789", 6) == std::string::npos;
}

bool is_gauge_key(const std::string& name) {
  return name.size() > 5 && name.compare(0, 5, "gauge") == 0 &&
         name.find_first_not_of("0123456789", 5) == std::string::npos;
}

}  // namespace

// The pointer leads into windows and goes stale when that vector grows or is replaced. Null means
// no window has this ident.
const Window* Config::window(uint32_t id) const {
  for (const Window& w : windows)
    if (w.id == id) return &w;
  return nullptr;
}

// Needs the real path even though the text is given: a background= entry is looked up on disk
// beside it. write_config_text also calls this on the original text to learn what an edit changed.
Config read_config_text(const std::string& text, const std::filesystem::path& file) {
  const std::string name = file.string();
  const Checker check(name);
  const ini::Document doc = ini::read_ini(text, name);

  Config config;
  config.file = file;
  config.update_rate = kDefaultUpdateRate;

  std::map<std::string, int> section_lines;
  std::map<std::string, size_t> window_of;  // section -> index
  for (const ini::Section& s : doc.sections) {
    // Tested before the name is looked at, so a second [Panel] is refused as well.
    if (auto [it, fresh] = section_lines.emplace(s.name, s.line); !fresh)
      check.fail(s.line, "duplicate section [" + s.name + "], first at line " + std::to_string(it->second));
    if (s.name == "Panel") continue;
    if (!is_window_section(s.name))
      check.fail(s.line, "unknown section [" + s.name + "] (a panel file has [Panel] and [WindowNN] sections)");
    // An index is kept, not a pointer, since push_back below may move the windows. The size before
    // the push is the new window's index.
    window_of[s.name] = config.windows.size();
    Window w{};
    w.section = s.name;
    w.id = 0;
    w.line = s.line;
    config.windows.push_back(w);
  }
  if (config.windows.empty()) check.fail(1, "the panel has no [WindowNN] section");

  std::map<std::pair<std::string, std::string>, int> entry_lines;
  std::map<std::string, std::map<std::string, bool>> seen;  // what each window set
  for (const ini::Entry& e : doc.entries) {
    if (e.section.empty()) check.fail(e.line, e.name + "= before the first [section]");
    // The key pairs section and name, so gauge00 may appear once in each window. gauge1 and
    // gauge01 are different names and may stand together.
    if (auto [it, fresh] = entry_lines.emplace(std::pair{e.section, e.name}, e.line); !fresh)
      check.fail(e.line,
                 "duplicate " + e.name + " in [" + e.section + "], first at line " + std::to_string(it->second));
    if (e.section == "Panel") {
      if (e.name != "update_rate") check.fail(e.line, "unknown entry " + e.name + " in [Panel] (known: update_rate)");
      double rate = 0;
      const char* end = e.value.data() + e.value.size();
      auto [stop, ec] = std::from_chars(e.value.data(), end, rate);
      // from_chars also reads "nan" and "inf". Writing !(rate > 0) instead of rate <= 0 catches
      // the first, and the upper limit catches the second.
      if (e.value.empty() || ec != std::errc() || stop != end || !(rate > 0) || rate > 1000)
        check.fail(e.line, "update_rate \"" + e.value + "\" is not a number of updates a second above 0, at most 1000");
      config.update_rate = rate;
      continue;
    }
    Window& w = config.windows[window_of.at(e.section)];
    // Recorded by name because ident=0 is valid and equals the starting value, so the field alone
    // can't show whether the file set it.
    seen[e.section][e.name] = true;
    if (e.name == "title") {
      w.title = e.value;
    } else if (e.name == "ident") {
      w.id = static_cast<uint32_t>(check.integer(e.value, e.line, "ident", 0, UINT32_MAX));
    } else if (e.name == "position") {
      // Negative positions are allowed here, unlike gauge coordinates, which start at 0.
      std::tie(w.x, w.y) = check.pair(e.value, e.line, "position", -kMaxPixels);
    } else if (e.name == "size") {
      std::tie(w.width, w.height) = check.pair(e.value, e.line, "size", 1);
    } else if (e.name == "visible") {
      if (e.value != "0" && e.value != "1") check.fail(e.line, "visible \"" + e.value + "\" is not 0 or 1");
      w.visible = e.value == "1";
    } else if (e.name == "background") {
      w.background = check.background(e.value, file, e.line);
      w.background_line = e.line;
    } else if (is_gauge_key(e.name)) {
      // Gauges keep the order of the entries, not of their numbers, and later ones are drawn over
      // earlier ones.
      w.gauges.push_back(check.placement(e.name, e.value, e.line));
    } else {
      check.fail(e.line, "unknown entry " + e.name + " in [" + e.section +
                             "] (known: title, ident, position, size, visible, background, gaugeNN)");
    }
  }

  // Pointers into windows are fine from here on, as no more windows are added.
  std::map<uint32_t, const Window*> idents;
  for (const Window& w : config.windows) {
    if (!seen[w.section]["ident"]) check.fail(w.line, "[" + w.section + "] has no ident=");
    if (!seen[w.section]["size"]) check.fail(w.line, "[" + w.section + "] has no size=");
    if (auto [it, fresh] = idents.emplace(w.id, &w); !fresh)
      check.fail(w.line, "[" + w.section + "] has ident " + std::to_string(w.id) + ", which [" + it->second->section +
                             "] has already (line " + std::to_string(it->second->line) + ")");
  }
  // One edition's modules in one aircraft: the panel's edition is the one
  // most of its gauges are of (the first gauge's on a tie); each module of
  // the other is named once, where it first appears. Such a panel still
  // loads: the simulator would load it too, and mixing is the author's call.
  std::map<std::string, int> of_edition;
  const Placement* first = nullptr;
  for (const Window& w : config.windows)
    for (const Placement& p : w.gauges) {
      const char* e = edition_of(p.module);
      // Modules of no known edition are left out of the count, so they never tip the majority.
      if (!*e) continue;
      if (!first) first = &p;
      ++of_edition[e];
    }
  // Two editions were counted, so first has been set by now.
  if (of_edition.size() > 1) {
    const std::string first_edition = edition_of(first->module);
    const std::string other = first_edition == "older" ? "newer" : "older";
    // The strict > settles ties for the first gauge's edition. With two older gauges first and
    // three newer, newer wins and the older modules get the notes; at two each, older stays.
    const std::string edition = of_edition[other] > of_edition[first_edition] ? other : first_edition;
    std::set<std::string> named;
    for (const Window& w : config.windows)
      for (const Placement& p : w.gauges) {
        const std::string e = edition_of(p.module);
        if (e.empty() || e == edition || !named.insert(p.module).second) continue;
        config.notes.push_back(name + ":" + std::to_string(p.line) + ": " + p.module + "!" + p.gauge + " is of the " +
                               e + " edition, and the rest of the panel (" + std::to_string(of_edition[edition]) +
                               " gauges) of the " + edition + ": use one edition's modules in one aircraft");
      }
  }
  return config;
}

void check_inside(const Config& config, const Window& w, const Placement& p) {
  // The sums are made in 64 bits so they can't overflow. Touching the edge is allowed: in a window
  // 1280 wide, a gauge 200 wide fits at x 1080 but not at 1081. The left and top need no test for
  // placements read from a file, whose x and y are at least 0.
  if (int64_t{p.x} + p.width > w.width || int64_t{p.y} + p.height > w.height)
    throw Error(config.file.string() + ":" + std::to_string(p.line) + ": " + p.module + "!" + p.gauge + " at " +
                std::to_string(p.x) + ", " + std::to_string(p.y) + " drawn " + std::to_string(p.width) + "x" +
                std::to_string(p.height) + " reaches outside [" + w.section + "] (" + std::to_string(w.width) + "x" +
                std::to_string(w.height) + ")");
}

Config read_config(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::error_code ec;
  if (!in) {
    // The error_code form keeps exists from throwing, so the caller gets a panel Error.
    const bool exists = std::filesystem::exists(file, ec);
    throw Error(file.string() + ": cannot open the panel file" + (exists ? "" : ": no such file"));
  }
  std::ostringstream text;
  // An empty file sets the stream's fail bit here, but str() still gives an empty text to check.
  text << in.rdbuf();
  return read_config_text(text.str(), file);
}

}  // namespace panel
