#include "host/script.h"

#include "host/paint_surface.h"
#include "host/tooltip.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <iostream>
#include <sstream>

#include "frame/device_context.h"
#include "frame/numeric.h"

#if defined(PANEL_HAVE_RENDERER)
#include "host/render.h"
#endif

namespace host {

const char* const kScriptHelp = R"(A scenario script drives gauges line by line, the way the simulator does.
'#' starts a comment; blank lines are skipped. Commands:

  load PATH                 load a module file; without an extension the
                            platform's module extensions are tried, and a
                            relative path is also looked up in --module-path
  open MODULE!GAUGE [NAME]  create an instance of GAUGE from the loaded module
                            whose file base name is MODULE (NAME: default GAUGE)
  set TOKEN VALUE           set a simulator variable to a double (nan, inf, -inf too)
  set TOKEN int VALUE       set it to a 32-bit integer (decimal or 0x hex)
  update [NAME]             one update of that instance, or of all in opening order
  press NAME X Y            left button pressed at gauge-bitmap pixel (X, Y)
  drag NAME X Y             pointer moved to (X, Y) with the button down
  repeat NAME X Y [COUNT]   COUNT (default 1) host repeat calls while held
  release NAME              left button released
  move NAME X Y             pointer moved to (X, Y) with no button
  show NAME [PATH]          one line per element: NAME PATH KIND FIELDS (PATH:
                            only that element, as "1.2"); needle angles are
                            given to a millionth of a degree
  strip NAME                one line per moving image: NAME PATH strip X Y, the
                            strip's pixel column and row at the window's left
                            and top edges, to a millionth of a pixel
  areas NAME                one line per mouse area, boxes in gauge coordinates
  routine NAME STAGE [ARG]  call a standard routine of the gauge's header (query,
                            install, initialise, update, generate, draw, kill)
  fail KEY / repair KEY     the simulator reports / stops reporting failure KEY
  window ID                 print whether panel window ID is shown
  result NAME               print what the mouse function called by NAME's
                            last mouse event returned ("none" if none was)
  render NAME FILE [SCALE]  draw the instance as its last update left it into
                            the PNG file FILE, at SCALE (default 1; 2 for
                            high-density screens)
  paint NAME [SCALE]        give each drawing surface of the instance a fresh
                            picture (its bitmap's size times SCALE, grey) and
                            let the gauge paint it with service 10; prints
                            "paint NAME PATH WxH painted|not painted"
  gdi NAME                  the GDI calls the gauge made on the last painted
                            surface's device context, one line each
                            ("gdi NAME Ellipse 110 120 120 130")
  pixel NAME X Y            the colour at (X, Y) of the last painted surface:
                            white, black or 0xRRGGBB (off the surface: none)
  pixels NAME X Y W H       rows of that surface as text: '#' white, '.' black,
                            '+' any other colour, ' ' off the surface
  tooltip NAME              the instance's tooltip text as the host formats it
                            ("%1!d!": insert 1 through the number callback with
                            the printf format between the '!'s; "!s!" through
                            the text callback), then one line per insert with
                            what its callback returned (numbers to 15 digits)

The GPS (published only after "gps publish"; positions: latitude as metres
north of the equator, longitude in degrees east, altitude in metres):
  gps publish | withdraw    publish both GPS records by name / publish null
  gps size BYTES|min|min-1  the data record's size field (min: the record's
                            size in this build, 176 or 184)
  gps position LAT LON ALT  the aircraft's position
  gps speed M/S | heading DEG | track DEG | distance M
  gps active FLAG INDEX     flight-plan-active flag and active waypoint index
  gps waypoint KIND LAT LON ALT NAME [N1 N2 N3]
                            append a waypoint to the plan (N3: its altitude)
  gps count N               the plan's waypoint count (records unset are 0)
  gps plan none|present     the data record's waypoint array null / present
  gps request-plan none|present   the same for the request record
  gps accept                the request's plan becomes the plan
  gps show-request          what the request record holds: "request code=C
                            aircraft=LAT LON ALT words=W1 W3 active=I count=N"
                            and one "request waypoint K ..." line per waypoint

Output: show and areas lines; "event ID VALUE" for each key event the
simulator receives, in order; "routine STAGE root=GAUGE result=R";
"window ID shown|hidden"; "result NAME R|none"; and "render NAME note: TEXT"
for what a picture had to leave out (a bitmap the module lacks); and the
lines of paint, pixel, pixels, tooltip and gps show-request. A line
'> TEXT' states an expected output line (used by 'panelhost check'). A bad
line stops the run with
"error LINE: message" on standard error and exit status 1.
)";

std::string format_number(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  if (v == 0) return "0";  // no "-0"
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, end);
}

namespace {

// Needle angles and strip positions are computed values whose last bits
// differ between the x87 and SSE builds; a millionth of a degree or of a
// pixel is finer than any picture.
double to_millionths(double v) { return std::round(v * 1e6) / 1e6; }
std::string format_angle(double degrees) {
  double rounded = to_millionths(degrees);
  if (rounded >= 360) rounded -= 360;
  return format_number(rounded);
}

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

double parse_double(const std::string& s) {
  std::string t = s;
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  double v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec == std::errc::result_out_of_range && end == t.data() + t.size()) {
    // Beyond the double range: the nearest infinity or zero, as the
    // simulator would deliver it.
    return std::strtod(t.c_str(), nullptr);
  }
  if (ec != std::errc() || end != t.data() + t.size() || t.empty()) throw ScriptError("not a number: " + s);
  return v;
}

int64_t parse_integer(const std::string& s, int64_t lo, int64_t hi, const char* what) {
  std::string t = s;
  bool negative = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    t.erase(0, 1);
  }
  int base = 10;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.erase(0, 2);
  }
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), magnitude, base);
  if (ec != std::errc() || end != t.data() + t.size() || t.empty())
    throw ScriptError(std::string("not ") + what + ": " + s);
  // Hex spells a bit pattern: 0xFFFFFFFF is the 32-bit integer -1.
  if (base == 16 && !negative && lo < 0 && magnitude > static_cast<uint64_t>(hi) && magnitude <= 2 * uint64_t(hi) + 1)
    return static_cast<int64_t>(magnitude) - 2 * (hi + 1);
  if (magnitude > static_cast<uint64_t>(INT64_MAX)) throw ScriptError(std::string(what) + " out of range: " + s);
  const int64_t v = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  if (v < lo || v > hi) throw ScriptError(std::string(what) + " out of range: " + s);
  return v;
}

int32_t parse_coordinate(const std::string& s) {
  return static_cast<int32_t>(parse_integer(s, INT32_MIN, INT32_MAX, "a pixel coordinate"));
}

uint32_t parse_token(const std::string& s) {
  return static_cast<uint32_t>(parse_integer(s, 0, UINT32_MAX, "a variable token"));
}

void expect_words(const std::vector<std::string>& w, size_t min, size_t max, const char* usage) {
  if (w.size() < min || w.size() > max) throw ScriptError(std::string("usage: ") + usage);
}

const char* kind_name(uint32_t kind) {
  switch (kind) {
    case frame::kStaticImage: return "static";
    case frame::kNeedle: return "needle";
    case frame::kString: return "string";
    case frame::kSlider: return "slider";
    case frame::kIcon: return "icon";
    case frame::kMovingImage: return "moving";
    case frame::kSprite: return "sprite";
    default: return "unknown";
  }
}

std::string hex(uint32_t v) {
  std::ostringstream o;
  o << "0x" << std::uppercase << std::hex << v;
  return o.str();
}

std::string quoted(const std::string& text) {
  std::string q = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') q += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      q += "\\x" + hex(static_cast<unsigned char>(c)).substr(2);
      continue;
    }
    q += c;
  }
  return q + "\"";
}

std::string colour_name(int width, int height, const std::vector<uint32_t>& pixels, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= width || y >= height) return "none";
  const uint32_t c = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] & 0xFFFFFF;
  if (c == 0xFFFFFF) return "white";
  if (c == 0) return "black";
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%06X", c);
  return buffer;
}

// Rounded to a step (a millimetre, a billionth of a degree) for printing.
std::string to_step(double v, double step) { return format_number(std::round(v / step) * step); }

const char* kStages[] = {"query", "install", "initialise", "update", "generate", "draw", "kill"};

}  // namespace

namespace {
std::vector<ScriptCommandsFactory>& factories() {
  static std::vector<ScriptCommandsFactory> list;
  return list;
}
}  // namespace

void register_script_commands(ScriptCommandsFactory factory) {
  auto& list = factories();
  if (std::find(list.begin(), list.end(), factory) == list.end()) list.push_back(factory);
}

std::string script_help() {
  std::string text = kScriptHelp;
  for (ScriptCommandsFactory f : factories()) text += "\n" + std::string(f()->help());
  return text;
}

ScriptRunner::ScriptRunner(std::ostream& out) : out_(out) {
  for (ScriptCommandsFactory f : factories()) extra_.push_back(f());
  host_.simulator().on_event = [this](const KeyEvent& e) {
    print("event " + std::to_string(e.id) + " " + std::to_string(e.value));
  };
}

ScriptRunner::~ScriptRunner() { host_.simulator().on_event = nullptr; }

void ScriptRunner::print(const std::string& line) { out_ << line << '\n'; }

GaugeInstance& ScriptRunner::instance(const std::string& name) {
  GaugeInstance* i = host_.instance(name);
  if (!i) throw ScriptError("no open instance named " + name);
  return *i;
}

void ScriptRunner::run_line(const std::string& raw, int) {
  std::string line = raw;
  if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const auto w = split(line);
  if (w.empty()) return;
  const std::string& cmd = w[0];
  try {
    if (cmd == "load") {
      expect_words(w, 2, 2, "load PATH");
      host_.load(w[1]);
    } else if (cmd == "open") {
      expect_words(w, 2, 3, "open MODULE!GAUGE [NAME]");
      const auto bang = w[1].find('!');
      if (bang == std::string::npos || bang == 0 || bang + 1 == w[1].size())
        throw ScriptError("usage: open MODULE!GAUGE [NAME]");
      const std::string gauge = w[1].substr(bang + 1);
      host_.open(w[1].substr(0, bang), gauge, w.size() == 3 ? w[2] : gauge);
    } else if (cmd == "set") {
      expect_words(w, 3, 4, "set TOKEN VALUE | set TOKEN int VALUE");
      const uint32_t token = parse_token(w[1]);
      if (w.size() == 4) {
        if (w[2] != "int") throw ScriptError("usage: set TOKEN int VALUE");
        host_.variables().set(token, static_cast<int32_t>(parse_integer(w[3], INT32_MIN, INT32_MAX, "a 32-bit integer")));
      } else {
        host_.variables().set(token, parse_double(w[2]));
      }
    } else if (cmd == "update") {
      expect_words(w, 1, 2, "update [NAME]");
      if (w.size() == 2) {
        instance(w[1]).update();
      } else {
        for (auto& i : host_.instances()) i->update();
      }
    } else if (cmd == "press" || cmd == "drag" || cmd == "move") {
      expect_words(w, 4, 4, (cmd + " NAME X Y").c_str());
      auto& i = instance(w[1]);
      const auto event = cmd == "press"  ? GaugeInstance::MouseEvent::press
                         : cmd == "drag" ? GaugeInstance::MouseEvent::drag
                                         : GaugeInstance::MouseEvent::move;
      i.mouse(event, parse_coordinate(w[2]), parse_coordinate(w[3]));
    } else if (cmd == "repeat") {
      expect_words(w, 4, 5, "repeat NAME X Y [COUNT]");
      auto& i = instance(w[1]);
      const int32_t x = parse_coordinate(w[2]), y = parse_coordinate(w[3]);
      const int64_t count = w.size() == 5 ? parse_integer(w[4], 0, 1000000, "a repeat count") : 1;
      for (int64_t k = 0; k < count; ++k) i.mouse(GaugeInstance::MouseEvent::repeat, x, y);
    } else if (cmd == "release") {
      expect_words(w, 2, 2, "release NAME");
      instance(w[1]).mouse(GaugeInstance::MouseEvent::release, 0, 0);
    } else if (cmd == "show") {
      expect_words(w, 2, 3, "show NAME [PATH]");
      auto& i = instance(w[1]);
      bool found = false;
      for (const ElementState& s : i.elements()) {
        if (w.size() == 3 && s.path != w[2]) continue;
        found = true;
        const frame::ElementHeader* e = s.element;
        std::string fields;
        switch (e->kind) {
          case frame::kStaticImage: fields = "bitmap=" + std::to_string(e->bitmap); break;
          case frame::kNeedle:
            fields = "value=" + format_number(s.value) + " angle=" + format_angle(s.angle);
            break;
          case frame::kIcon: {
            const auto& icon = frame::element_as<frame::Icon>(const_cast<frame::ElementHeader*>(e));
            const bool visible = s.state >= 0 && static_cast<uint32_t>(s.state) < icon.states;
            fields = "state=" + std::to_string(s.state) +
                     " bitmap=" + (visible ? std::to_string(e->bitmap + static_cast<uint32_t>(s.state)) : "none");
            break;
          }
          case frame::kSlider: {
            const auto& sl = frame::element_as<frame::Slider>(const_cast<frame::ElementHeader*>(e));
            fields = "x=" + format_number(sl.host_x) + " y=" + format_number(sl.host_y);
            break;
          }
          case frame::kMovingImage:
            fields = "x=" + format_number(s.value) + " y=" + format_number(s.value_y);
            break;
          case frame::kSprite:
            fields = "x=" + format_number(s.value) + " y=" + format_number(s.value_y) +
                     " turn=" + format_number(s.value_turn);
            break;
          case frame::kString: fields = "text=" + quoted(s.text); break;
          default: fields = "kind=" + std::to_string(e->kind); break;
        }
        if (s.failed) fields += " failed=" + std::to_string(s.failure_action);
        print(i.name() + " " + s.path + " " + kind_name(e->kind) + " " + fields);
      }
      if (w.size() == 3 && !found) throw ScriptError(w[1] + " has no element " + w[2]);
    } else if (cmd == "strip") {
      expect_words(w, 2, 2, "strip NAME");
      auto& i = instance(w[1]);
      for (const ElementState& s : i.elements())
        if (s.element->kind == frame::kMovingImage)
          print(i.name() + " " + s.path + " strip " + format_number(to_millionths(s.strip_x)) + " " +
                format_number(to_millionths(s.strip_y)));
    } else if (cmd == "areas") {
      expect_words(w, 2, 2, "areas NAME");
      auto& i = instance(w[1]);
      for (const MouseArea& a : i.areas()) {
        const frame::MouseRect& r = *a.rect;
        std::string action = r.type == frame::kMouseTooltip ? "tooltip"
                             : r.action.function           ? "function"
                             : r.key_event                 ? "event=" + std::to_string(r.key_event)
                                                           : "none";
        print(i.name() + " area " + std::to_string(a.box.x) + " " + std::to_string(a.box.y) + " " +
              std::to_string(a.box.width) + " " + std::to_string(a.box.height) + " cursor=" + std::to_string(r.cursor) +
              " help=" + std::to_string(r.help_id) + " flags=" + hex(r.flags) + " " + action);
      }
    } else if (cmd == "routine") {
      expect_words(w, 3, 4, "routine NAME STAGE [ARG]");
      auto& i = instance(w[1]);
      int routine = 0;
      for (int k = 0; k < 7; ++k)
        if (w[2] == kStages[k]) routine = k + 1;
      if (!routine) throw ScriptError("unknown stage " + w[2]);
      const uintptr_t arg = w.size() == 4 ? static_cast<uintptr_t>(parse_integer(w[3], 0, UINT32_MAX, "an argument")) : 0;
      const size_t before = host_.element_list_calls().size();
      const int32_t result = i.call_routine(routine, arg);
      std::string root = "none";
      if (host_.element_list_calls().size() > before) {
        frame::ElementHeader* passed = host_.element_list_calls().back().root;
        root = "unknown";
        for (frame::GaugeHeader* g : i.module().gauges())
          if (g->elements && g->elements[0] == passed) {
            root = g->name ? g->name : "unnamed";
            break;
          }
      }
      print("routine " + w[2] + " root=" + root + " result=" + std::to_string(result));
    } else if (cmd == "fail" || cmd == "repair") {
      expect_words(w, 2, 2, (cmd + " KEY").c_str());
      const uint32_t key = parse_token(w[1]);
      if (cmd == "fail") host_.simulator().active_failures.insert(key);
      else host_.simulator().active_failures.erase(key);
    } else if (cmd == "window") {
      expect_words(w, 2, 2, "window ID");
      const uint32_t id = parse_token(w[1]);
      print("window " + std::to_string(id) + (host_.window_shown(id) ? " shown" : " hidden"));
    } else if (cmd == "result") {
      expect_words(w, 2, 2, "result NAME");
      auto& i = instance(w[1]);
      const auto r = i.last_mouse_result();
      print("result " + i.name() + " " + (r ? std::to_string(*r) : "none"));
    } else if (cmd == "render") {
      expect_words(w, 3, 4, "render NAME FILE [SCALE]");
      auto& i = instance(w[1]);
      const double scale = w.size() == 4 ? parse_double(w[3]) : 1.0;
#if defined(PANEL_HAVE_RENDERER)
      if (!renderer_) renderer_ = std::make_shared<render::Renderer>();
      std::string why;
      if (!render::write_png(renderer_->render(i, scale), w[2], why)) throw ScriptError(why);
      for (const std::string& note : renderer_->notes()) print("render " + i.name() + " note: " + note);
#else
      (void)i, (void)scale;
      throw ScriptError("rendering is not available in this build");
#endif
    } else if (cmd == "gps") {
      run_gps(w);
    } else if (cmd == "tooltip") {
      expect_words(w, 2, 2, "tooltip NAME");
      print_tooltip(instance(w[1]));
    } else if (cmd == "paint") {
      expect_words(w, 2, 3, "paint NAME [SCALE]");
      auto& i = instance(w[1]);
      const double scale = w.size() == 3 ? parse_double(w[2]) : 1.0;
      if (!(scale > 0) || !(scale <= 16)) throw ScriptError("paint: give a scale above 0 and at most 16");
      paint(i, scale);
    } else if (cmd == "gdi") {
      expect_words(w, 2, 2, "gdi NAME");
      std::istringstream calls(painted(w[1]).calls);
      std::string call;
      while (std::getline(calls, call)) print("gdi " + w[1] + " " + call);
    } else if (cmd == "pixel") {
      expect_words(w, 4, 4, "pixel NAME X Y");
      const Painted& p = painted(w[1]);
      const int32_t x = parse_coordinate(w[2]), y = parse_coordinate(w[3]);
      print("pixel " + w[1] + " " + w[2] + " " + w[3] + " " + colour_name(p.width, p.height, p.pixels, x, y));
    } else if (cmd == "pixels") {
      expect_words(w, 6, 6, "pixels NAME X Y W H");
      const Painted& p = painted(w[1]);
      const int32_t x = parse_coordinate(w[2]), y = parse_coordinate(w[3]);
      const int64_t cols = parse_integer(w[4], 1, 400, "a width"), rows = parse_integer(w[5], 1, 400, "a height");
      for (int64_t r = 0; r < rows; ++r) {
        std::string text;
        for (int64_t c = 0; c < cols; ++c) {
          const std::string name = colour_name(p.width, p.height, p.pixels, x + c, y + r);
          text += name == "white" ? '#' : name == "black" ? '.' : name == "none" ? ' ' : '+';
        }
        print("pixels " + w[1] + " " + std::to_string(y + r) + " |" + text + "|");
      }
    } else {
      bool done = false;
      for (auto& set : extra_)
        if ((done = set->run(*this, w))) break;
      if (!done) throw ScriptError("unknown command " + cmd);
    }
  } catch (const Error& e) {
    throw ScriptError(e.what());
  }
}

// ------------------------------------------------------------ the GPS ----

void ScriptRunner::run_gps(const std::vector<std::string>& w) {
  if (w.size() < 2) throw ScriptError("usage: gps COMMAND ... (see --help)");
  const std::string& what = w[1];
  frame::GpsRecord& data = gps_.data();
  if (what == "publish" || what == "withdraw") {
    expect_words(w, 2, 2, "gps publish | gps withdraw");
    if (what == "publish") gps_.publish(host_);
    else gps_.withdraw(host_);
  } else if (what == "size") {
    expect_words(w, 3, 3, "gps size BYTES|min|min-1");
    // min: the size of the record in this build (176 or 184 bytes).
    if (w[2] == "min") data.size = frame::kGpsRecordMinimumSize;
    else if (w[2] == "min-1") data.size = frame::kGpsRecordMinimumSize - 1;
    else data.size = static_cast<uint32_t>(parse_integer(w[2], 0, UINT32_MAX, "a size"));
  } else if (what == "position") {
    expect_words(w, 5, 5, "gps position LAT LON ALT");
    data.aircraft = position_from(parse_double(w[2]), parse_double(w[3]), parse_double(w[4]));
  } else if (what == "speed" || what == "heading" || what == "track" || what == "distance") {
    expect_words(w, 3, 3, ("gps " + what + " VALUE").c_str());
    const double v = parse_double(w[2]);
    const double radians = v / 180 * 3.141592653589793;
    if (what == "speed") data.ground_speed = v;
    else if (what == "heading") data.heading = radians;
    else if (what == "track") data.track = radians;
    else data.distance = v;
  } else if (what == "active") {
    expect_words(w, 4, 4, "gps active FLAG INDEX");
    data.flight_plan_active = static_cast<uint32_t>(parse_integer(w[2], 0, UINT32_MAX, "a flag"));
    data.active_waypoint = static_cast<uint32_t>(parse_integer(w[3], 0, UINT32_MAX, "an index"));
  } else if (what == "waypoint") {
    if (w.size() != 7 && w.size() != 10) throw ScriptError("usage: gps waypoint KIND LAT LON ALT NAME [N1 N2 N3]");
    if (data.waypoint_count >= GpsStandIn::kPlanCapacity) throw ScriptError("the plan is full");
    frame::Waypoint& p = gps_.plan()[data.waypoint_count];
    p = frame::Waypoint{};
    p.kind = static_cast<uint32_t>(parse_integer(w[2], 0, UINT32_MAX, "a waypoint kind"));
    p.position = position_from(parse_double(w[3]), parse_double(w[4]), parse_double(w[5]));
    if (w[6].size() > 7) throw ScriptError("a waypoint name has at most 7 characters");
    std::copy(w[6].begin(), w[6].end(), p.name);
    if (w.size() == 10)
      for (int k = 0; k < 3; ++k) p.numbers[k] = parse_double(w[7 + k]);
    ++data.waypoint_count;
  } else if (what == "count") {
    expect_words(w, 3, 3, "gps count N");
    data.waypoint_count = static_cast<uint32_t>(parse_integer(w[2], 0, GpsStandIn::kPlanCapacity, "a waypoint count"));
  } else if (what == "plan") {
    expect_words(w, 3, 3, "gps plan none|present");
    if (w[2] != "none" && w[2] != "present") throw ScriptError("usage: gps plan none|present");
    data.waypoints = w[2] == "none" ? nullptr : gps_.plan();
  } else if (what == "request-plan") {
    expect_words(w, 3, 3, "gps request-plan none|present");
    if (w[2] != "none" && w[2] != "present") throw ScriptError("usage: gps request-plan none|present");
    gps_.request().waypoints = w[2] == "none" ? nullptr : gps_.request_plan();
  } else if (what == "accept") {
    expect_words(w, 2, 2, "gps accept");
    gps_.accept_request();
  } else if (what == "show-request") {
    expect_words(w, 2, 2, "gps show-request");
    const frame::GpsRecord& r = gps_.request();
    const frame::GeoPosition a = r.aircraft;
    const auto position = [](const frame::GeoPosition& p) {
      return to_step(metres_of(p.latitude), 1e-3) + " " + to_step(degrees_east_of(p.longitude), 1e-9) + " " +
             to_step(metres_of(p.altitude), 1e-3);
    };
    print("request code=" + std::to_string(r.request_code) + " aircraft=" + position(a) +
          " words=" + std::to_string(r.request_word_1) + " " + std::to_string(r.request_word_3) +
          " active=" + std::to_string(r.active_waypoint) + " count=" + std::to_string(r.waypoint_count));
    const uint32_t shown = std::min<uint32_t>(r.waypoint_count, GpsStandIn::kPlanCapacity);
    for (uint32_t k = 0; k < shown; ++k) {
      const frame::Waypoint& p = gps_.request_plan()[k];
      const frame::GeoPosition at = p.position;
      const double n0 = p.numbers[0], n1 = p.numbers[1], n2 = p.numbers[2];
      char name[sizeof p.name + 1] = {};
      std::copy(p.name, p.name + sizeof p.name, name);
      print("request waypoint " + std::to_string(k) + " kind=" + std::to_string(p.kind) + " at=" + position(at) +
            " numbers=" + format_number(n0) + " " + format_number(n1) + " " + format_number(n2) + " name=" +
            quoted(name));
    }
  } else {
    throw ScriptError("unknown gps command " + what);
  }
}

// ------------------------------------------------------------ tooltip ----

void ScriptRunner::print_tooltip(GaugeInstance& gauge) {
  const std::optional<Tooltip> tooltip = format_tooltip(gauge);
  if (!tooltip) throw ScriptError(gauge.name() + " has no tooltip");
  print("tooltip " + gauge.name() + " " + tooltip->text);
  for (size_t k = 0; k < tooltip->inserts.size(); ++k)
    if (tooltip->inserts[k]) print("tooltip " + gauge.name() + " %" + std::to_string(k + 1) + " " + *tooltip->inserts[k]);
}

// ---------------------------------------------------------- painting ----

void ScriptRunner::paint(GaugeInstance& gauge, double scale) {
  bool any = false;
  for (const ElementState& s : gauge.elements()) {
    frame::ElementHeader* e = s.element;
    if (e->kind != frame::kStaticImage || !(e->draw_flags & frame::kDrawSurface)) continue;
    const Bitmap* bitmap = gauge.module().bitmaps().find(e->bitmap);
    if (!bitmap) throw ScriptError("paint: bitmap " + std::to_string(e->bitmap) + " is not in the module");
    PaintSurface surface(static_cast<int>(std::lround(bitmap->width * scale)),
                         static_cast<int>(std::lround(bitmap->height * scale)), 0x808080, 1 << 16);
    auto& image = frame::element_as<frame::StaticImage>(e);
    image.surface = surface.description();
    image.device_context = surface.device_context();
    e->draw_flags |= frame::kDrawHostRedraw;
    frame::GaugeHeader* header = gauge.header();
    if (header->callback) header->callback(header, frame::kServicePreDraw, 0);
    image.surface = nullptr;
    image.device_context = nullptr;
    const bool done = !(e->draw_flags & frame::kDrawHostRedraw);
    Painted p;
    p.width = surface.width();
    p.height = surface.height();
    p.pixels = surface.pixels();
    p.calls = surface.calls();
    print("paint " + gauge.name() + " " + s.path + " " + std::to_string(p.width) + "x" + std::to_string(p.height) +
          (done ? " painted" : " not painted"));
    if (!any) painted_[gauge.name()] = std::move(p);
    any = true;
  }
  if (!any) throw ScriptError(gauge.name() + " has no drawing surface");
}

const ScriptRunner::Painted& ScriptRunner::painted(const std::string& name) const {
  auto it = painted_.find(name);
  if (it == painted_.end()) throw ScriptError("nothing painted for " + name + " yet (use paint)");
  return it->second;
}

bool ScriptRunner::run(std::istream& in, std::ostream& err) {
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line[0] == '>') continue;  // an expectation, for 'check'
    try {
      run_line(line, number);
    } catch (const ScriptError& e) {
      out_.flush();
      err << "error " << number << ": " << e.what() << '\n';
      return false;
    }
  }
  return true;
}

bool check_script(std::istream& in, const std::vector<std::string>& module_path, std::ostream& report,
                  const std::string& script_name) {
  std::vector<std::string> expected;
  std::ostringstream output;
  std::ostringstream errors;
  std::stringstream script;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '>') {
      std::string e = line.substr(1);
      if (!e.empty() && e[0] == ' ') e.erase(0, 1);
      expected.push_back(e);
    }
    script << line << '\n';
  }
  {
    ScriptRunner runner(output);
    runner.host().module_path = module_path;
    runner.script_folder = std::filesystem::path(script_name).parent_path().string();
    if (!runner.run(script, errors)) output << errors.str();
  }
  std::vector<std::string> actual;
  std::istringstream o(output.str());
  while (std::getline(o, line)) actual.push_back(line);

  bool ok = true;
  for (size_t k = 0; k < std::max(expected.size(), actual.size()); ++k) {
    const std::string* e = k < expected.size() ? &expected[k] : nullptr;
    const std::string* a = k < actual.size() ? &actual[k] : nullptr;
    if (e && a && *e == *a) continue;
    if (ok) report << script_name << ": output differs from the expected lines\n";
    ok = false;
    report << "  line " << k + 1 << ": expected " << (e ? "'" + *e + "'" : "nothing") << ", got "
           << (a ? "'" + *a + "'" : "nothing") << '\n';
  }
  return ok;
}

}  // namespace host
