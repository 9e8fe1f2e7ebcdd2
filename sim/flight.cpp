// Flight files: a start state and timed inputs, one statement a line.
//
// The format is our own and line-based, so a small reader of our own serves
// every build alike (the Windows builds have no INI library, and an INI file
// could not hold the many "at" lines of one flight in order anyway).
//
//   # a comment, to the end of any line
//   description Engine start, take-off and climb
//   position 47.26 11.35         degrees north, degrees east
//   elevation 1900               feet: the ground
//   altitude 4500                feet, true (left out: on the ground)
//   airspeed 110                 knots
//   heading 80                   degrees true
//   variation 3                  degrees, east positive
//   sea_level_pressure 30.01     inches of mercury
//   sea_level_temperature 12     degrees Celsius
//   clock 10:30:00               time of day
//   hour_meter 1234.5            hours
//   fuel 25 25                   gallons, left and right
//   engine running               or: engine stopped
//   set NAME VALUE               a catalogued variable (name or token)
//   waypoint NAME LAT LON FEET   the GPS plan, in order
//   beacon KHZ LAT LON           a radio beacon for the ADF
//   length SECONDS               how long the flight runs (default: its last input)
//   at T key NAME [VALUE]        a key event (name or id) at T seconds
//   at T set NAME VALUE
//   at T fly heading DEGREES     the pilot turns to a true heading
//   at T fly altitude FEET [FPM] the pilot climbs or descends (default 500 ft/min)
//   at T fly plan                the pilot steers along the GPS plan
//   at T fail NAME               a failure (name or key) on
//   at T repair NAME             and off again
#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "sim/sim.h"

namespace sim {

namespace fs = std::filesystem;

namespace {

class Reader {
 public:
  Reader(const fs::path& file, int line) : file_(file), line_(line) {}

  [[noreturn]] void fail(const std::string& message) const {
    throw Error(file_.string() + ":" + std::to_string(line_) + ": " + message);
  }

  // A decimal number, or a whole number in 0x hex (a BCD frequency).
  double number(const std::string& word, const char* what) const {
    if (word.find("0x") != std::string::npos || word.find("0X") != std::string::npos)
      return static_cast<double>(integer(word, what));
    double v = 0;
    const char* end = word.data() + word.size();
    const char* begin = word.data();
    if (begin != end && *begin == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, v);
    if (ec != std::errc() || ptr != end || !std::isfinite(v))
      fail(std::string("bad ") + what + " \"" + word + "\": give a finite number");
    return v;
  }

  double number_in(const std::string& word, const char* what, double lo, double hi) const {
    const double v = number(word, what);
    if (v < lo || v > hi) {
      std::ostringstream s;
      s << what << " " << word << " is out of range " << lo << " to " << hi;
      fail(s.str());
    }
    return v;
  }

  // A whole number, decimal or 0x hex, within 32 bits.
  int64_t integer(const std::string& word, const char* what) const {
    int64_t v = 0;
    std::string_view text = word;
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
      negative = text[0] == '-';
      text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
      base = 16;
      text.remove_prefix(2);
    }
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || v > 0xFFFFFFFFLL)
      fail(std::string("bad ") + what + " \"" + word + "\": give a whole number");
    return negative ? -v : v;
  }

  uint32_t variable(const std::string& word) const {
    if (const Variable* v = find_variable(word)) return v->token;
    if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0]))) {
      const int64_t token = integer(word, "token");
      if (token >= 0 && token <= 0xFFFFFFFFLL && find_variable(static_cast<uint32_t>(token)))
        return static_cast<uint32_t>(token);
    }
    fail("unknown variable \"" + word + "\"");
  }

  uint32_t key_event(const std::string& word) const {
    if (const KeyEventEntry* k = find_key_event(word)) return k->id;
    if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0]))) {
      const int64_t id = integer(word, "key event");
      if (id >= 0 && id <= 0xFFFFFFFFLL && find_key_event(static_cast<uint32_t>(id))) return static_cast<uint32_t>(id);
    }
    fail("unknown key event \"" + word + "\"");
  }

  uint32_t failure(const std::string& word) const {
    if (const FailureEntry* f = find_failure(word)) return f->key;
    if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0]))) {
      const int64_t key = integer(word, "failure key");
      if (key >= 0 && key <= 0xFFFFFFFFLL && find_failure(static_cast<uint32_t>(key)))
        return static_cast<uint32_t>(key);
    }
    fail("unknown failure \"" + word + "\"");
  }

  double clock(const std::string& word) const {
    int h = -1, m = -1, s = 0;
    char rest = 0;
    const int n = std::sscanf(word.c_str(), "%d:%d:%d%c", &h, &m, &s, &rest);
    if ((n != 2 && n != 3) || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
      fail("bad clock \"" + word + "\": give HH:MM or HH:MM:SS");
    return h * 3600.0 + m * 60.0 + s;
  }

  void count(const std::vector<std::string>& words, size_t lo, size_t hi, const char* usage) const {
    if (words.size() < lo || words.size() > hi) fail(std::string("usage: ") + usage);
  }

 private:
  const fs::path& file_;
  int line_;
};

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

void read_input(const Reader& r, const std::vector<std::string>& w, FlightInput& in) {
  const std::string& verb = w.at(2);
  if (verb == "key") {
    r.count(w, 4, 5, "at T key NAME [VALUE]");
    in.kind = FlightInput::Kind::key;
    in.id = r.key_event(w[3]);
    if (w.size() == 5) {
      const int64_t v = r.integer(w[4], "key event value");
      if (v < INT32_MIN || v > INT32_MAX) r.fail("key event value " + w[4] + " does not fit 32 bits");
      in.value = static_cast<int32_t>(v);
    }
  } else if (verb == "set") {
    r.count(w, 5, 5, "at T set NAME VALUE");
    in.kind = FlightInput::Kind::set;
    in.id = r.variable(w[3]);
    in.number = r.number(w[4], "value");
  } else if (verb == "fly") {
    r.count(w, 4, 6, "at T fly heading DEGREES | altitude FEET [FPM] | plan");
    if (w[3] == "heading") {
      r.count(w, 5, 5, "at T fly heading DEGREES");
      in.kind = FlightInput::Kind::heading;
      in.number = r.number_in(w[4], "heading", 0, 360);
    } else if (w[3] == "altitude") {
      r.count(w, 5, 6, "at T fly altitude FEET [FPM]");
      in.kind = FlightInput::Kind::altitude;
      in.number = r.number_in(w[4], "altitude", -1000, 30000);
      in.rate = w.size() == 6 ? r.number_in(w[5], "climb rate", 1, 3000) : 500;
    } else if (w[3] == "plan") {
      r.count(w, 4, 4, "at T fly plan");
      in.kind = FlightInput::Kind::plan;
    } else {
      r.fail("unknown manoeuvre \"" + w[3] + "\": fly heading, fly altitude or fly plan");
    }
  } else if (verb == "fail" || verb == "repair") {
    r.count(w, 4, 4, "at T fail|repair NAME");
    in.kind = verb == "fail" ? FlightInput::Kind::fail : FlightInput::Kind::repair;
    in.id = r.failure(w[3]);
  } else {
    r.fail("unknown input \"" + verb + "\": key, set, fly, fail or repair");
  }
}

}  // namespace

Flight parse_flight(const std::string& text, const fs::path& file) {
  Flight f;
  f.file = file;
  f.name = file.stem().string();
  bool has_length = false;
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    const std::vector<std::string> w = split(line);
    if (w.empty()) continue;
    const Reader r(file, number);
    const std::string& key = w[0];
    if (key == "description") {
      const auto start = line.find_first_not_of(" \t", line.find("description") + 11);
      f.description = start == std::string::npos ? "" : line.substr(start);
      while (!f.description.empty() && std::isspace(static_cast<unsigned char>(f.description.back())))
        f.description.pop_back();
    } else if (key == "position") {
      r.count(w, 3, 3, "position LATITUDE LONGITUDE");
      f.latitude = r.number_in(w[1], "latitude", -89, 89);
      f.longitude = r.number_in(w[2], "longitude", -180, 180);
    } else if (key == "elevation") {
      r.count(w, 2, 2, "elevation FEET");
      f.elevation = r.number_in(w[1], "elevation", -1000, 15000);
    } else if (key == "altitude") {
      r.count(w, 2, 2, "altitude FEET");
      f.altitude = r.number_in(w[1], "altitude", -1000, 30000);
    } else if (key == "airspeed") {
      r.count(w, 2, 2, "airspeed KNOTS");
      f.airspeed = r.number_in(w[1], "airspeed", 0, 200);
    } else if (key == "heading") {
      r.count(w, 2, 2, "heading DEGREES");
      f.heading = r.number_in(w[1], "heading", 0, 360);
    } else if (key == "variation") {
      r.count(w, 2, 2, "variation DEGREES");
      f.variation = r.number_in(w[1], "variation", -180, 180);
    } else if (key == "sea_level_pressure") {
      r.count(w, 2, 2, "sea_level_pressure INCHES");
      f.sea_level_pressure = r.number_in(w[1], "sea-level pressure", 28, 31.5);
    } else if (key == "sea_level_temperature") {
      r.count(w, 2, 2, "sea_level_temperature CELSIUS");
      f.sea_level_temperature = r.number_in(w[1], "sea-level temperature", -50, 50);
    } else if (key == "clock") {
      r.count(w, 2, 2, "clock HH:MM:SS");
      f.clock = r.clock(w[1]);
    } else if (key == "hour_meter") {
      r.count(w, 2, 2, "hour_meter HOURS");
      f.hour_meter = r.number_in(w[1], "hour meter", 0, 9999);
    } else if (key == "fuel") {
      r.count(w, 3, 3, "fuel LEFT RIGHT");
      f.fuel_left = r.number_in(w[1], "left tank", 0, 25);
      f.fuel_right = r.number_in(w[2], "right tank", 0, 25);
    } else if (key == "engine") {
      r.count(w, 2, 2, "engine running|stopped");
      if (w[1] != "running" && w[1] != "stopped") r.fail("engine is \"running\" or \"stopped\", not \"" + w[1] + "\"");
      f.engine_running = w[1] == "running";
    } else if (key == "set") {
      r.count(w, 3, 3, "set NAME VALUE");
      f.settings[r.variable(w[1])] = r.number(w[2], "value");
    } else if (key == "waypoint") {
      r.count(w, 5, 5, "waypoint NAME LATITUDE LONGITUDE FEET");
      if (w[1].size() > 7) r.fail("waypoint name \"" + w[1] + "\" is longer than 7 characters");
      f.plan.push_back({w[1], r.number_in(w[2], "latitude", -89, 89), r.number_in(w[3], "longitude", -180, 180),
                        r.number_in(w[4], "altitude", -1000, 30000)});
      if (f.plan.size() > 31) r.fail("a plan holds at most 31 waypoints");
    } else if (key == "beacon") {
      r.count(w, 4, 4, "beacon KHZ LATITUDE LONGITUDE");
      f.beacons.push_back({r.number_in(w[1], "beacon frequency", 100, 1799.9), r.number_in(w[2], "latitude", -89, 89),
                           r.number_in(w[3], "longitude", -180, 180)});
    } else if (key == "length") {
      r.count(w, 2, 2, "length SECONDS");
      f.length = r.number_in(w[1], "length", 0, 86400);
      has_length = true;
    } else if (key == "at") {
      if (w.size() < 3) r.fail("usage: at SECONDS key|set|fly|fail|repair ...");
      FlightInput input;
      input.time = r.number_in(w[1], "time", 0, 86400);
      input.line = number;
      if (!f.inputs.empty() && input.time < f.inputs.back().time)
        r.fail("input at " + w[1] + " s comes before the one on line " + std::to_string(f.inputs.back().line));
      read_input(r, w, input);
      f.inputs.push_back(input);
    } else {
      r.fail("unknown statement \"" + key + "\"");
    }
  }
  if (!has_length) f.length = f.inputs.empty() ? 0 : f.inputs.back().time;
  return f;
}

Flight read_flight(const fs::path& file) {
  // A file a person names is only read, and only a plain file of a flight's
  // size: never a device or a pipe that would not end.
  constexpr std::uintmax_t kLargest = 1 << 20;
  std::error_code ec;
  if (fs::exists(file, ec) && !fs::is_regular_file(file, ec)) throw Error(file.string() + ": not a flight file");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Error(file.string() + ": cannot read it");
  std::string text(kLargest + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kLargest) throw Error(file.string() + ": larger than 1 MiB, not a flight file");
  return parse_flight(text, file);
}

namespace {

fs::path& folder_setting() {
  static fs::path folder = PANEL_SIM_FLIGHTS_DIR;
  return folder;
}

bool plain_name(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
}

}  // namespace

fs::path flights_folder() { return folder_setting(); }
void set_flights_folder(const fs::path& folder) { folder_setting() = folder; }

std::vector<std::string> flight_names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".flight" && plain_name(it->path().stem().string()) && it->is_regular_file(ec))
      names.push_back(it->path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> flight_names() { return flight_names_in(flights_folder()); }

bool is_flight_name(const std::string& word) { return plain_name(word); }

Flight flight_named_or_file(const std::string& word, const std::vector<fs::path>& folders,
                            const fs::path& relative_to) {
  if (!plain_name(word)) {
    fs::path file(word);
    std::error_code ec;
    if (file.is_relative() && !fs::exists(file, ec) && !relative_to.empty())
      if (fs::path beside = relative_to / file; fs::exists(beside, ec)) file = beside;
    if (fs::is_directory(file, ec)) throw Error(file.string() + ": a folder, not a flight file");
    return read_flight(file);
  }
  std::string known;
  for (const fs::path& folder : folders) {
    const std::vector<std::string> names = flight_names_in(folder);
    if (std::find(names.begin(), names.end(), word) != names.end()) return read_flight(folder / (word + ".flight"));
    for (const auto& n : names) known += (known.empty() ? "" : ", ") + n;
  }
  if (folders.empty()) return find_flight(word);
  const std::vector<std::string> shipped = flight_names();
  if (std::find(shipped.begin(), shipped.end(), word) != shipped.end()) return find_flight(word);
  for (const auto& n : shipped) known += (known.empty() ? "" : ", ") + n;
  throw Error("no flight named \"" + word + "\" beside the panel or in " + flights_folder().string() +
              "; there are: " + known + " (or give a flight file)");
}

Flight find_flight(const std::string& name) {
  // Only a plain name: a name from a command line or a page never reaches
  // outside the flights folder.
  const std::vector<std::string> names = flight_names();
  if (!plain_name(name) || std::find(names.begin(), names.end(), name) == names.end()) {
    std::string known;
    for (const auto& n : names) known += (known.empty() ? "" : ", ") + n;
    throw Error("no flight named \"" + name + "\" in " + flights_folder().string() +
                (known.empty() ? " (it holds none)" : "; there are: " + known));
  }
  return read_flight(flights_folder() / (name + ".flight"));
}

}  // namespace sim
