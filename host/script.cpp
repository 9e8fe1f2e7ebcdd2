/*
 * Runs scenario scripts against a Host and checks what they print. Lines pass through a
 * RowExpander, which unrolls for blocks into ScriptSteps; run_line then splits a step into words,
 * finds its row in the command tables, checks the word count and calls the row's function with the
 * runner. Key events print through a listener, so they land among the command's other output in
 * the order they are raised. check_script collects the output command by command, compares it with
 * the '>' lines standing under the same command, and reports the difference or rewrites the
 * script. Errors travel as ScriptError, or as ScriptLineError where the line at fault is not the
 * one being read.
 */
#include "host/script.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "frame/numeric.h"
#include "host/atomic_file.h"
#include "host/describe.h"
#include "host/names.h"
#include "host/seam.h"
#include "host/tooltip.h"

#if defined(PANEL_HAVE_RENDERER)
#include "host/render.h"
#endif

namespace host {

// ------------------------------------------------------------ numbers ----

std::string format_number(double v) {
  // The special values are spelled out here so that the text is the same on every platform,
  // whatever the sign bit of a NaN.
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  if (v == 0) return "0";  // no "-0"
  char buffer[64];
  // Without a precision to_chars writes the shortest text that reads back as the same double, so
  // 0.1 prints as 0.1; 64 bytes are ample for that.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, end);
}

double parse_number(const std::string& s) {
  std::string t = s;
  // from_chars does not take a leading plus, so it is removed first. It does take nan, inf and
  // -inf, which is how a script can set those.
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  double v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // 1e999 ends here as infinity and 1e-999 as zero. from_chars leaves v untouched in this case, so
  // strtod supplies the value; text left over after the number is still refused below.
  if (ec == std::errc::result_out_of_range && end == t.data() + t.size()) {
    // Beyond the double range: the nearest infinity or zero, as the
    // simulator would deliver it.
    return std::strtod(t.c_str(), nullptr);
  }
  if (ec != std::errc() || end != t.data() + t.size() || t.empty()) throw ScriptError("not a number: " + s);
  return v;
}

// Reads the sign, then an optional 0x, then the digits as an unsigned magnitude, and applies the
// limits last. An unsigned hex value above hi may stand for a negative one if lo allows it: with
// hi 2147483647, 0xFFFFFFFF is 4294967295 - 4294967296 = -1. The text in what completes the
// messages "not ..." and "... out of range".
int64_t parse_integer(const std::string& s, int64_t lo, int64_t hi, const char* what) {
  std::string t = s;
  bool negative = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    t.erase(0, 1);
  }
  int base = 10;
  // More than two characters are asked for, so a bare 0x stays decimal and fails at the x.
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
  // Refused before the cast and the negation, since a larger magnitude has no signed 64-bit form.
  // The limits lo and hi are applied to the signed value after that.
  if (magnitude > static_cast<uint64_t>(INT64_MAX)) throw ScriptError(std::string(what) + " out of range: " + s);
  const int64_t v = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  if (v < lo || v > hi) throw ScriptError(std::string(what) + " out of range: " + s);
  return v;
}

namespace {

// Needle angles and strip positions are computed values whose last bits
// differ between the x87 and SSE builds; a millionth of a degree or of a
// pixel is finer than any picture.
double to_millionths(double v) { return std::round(v * 1e6) / 1e6; }
// Rounding can carry an angle up to a full turn: 359.9999999 rounds to 360 and is printed as 0.
// One turn at most is taken off, so the angle is expected below 360 apart from that carry;
// negative angles print as they are.
std::string format_angle(double degrees) {
  double rounded = to_millionths(degrees);
  if (rounded >= 360) rounded -= 360;
  return format_number(rounded);
}

// Words are whatever stands between white space. There is no quoting, so a name or path with a
// blank in it cannot be written as one word.
Words split(const std::string& line) {
  Words words;
  std::istringstream in(line);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

int32_t parse_coordinate(const std::string& s) {
  return static_cast<int32_t>(parse_integer(s, INT32_MIN, INT32_MAX, "a pixel coordinate"));
}
// The lower limit of 0 also switches off the hex reading as a negative number: 0xFFFFFFFF is
// 4294967295 here, but -1 in parse_coordinate.
uint32_t parse_unsigned(const std::string& s, const char* what) {
  return static_cast<uint32_t>(parse_integer(s, 0, UINT32_MAX, what));
}

std::string hex(uint32_t v) {
  std::ostringstream o;
  o << "0x" << std::uppercase << std::hex << v;
  return o.str();
}

// Escapes quotes, backslashes and control bytes, so that a gauge's text stays on one output line
// and can be matched by one expectation.
std::string quoted(const std::string& text) {
  std::string q = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') q += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      // hex gives no leading zero, so after its 0x is dropped a newline comes out as \xA and a tab
      // as \x9.
      q += "\\x" + hex(static_cast<unsigned char>(c)).substr(2);
      continue;
    }
    q += c;
  }
  return q + "\"";
}

// Fifteen significant digits hide differences in a double's last bits: 0.1 + 0.2 prints as 0.3.
// Infinities and NaN go through format_number for its fixed spellings.
std::string fifteen_digits(double v) {
  if (!std::isfinite(v)) return format_number(v);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", v);
  return buffer;
}

// Rounded to a step (a millimetre, a billionth of a degree) for printing.
std::string to_step(double v, double step) { return format_number(std::round(v / step) * step); }

// The standard routines by stage name, numbered 1 to 7 in this order.
constexpr std::array kStages = {"query", "install", "initialise", "update", "generate", "draw", "kill"};
static_assert(kStages.size() == 7, "one name per standard routine");

// The mouse commands and the events they send, side by side.
constexpr std::array kMouseCommands = {"press", "drag", "repeat", "release", "move"};
constexpr std::array kMouseEvents = {GaugeInstance::MouseEvent::press, GaugeInstance::MouseEvent::drag,
                                     GaugeInstance::MouseEvent::repeat, GaugeInstance::MouseEvent::release,
                                     GaugeInstance::MouseEvent::move};
static_assert(kMouseCommands.size() == kMouseEvents.size(), "one command per mouse event");

// The word that started the command picks the event, which lets press, drag and move share
// run_pointer. The throw is met only if a table row leads here under a name that kMouseCommands
// lacks.
GaugeInstance::MouseEvent mouse_event(const std::string& command) {
  for (size_t k = 0; k < kMouseCommands.size(); ++k)
    if (command == kMouseCommands[k]) return kMouseEvents[k];
  throw ScriptError("not a mouse command: " + command);
}

// What a drawing surface the paint command last had painted holds.
struct PaintedSurfaces {
  // Kept in the runner's state by instance name, so that gdi, pixel and pixels can read in later
  // lines what paint left. The entry shares ownership of the surface state with the element it
  // came from.
  std::map<std::string, std::shared_ptr<SurfaceState>> by_instance;
};

// Looks only at what paint has recorded, so a misspelt instance name gets the same message as one
// that has not been painted.
const SurfaceState& painted(ScriptRunner& r, const std::string& name) {
  auto& all = r.state<PaintedSurfaces>().by_instance;
  auto it = all.find(name);
  if (it == all.end() || !it->second->surface) throw ScriptError("nothing painted for " + name + " yet (use paint)");
  return *it->second;
}

// The pixels pixel and pixels read: what paint last painted of one of the
// host's own instances, or of a whole panel's gauge the first surface
// picture of its frame.
struct PaintedPicture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

PaintedPicture painted_picture(ScriptRunner& r, const std::string& name) {
  PaintedPicture p;
  // A gauge of the panel comes before one of the host's own instances with the same name, as in
  // view_of and run_paint.
  if (const ValueGauges* values = r.value_gauges(); values && values->frame(name)) {
    const session::GaugeFrame& f = *values->frame(name);
    if (f.surfaces.empty()) throw ScriptError("nothing painted for " + name + " yet (use paint)");
    p.width = f.surfaces.front().width;
    p.height = f.surfaces.front().height;
    p.pixels = f.surfaces.front().pixels;
    return p;
  }
  const DrawingSurface& s = *painted(r, name).surface;
  p.width = s.width();
  p.height = s.height();
  p.pixels = s.pixels();
  return p;
}

// Takes 64-bit coordinates because run_pixels adds its column and row to a 32-bit start, which
// could otherwise overflow. A point off the picture is an answer, "none", not an error. The top
// byte is masked away, so 0xFFFFFFFF and 0x00FFFFFF are both white.
std::string colour_name(const PaintedPicture& picture, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return "none";
  const uint32_t c =
      picture.pixels[static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x)] & 0xFFFFFF;
  if (c == 0xFFFFFF) return "white";
  if (c == 0) return "black";
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%06X", c);
  return buffer;
}

// ------------------------------------------------------- show fields ----

// What an element shows, in show's words: the fields of what its update
// worked out, or of what its failure makes it show.
std::string display_fields(const ElementDescription& e, const Display& d) {
  // Tested before the kind, since a hidden element shows nothing whatever its other fields hold.
  if (d.hidden) return "nothing";
  switch (e.kind) {
    case frame::kStaticImage: return "bitmap=" + std::to_string(e.bitmap);
    case frame::kNeedle: return "angle=" + format_angle(d.angle);
    case frame::kIcon: {
      // The states are numbered from 0 and their bitmaps follow one another: with bitmap 200 and 3
      // states, state 2 shows 202, while state 3 or -1 shows none.
      const bool visible = d.state >= 0 && static_cast<uint32_t>(d.state) < e.icon_states;
      return "bitmap=" + (visible ? std::to_string(e.bitmap + static_cast<uint32_t>(d.state)) : std::string("none"));
    }
    case frame::kSlider: return "x=" + format_number(d.x * e.scale_x) + " y=" + format_number(d.y * e.scale_y);
    case frame::kMovingImage:
      return "strip " + format_number(to_millionths(d.strip_x)) + " " + format_number(to_millionths(d.strip_y));
    case frame::kSprite:
      return "x=" + format_number(d.x) + " y=" + format_number(d.y) + " turn=" + format_number(d.turn);
    case frame::kString: return "text=" + quoted(d.text);
    default: return "kind=" + std::to_string(e.kind);
  }
}

// Prints what the update worked out, where display_fields prints what is on view. The two differ
// for a failed element, and here an icon's state is given even when no bitmap belongs to it.
std::string update_fields(const ElementDescription& e, const Reading& r) {
  const Display& d = r.fresh;
  switch (e.kind) {
    case frame::kStaticImage: return "bitmap=" + std::to_string(e.bitmap);
    case frame::kNeedle: return "value=" + format_number(d.x) + " angle=" + format_angle(d.angle);
    case frame::kIcon: {
      const bool visible = d.state >= 0 && static_cast<uint32_t>(d.state) < e.icon_states;
      return "state=" + std::to_string(d.state) +
             " bitmap=" + (visible ? std::to_string(e.bitmap + static_cast<uint32_t>(d.state)) : std::string("none"));
    }
    case frame::kSlider: return "x=" + format_number(r.offset_x) + " y=" + format_number(r.offset_y);
    case frame::kMovingImage: return "x=" + format_number(d.x) + " y=" + format_number(d.y);
    case frame::kSprite:
      return "x=" + format_number(d.x) + " y=" + format_number(d.y) + " turn=" + format_number(d.turn);
    case frame::kString: return "text=" + quoted(d.text);
    default: return "kind=" + std::to_string(e.kind);
  }
}

// A gauge as show, strip and areas print it: its description and what every
// element shows and reads, as values. A whole panel's gauge gives them from
// its session (the same wherever its module runs); one of the host's own
// instances (load, open) is described and read for the view.
struct GaugeView {
  std::string name;
  // These two pointers lead either into the runner's ValueGauges or to described and read below. A
  // view filled for an instance must therefore not be copied or moved, as the copy would still
  // point into the old one; view_of fills the caller's object in place for its whole use.
  const GaugeDescription* gauge = nullptr;
  const session::GaugeFrame* frame = nullptr;
  GaugeDescription described;  // an instance's
  session::GaugeFrame read;    // an instance's
};

// Tries the panel's gauges first and the host's own instances second. For the panel the view only
// borrows; for an instance it builds a description and a frame of its own.
void view_of(ScriptRunner& r, const std::string& name, GaugeView& view) {
  view.name = name;
  if (const ValueGauges* values = r.value_gauges())
    if (const session::GaugeFrame* f = values->frame(name)) {
      // Relies on a gauge that has a frame having a description as well.
      view.gauge = &values->description(name)->gauge;
      view.frame = f;
      return;
    }
  GaugeInstance* i = r.host().instance(name);
  if (!i) {
    // The hint draws on both sources, with a name that occurs in both listed once.
    std::vector<std::string> names = r.host().instance_names();
    if (const ValueGauges* values = r.value_gauges())
      for (const std::string& n : values->names())
        if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    throw ScriptError("no open instance named " + name + name_hint(name, names, "instances"));
  }
  view.described = describe(*i);
  const std::vector<ElementState>& elements = i->elements();
  // Both lists are sized like the instance's elements, so that index k means the same element in
  // elements, in readings and in the description that the commands walk beside them.
  view.read.elements.resize(elements.size());
  view.read.readings.resize(elements.size());
  for (size_t k = 0; k < elements.size(); ++k) {
    view.read.elements[k] = elements[k].shown;
    // The shown state is taken over as the last update left it, while the reading is worked out
    // now, into the view.
    read_element(elements[k], view.read.readings[k]);
  }
  view.gauge = &view.described;
  view.frame = &view.read;
}

// ----------------------------------------------------------- commands ----

void run_load(ScriptRunner& r, const Words& w) { r.host().load(w[1]); }

void run_open(ScriptRunner& r, const Words& w) {
  // Split at the first '!', with something required on both sides: A!B!C is gauge B!C of module A.
  // Without a NAME the instance is called after its gauge.
  const auto bang = w[1].find('!');
  if (bang == std::string::npos || bang == 0 || bang + 1 == w[1].size())
    throw ScriptError("usage: open MODULE!GAUGE [NAME]");
  const std::string gauge = w[1].substr(bang + 1);
  r.host().open(w[1].substr(0, bang), gauge, w.size() == 3 ? w[2] : gauge);
}

void run_set(ScriptRunner& r, const Words& w) {
  // A whole panel's gauges read what the aircraft gives them every update;
  // a value set on this host would reach only modules in this process, and
  // only until then.
  if (r.value_gauges())
    throw ScriptError("set: a panel is loaded, and its aircraft sets the variables (aircraft TOKEN VALUE)");
  const uint32_t token = parse_unsigned(w[1], "a variable token");
  // Four words mean the form with a type, where int is the one type known. That path stores a
  // 32-bit integer, so set 5 int 0xFFFFFFFF stores -1, while the three-word form stores a double.
  if (w.size() == 4) {
    if (w[2] != "int") throw ScriptError("usage: set TOKEN int VALUE");
    r.host().variables().set(token,
                             static_cast<int32_t>(parse_integer(w[3], INT32_MIN, INT32_MAX, "a 32-bit integer")));
  } else {
    r.host().variables().set(token, parse_number(w[2]));
  }
}

void run_update(ScriptRunner& r, const Words& w) {
  ValueGauges* values = r.value_gauges();
  if (w.size() == 2) {
    // The panel is updated as a whole, so one of its gauges cannot be stepped by name; an instance
    // of the host's own can.
    if (values && values->frame(w[1]))
      throw ScriptError(w[1] + " is a gauge of the panel, updated with all of it: update, or advance SECONDS");
    r.instance(w[1]).update();
    return;
  }
  // The values' gauges through their sessions (every one, wherever it
  // runs), then the host's own instances that are none of them.
  if (values) values->update();
  // The frame test leaves out instances whose name the panel has, so that no gauge handled by
  // values->update above is updated a second time.
  for (auto& i : r.host().instances())
    if (!values || !values->frame(i->name())) i->update();
}

void run_pointer(ScriptRunner& r, const Words& w) {
  auto& i = r.instance(w[1]);
  i.mouse(mouse_event(w[0]), parse_coordinate(w[2]), parse_coordinate(w[3]));
}

void run_repeat(ScriptRunner& r, const Words& w) {
  auto& i = r.instance(w[1]);
  const int32_t x = parse_coordinate(w[2]), y = parse_coordinate(w[3]);
  // The count is 1 when left out; 0 is allowed and makes no call. Each round is a call of its own,
  // so a repeat that raises a key event prints one event line per round.
  const int64_t count = w.size() == 5 ? parse_integer(w[4], 0, 1000000, "a repeat count") : 1;
  for (int64_t k = 0; k < count; ++k) i.mouse(GaugeInstance::MouseEvent::repeat, x, y);
}

// The command gives no position, so the release is sent with 0, 0.
void run_release(ScriptRunner& r, const Words& w) { r.instance(w[1]).mouse(GaugeInstance::MouseEvent::release, 0, 0); }

void run_show(ScriptRunner& r, const Words& w) {
  GaugeView v;
  view_of(r, w[1], v);
  bool found = false;
  const std::vector<ElementDescription>& elements = v.gauge->elements;
  // Walks the description and the frame side by side and stops at the shorter one, so an element
  // without a frame entry is passed over.
  for (size_t k = 0; k < elements.size() && k < v.frame->elements.size(); ++k) {
    const ElementDescription& e = elements[k];
    if (w.size() == 3 && e.path != w[2]) continue;
    found = true;
    const Reading reading = v.frame->reading(k);
    std::string fields = update_fields(e, reading);
    // A failed element's line carries both sides: first what its reading gives now, then after
    // "shows" what the failure leaves on view.
    if (reading.failed)
      fields +=
          " failed=" + std::to_string(reading.failure_action) + " shows " + display_fields(e, v.frame->elements[k]);
    r.print(v.name + " " + e.path + " " + e.kind_name + " " + fields);
  }
  // Only a PATH that matched nothing is an error. A gauge without elements prints no lines and
  // succeeds.
  if (w.size() == 3 && !found) throw ScriptError(w[1] + " has no element " + w[2]);
}

void run_strip(ScriptRunner& r, const Words& w) {
  GaugeView v;
  view_of(r, w[1], v);
  const std::vector<ElementDescription>& elements = v.gauge->elements;
  for (size_t k = 0; k < elements.size() && k < v.frame->elements.size(); ++k) {
    if (elements[k].kind != frame::kMovingImage) continue;
    // Taken from the fresh reading and not from what is on view, so the strip position is printed
    // for a failed element as well.
    const Display& d = v.frame->reading(k).fresh;
    r.print(v.name + " " + elements[k].path + " strip " + format_number(to_millionths(d.strip_x)) + " " +
            format_number(to_millionths(d.strip_y)));
  }
}

void run_areas(ScriptRunner& r, const Words& w) {
  GaugeView v;
  view_of(r, w[1], v);
  for (const AreaDescription& a : v.gauge->areas) {
    // Most of the text is the action's own name; for an event the number of the key event is what
    // a script wants to compare, so it takes the name's place.
    const std::string action = a.action == "event" ? "event=" + std::to_string(a.key_event) : a.action;
    r.print(v.name + " area " + std::to_string(a.box.x) + " " + std::to_string(a.box.y) + " " +
            std::to_string(a.box.width) + " " + std::to_string(a.box.height) + " cursor=" + std::to_string(a.cursor) +
            " help=" + std::to_string(a.help_id) + " flags=" + hex(a.flags) + " " + action);
  }
}

void run_routine(ScriptRunner& r, const Words& w) {
  auto& i = r.instance(w[1]);
  // 0 means no stage matched; the numbers start at 1, so install, the second name, calls routine
  // 2.
  int routine = 0;
  for (size_t k = 0; k < kStages.size(); ++k)
    if (w[2] == kStages[k]) routine = static_cast<int>(k) + 1;
  if (!routine) {
    throw ScriptError("unknown stage " + w[2] + name_hint(w[2], {kStages.begin(), kStages.end()}, "stages"));
  }
  const uintptr_t arg = w.size() == 4 ? static_cast<uintptr_t>(parse_integer(w[3], 0, UINT32_MAX, "an argument")) : 0;
  Host& host = r.host();
  // Remembered so that the calls this routine adds can be told from those of earlier commands.
  const size_t before = host.element_list_calls().size();
  const int32_t result = i.call_routine(routine, arg);
  // The root is "none" when the routine passed no element list. Otherwise the last list passed is
  // looked up among the module's gauges by its first element: the gauge's name if one owns it,
  // "unnamed" if that gauge has no name, "unknown" if none does.
  std::string root = "none";
  if (host.element_list_calls().size() > before) {
    frame::ElementHeader* passed = host.element_list_calls().back().root;
    root = "unknown";
    for (frame::GaugeHeader* g : i.module().gauges())
      if (g->elements && g->elements[0] == passed) {
        root = g->name ? g->name : "unnamed";
        break;
      }
  }
  r.print("routine " + w[2] + " root=" + root + " result=" + std::to_string(result));
}

// Serves fail and repair; the command word decides whether the key is put in or taken out.
void run_fail(ScriptRunner& r, const Words& w) {
  const uint32_t key = parse_unsigned(w[1], "a failure key");
  if (w[0] == "fail")
    r.host().simulator().active_failures.insert(key);
  else
    r.host().simulator().active_failures.erase(key);
}

void run_window(ScriptRunner& r, const Words& w) {
  const uint32_t id = parse_unsigned(w[1], "a window id");
  std::optional<bool> shown;
  if (const ValueGauges* values = r.value_gauges()) shown = values->window_shown(id);
  // The panel is asked first, and the host's own record answers only when the panel has nothing to
  // say about this id.
  if (!shown) shown = r.host().window_shown(id);
  r.print("window " + std::to_string(id) + (*shown ? " shown" : " hidden"));
}

void run_result(ScriptRunner& r, const Words& w) {
  auto& i = r.instance(w[1]);
  const auto result = i.last_mouse_result();
  r.print("result " + i.name() + " " + (result ? std::to_string(*result) : "none"));
}

void run_render(ScriptRunner& r, const Words& w) {
  auto& i = r.instance(w[1]);
  const double scale = w.size() == 4 ? parse_number(w[3]) : 1.0;
  // Asked for outside the conditional part on purpose of effect: in a build without the renderer
  // this call throws, so render stops the script with a message instead of passing without a
  // picture.
  render::Renderer& renderer = r.renderer();
#if defined(PANEL_HAVE_RENDERER)
  std::string why;
  if (!render::write_png(renderer.draw(i, scale), w[2], why)) throw ScriptError(why);
  // Printed after the file has been written, so a note accompanies a picture that exists.
  for (const std::string& note : renderer.notes()) r.print("render " + i.name() + " note: " + note);
#else
  (void)i, (void)scale, (void)renderer;
#endif
}

void run_tooltip(ScriptRunner& r, const Words& w) {
  auto& gauge = r.instance(w[1]);
  const std::optional<Tooltip> tooltip = format_tooltip(gauge);
  if (!tooltip) throw ScriptError(gauge.name() + " has no tooltip");
  // The gauge's texts are in code page 1252, while the output and the scripts it is compared with
  // are UTF-8.
  r.print("tooltip " + gauge.name() + " " + utf8_from_1252(tooltip->text));
  for (const TooltipInsert& insert : tooltip->inserts) {
    // Text inserts are quoted and numbers are cut to 15 digits. The "(no callback)" marker applies
    // to number inserts; a text insert prints its text, quoted, in either case.
    const std::string value = insert.conversion == 's' ? quoted(utf8_from_1252(insert.text))
                              : insert.has_callback    ? fifteen_digits(insert.value)
                                                       : "(no callback)";
    r.print("tooltip " + gauge.name() + " %" + std::to_string(insert.number) + " " + value);
  }
}

// A whole panel's gauge paints through its session, onto the surfaces it
// keeps between pictures (what the panel draws: a new one starts as its
// bitmap), and says which surfaces finished a picture; pixel and pixels then
// read its frame's picture (gdi's call log is the host's own instances').
void paint_values(ScriptRunner& r, ValueGauges& values, const std::string& name, double scale) {
  values.paint(name, scale);
  const GaugeDescription& d = values.description(name)->gauge;
  const session::GaugeFrame& f = *values.frame(name);
  bool any = false;
  // The element's index in the description is also the key under which the frame keeps its
  // surface, so elements without a drawing surface are skipped without renumbering the rest.
  for (size_t k = 0; k < d.elements.size(); ++k) {
    const ElementDescription& e = d.elements[k];
    if (!e.drawing_surface) continue;
    any = true;
    const session::SurfacePicture* p = f.surface(static_cast<uint32_t>(k));
    if (!p) throw ScriptError("paint: bitmap " + std::to_string(e.bitmap) + " is not in the module");
    r.print("paint " + name + " " + e.path + " " + std::to_string(p->width) + "x" + std::to_string(p->height) +
            (p->painted ? " painted" : " not painted"));
  }
  if (!any) throw ScriptError(name + " has no drawing surface");
}

double paint_scale(const Words& w) {
  const double scale = w.size() == 3 ? parse_number(w[2]) : 1.0;
  // Written as negated comparisons so that nan, which parse_number accepts, is refused too: every
  // ordered comparison with it is false.
  if (!(scale > 0) || !(scale <= 16)) throw ScriptError("paint: give a scale above 0 and at most 16");
  return scale;
}

// A gauge of the panel takes the path through its session and returns. What follows is for the
// host's own instances and records its result for gdi, pixel and pixels.
void run_paint(ScriptRunner& r, const Words& w) {
  if (ValueGauges* values = r.value_gauges(); values && values->frame(w[1]))
    return paint_values(r, *values, w[1], paint_scale(w));
  auto& gauge = r.instance(w[1]);
  const double scale = paint_scale(w);
  PreDrawOptions options;
  options.scale = scale;
  // With fresh and the grey fill, what a gauge leaves unpainted is 0x808080, which pixels shows as
  // '+', distinct from black and white.
  options.fresh = true;
  options.fill = 0x808080;
  // Up to 65536 bytes of call log, the text that gdi prints afterwards.
  options.call_log_bytes = 1 << 16;
  const std::vector<PreDrawResult> results = gauge.pre_draw(options);
  if (results.empty()) throw ScriptError(gauge.name() + " has no drawing surface");
  // All results are looked through before the first line is printed, so a missing bitmap gives the
  // error alone and does not replace the picture remembered from an earlier paint.
  for (const PreDrawResult& p : results)
    if (p.bitmap_missing)
      throw ScriptError("paint: bitmap " + std::to_string(p.element->element->bitmap) + " is not in the module");
  for (const PreDrawResult& p : results) {
    const DrawingSurface& surface = *p.element->surface->surface;
    r.print("paint " + gauge.name() + " " + p.element->path + " " + std::to_string(surface.width()) + "x" +
            std::to_string(surface.height()) + (p.painted ? " painted" : " not painted"));
  }
  // Of several surfaces the first is remembered, and that is the one later commands read.
  r.state<PaintedSurfaces>().by_instance[gauge.name()] = results.front().element->surface;
}

void run_gdi(ScriptRunner& r, const Words& w) {
  std::istringstream calls(painted(r, w[1]).calls);
  std::string call;
  while (std::getline(calls, call)) r.print("gdi " + w[1] + " " + call);
}

void run_pixel(ScriptRunner& r, const Words& w) {
  const PaintedPicture picture = painted_picture(r, w[1]);
  const int32_t x = parse_coordinate(w[2]), y = parse_coordinate(w[3]);
  // The coordinates are echoed as the script wrote them, so a 0x10 appears as 0x10 in the output
  // and in its expectation.
  r.print("pixel " + w[1] + " " + w[2] + " " + w[3] + " " + colour_name(picture, x, y));
}

void run_pixels(ScriptRunner& r, const Words& w) {
  const PaintedPicture picture = painted_picture(r, w[1]);
  const int32_t x = parse_coordinate(w[2]), y = parse_coordinate(w[3]);
  const int64_t cols = parse_integer(w[4], 1, 400, "a width"), rows = parse_integer(w[5], 1, 400, "a height");
  // Rows are labelled with the picture's own y: a block of 3 by 2 at (0, 5) prints rows 5 and 6
  // with three characters each. The bars around the text keep blanks at either end visible.
  for (int64_t row = 0; row < rows; ++row) {
    std::string text;
    for (int64_t c = 0; c < cols; ++c) {
      const std::string name = colour_name(picture, x + c, y + row);
      text += name == "white" ? '#' : name == "black" ? '.' : name == "none" ? ' ' : '+';
    }
    r.print("pixels " + w[1] + " " + std::to_string(y + row) + " |" + text + "|");
  }
}

// The row must exist in the table all the same, or run_line would refuse the line as an unknown
// command. check_script takes the names from the script's text.
void run_case(ScriptRunner&, const Words&) {}  // only names the lines that follow

// for and end are read by the script's reader (RowExpander); a line run on
// its own cannot hold a block.
void run_block(ScriptRunner&, const Words& w) {
  throw ScriptError(w[0] + " belongs to a script's for ... end block, not to a line run on its own");
}

// ------------------------------------------------------------ the GPS ----

void gps_publish(ScriptRunner& r, const Words& w) {
  if (w[1] == "publish")
    r.host().gps().publish(r.host());
  else
    r.host().gps().withdraw(r.host());
}

void gps_size(ScriptRunner& r, const Words& w) {
  // The field is set without changing the record itself, so min-1 presents a record that claims to
  // be one byte short in whichever build is running.
  frame::GpsRecord& data = r.host().gps().data();
  // min: the size of the record in this build (176 or 184 bytes).
  if (w[2] == "min")
    data.size = frame::kGpsRecordMinimumSize;
  else if (w[2] == "min-1")
    data.size = frame::kGpsRecordMinimumSize - 1;
  else
    data.size = parse_unsigned(w[2], "a size");
}

void gps_position(ScriptRunner& r, const Words& w) {
  r.host().gps().data().aircraft = position_from(parse_number(w[2]), parse_number(w[3]), parse_number(w[4]));
}

void gps_quantity(ScriptRunner& r, const Words& w) {
  frame::GpsRecord& data = r.host().gps().data();
  const double v = parse_number(w[2]);
  // Heading and track come in degrees and are stored in radians, 90 becoming about 1.5708. Speed
  // and distance are stored as given, so they take v itself.
  const double radians = v / 180 * 3.141592653589793;
  if (w[1] == "speed")
    data.ground_speed = v;
  else if (w[1] == "heading")
    data.heading = radians;
  else if (w[1] == "track")
    data.track = radians;
  else
    data.distance = v;
}

void gps_active(ScriptRunner& r, const Words& w) {
  frame::GpsRecord& data = r.host().gps().data();
  data.flight_plan_active = parse_unsigned(w[2], "a flag");
  data.active_waypoint = parse_unsigned(w[3], "an index");
}

void gps_waypoint(ScriptRunner& r, const Words& w) {
  GpsStandIn& gps = r.host().gps();
  frame::GpsRecord& data = gps.data();
  // The table lets 6 to 9 words through, counted without "gps", which also admits one or two
  // numbers. Counted with it, a waypoint has 7 words, or 10 with all three numbers; 8 and 9 are
  // refused here.
  if (w.size() != 7 && w.size() != 10) throw ScriptError("usage: gps waypoint KIND LAT LON ALT NAME [N1 N2 N3]");
  if (data.waypoint_count >= GpsStandIn::kPlanCapacity) throw ScriptError("the plan is full");
  // The slot just past the counted ones is filled, and the count is raised at the very end. A bad
  // word on the way throws and leaves the plan at its old length.
  frame::Waypoint& p = gps.plan()[data.waypoint_count];
  p = frame::Waypoint{};
  p.kind = parse_unsigned(w[2], "a waypoint kind");
  p.position = position_from(parse_number(w[3]), parse_number(w[4]), parse_number(w[5]));
  if (w[6].size() > 7) throw ScriptError("a waypoint name has at most 7 characters");
  std::copy(w[6].begin(), w[6].end(), p.name);
  if (w.size() == 10)
    for (int k = 0; k < 3; ++k) p.numbers[k] = parse_number(w[7 + k]);
  ++data.waypoint_count;
}

void gps_count(ScriptRunner& r, const Words& w) {
  // Changes the count alone, not the waypoints. It also decides where the next gps waypoint goes:
  // after a count of 2 that is index 2.
  r.host().gps().data().waypoint_count =
      static_cast<uint32_t>(parse_integer(w[2], 0, GpsStandIn::kPlanCapacity, "a waypoint count"));
}

void gps_plan(ScriptRunner& r, const Words& w) {
  // Both plan and request-plan come here. Only the record's pointer is changed, so the waypoints
  // survive "none" and are back with "present".
  GpsStandIn& gps = r.host().gps();
  if (w[2] != "none" && w[2] != "present") throw ScriptError("usage: gps " + w[1] + " none|present");
  const bool present = w[2] == "present";
  if (w[1] == "plan")
    gps.data().waypoints = present ? gps.plan() : nullptr;
  else
    gps.request().waypoints = present ? gps.request_plan() : nullptr;
}

void gps_accept(ScriptRunner& r, const Words&) { r.host().gps().accept_request(); }

void gps_show_request(ScriptRunner& r, const Words&) {
  GpsStandIn& gps = r.host().gps();
  const frame::GpsRecord& q = gps.request();
  const frame::GeoPosition a = q.aircraft;
  const auto position = [](const frame::GeoPosition& p) {
    // Latitude and altitude are rounded to a millimetre and longitude to a billionth of a degree,
    // so that the conversions' last bits do not show in the output.
    return to_step(metres_of(p.latitude), 1e-3) + " " + to_step(degrees_east_of(p.longitude), 1e-9) + " " +
           to_step(metres_of(p.altitude), 1e-3);
  };
  r.print("request code=" + std::to_string(q.request_code) + " aircraft=" + position(a) +
          " words=" + std::to_string(q.request_word_1) + " " + std::to_string(q.request_word_3) +
          " active=" + std::to_string(q.active_waypoint) + " count=" + std::to_string(q.waypoint_count));
  // The header line gives the count as the record holds it; the loop is held to the size of the
  // plan array, so a larger count cannot lead past its end.
  const uint32_t shown = std::min<uint32_t>(q.waypoint_count, GpsStandIn::kPlanCapacity);
  for (uint32_t k = 0; k < shown; ++k) {
    const frame::Waypoint& p = gps.request_plan()[k];
    const frame::GeoPosition at = p.position;
    const double n0 = p.numbers[0], n1 = p.numbers[1], n2 = p.numbers[2];
    // One byte longer than the field and zeroed, so a name that fills the whole field still ends.
    char name[sizeof p.name + 1] = {};
    std::copy(p.name, p.name + sizeof p.name, name);
    r.print("request waypoint " + std::to_string(k) + " kind=" + std::to_string(p.kind) + " at=" + position(at) +
            " numbers=" + format_number(n0) + " " + format_number(n1) + " " + format_number(n2) +
            " name=" + quoted(name));
  }
}

// The gps sub-commands: the same kind of rows, their words counted from
// "gps" itself.
constexpr ScriptCommand kGpsCommands[] = {
    {"publish", "gps publish", "publish both GPS records by name", 1, 1, gps_publish},
    {"withdraw", "gps withdraw", "publish null under both names", 1, 1, gps_publish},
    {"size", "gps size BYTES|min|min-1",
     "the data record's size field (min: the record's\nsize in this build, 176 or 184)", 2, 2, gps_size},
    {"position", "gps position LAT LON ALT", "the aircraft's position", 4, 4, gps_position},
    {"speed", "gps speed M/S", "ground speed", 2, 2, gps_quantity},
    {"heading", "gps heading DEG", "heading", 2, 2, gps_quantity},
    {"track", "gps track DEG", "track", 2, 2, gps_quantity},
    {"distance", "gps distance M", "distance to the active waypoint", 2, 2, gps_quantity},
    {"active", "gps active FLAG INDEX", "flight-plan-active flag and active waypoint index", 3, 3, gps_active},
    {"waypoint", "gps waypoint KIND LAT LON ALT NAME [N1 N2 N3]", "append a waypoint to the plan (N3: its altitude)", 6,
     9, gps_waypoint},
    {"count", "gps count N", "the plan's waypoint count (records unset are 0)", 2, 2, gps_count},
    {"plan", "gps plan none|present", "the data record's waypoint array null / present", 2, 2, gps_plan},
    {"request-plan", "gps request-plan none|present", "the same for the request record", 2, 2, gps_plan},
    {"accept", "gps accept", "the request's plan becomes the plan", 1, 1, gps_accept},
    {"show-request", "gps show-request",
     "what the request record holds: \"request code=C\naircraft=LAT LON ALT words=W1 W3 active=I count=N\"\n"
     "and one \"request waypoint K ...\" line per waypoint",
     1, 1, gps_show_request},
};

// The first row of that name wins; null when there is none, which the callers turn into a message
// with suggestions.
const ScriptCommand* find_in(std::span<const ScriptCommand> table, const std::string& name) {
  for (const ScriptCommand& c : table)
    if (name == c.name) return &c;
  return nullptr;
}

std::vector<std::string> names_of(std::span<const ScriptCommand> table) {
  std::vector<std::string> names;
  for (const ScriptCommand& c : table) names.emplace_back(c.name);
  return names;
}

// Checks the words after the name against the row's counts.
void check_count(const ScriptCommand& c, const Words& w, size_t skip) {
  // skip is the number of leading words a row does not count. Both callers pass 1, so a gps row
  // counts its own sub-command: gps publish has a count of 1.
  const size_t given = w.size() - skip;
  if (given < c.min_words || given > c.max_words) throw ScriptError(std::string("usage: ") + c.usage);
}

void run_gps(ScriptRunner& r, const Words& w) {
  // w[1] exists because the gps row in kCommands asks for at least one word, which run_line has
  // checked.
  const ScriptCommand* c = find_in(kGpsCommands, w[1]);
  if (!c) throw ScriptError("unknown gps command " + w[1] + name_hint(w[1], names_of(kGpsCommands), "gps commands"));
  check_count(*c, w, 1);
  c->run(r, w);
}

// Each row holds the name, the usage text, the help, the least and the greatest number of words
// after the name, and the function. The functions index w on the strength of those counts, so a
// row and its function must be changed together. A newline in the help starts a new line in the
// help's own column.
constexpr ScriptCommand kCommands[] = {
    {"load", "load PATH",
     "load a module file; without an extension the\nplatform's module extensions are tried, and a\n"
     "relative path is also looked up in --module-path",
     1, 1, run_load},
    {"open", "open MODULE!GAUGE [NAME]",
     "create an instance of GAUGE from the loaded module\nwhose file base name is MODULE (NAME: default GAUGE)", 1, 2,
     run_open},
    {"set", "set TOKEN VALUE | set TOKEN int VALUE",
     "set a simulator variable to a double (nan, inf,\n-inf too), or to a 32-bit integer (decimal or 0x hex)", 2, 3,
     run_set},
    {"update", "update [NAME]",
     "one update of that instance, or of all in opening\norder (a panel's gauges: the panel's update)", 0, 1,
     run_update},
    {"press", "press NAME X Y", "left button pressed at gauge-bitmap pixel (X, Y)", 3, 3, run_pointer},
    {"drag", "drag NAME X Y", "pointer moved to (X, Y) with the button down", 3, 3, run_pointer},
    {"repeat", "repeat NAME X Y [COUNT]", "COUNT (default 1) host repeat calls while held", 3, 4, run_repeat},
    {"release", "release NAME", "left button released", 1, 1, run_release},
    {"move", "move NAME X Y", "pointer moved to (X, Y) with no button", 3, 3, run_pointer},
    {"show", "show NAME [PATH]",
     "one line per element: NAME PATH KIND FIELDS (PATH:\nonly that element, as \"1.2\"); needle angles are\n"
     "given to a millionth of a degree; a failed element\nadds \"failed=ACTION shows ...\": what it shows",
     1, 2, run_show},
    {"strip", "strip NAME",
     "one line per moving image: NAME PATH strip X Y, the\nstrip's pixel column and row at the window's left\n"
     "and top edges, to a millionth of a pixel",
     1, 1, run_strip},
    {"areas", "areas NAME", "one line per mouse area, boxes in gauge coordinates", 1, 1, run_areas},
    {"routine", "routine NAME STAGE [ARG]",
     "call a standard routine of the gauge's header (query,\ninstall, initialise, update, generate, draw, kill)", 2, 3,
     run_routine},
    {"fail", "fail KEY", "the simulator reports failure KEY", 1, 1, run_fail},
    {"repair", "repair KEY", "the simulator stops reporting failure KEY", 1, 1, run_fail},
    {"window", "window ID", "print whether panel window ID is shown", 1, 1, run_window},
    {"result", "result NAME",
     "print what the mouse function called by NAME's\nlast mouse event returned (\"none\" if none was)", 1, 1,
     run_result},
    {"render", "render NAME FILE [SCALE]",
     "draw the instance as its last update left it into\nthe PNG file FILE, at SCALE (default 1; 2 for\n"
     "high-density screens)",
     2, 3, run_render},
    {"paint", "paint NAME [SCALE]",
     "give each drawing surface of the instance a fresh\npicture (its bitmap's size times SCALE, grey) and\n"
     "let the gauge paint it with service 10; prints\n\"paint NAME PATH WxH painted|not painted\" (a\n"
     "panel's gauge paints through its session, onto\nthe surface it keeps)",
     1, 2, run_paint},
    {"gdi", "gdi NAME",
     "the GDI calls the gauge made on the last painted\nsurface's device context, one line each\n"
     "(\"gdi NAME Ellipse 110 120 120 130\")",
     1, 1, run_gdi},
    {"pixel", "pixel NAME X Y",
     "the colour at (X, Y) of the last painted surface:\nwhite, black or 0xRRGGBB (off the surface: none)", 3, 3,
     run_pixel},
    {"pixels", "pixels NAME X Y W H",
     "rows of that surface as text: '#' white, '.' black,\n'+' any other colour, ' ' off the surface", 5, 5,
     run_pixels},
    {"tooltip", "tooltip NAME",
     "the instance's tooltip text as the host formats it\n(\"%1!d!\": insert 1 through the number callback with\n"
     "the printf format between the '!'s; \"!s!\" through\nthe text callback), then one line per insert with\n"
     "what its callback returned (numbers to 15 digits)",
     1, 1, run_tooltip},
    {"gps", "gps COMMAND ...",
     "the host's GPS records (published only after \"gps\npublish\"; positions: latitude as metres north of\n"
     "the equator, longitude in degrees east, altitude in\nmetres); the commands follow below",
     1, kAnyWords, run_gps},
    {"case", "case NAME", "names the lines that follow, for check's reports", 1, kAnyWords, run_case},
    {"for", "for NAME... in VALUE...",
     "run the lines up to the matching end once per row:\nthe values are taken as many at a time as there are\n"
     "names; in each line of the block, '> ' lines too,\n$NAME or ${NAME} is the row's value ($$: a '$');\n"
     "blocks nest (for X Y in 1 2 3 4: rows X=1 Y=2, X=3 Y=4)",
     3, kAnyWords, run_block},
    {"end", "end", "ends the innermost for block", 0, 0, run_block},
};

void append_rows(std::string& out, std::span<const ScriptCommand> table) {
  // The help starts in this column. A usage text that would leave fewer than two blanks before it
  // goes on a line of its own, such as the 39 characters of set with its indent; a short one like
  // load PATH is padded to 28.
  constexpr size_t kColumn = 28;
  for (const ScriptCommand& c : table) {
    std::string usage = std::string("  ") + c.usage;
    std::istringstream help(c.help);
    std::string line;
    bool first = true;
    if (usage.size() + 2 > kColumn) out += usage + "\n", usage.clear();
    while (std::getline(help, line)) {
      std::string lead = first ? usage : "";
      lead.resize(kColumn, ' ');
      out += lead + line + "\n";
      first = false;
    }
  }
}

const char* const kIntroduction =
    "A scenario script drives gauges line by line, the way the simulator does.\n"
    "'#' starts a comment; blank lines are skipped. Commands:\n\n";

const char* const kClosing = R"(
Output: show and areas lines; "event ID VALUE" for each key event the
simulator receives, in order; "routine STAGE root=GAUGE result=R";
"window ID shown|hidden"; "result NAME R|none"; and "render NAME note: TEXT"
for what a picture had to leave out (a bitmap the module lacks); and the
lines of paint, pixel, pixels, tooltip and gps show-request. A line
'> TEXT' states an output line expected from the command above it (used by
'panelhost check'); inside a for block it is expected once per row. A bad
line stops the run with "FILE:LINE: message" on standard error (a block's
line adds its row: "FILE:LINE: row NAME=VALUE: message") and exit status 1.

Rows: the lines between "for NAME... in VALUE..." and "end" run once per
row, $NAME in each of them replaced by the row's value:

  for G X in old 127  new 127  old_vc 40       # rows G=old X=127, ...
  press $G $X 40
  > event 65635 0
  release $G
  end

A line holds at most 65536 bytes and a word at most 4096; a longer
one, or a NUL byte, is a bad line.
)";

std::string help_text(const std::vector<std::span<const ScriptCommand>>& tables) {
  std::string out = kIntroduction;
  for (const auto& table : tables) append_rows(out, table);
  out += "\nThe gps commands:\n";
  append_rows(out, kGpsCommands);
  return out + kClosing;
}

}  // namespace

std::span<const ScriptCommand> host_commands() { return kCommands; }

// Covers the host's own commands; a runner's help also lists the tables added to it.
std::string script_help() { return help_text({kCommands}); }

// Takes the stream byte by byte so that an overlong line is not stored beyond the limit. The
// result says whether there was a line, not whether it is good: a bad one returns true with
// problem set, and the caller must look at it. A last line without a newline counts as a line, and
// an empty line is true with empty text.
bool read_script_line(std::istream& in, std::string& line, std::string& problem) {
  line.clear();
  problem.clear();
  std::streambuf* buffer = in.rdbuf();
  if (!buffer || !in.good()) return false;
  bool any = false, too_long = false;
  size_t nul_at = 0;
  for (;;) {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      // Makes good() false, so the next call returns false at once.
      in.setstate(std::ios::eofbit);
      break;
    }
    any = true;
    if (c == '\n') break;
    // The bytes are still consumed up to the newline, so the next call begins on the next line and
    // the caller's line numbers stay right.
    if (line.size() >= kMaxScriptLine) {
      too_long = true;  // passed over to the end of the line
      continue;
    }
    // Keeps the first NUL's column, counted from 1 so that 0 can mean there was none.
    if (c == 0 && nul_at == 0) nul_at = line.size() + 1;
    line.push_back(static_cast<char>(c));
  }
  if (too_long)
    problem = "a line longer than " + std::to_string(kMaxScriptLine) + " bytes";
  else if (nul_at)
    problem = "a NUL byte in column " + std::to_string(nul_at);
  return any;
}

// Makes a message fit on one readable line: control characters become \xNN, and an unbroken run of
// more than 256 characters is cut. A blank starts a new run, so long messages of ordinary words
// pass whole.
std::string printable_message(const std::string& message) {
  std::string out;
  size_t run = 0;
  for (char ch : message) {
    const auto c = static_cast<unsigned char>(ch);
    run = c == ' ' ? 0 : run + 1;
    if (run > 256) {
      // Done once, at the 257th character. By then 256 characters have been written, so there are
      // 16 to replace: a word of 300 letters leaves 240 letters and "...".
      if (run == 257) out.replace(out.size() - 16, 16, "...");
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", c);
      out += code;
    } else {
      out += ch;
    }
  }
  return out;
}

// -------------------------------------------------------------- rows ----

namespace {

// The '>' must be the very first character; with a blank before it the line is run as a command.
bool is_expectation(const std::string& line) { return !line.empty() && line[0] == '>'; }

std::string without_comment(const std::string& line) {
  // Cuts at the first '#', wherever it stands. The carriage return goes with the comment when
  // there is one, and is removed separately when there is not.
  std::string text = line.substr(0, line.find('#'));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

// "for" or "end" where the line is one of a block's own lines, else "".
std::string block_word(const std::string& line) {
  if (is_expectation(line)) return {};
  const Words w = split(without_comment(line));
  if (!w.empty() && (w[0] == "for" || w[0] == "end")) return w[0];
  return {};
}

// The cast matters: isalnum is undefined for the negative values a plain char can have.
bool is_name_character(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool is_row_name(const std::string& s) {
  return !s.empty() && !std::isdigit(static_cast<unsigned char>(s[0])) &&
         std::all_of(s.begin(), s.end(), is_name_character);
}

using Bindings = std::vector<std::pair<std::string, std::string>>;  // innermost last

// $NAME and ${NAME} replaced by their rows' values, "$$" by '$'; a '$'
// before anything else stays.
std::string substituted(const std::string& text, const Bindings& bound) {
  // Outside a block nothing is replaced, and even "$$" stays two characters.
  if (bound.empty()) return text;
  std::string out;
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] != '$') {
      out += text[k];
      continue;
    }
    // The pair is consumed together, so $$G gives the text $G and is not looked up as a name.
    if (k + 1 < text.size() && text[k + 1] == '$') {
      out += '$';
      ++k;
      continue;
    }
    const bool braced = k + 1 < text.size() && text[k + 1] == '{';
    const size_t from = k + (braced ? 2 : 1);
    size_t to = from;
    while (to < text.size() && is_name_character(text[to])) ++to;
    if (braced && (to >= text.size() || text[to] != '}')) throw ScriptError("a ${ without its closing }");
    const std::string name = text.substr(from, to - from);
    // A '$' with no name after it is kept, and whatever follows is copied as ordinary text.
    if (name.empty()) {
      out += '$';
      continue;
    }
    // Searched from the back, so an inner block's name hides an outer one of the same spelling.
    const auto it = std::find_if(bound.rbegin(), bound.rend(), [&](const auto& b) { return b.first == name; });
    if (it == bound.rend()) {
      std::vector<std::string> names;
      for (const auto& b : bound) names.push_back(b.first);
      throw ScriptError("$" + name + " is not a row name here" + name_hint(name, names, "row names") +
                        " ($$ stands for a '$')");
    }
    out += it->second;
    // Leaves k on the last character used, since the loop adds one: for $G at 0 that is 1, for
    // ${G} it is 3, the closing brace.
    k = braced ? to : to - 1;
  }
  return out;
}

using BlockLines = std::vector<std::pair<std::string, int>>;

// The block's lines from..to (a "for" line and everything up to its end),
// each row's in turn, into steps.
void expand(const BlockLines& lines, size_t from, size_t to, Bindings& bound, const std::string& row,
            std::vector<ScriptStep>& steps) {
  // Ordinary lines become steps with the current row's values; a for line finds its end and calls
  // expand again for the lines between, once per row. The end lines themselves do not become
  // steps, as k is moved onto them and the loop steps past.
  for (size_t k = from; k < to; ++k) {
    const auto& [text, number] = lines[k];
    try {
      if (block_word(text) != "for") {
        // Tested before a step is added, so nested rows, whose numbers multiply, are stopped while
        // the list is still growing.
        if (steps.size() >= kMaxBlockLines)
          throw ScriptError("a block that runs more than " + std::to_string(kMaxBlockLines) + " lines with its rows");
        // An expectation keeps its '#', which is real text there: pixels prints it for white. A
        // command loses its comment before the replacement, so a '$' inside a comment cannot raise
        // an error.
        steps.push_back({number, substituted(is_expectation(text) ? text : without_comment(text), bound), row});
        continue;
      }
      // Depth starts at 1 for this for; inner ones add to it and their ends take away, so end
      // stops at the matching line. RowExpander::take hands over balanced blocks, which is why the
      // search succeeds.
      size_t end = k + 1;
      for (int depth = 1; end < to; ++end) {
        const std::string word = block_word(lines[end].first);
        depth += word == "for" ? 1 : word == "end" ? -1 : 0;
        if (depth == 0) break;
      }
      // The header is replaced as well, so an inner for can take its values from the outer row, as
      // in "for Y in $A $B".
      const Words w = split(substituted(without_comment(text), bound));
      // The first "in" divides names from values, so no name can be "in", while a value can.
      const auto in = std::find(w.begin(), w.end(), "in");
      const size_t names = static_cast<size_t>(in - w.begin()) - 1;
      if (in == w.end() || names == 0 || in + 1 == w.end()) throw ScriptError("usage: for NAME... in VALUE...");
      for (auto name = w.begin() + 1; name != in; ++name) {
        if (!is_row_name(*name))
          throw ScriptError("for: not a row name: " + *name + " (letters, digits and '_', not a digit first)");
        // The search starts at the first name and runs to this one; stopping earlier means the
        // same name stood before.
        if (std::find(w.begin() + 1, name, *name) != name) throw ScriptError("for: the name " + *name + " twice");
      }
      const size_t values = static_cast<size_t>(w.end() - in) - 1;
      // Four values for two names make two rows; five are refused, as the last row would lack a
      // value.
      if (values % names)
        throw ScriptError("for: " + std::to_string(values) + " values for " + std::to_string(names) +
                          " names (each row takes one value per name)");
      // With X Y in 1 2 3 4, first is 0 for the row X=1 Y=2 and 2 for X=3 Y=4. The label goes on
      // from the outer row's, as in "G=old X=127", and messages use it to say which row failed.
      for (size_t first = 0; first < values; first += names) {
        std::string label = row;
        for (size_t n = 0; n < names; ++n) {
          bound.emplace_back(w[1 + n], *(in + 1 + first + n));
          label += (label.empty() ? "" : " ") + w[1 + n] + "=" + bound.back().second;
        }
        expand(lines, k + 1, end, bound, label, steps);
        // Takes off this row's names, so the next row starts from the outer ones alone.
        bound.resize(bound.size() - names);
      }
      k = end;
    } catch (const ScriptLineError&) {
      // An error from an inner block already names its line and goes through unchanged; otherwise
      // each enclosing for would put its own number on it.
      throw;
    } catch (const ScriptError& e) {
      throw ScriptLineError(number, e.what());
    }
  }
}

}  // namespace

// Appends to steps what has become ready to run. A line outside blocks is ready at once and passed
// on as it is. Inside a block lines are collected, and the end of the outermost one delivers the
// steps of every row together, so no part of a block runs before it is complete.
void RowExpander::take(const std::string& text, int number, std::vector<ScriptStep>& steps) {
  const std::string word = block_word(text);
  if (word == "end" && split(without_comment(text)).size() > 1) throw ScriptLineError(number, "usage: end");
  if (depth_ == 0) {
    if (word == "end") throw ScriptLineError(number, "end without a for");
    if (word != "for") {
      steps.push_back({number, text, ""});
      return;
    }
  }
  block_.emplace_back(text, number);
  if (word == "for") ++depth_;
  if (word == "end" && --depth_ == 0) {
    // Moved out and cleared before the expansion, so that the expander is ready for a next block
    // even if expand throws.
    const BlockLines lines = std::move(block_);
    block_.clear();
    Bindings bound;
    expand(lines, 0, lines.size(), bound, "", steps);
  }
}

// To be called after the last line; without it a block left open would be dropped silently, as its
// lines are still waiting in block_.
void RowExpander::finish() const {
  if (depth_ == 0) return;
  // The innermost block still open.
  std::vector<int> open;
  // Goes through the waiting lines again with a stack of for lines. Depth is above 0 here, so at
  // least one remains, and the last is the innermost.
  for (const auto& [text, number] : block_) {
    const std::string word = block_word(text);
    if (word == "for") open.push_back(number);
    if (word == "end") open.pop_back();
  }
  throw ScriptLineError(open.back(), "for without its end");
}

// ------------------------------------------------------------ runner ----

ScriptRunner::ScriptRunner(std::ostream& out) : out_(out), tables_{kCommands} { listen(); }

ScriptRunner::ScriptRunner(std::ostream& out, Host::Detached detached)
    : out_(out), host_(detached), tables_{kCommands} {
  listen();
}

void ScriptRunner::listen() {
  // The listener holds this runner's address, so a runner must stay where it is while the host can
  // raise events.
  host_.simulator().on_event = [this](const KeyEvent& e) {
    print("event " + std::to_string(e.id) + " " + std::to_string(e.value));
  };
}

// The host is a member and is destroyed after this body. Without the listener, an event raised
// while the host shuts down is not printed through a runner that is already going away.
ScriptRunner::~ScriptRunner() { host_.simulator().on_event = nullptr; }

// Only the span is kept, so the table must outlive the runner. Tables are searched in the order
// they were added, the host's own first, so an added command cannot replace one of the host's.
void ScriptRunner::add_commands(std::span<const ScriptCommand> commands) { tables_.push_back(commands); }

std::string ScriptRunner::help() const { return help_text(tables_); }

void ScriptRunner::print(const std::string& line) { out_ << line << '\n'; }

// Looks among the host's own instances; a gauge that exists only in the panel's sessions is not
// found here.
GaugeInstance& ScriptRunner::instance(const std::string& name) {
  GaugeInstance* i = host_.instance(name);
  if (!i) throw ScriptError("no open instance named " + name + name_hint(name, host_.instance_names(), "instances"));
  return *i;
}

render::Renderer& ScriptRunner::renderer() {
#if defined(PANEL_HAVE_RENDERER)
  // Made at the first render and kept for the later ones.
  if (!renderer_) renderer_ = std::make_shared<render::Renderer>();
  return *renderer_;
#else
  throw ScriptError("rendering is not available in this build");
#endif
}

const ScriptCommand* ScriptRunner::find(const std::string& name) const {
  for (const auto& table : tables_)
    if (const ScriptCommand* c = find_in(table, name)) return c;
  return nullptr;
}

// Runs one command: strips the comment, checks the lengths, splits, looks the command up, checks
// its word count and calls it. Errors leave as ScriptError without a line number, which the caller
// adds, since it alone knows the step.
void ScriptRunner::run_line(const std::string& raw) {
  std::string line = raw;
  if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // read_script_line has applied this limit to the raw line, but replacing $NAME in a block can
  // make a line longer, so it is tested again here.
  if (line.size() > kMaxScriptLine)
    throw ScriptError("a line longer than " + std::to_string(kMaxScriptLine) + " bytes");
  if (const auto nul = line.find('\0'); nul != std::string::npos)
    throw ScriptError("a NUL byte in column " + std::to_string(nul + 1));
  const Words w = split(line);
  for (const std::string& word : w)
    if (word.size() > kMaxScriptWord)
      throw ScriptError("a word longer than " + std::to_string(kMaxScriptWord) + " characters: " + word.substr(0, 60) +
                        "...");
  // A blank line or one with only a comment is done at this point.
  if (w.empty()) return;
  const ScriptCommand* c = find(w[0]);
  if (!c) {
    std::vector<std::string> known;
    for (const auto& table : tables_)
      for (const ScriptCommand& each : table) known.emplace_back(each.name);
    // Three near names read "; did you mean a, b or c?", one reads "; did you mean a?", and
    // without any the hint is left out.
    const std::vector<std::string> near = nearest_names(w[0], known);
    std::string hint;
    for (size_t i = 0; i < near.size(); ++i)
      hint += (i == 0 ? "; did you mean " : i + 1 == near.size() ? " or " : ", ") + near[i];
    throw ScriptError("unknown command " + w[0] + hint + (near.empty() ? "" : "?") +
                      " (panelhost script --help lists the commands)");
  }
  check_count(*c, w, 1);
  try {
    // Failures of the host become ScriptError here, so the callers need to catch one type to
    // report a bad line.
    c->run(*this, w);
  } catch (const Error& e) {
    throw ScriptError(e.what());
  }
}

// Reads and runs by turns: the commands above a bad line have already run and printed when it is
// met, unlike check_script, which expands the whole script first. The first error ends the run.
bool ScriptRunner::run(std::istream& in, std::ostream& err, const std::string& file) {
  std::string line, problem;
  int number = 0;
  RowExpander rows;
  std::vector<ScriptStep> steps;
  const auto stop = [&](int at, const std::string& row, const char* message) {
    // Flushed first, so that on a shared terminal the output printed so far appears before the
    // message.
    out_.flush();
    err << file << ":" << at << ": " << (row.empty() ? "" : "row " + row + ": ") << printable_message(message) << '\n';
    return false;
  };
  while (read_script_line(in, line, problem)) {
    ++number;
    steps.clear();
    try {
      if (!problem.empty()) throw ScriptError(problem);
      rows.take(line, number, steps);
    } catch (const ScriptLineError& e) {
      // A fault inside a block comes to light when its last end is read, so the error's own line
      // is reported and not the current one.
      return stop(e.line, "", e.what());
    } catch (const ScriptError& e) {
      return stop(number, "", e.what());
    }
    for (const ScriptStep& step : steps) {
      if (is_expectation(step.text)) continue;  // for 'check'
      try {
        run_line(step.text);
      } catch (const ScriptError& e) {
        // Uses the step's line and row: the steps of a block run after its end has been read, when
        // number is already past them.
        return stop(step.line, step.row, e.what());
      }
    }
  }
  try {
    rows.finish();
  } catch (const ScriptLineError& e) {
    return stop(e.line, "", e.what());
  }
  if (in.bad()) {
    err << file << ": cannot read the script further\n";
    return false;
  }
  return true;
}

// ------------------------------------------------------------- check ----

namespace {

struct Line {
  std::string text;
  int script_line;  // expectation: its own line; output: the line that printed it
  int owner;        // the step of the command it belongs to (-1: none, before the first)
  std::string row;  // of the for block it comes from ("" outside blocks)
};

// An expectation matches an output line of the command it stands under.
bool same(const Line& a, const Line& b) { return a.owner == b.owner && a.text == b.text; }

// keep is a line found on both sides, remove an expected line that was not printed, add a printed
// line that was not expected.
enum class Op { keep, remove, add };
struct Edit {
  // Tells which index below is valid; the other one is set to 0 and must not be used.
  Op op;
  size_t expected;  // index, for keep and remove
  size_t actual;    // index, for keep and add
};

// The shortest edit from expected to actual, by their longest common
// subsequence (after the common head and tail are taken off, which is all
// there is for the usual one or two changed lines).
std::vector<Edit> diff(const std::vector<Line>& e, const std::vector<Line>& a) {
  // e holds the expected lines and a the actual ones. The lines count as equal when text and
  // owning command agree, so the same text printed by another command appears as a removal and an
  // addition.
  size_t head = 0;
  while (head < e.size() && head < a.size() && same(e[head], a[head])) ++head;
  size_t tail = 0;
  // Held to what the head has left over, so the two cannot claim the same line: for one line
  // against two equal ones the head takes the first and the tail must stay at 0.
  while (tail < e.size() - head && tail < a.size() - head && same(e[e.size() - 1 - tail], a[a.size() - 1 - tail]))
    ++tail;
  const size_t n = e.size() - head - tail, m = a.size() - head - tail;
  std::vector<Edit> edits;
  for (size_t k = 0; k < head; ++k) edits.push_back({Op::keep, k, k});
  // The middle: a table of common-subsequence lengths; so big a middle that
  // the table would not fit is reported as removed and added whole.
  if (n * m <= 4'000'000) {
    // L[i][j] is the length of the longest common subsequence of what remains from i and from j.
    // It is filled from the end backwards; the extra row and column stay 0, so the reads at i + 1
    // and j + 1 are inside.
    std::vector<std::vector<uint32_t>> L(n + 1, std::vector<uint32_t>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
      for (size_t j = m; j-- > 0;)
        L[i][j] = same(e[head + i], a[head + j]) ? L[i + 1][j + 1] + 1 : std::max(L[i + 1][j], L[i][j + 1]);
    size_t i = 0, j = 0;
    // Follows the table forwards. On a tie the removal goes first, so a changed line comes out as
    // the old text followed by the new one.
    while (i < n || j < m) {
      if (i < n && j < m && same(e[head + i], a[head + j]))
        edits.push_back({Op::keep, head + i++, head + j++});
      else if (i < n && (j == m || L[i + 1][j] >= L[i][j + 1]))
        edits.push_back({Op::remove, head + i++, 0});
      else
        edits.push_back({Op::add, 0, head + j++});
    }
  } else {
    for (size_t i = 0; i < n; ++i) edits.push_back({Op::remove, head + i, 0});
    for (size_t j = 0; j < m; ++j) edits.push_back({Op::add, 0, head + j});
  }
  // The tail's lines are equal but may stand at different indexes, so both are counted back from
  // the ends.
  for (size_t k = 0; k < tail; ++k) edits.push_back({Op::keep, e.size() - tail + k, a.size() - tail + k});
  return edits;
}

std::string case_at(const std::map<int, std::string>& cases, int line) {
  auto it = cases.upper_bound(line);
  return it == cases.begin() ? "" : std::prev(it)->second;
}

// Where a line belongs: "line 12 (drag Acelerador 50 109)", with its row.
std::string command_at(const std::vector<ScriptStep>& steps, int owner) {
  // -1 marks an expectation that stands above the first command; other owners are indexes into
  // steps, not line numbers.
  if (owner < 0) return "no command (it stands before the first)";
  const ScriptStep& step = steps[static_cast<size_t>(owner)];
  std::string command = without_comment(step.text);
  // A step that owns lines has at least one word, so both trims find a character to stop at.
  command.erase(0, command.find_first_not_of(" \t"));
  command.erase(command.find_last_not_of(" \t") + 1);
  return "line " + std::to_string(step.line) + " (" + printable_message(command) + ")" +
         (step.row.empty() ? "" : " in row " + step.row);
}

void report_diff(const std::string& file, const std::vector<Line>& expected, const std::vector<Line>& actual,
                 const std::vector<Edit>& edits, const std::map<int, std::string>& cases,
                 const std::vector<ScriptStep>& steps, std::ostream& report) {
  // Lines of unchanged output shown on either side of a change.
  constexpr size_t kContext = 3;
  report << file << ": output differs from the expected lines\n";
  // A line that is printed, but by another command than the one it stands
  // under: said as such, before the diff shows it gone here and come there.
  std::vector<bool> paired(actual.size(), false);
  // For each missing expectation, looks for an unexpected line with the same text. A printed line
  // is paired once, so two equal missing expectations are matched with two different printed
  // lines.
  for (const Edit& gone : edits) {
    if (gone.op != Op::remove) continue;
    const Line& e = expected[gone.expected];
    for (const Edit& come : edits) {
      if (come.op != Op::add || paired[come.actual] || actual[come.actual].text != e.text) continue;
      paired[come.actual] = true;
      const std::string name = case_at(cases, e.script_line);
      report << file << ":" << e.script_line << ": " << (name.empty() ? "" : "case " + name + ": ")
             << (e.row.empty() ? "" : "row " + e.row + ": ") << "\"" << printable_message(e.text) << "\" stands under "
             << command_at(steps, e.owner) << ", but " << command_at(steps, actual[come.actual].owner)
             << " printed it\n";
      break;
    }
  }
  report << "--- " << file << " (expected)\n+++ " << file << " (actual)\n";
  size_t k = 0;
  while (k < edits.size()) {
    if (edits[k].op == Op::keep) {
      ++k;
      continue;
    }
    // A hunk: this change and every one within twice the context of it.
    size_t end = k;
    // gap counts the unchanged lines since the last change. Up to 6 of them are bridged, so
    // changes at 10 and 17 share a hunk, while changes at 10 and 18 do not; the contexts of 3 on
    // each side then do not overlap.
    for (size_t gap = 0, j = k; j < edits.size(); ++j) {
      if (edits[j].op != Op::keep)
        end = j + 1, gap = 0;
      else if (++gap > 2 * kContext)
        break;
    }
    // At the start of the list there may be fewer than three lines to show.
    const size_t from = k >= kContext ? k - kContext : 0;
    const size_t to = std::min(edits.size(), end + kContext);
    // Where the script should change: the first wrong expectation, or the
    // line that printed the first missing one.
    const Edit& first = edits[k];
    const Line& line = first.op == Op::remove ? expected[first.expected] : actual[first.actual];
    const int at = line.script_line;
    size_t removed = 0, added = 0;
    // Each comparison adds 1 or 0, so the loop counts both kinds of change in one pass.
    for (size_t j = k; j < end; ++j) removed += edits[j].op == Op::remove, added += edits[j].op == Op::add;
    const std::string name = case_at(cases, at);
    report << file << ":" << at << ": " << (name.empty() ? "" : "case " + name + ": ")
           << (line.row.empty() ? "" : "row " + line.row + ": ") << removed
           << (removed == 1 ? " expected line" : " expected lines") << " missing, " << added
           << (added == 1 ? " unexpected line" : " unexpected lines") << " printed\n";
    // First index and number of lines of the hunk on each side; a side with no line in it keeps 0
    // for both.
    size_t e0 = 0, a0 = 0, en = 0, an = 0;
    bool e_set = false, a_set = false;
    for (size_t j = from; j < to; ++j) {
      const Edit& d = edits[j];
      if (d.op != Op::add) {
        if (!e_set) e0 = d.expected, e_set = true;
        ++en;
      }
      if (d.op != Op::remove) {
        if (!a_set) a0 = d.actual, a_set = true;
        ++an;
      }
    }
    // The numbers count expectations and output lines, not lines of the script. They start from 1,
    // but an empty side is written 0,0.
    report << "@@ -" << (en ? e0 + 1 : e0) << "," << en << " +" << (an ? a0 + 1 : a0) << "," << an << " @@\n";
    for (size_t j = from; j < to; ++j) {
      const Edit& d = edits[j];
      if (d.op == Op::keep)
        report << " " << actual[d.actual].text << '\n';
      else if (d.op == Op::remove)
        report << "-" << expected[d.expected].text << '\n';
      else
        report << "+" << actual[d.actual].text << '\n';
    }
    // The context after the hunk is passed over by the loop as unchanged lines.
    k = end;
  }
}

// The script with its expectations made the actual output: kept lines stay,
// removed ones go, each added one follows the line that printed it (or the
// output line before it, where that stands later).
std::string updated_script(const std::vector<std::string>& script, const std::vector<Line>& expected,
                           const std::vector<Line>& actual, const std::vector<Edit>& edits) {
  // The two maps are filled from the edits in order, and the script is then copied once with them
  // applied. Script lines are numbered from 1.
  std::map<int, bool> keep;                              // expectation line -> kept
  std::map<int, std::vector<std::string>> insert_after;  // script line -> new expectations
  int previous = 0;                                      // where the output line before stands
  for (size_t k = 0; k < edits.size(); ++k) {
    const Edit& d = edits[k];
    if (d.op == Op::remove) {
      keep[expected[d.expected].script_line] = false;
    } else if (d.op == Op::keep) {
      keep[expected[d.expected].script_line] = true;
      previous = expected[d.expected].script_line;
    } else {
      // The line of the next expectation that stays. An added line has to come before it, or the
      // expectations would no longer be in the order of the output.
      int next_kept = INT32_MAX;
      for (size_t j = k + 1; j < edits.size(); ++j)
        if (edits[j].op == Op::keep) {
          next_kept = expected[edits[j].expected].script_line;
          break;
        }
      const int printer = actual[d.actual].script_line;
      const int at = printer < next_kept ? std::max(previous, printer) : previous;
      insert_after[at].push_back(actual[d.actual].text);
      // A following added line then lands at the same place or later, and those at one place are
      // written in the order they were printed.
      previous = at;
    }
  }
  std::string out;
  auto emit_inserts = [&](int line) {
    // An empty output line is written as a bare '>', which check_script reads back as an empty
    // expectation.
    if (auto it = insert_after.find(line); it != insert_after.end())
      for (const std::string& text : it->second) out += (text.empty() ? ">" : "> " + text) + "\n";
  };
  // Key 0 is the place above the first line, where previous starts out.
  emit_inserts(0);
  for (size_t i = 0; i < script.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    const bool expectation = !script[i].empty() && script[i][0] == '>';
    // Commands, comments and blank lines are copied as they are; an expectation stays when its
    // edit was a keep.
    if (!expectation || keep[number]) out += script[i] + "\n";
    emit_inserts(number);
  }
  return out;
}

}  // namespace

// Reads the whole script, expands it, runs its commands and compares. The result is true when the
// output matches or when an update has been written; otherwise the reason is in report.
bool check_script(const std::string& file, const CheckOptions& options, std::ostream& report) {
  std::error_code ec;
  // Some systems let a stream open a directory and then deliver no lines from it, which would pass
  // as an empty script.
  if (std::filesystem::is_directory(file, ec)) {
    report << "panelhost: cannot open script " << file << ": it is a directory\n";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    report << "panelhost: cannot open script " << file << ": " << std::strerror(errno) << '\n';
    return false;
  }
  std::vector<std::string> script;  // without "\r"
  std::string raw, problem;
  bool crlf = false;
  while (read_script_line(in, raw, problem)) {
    if (!problem.empty()) {
      // The bad line has not been stored yet, hence the 1 added to the count.
      report << file << ":" << script.size() + 1 << ": " << problem << '\n';
      return false;
    }
    // One carriage return at a line's end is enough for an update to write the whole script with
    // them. The file is opened in binary so that they are seen.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back(), crlf = true;
    script.push_back(raw);
  }
  in.close();

  // The lines that run, each block's once per row.
  std::vector<ScriptStep> steps;
  // Expanded completely before anything runs, so a faulty block is reported without any command
  // having been carried out.
  try {
    RowExpander rows;
    for (size_t i = 0; i < script.size(); ++i) rows.take(script[i], static_cast<int>(i) + 1, steps);
    rows.finish();
  } catch (const ScriptLineError& e) {
    report << file << ":" << e.line << ": " << printable_message(e.what()) << '\n';
    return false;
  }

  std::vector<Line> expected, actual;
  std::vector<bool> command(steps.size(), false);
  int owner = -1;  // the command the expectations that follow belong to
  for (size_t k = 0; k < steps.size(); ++k) {
    const ScriptStep& step = steps[k];
    if (is_expectation(step.text)) {
      std::string e = step.text.substr(1);
      // One blank after the '>' belongs to the notation; further ones are part of the expected
      // text.
      if (!e.empty() && e[0] == ' ') e.erase(0, 1);
      expected.push_back({e, step.line, owner, step.row});
    } else if (!split(without_comment(step.text)).empty()) {
      // The owner is a step, not a line, so each row of a block has its own expectations. Blank
      // and comment lines do not count as commands, and an expectation below one still belongs to
      // the command above it.
      owner = static_cast<int>(k);
      command[k] = true;
    }
  }
  std::map<int, std::string> cases;  // script line -> case name from there on
  for (size_t i = 0; i < script.size(); ++i) {
    const std::string& line = script[i];
    if (is_expectation(line)) continue;
    // Read from the script and not from the steps, so a case inside a block is listed once, with
    // its $NAME as written.
    if (const Words w = split(without_comment(line)); w.size() > 1 && w[0] == "case") {
      std::string name = without_comment(line);
      // Taken from the line's text and not from the words, which keeps the blanks inside the name.
      name = name.substr(name.find("case") + 4);
      name.erase(0, name.find_first_not_of(" \t"));
      name.erase(name.find_last_not_of(" \t\r") + 1);
      cases[static_cast<int>(i) + 1] = name;
    }
  }
  std::ostringstream output;
  {
    // The runner lives in this inner block: it and its host are gone before the comparison starts,
    // and output, which it writes to, outlives it.
    ScriptRunner runner(output);
    runner.host().module_path = options.module_path;
    for (const auto& table : options.commands) runner.add_commands(table);
    runner.script_folder = std::filesystem::path(file).parent_path().string();
    for (size_t k = 0; k < steps.size(); ++k) {
      if (!command[k]) continue;
      const ScriptStep& step = steps[k];
      bool failed = false;
      try {
        runner.run_line(step.text);
      } catch (const ScriptError& e) {
        // The message becomes an output line in the form that ScriptRunner::run reports it, so a
        // script can expect a failure by writing it after '>'. The run ends there, and
        // expectations under later commands count as missing.
        output << file << ":" << step.line << ": " << (step.row.empty() ? "" : "row " + step.row + ": ")
               << printable_message(e.what()) << '\n';
        failed = true;
      }
      // The output is taken and emptied after each command, which is how a printed line gets the
      // step that printed it as its owner.
      std::istringstream printed(output.str());
      for (std::string text; std::getline(printed, text);)
        actual.push_back({text, step.line, static_cast<int>(k), step.row});
      output.str("");
      if (failed) break;
    }
  }

  const std::vector<Edit> edits = diff(expected, actual);
  // An edit list of nothing but keeps means that every expectation was met and nothing else was
  // printed.
  const bool same = std::all_of(edits.begin(), edits.end(), [](const Edit& d) { return d.op == Op::keep; });
  if (same) return true;
  if (options.update) {
    // A block's expectations stand for every row: what would mend one row
    // is not for --update to guess.
    for (const Edit& d : edits) {
      // A single changed line that comes from a block refuses the whole update, before anything is
      // written; changes outside blocks are then not applied either.
      if (d.op == Op::keep) continue;
      const Line& line = d.op == Op::remove ? expected[d.expected] : actual[d.actual];
      if (line.row.empty()) continue;
      report << file << ":" << line.script_line << ": row " << line.row
             << ": check --update does not rewrite the expectations of a for block; the script is left as it was, "
                "mend the block by hand\n";
      report_diff(file, expected, actual, edits, cases, steps, report);
      return false;
    }
    std::string text = updated_script(script, expected, actual, edits);
    // The stored lines have no carriage returns, so adding one before every newline does not
    // double any.
    if (crlf) {
      std::string with_cr;
      for (char c : text) with_cr += c == '\n' ? std::string("\r\n") : std::string(1, c);
      text = with_cr;
    }
    // Written beside the script and renamed over it: a full disk or a kill
    // on the way leaves the script as it was.
    std::string why;
    if (!write_file_atomically(file, text, why)) {
      report << "panelhost: " << why << '\n';
      return false;
    }
    report << file << ": expectations updated\n";
    return true;
  }
  report_diff(file, expected, actual, edits, cases, steps, report);
  return false;
}

}  // namespace host
