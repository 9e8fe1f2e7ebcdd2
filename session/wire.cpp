/*
 * Turns session values into bytes and back. Numbers go byte by byte in little-endian order, GPS
 * records and waypoints as raw memory. Each put_ function has a get_ partner that must read the
 * same fields in the same order, since the bytes carry no field names. Some pairs handle a whole
 * message, from start() to finish() and up to done(); others handle only a piece, and their caller
 * does the framing. Writers throw Unsendable and readers Damaged when a bound is passed. Frames
 * travel as differences, so both ends keep state: the sender a FrameMemory, the receiver its last
 * GaugeFrame.
 */
#include "session/wire.h"

#include <cstdio>

namespace session::wire {

namespace {

// Bounds of the lists inside a description (beside the kMax* of values.h).
constexpr size_t kMaxTokensPerElement = 16;
constexpr size_t kMaxFailuresPerElement = 256;
constexpr size_t kMaxBitmapsPerElement = kMaxBitmaps;

// Bytes of the smallest item of each list, so that a count cannot promise
// more items than the body still holds.
constexpr size_t kDisplayBytes = 2 + 8 + 4 + 5 * 8 + 4;
// 30 bytes: the failed flag, the action, three doubles and the flag for a display of its own. The
// 58 of a display are two flags, the angle, the state, five doubles and the length of an empty
// text.
constexpr size_t kReadingBytes = 1 + 4 + 3 * 8 + 1;  // without its own display
// 14 bytes: the element, the generation, the painted flag and the flag that says whether pixels
// follow.
constexpr size_t kSurfaceBytes = 4 + 8 + 1 + 1;      // without its pixels
// Waypoints are copied as they lie in memory, so both ends must lay the struct out alike.
constexpr size_t kWaypointBytes = sizeof(frame::Waypoint);

// Damaged is for what came in, Unsendable for what this end was asked to send.
[[noreturn]] void damaged(const std::string& why) { throw Damaged(why); }
[[noreturn]] void unsendable(const std::string& why) { throw Unsendable(why); }

// The full size of a GPS record at a sender of each bitness; get_record() compares the size it
// receives with this.
int bitness_record_size(int bitness) { return bitness == 64 ? 184 : 176; }

}  // namespace

// Takes the raw number, so that a type read off the wire can be named even when it is no known
// Type. The switch has no default, which lets a compiler warn about an enumerator left out.
const char* type_name(uint32_t type) {
  switch (static_cast<Type>(type)) {
    case Type::hello: return "hello";
    case Type::load: return "load";
    case Type::open: return "open";
    case Type::close: return "close";
    case Type::update: return "update";
    case Type::paint: return "paint";
    case Type::pointer: return "pointer";
    case Type::quit: return "quit";
    case Type::hover: return "hover";
    case Type::welcome: return "welcome";
    case Type::module: return "module";
    case Type::opened: return "opened";
    case Type::closed: return "closed";
    case Type::updated: return "updated";
    case Type::painted: return "painted";
    case Type::pointed: return "pointed";
    case Type::hovered: return "hovered";
    case Type::error: return "error";
    case Type::fault: return "fault";
  }
  return "unknown";
}

Header read_header(const uint8_t (&b)[kHeaderBytes]) {
  Header h;
  h.length = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  h.type = uint32_t{b[4]} | uint32_t{b[5]} << 8 | uint32_t{b[6]} << 16 | uint32_t{b[7]} << 24;
  // The length counts the body alone, so the header's bytes come off the limit. The check stands
  // here so that an oversized length is refused before a caller sees it.
  if (h.length > kMaxMessageBytes - kHeaderBytes) {
    char why[160];
    std::snprintf(why, sizeof why, "a message of %u bytes (type 0x%X), more than the %zu a message may have", h.length,
                  h.type, kMaxMessageBytes);
    damaged(why);
  }
  return h;
}

// ---- Writer ----

void Writer::start(Type type) {
  // finish() needs this position to fill in the length, which is 0 until the body is written. Only
  // one position is kept, so a message must be finished before the next one starts, though several
  // may follow each other in the same buffer.
  start_ = out_.size();
  u32(0);
  u32(static_cast<uint32_t>(type));
}

void Writer::finish() {
  // For a hello at the front of the buffer this is 16 - 0 - 8 = 8, the two numbers of its body.
  const size_t length = out_.size() - start_ - kHeaderBytes;
  if (length > kMaxMessageBytes - kHeaderBytes) unsendable("a message too large to send");
  // Overwrites the placeholder in place, lowest byte first, as u32() would have written it.
  for (int i = 0; i < 4; ++i) out_[start_ + i] = static_cast<uint8_t>(length >> (8 * i));
}

void Writer::u32(uint32_t v) {
  // 0x12345678 goes out as 78 56 34 12 on any machine.
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
  out_.insert(out_.end(), b, b + 4);
}

void Writer::u64(uint64_t v) {
  // The low half goes first; Reader::u64() relies on that.
  u32(static_cast<uint32_t>(v));
  u32(static_cast<uint32_t>(v >> 32));
}

void Writer::f32(float v) {
  uint32_t bits;
  // The bit pattern is sent, not a converted value, so infinities, NaNs and negative zero arrive
  // as they were.
  std::memcpy(&bits, &v, 4);
  u32(bits);
}

void Writer::f64(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  u64(bits);
}

void Writer::string(const std::string& s) {
  // The same bound as in Reader::string(), so a text that the other end would refuse is stopped
  // here. No terminator is sent: the length alone marks the end, and a text may hold zero bytes.
  if (s.size() > kMaxText) unsendable("a text of " + std::to_string(s.size()) + " bytes to send");
  u32(static_cast<uint32_t>(s.size()));
  bytes(s.data(), s.size());
}

void Writer::count(size_t n, size_t bound, const char* what) {
  // Checked while n is still a size_t, before the cast to 32 bits could cut it.
  if (n > bound) unsendable(std::to_string(n) + " " + what + " to send, more than " + std::to_string(bound));
  u32(static_cast<uint32_t>(n));
}

// Neither a length nor a byte order is added; the reader must ask for the same n.
void Writer::bytes(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  out_.insert(out_.end(), b, b + n);
}

// No count is written: the reader works it out from the width and height sent before, so these
// must match the vector's size. The buffer grows once and is then filled, instead of growing for
// each pixel.
void Writer::pixels(const std::vector<uint32_t>& pixels) {
  const size_t at = out_.size();
  out_.resize(at + pixels.size() * 4);
  uint8_t* o = out_.data() + at;
  for (uint32_t p : pixels) {
    o[0] = static_cast<uint8_t>(p);
    o[1] = static_cast<uint8_t>(p >> 8);
    o[2] = static_cast<uint8_t>(p >> 16);
    o[3] = static_cast<uint8_t>(p >> 24);
    o += 4;
  }
}

// ---- Reader ----

void Reader::need(size_t n) {
  // Reads come through here before they touch p_. Comparing n with the bytes left, instead of
  // moving the pointer first, cannot run past the buffer.
  if (n > left())
    damaged("the message ends early (" + std::to_string(left()) + " bytes left, " + std::to_string(n) + " wanted)");
}

uint8_t Reader::u8() {
  need(1);
  return *p_++;
}

bool Reader::boolean() {
  const uint8_t v = u8();
  // Another value is a sign that the two ends are out of step, so it is refused instead of being
  // taken as true.
  if (v > 1) damaged("a flag of " + std::to_string(v) + " (0 or 1 expected)");
  return v == 1;
}

uint32_t Reader::u32() {
  need(4);
  const uint32_t v = uint32_t{p_[0]} | uint32_t{p_[1]} << 8 | uint32_t{p_[2]} << 16 | uint32_t{p_[3]} << 24;
  p_ += 4;
  return v;
}

uint64_t Reader::u64() {
  // The low half is read in a statement of its own: within one expression the compiler could make
  // the two u32() calls in either order and swap the halves.
  const uint64_t low = u32();
  return low | uint64_t{u32()} << 32;
}

float Reader::f32() {
  const uint32_t bits = u32();
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

double Reader::f64() {
  const uint64_t bits = u64();
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

std::string Reader::string(const char* what) {
  const uint32_t n = u32();
  // Both checks come before the string is built, so a false length cannot cause a large
  // allocation.
  if (n > kMaxText)
    damaged(std::string(what) + " of " + std::to_string(n) + " bytes, more than " + std::to_string(kMaxText));
  need(n);
  std::string s(reinterpret_cast<const char*>(p_), n);
  p_ += n;
  return s;
}

size_t Reader::count(size_t bound, size_t min_item_bytes, const char* what) {
  const uint32_t n = u32();
  if (n > bound) damaged(std::to_string(n) + " " + what + ", more than " + std::to_string(bound));
  // Stops a count that the rest of the message cannot hold before the caller sizes a vector by it:
  // with 100 bytes left and 4 per item, 26 is refused. Dividing avoids the overflow a
  // multiplication could have; a minimum of 0 turns the test off.
  if (min_item_bytes && n > left() / min_item_bytes)
    damaged(std::to_string(n) + " " + what + " in a message with room for " + std::to_string(left() / min_item_bytes));
  return n;
}

void Reader::bytes(void* p, size_t n) {
  need(n);
  std::memcpy(p, p_, n);
  p_ += n;
}

void Reader::pixels(std::vector<uint32_t>& out, int width, int height, const char* what) {
  // Negative sides are caught before the casts would make them huge. The limit on each side is not
  // enough alone: 8192x8192 is 67108864 pixels, four times kMaxPixels, while 4096x4096 just fits.
  if (width < 0 || height < 0 || width > kMaxBitmapSide || height > kMaxBitmapSide ||
      static_cast<size_t>(width) * static_cast<size_t>(height) > kMaxPixels)
    damaged(std::string(what) + " of " + std::to_string(width) + "x" + std::to_string(height) + " pixels");
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Asked before the resize, so memory is taken only for pixels that are really in the message.
  need(n * 4);
  out.resize(n);
  for (size_t i = 0; i < n; ++i, p_ += 4)
    out[i] = uint32_t{p_[0]} | uint32_t{p_[1]} << 8 | uint32_t{p_[2]} << 16 | uint32_t{p_[3]} << 24;
}

void Reader::done(const char* message) {
  // Bytes left over mean that the two ends disagree about the message's layout.
  if (left()) damaged(std::to_string(left()) + " bytes left over after the " + message + " message");
}

// ---- Requests ----

void put_hello(Writer& w, Type type, const Hello& hello) {
  // The caller picks the type, so the same layout can serve more than one message.
  w.start(type);
  w.u32(hello.version);
  w.u32(hello.bitness);
  w.finish();
}

Hello get_hello(Reader& r) {
  Hello h;
  h.version = r.u32();
  h.bitness = r.u32();
  r.done("hello");
  // Only the bitness is judged here; the version is handed back for the caller to compare.
  if (h.bitness != 32 && h.bitness != 64) damaged("a bitness of " + std::to_string(h.bitness));
  return h;
}

void put_module_info(Writer& w, const ModuleInfo& info) {
  w.start(Type::module);
  w.string(info.name);
  w.string(info.path);
  w.u32(info.linkage_version);
  w.u32(static_cast<uint32_t>(info.bitness));
  w.count(info.gauges.size(), kMaxGauges, "gauges");
  for (const ModuleInfo::Gauge& g : info.gauges) {
    w.string(g.name);
    w.u32(g.size_value);
    w.i32(g.width);
    w.i32(g.height);
  }
  w.finish();
}

ModuleInfo get_module_info(Reader& r) {
  ModuleInfo info;
  info.name = r.string("a module name");
  info.path = r.string("a module path");
  info.linkage_version = r.u32();
  info.bitness = static_cast<int>(r.u32());
  if (info.bitness != 32 && info.bitness != 64) damaged("a module of bitness " + std::to_string(info.bitness));
  // 16 is the smallest gauge: the length of an empty name, the size value, the width and the
  // height, 4 bytes each.
  info.gauges.resize(r.count(kMaxGauges, 16, "gauges"));
  for (ModuleInfo::Gauge& g : info.gauges) {
    g.name = r.string("a gauge name");
    g.size_value = r.u32();
    g.width = r.i32();
    g.height = r.i32();
    // A side of 0 is accepted; only negative and oversized ones are refused.
    if (g.width < 0 || g.height < 0 || g.width > kMaxBitmapSide || g.height > kMaxBitmapSide)
      damaged("gauge " + g.name + " of " + std::to_string(g.width) + "x" + std::to_string(g.height) + " pixels");
  }
  r.done("module");
  return info;
}

void put_open(Writer& w, const Open& open) {
  w.start(Type::open);
  w.string(open.gauge);
  w.string(open.name);
  w.f32(open.scale_x);
  w.f32(open.scale_y);
  w.finish();
}

Open get_open(Reader& r) {
  Open o;
  o.gauge = r.string("a gauge name");
  o.name = r.string("an instance name");
  o.scale_x = r.f32();
  o.scale_y = r.f32();
  r.done("open");
  return o;
}

namespace {

void put_record(Writer& w, const frame::GpsRecord& record) { w.bytes(&record, kGpsRecordWireBytes); }

void get_record(Reader& r, frame::GpsRecord& record, int sender_bitness) {
  // Cleared first, because the copy fills only the first kGpsRecordWireBytes and the rest would
  // keep old values.
  record = {};
  r.bytes(&record, kGpsRecordWireBytes);
  // The sender's full size means the receiver's full size.
  if (record.size == static_cast<uint32_t>(bitness_record_size(sender_bitness)))
    record.size = frame::kGpsRecordMinimumSize;
  // An address from the sender's process has no meaning in this one.
  record.waypoints = nullptr;
}

void put_plan(Writer& w, const std::vector<frame::Waypoint>& plan) {
  w.count(plan.size(), kMaxWaypoints, "waypoints");
  for (const frame::Waypoint& p : plan) w.bytes(&p, sizeof p);
}

void get_plan(Reader& r, std::vector<frame::Waypoint>& plan) {
  plan.resize(r.count(kMaxWaypoints, kWaypointBytes, "waypoints"));
  for (frame::Waypoint& p : plan) {
    r.bytes(&p, sizeof p);
    p.name[sizeof p.name - 1] = 0;  // a name is zero-terminated, whatever came
  }
}

}  // namespace

void put_state(Writer& w, const SimulatorState& s) {
  w.start(Type::update);
  w.count(s.variables.size(), kMaxVariables, "variables");
  for (const auto& [token, value] : s.variables) {
    w.u32(token);
    // One type byte precedes each value: 1 for an int32 of 4 bytes, 0 for a double of 8.
    // get_state() refuses other types, since it could not tell how many bytes to take.
    if (const int32_t* i = std::get_if<int32_t>(&value)) {
      w.u8(1);
      w.i32(*i);
    } else {
      w.u8(0);
      w.f64(std::get<double>(value));
    }
  }
  w.count(s.failures.size(), kMaxVariables, "failures");
  for (uint32_t f : s.failures) w.u32(f);
  w.count(s.windows.size(), kMaxVariables, "windows");
  for (const auto& [id, shown] : s.windows) {
    w.u32(id);
    w.boolean(shown);
  }
  w.boolean(s.gps_data.has_value());
  if (s.gps_data) put_record(w, *s.gps_data);
  // The plan is written even when there is no record, then usually with a count of 0; get_state()
  // reads it in both cases.
  put_plan(w, s.gps_plan);
  w.finish();
}

void get_state(Reader& r, SimulatorState& s, int sender_bitness) {
  // 9 is the smallest variable: 4 bytes of token, 1 of type and 4 of an int32. The lists in s are
  // resized and overwritten, so the caller may pass the same state for each update.
  s.variables.resize(r.count(kMaxVariables, 9, "variables"));
  for (auto& [token, value] : s.variables) {
    token = r.u32();
    const uint8_t type = r.u8();
    if (type == 1) {
      value = r.i32();
    } else if (type == 0) {
      value = r.f64();
    } else {
      damaged("variable " + std::to_string(token) + " of type " + std::to_string(type));
    }
  }
  s.failures.resize(r.count(kMaxVariables, 4, "failures"));
  for (uint32_t& f : s.failures) f = r.u32();
  // 5 is a window's id and its flag.
  s.windows.resize(r.count(kMaxVariables, 5, "windows"));
  for (auto& [id, shown] : s.windows) {
    id = r.u32();
    shown = r.boolean();
  }
  if (r.boolean()) {
    s.gps_data.emplace();
    get_record(r, *s.gps_data, sender_bitness);
  } else {
    // A reused state may still hold the record of an earlier update; it has to go when none is
    // published now.
    s.gps_data.reset();
  }
  get_plan(r, s.gps_plan);
  r.done("update");
}

void put_paint(Writer& w, const Paint& paint) {
  w.start(Type::paint);
  w.u32(paint.gauge);
  w.f64(paint.scale);
  w.finish();
}

Paint get_paint(Reader& r) {
  Paint p;
  p.gauge = r.u32();
  p.scale = r.f64();
  r.done("paint");
  // Written as a negated comparison so that a NaN is refused too; p.scale <= 0 would let it
  // through.
  if (!(p.scale > 0) || p.scale > 64) damaged("a drawing scale out of range");
  return p;
}

void put_pointer(Writer& w, const PointerRequest& p) {
  w.start(Type::pointer);
  w.u32(p.gauge);
  w.u8(static_cast<uint8_t>(p.what));
  w.i32(p.x);
  w.i32(p.y);
  w.finish();
}

void put_hover(Writer& w, const HoverRequest& h) {
  w.start(Type::hover);
  w.u32(h.gauge);
  w.i32(h.x);
  w.i32(h.y);
  w.finish();
}

HoverRequest get_hover(Reader& r) {
  HoverRequest h;
  h.gauge = r.u32();
  h.x = r.i32();
  h.y = r.i32();
  r.done("hover");
  return h;
}

// Only a piece of a message: the caller starts and finishes it, and the reading side calls done().
void put_hovered(Writer& w, const Hover& h) {
  w.i32(h.cursor);
  w.u32(h.help_id);
  w.boolean(h.tooltip.has_value());
  if (h.tooltip) w.string(*h.tooltip);
}

Hover get_hovered(Reader& r) {
  Hover h;
  h.cursor = r.i32();
  h.help_id = r.u32();
  if (r.boolean()) h.tooltip = r.string("a tooltip");
  return h;
}

PointerRequest get_pointer(Reader& r) {
  PointerRequest p;
  p.gauge = r.u32();
  const uint8_t what = r.u8();
  // Checked before the cast, so that no value outside the enum is made. move, with the number 4,
  // is the last kind; one added after it has to take its place in this test.
  if (what > static_cast<uint8_t>(Pointer::move)) damaged("a pointer event of kind " + std::to_string(what));
  p.what = static_cast<Pointer>(what);
  p.x = r.i32();
  p.y = r.i32();
  r.done("pointer");
  return p;
}

// ---- Answers ----

namespace {

void put_point(Writer& w, frame::Point p) {
  w.i32(p.x);
  w.i32(p.y);
}
frame::Point get_point(Reader& r) {
  frame::Point p;
  p.x = r.i32();
  p.y = r.i32();
  return p;
}
void put_box(Writer& w, frame::Box b) {
  w.i32(b.x);
  w.i32(b.y);
  w.i32(b.width);
  w.i32(b.height);
}
frame::Box get_box(Reader& r) {
  frame::Box b;
  b.x = r.i32();
  b.y = r.i32();
  b.width = r.i32();
  b.height = r.i32();
  return b;
}

void put_display(Writer& w, const host::Display& d) {
  w.boolean(d.known);
  w.boolean(d.hidden);
  w.f64(d.angle);
  w.i32(d.state);
  w.f64(d.x);
  w.f64(d.y);
  w.f64(d.turn);
  w.f64(d.strip_x);
  w.f64(d.strip_y);
  w.string(d.text);
}

// Must follow put_display() field by field. A field added to both changes kDisplayBytes as well.
void get_display(Reader& r, host::Display& d) {
  d.known = r.boolean();
  d.hidden = r.boolean();
  d.angle = r.f64();
  d.state = r.i32();
  d.x = r.f64();
  d.y = r.f64();
  d.turn = r.f64();
  d.strip_x = r.f64();
  d.strip_y = r.f64();
  d.text = r.string("an element's text");
}

// A reading: u8 failed, u32 action, f64 turned, f64 offset_x, offset_y,
// u8 own, and when own its display (else it is the one the element shows).
void put_reading(Writer& w, const host::Reading& reading, const host::Display& shown) {
  w.boolean(reading.failed);
  w.u32(reading.failure_action);
  w.f64(reading.turned);
  w.f64(reading.offset_x);
  w.f64(reading.offset_y);
  // A reading equal to what the element shows costs one flag byte here in place of a second
  // display of at least 58 bytes. shown must be the display sent for the same element.
  const bool own = !(reading.fresh == shown);
  w.boolean(own);
  if (own) put_display(w, reading.fresh);
}

// shown must already hold this frame's display, since it is copied when the sender flagged no
// display of its own; get_frame() reads the display first for that reason.
void get_reading(Reader& r, host::Reading& reading, const host::Display& shown) {
  reading.failed = r.boolean();
  reading.failure_action = r.u32();
  reading.turned = r.f64();
  reading.offset_x = r.f64();
  reading.offset_y = r.f64();
  if (r.boolean())
    get_display(r, reading.fresh);
  else
    reading.fresh = shown;
}

}  // namespace

// Writes no header, so the caller starts and finishes the message. The serial is not sent: it is
// unique only within one process, and the receiver gives its own.
void put_description(Writer& w, const GaugeDescription& description) {
  const host::GaugeDescription& d = description.gauge;
  w.string(d.module);
  w.string(d.name);
  w.u32(d.version);
  w.u32(d.size_value);
  w.boolean(d.has_callback);
  w.i32(d.width);
  w.i32(d.height);
  w.count(d.elements.size(), kMaxElements, "elements");
  for (const host::ElementDescription& e : d.elements) {
    w.string(e.path);
    w.i32(e.depth);
    w.u32(e.kind);
    w.string(e.kind_name);
    w.u32(e.bitmap);
    w.count(e.bitmaps.size(), kMaxBitmapsPerElement, "bitmaps of an element");
    for (uint32_t b : e.bitmaps) w.u32(b);
    put_point(w, e.position);
    put_point(w, e.offset);
    w.u32(e.draw_flags);
    w.boolean(e.drawing_surface);
    w.boolean(e.has_callback);
    w.count(e.tokens.size(), kMaxTokensPerElement, "variables of an element");
    for (const host::TokenRead& t : e.tokens) {
      w.string(t.role);
      w.u32(t.token);
      w.string(t.type);
    }
    w.count(e.failures.size(), kMaxFailuresPerElement, "failures of an element");
    for (const host::FailureDescription& f : e.failures) {
      w.u32(f.key);
      w.u32(f.action);
    }
    w.u32(e.icon_states);
    w.f64(e.scale_x);
    w.f64(e.scale_y);
    w.f64(e.scale_turn);
    w.f32(e.texture_scale_x);
    w.f32(e.texture_scale_y);
    w.i32(e.text.box_width);
    w.i32(e.text.box_height);
    w.u32(e.text.colour);
    w.u32(e.text.background);
    w.u32(e.text.highlight);
    w.string(e.text.font_face);
    w.u32(e.text.font_weight);
    w.u32(e.text.charset);
    w.u32(e.text.format);
    w.u32(e.text.max_chars);
  }
  w.count(d.areas.size(), kMaxAreas, "mouse areas");
  for (const host::AreaDescription& a : d.areas) {
    w.u32(static_cast<uint32_t>(a.index));
    w.u32(a.type);
    w.string(a.type_name);
    w.i32(a.depth);
    put_box(w, a.declared);
    put_box(w, a.box);
    w.i32(a.cursor);
    w.u32(a.help_id);
    w.u32(a.flags);
    w.u32(a.key_event);
    w.string(a.action);
  }
  w.count(d.bitmaps.size(), kMaxBitmaps, "bitmap uses");
  for (const host::BitmapUse& b : d.bitmaps) {
    w.u32(b.id);
    w.boolean(b.carried);
    w.i32(b.width);
    w.i32(b.height);
    w.i32(b.bits_per_pixel);
  }
  w.string(description.instance);
  w.f32(description.scale_x);
  w.f32(description.scale_y);
  w.count(description.bitmaps.size(), kMaxBitmaps, "bitmaps");
  for (const Bitmap& b : description.bitmaps) {
    // The pixel count does not travel, so a mismatch would leave the reader in the wrong place for
    // all that follows.
    if (b.pixels.size() != static_cast<size_t>(b.width) * static_cast<size_t>(b.height))
      unsendable("bitmap " + std::to_string(b.id) + " whose pixels are not its size");
    w.u32(b.id);
    w.i32(b.width);
    w.i32(b.height);
    w.i32(b.bits_per_pixel);
    w.pixels(b.pixels);
  }
}

void get_description(Reader& r, GaugeDescription& description) {
  host::GaugeDescription& d = description.gauge;
  // Drops whatever an earlier description left, so the same object can be filled again after a
  // reload.
  d = {};
  d.module = r.string("a module name");
  d.name = r.string("a gauge name");
  d.version = r.u32();
  d.size_value = r.u32();
  d.has_callback = r.boolean();
  d.width = r.i32();
  d.height = r.i32();
  if (d.width < 0 || d.height < 0 || d.width > kMaxBitmapSide || d.height > kMaxBitmapSide)
    damaged("a gauge of " + std::to_string(d.width) + "x" + std::to_string(d.height) + " pixels");
  d.elements.resize(r.count(kMaxElements, 140, "elements"));
  for (host::ElementDescription& e : d.elements) {
    e.path = r.string("an element path");
    e.depth = r.i32();
    e.kind = r.u32();
    e.kind_name = r.string("an element kind");
    e.bitmap = r.u32();
    e.bitmaps.resize(r.count(kMaxBitmapsPerElement, 4, "bitmaps of an element"));
    for (uint32_t& b : e.bitmaps) b = r.u32();
    e.position = get_point(r);
    e.offset = get_point(r);
    e.draw_flags = r.u32();
    e.drawing_surface = r.boolean();
    e.has_callback = r.boolean();
    // 12 is a variable with empty role and type: two text lengths and the token.
    e.tokens.resize(r.count(kMaxTokensPerElement, 12, "variables of an element"));
    for (host::TokenRead& t : e.tokens) {
      t.role = r.string("a variable's role");
      t.token = r.u32();
      t.type = r.string("a variable's type");
    }
    e.failures.resize(r.count(kMaxFailuresPerElement, 8, "failures of an element"));
    for (host::FailureDescription& f : e.failures) {
      f.key = r.u32();
      f.action = r.u32();
    }
    e.icon_states = r.u32();
    e.scale_x = r.f64();
    e.scale_y = r.f64();
    e.scale_turn = r.f64();
    e.texture_scale_x = r.f32();
    e.texture_scale_y = r.f32();
    e.text.box_width = r.i32();
    e.text.box_height = r.i32();
    // Only the size of the text box is judged; colours, weights and formats pass as they come.
    if (e.text.box_width < 0 || e.text.box_height < 0 || e.text.box_width > kMaxBitmapSide ||
        e.text.box_height > kMaxBitmapSide)
      damaged("a text box of " + std::to_string(e.text.box_width) + "x" + std::to_string(e.text.box_height));
    e.text.colour = r.u32();
    e.text.background = r.u32();
    e.text.highlight = r.u32();
    e.text.font_face = r.string("a font face");
    e.text.font_weight = r.u32();
    e.text.charset = r.u32();
    e.text.format = r.u32();
    e.text.max_chars = r.u32();
  }
  // 68 is the smallest area: nine 4-byte numbers or text lengths and two boxes of 16 bytes.
  d.areas.resize(r.count(kMaxAreas, 68, "mouse areas"));
  for (host::AreaDescription& a : d.areas) {
    a.index = r.u32();
    a.type = r.u32();
    a.type_name = r.string("an area type");
    a.depth = r.i32();
    a.declared = get_box(r);
    a.box = get_box(r);
    a.cursor = r.i32();
    a.help_id = r.u32();
    a.flags = r.u32();
    a.key_event = r.u32();
    a.action = r.string("an area action");
  }
  // 17 is the carried flag and four 4-byte numbers.
  d.bitmaps.resize(r.count(kMaxBitmaps, 17, "bitmap uses"));
  for (host::BitmapUse& b : d.bitmaps) {
    b.id = r.u32();
    b.carried = r.boolean();
    b.width = r.i32();
    b.height = r.i32();
    b.bits_per_pixel = r.i32();
  }
  // A new number for each description read, even when the same gauge is opened again, so that
  // things kept under an old serial are not taken for this one.
  description.serial = next_serial();
  description.instance = r.string("an instance name");
  description.scale_x = r.f32();
  description.scale_y = r.f32();
  description.bitmaps.resize(r.count(kMaxBitmaps, 16, "bitmaps"));
  for (size_t i = 0; i < description.bitmaps.size(); ++i) {
    Bitmap& b = description.bitmaps[i];
    b.id = r.u32();
    // GaugeDescription::bitmap() searches by halves and needs this order. Equal numbers are
    // refused as well, so each id stands for one bitmap.
    if (i && b.id <= description.bitmaps[i - 1].id) damaged("bitmaps not in rising order of their numbers");
    b.width = r.i32();
    b.height = r.i32();
    b.bits_per_pixel = r.i32();
    r.pixels(b.pixels, b.width, b.height, ("bitmap " + std::to_string(b.id)).c_str());
  }
}

// last must be the memory used for this gauge's earlier frames on the same connection: it stands
// for what the receiver already holds, and what is left out here is filled in from there.
void put_frame(Writer& w, const GaugeFrame& frame, FrameMemory& last) {
  w.u32(frame.gauge);
  // The first frame, or one whose element count moved, goes whole.
  const size_t count = frame.elements.size();
  // The empty test matters for a gauge without elements: its sizes match at once, and it is still
  // sent as changed, with counts of 0.
  const bool whole = last.displays.size() != count || last.readings.size() != count || last.displays.empty();
  const bool changed = frame.changed || whole;
  w.boolean(changed);
  if (changed) {
    if (whole) {
      // Whole means compared with default values: an element that still equals the default is left
      // out. The receiver's frame therefore has to start from the same defaults.
      last.displays.assign(count, host::Display{});
      last.readings.assign(count, host::Reading{});
    }
    w.count(count, kMaxElements, "elements");
    // A session that keeps no readings: each element reads what it shows.
    const bool own_readings = frame.readings.size() == count;
    host::Reading derived;
    // For a session without readings the result refers to derived, which the next call overwrites,
    // so it must be used before reading() is called again.
    const auto reading = [&](size_t i) -> const host::Reading& {
      if (own_readings) return frame.readings[i];
      derived = {};
      derived.fresh = frame.elements[i];
      return derived;
    };
    // Kept in last so that its storage is reused from frame to frame.
    std::vector<uint8_t>& moved = last.moved;
    moved.assign(count, 0);
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
      // Counted in a pass of its own, because the number goes out before the items. With 3 of 40
      // elements moved, the message holds 40, then 3, then three sets of index, display and
      // reading.
      moved[i] = !(frame.elements[i] == last.displays[i]) || !(reading(i) == last.readings[i]);
      n += moved[i];
    }
    w.u32(static_cast<uint32_t>(n));
    for (size_t i = 0; i < count; ++i) {
      if (!moved[i]) continue;
      w.u32(static_cast<uint32_t>(i));
      put_display(w, frame.elements[i]);
      put_reading(w, reading(i), frame.elements[i]);
      // Only what was sent is remembered anew; the other entries are equal already.
      last.displays[i] = frame.elements[i];
      last.readings[i] = reading(i);
    }
  }
  // Surfaces are listed even when changed is false, since the receiver replaces its whole list
  // with this one.
  w.count(frame.surfaces.size(), kMaxElements, "surfaces");
  // Built aside, as the loop still searches last.surfaces. A surface missing from this frame is
  // forgotten, and its pixels go out again if it returns.
  std::vector<FrameMemory::Surface> now;
  now.reserve(frame.surfaces.size());
  for (const SurfacePicture& s : frame.surfaces) {
    if (s.pixels.size() != static_cast<size_t>(s.width) * static_cast<size_t>(s.height))
      unsendable("a surface whose pixels are not its size");
    w.u32(s.element);
    w.u64(s.generation);
    w.boolean(s.painted);
    // Pixels are left out only when element, generation and size all match the last frame; a new
    // size at the same generation sends them again.
    bool known = false;
    for (const FrameMemory::Surface& m : last.surfaces)
      known = known ||
              (m.element == s.element && m.generation == s.generation && m.width == s.width && m.height == s.height);
    w.boolean(!known);
    if (!known) {
      w.i32(s.width);
      w.i32(s.height);
      w.pixels(s.pixels);
    }
    now.push_back({s.element, s.generation, s.width, s.height});
  }
  last.surfaces = std::move(now);
}

// kept carries the frame before and is changed in place, so after a throw it no longer matches the
// sender's memory. Its elements must already have the length the description gives.
void get_frame(Reader& r, GaugeFrame& kept, uint32_t gauge) {
  const uint32_t handle = r.u32();
  if (handle != gauge)
    damaged("a frame of gauge " + std::to_string(handle) + " where gauge " + std::to_string(gauge) + "'s was due");
  kept.gauge = gauge;
  // Gives the readings one entry per element before they are indexed below; on later frames the
  // lengths agree and the old values stay.
  if (kept.readings.size() != kept.elements.size()) kept.readings.assign(kept.elements.size(), host::Reading{});
  kept.changed = r.boolean();
  if (kept.changed) {
    // Read without a bound, because only the exact number of elements already held is accepted.
    const uint32_t count = r.u32();
    if (count != kept.elements.size())
      damaged("a frame of " + std::to_string(count) + " elements for a gauge of " +
              std::to_string(kept.elements.size()));
    // No more changes than elements are allowed, and each takes at least 92 bytes: 58 of display,
    // 30 of reading and 4 of index. Elements not named keep their values.
    const size_t n = r.count(count, kDisplayBytes + kReadingBytes + 4, "changed elements");
    for (size_t i = 0; i < n; ++i) {
      const uint32_t index = r.u32();
      if (index >= count)
        damaged("element " + std::to_string(index) + " of a gauge of " + std::to_string(count) + " elements");
      get_display(r, kept.elements[index]);
      get_reading(r, kept.readings[index], kept.elements[index]);
    }
  }
  // A separate list, because kept.surfaces still supplies the pictures that come without pixels.
  std::vector<SurfacePicture> surfaces(r.count(kMaxElements, kSurfaceBytes, "surfaces"));
  for (size_t i = 0; i < surfaces.size(); ++i) {
    SurfacePicture& s = surfaces[i];
    s.element = r.u32();
    if (s.element >= kept.elements.size())
      damaged("a surface of element " + std::to_string(s.element) + " of a gauge of " +
              std::to_string(kept.elements.size()) + " elements");
    // Strictly rising, so an element appears once at most and its kept pixels are not asked for
    // twice after they have been moved away.
    if (i && s.element <= surfaces[i - 1].element) damaged("surfaces not in drawing order");
    s.generation = r.u64();
    s.painted = r.boolean();
    if (r.boolean()) {
      s.width = r.i32();
      s.height = r.i32();
      r.pixels(s.pixels, s.width, s.height, "a surface");
      continue;
    }
    SurfacePicture* had = nullptr;
    for (SurfacePicture& k : kept.surfaces)
      if (k.element == s.element && k.generation == s.generation) had = &k;
    if (!had)
      damaged("surface " + std::to_string(s.element) + " at generation " + std::to_string(s.generation) +
              " without its pixels, which were never sent");
    s.width = had->width;
    s.height = had->height;
    // Moved, not copied: the old list is replaced after the loop, so its emptied entry is not used
    // again.
    s.pixels = std::move(had->pixels);
  }
  kept.surfaces = std::move(surfaces);
}

void put_sent(Writer& w, const Sent& sent) {
  w.count(sent.events.size(), kMaxEventsPerUpdate, "key events");
  for (const host::KeyEvent& e : sent.events) {
    w.u32(e.id);
    w.i32(e.value);
  }
  // Toggles share the bound on key events, as they do in get_sent().
  w.count(sent.window_toggles.size(), kMaxEventsPerUpdate, "window toggles");
  for (uint32_t id : sent.window_toggles) w.u32(id);
  w.boolean(sent.gps_request.has_value());
  // Without a request the flag ends the piece; no empty record or plan follows.
  if (!sent.gps_request) return;
  put_record(w, sent.gps_request->record);
  put_plan(w, sent.gps_request->plan);
}

void get_sent(Reader& r, Sent& sent, int sender_bitness) {
  // The lists are resized and the request is reset or made anew, so nothing from an earlier answer
  // stays in sent. 8 bytes are an event's id and value.
  sent.events.resize(r.count(kMaxEventsPerUpdate, 8, "key events"));
  for (host::KeyEvent& e : sent.events) {
    e.id = r.u32();
    e.value = r.i32();
  }
  sent.window_toggles.resize(r.count(kMaxEventsPerUpdate, 4, "window toggles"));
  for (uint32_t& id : sent.window_toggles) id = r.u32();
  if (!r.boolean()) {
    sent.gps_request.reset();
    return;
  }
  sent.gps_request.emplace();
  // The sender's bitness is needed to recognise the full size of its record.
  get_record(r, sent.gps_request->record, sender_bitness);
  get_plan(r, sent.gps_request->plan);
}

// Does not sort: the caller must hand over the tokens in strictly rising order, or get_tokens()
// refuses them.
void put_tokens(Writer& w, const std::vector<uint32_t>& tokens) {
  w.count(tokens.size(), kMaxVariables, "variables");
  for (uint32_t t : tokens) w.u32(t);
}

void get_tokens(Reader& r, std::vector<uint32_t>& tokens) {
  tokens.resize(r.count(kMaxVariables, 4, "variables"));
  for (size_t i = 0; i < tokens.size(); ++i) {
    tokens[i] = r.u32();
    // Equal neighbours are refused too, so each token is listed once. The first has none before
    // it, hence the test of i.
    if (i && tokens[i] <= tokens[i - 1]) damaged("variables not in rising order");
  }
}

}  // namespace session::wire
