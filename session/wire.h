// The runner's wire form: the values of values.h and session.h as
// length-prefixed binary messages over a pair of pipes (the runner's
// standard input and output). Version kVersion of values.h.
//
// Every message is a fixed 8-byte header and a body, little-endian
// throughout:
//
//   u32 length   bytes of the body that follows (at most kMaxMessageBytes - 8)
//   u32 type     a Type below
//
// Fields in a body: u8, u32, i32 as they are; f32 and f64 as their IEEE bits;
// a bool one u8 (0 or 1, anything else is damage); a string a u32 byte count
// (at most kMaxText) and its bytes; a list a u32 count (each list has its
// kMax* bound) and its items. A body must be used up exactly: bytes left
// over are damage as much as bytes missing.
//
// The parent speaks first. Requests and their answers, one answer per
// request, in order:
//
//   hello    u32 version, u32 bitness          -> welcome: u32 version, u32 bitness (the runner's)
//   load     string path                       -> module: ModuleInfo
//   open     string gauge, string name,        -> opened: u32 handle, GaugeDescription,
//            f32 scale_x, f32 scale_y                     its first frame (every element)
//   close    u32 handle                        -> closed (empty)
//   update   SimulatorState                    -> updated: u32 n, n frames (the changed gauges'); Sent;
//                                                       the unlisted reads (u32 n, n rising u32 tokens)
//   paint    u32 handle, f64 scale             -> painted: the gauge's frame
//   pointer  u32 handle, u8 what, i32 x, i32 y -> pointed: u8 taken, Sent
//   hover    u32 handle, i32 x, i32 y          -> hovered: i32 cursor, u32 help id, u8 has_tooltip,
//                                                       and when it has one string tooltip
//   quit     (empty)                           -> (none: the runner exits 0)
//
// Any request may be answered by error (string text: the module refused,
// an unknown gauge) or, from a runner that caught a fault in a module, by
// fault (u32 code, string text; the runner ends after it).
//
// A frame is u32 handle, u8 changed; when changed, u32 element count (the
// description's), u32 n and n times {u32 index, Display, Reading}: only the
// elements whose display or reading differs from the last frame sent for
// that gauge. Then u32 surfaces and each {u32 element, u64 generation, u8
// painted, u8 with_pixels, and when with_pixels i32 width, i32 height,
// pixels}: a surface's pixels cross only when its picture moved on (another
// generation or size) since the last frame sent; otherwise the receiver
// keeps the picture it has. A Display is u8 known, u8 hidden, f64 angle, i32
// state, f64 x, y, turn, strip_x, strip_y, string text. A Reading is u8
// failed, u32 failure action, f64 turned, f64 offset_x, offset_y, u8 own and,
// when own, the update's own Display (without it the update's display is
// the one shown: an element that is not failed). Pixels are width x height
// u32 (0x00RRGGBB, top row first), each side at most kMaxBitmapSide and all
// at most kMaxPixels.
//
// Sent is u32 n, n times {u32 id, i32 value} (key events), u32 n, n times
// u32 (window toggles), u8 has_gps and the GpsRequest. An update's answer
// carries the frames of the gauges that changed only, in opening order; the
// others did not change.
//
// A description is the host's description field by field (header, elements
// with their drawing parameters, areas, bitmap uses), the instance name, the
// scale factors and the bitmaps with their pixels. Its serial is not sent:
// the receiver gives every description it takes a serial of its own.
//
// GPS records cross as their first 172 bytes (every field up to and with
// waypoint_count: the same layout in 32- and 64-bit builds), the plan as a
// list of 64-byte waypoints (at most kMaxWaypoints). A record's size field
// names the sender's full record size and is given the receiver's.
//
// Nothing that arrives is trusted: every decode checks each count, size and
// index against its bound (and what it indexes) before use and throws
// Damaged with the reason; it never reads past the body.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host.h"  // host::Error, what a refusal is
#include "session/session.h"

namespace session::wire {

inline constexpr size_t kHeaderBytes = 8;
inline constexpr size_t kGpsRecordWireBytes = 172;  // a GPS record's fields up to its waypoint pointer

enum class Type : uint32_t {
  // Requests, parent to runner.
  hello = 1,
  load = 2,
  open = 3,
  close = 4,
  update = 5,
  paint = 6,
  pointer = 7,
  quit = 8,
  hover = 9,
  // Answers, runner to parent.
  welcome = 0x81,
  module = 0x82,
  opened = 0x83,
  closed = 0x84,
  updated = 0x85,
  painted = 0x86,
  pointed = 0x87,
  hovered = 0x89,
  error = 0xE0,
  fault = 0xE1,
};
const char* type_name(uint32_t type);  // "update", ..., "unknown"

// Damaged input: the reason names what was wrong and where.
struct Damaged : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What we will not send: a value past its bound, or pixels not of their
// picture's size.
struct Unsendable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Header {
  uint32_t length = 0;  // of the body
  uint32_t type = 0;
};
// Checks the length against kMaxMessageBytes (throws Damaged).
Header read_header(const uint8_t (&bytes)[kHeaderBytes]);

// Appends a message: start() writes a header, finish() its length.
class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
  void start(Type type);
  void finish();

  void u8(uint8_t v) { out_.push_back(v); }
  void boolean(bool v) { u8(v ? 1 : 0); }
  void u32(uint32_t v);
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void u64(uint64_t v);
  void f32(float v);
  void f64(double v);
  void string(const std::string& s);  // longer than kMaxText: throws Unsendable (we never send what we refuse)
  void count(size_t n, size_t bound, const char* what);
  void bytes(const void* p, size_t n);
  void pixels(const std::vector<uint32_t>& pixels);

 private:
  std::vector<uint8_t>& out_;
  size_t start_ = 0;
};

// Reads one message's body; every read checks the bytes are there.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> body) : p_(body.data()), end_(body.data() + body.size()) {}
  uint8_t u8();
  bool boolean();
  uint32_t u32();
  int32_t i32() { return static_cast<int32_t>(u32()); }
  uint64_t u64();
  float f32();
  double f64();
  std::string string(const char* what);
  // A list's count, at most bound, with at least min_item_bytes left for each.
  size_t count(size_t bound, size_t min_item_bytes, const char* what);
  void bytes(void* p, size_t n);
  void pixels(std::vector<uint32_t>& out, int width, int height, const char* what);
  size_t left() const { return static_cast<size_t>(end_ - p_); }
  void back(size_t n) { p_ -= n; }  // after a look at what comes next
  void done(const char* message);   // throws unless the body is used up

 private:
  void need(size_t n);
  const uint8_t* p_;
  const uint8_t* end_;
};

// ---- Requests ----

struct Hello {
  uint32_t version = kVersion;
  uint32_t bitness = 0;
};
struct Open {
  std::string gauge, name;
  float scale_x = 1, scale_y = 1;
};
struct Paint {
  uint32_t gauge = 0;
  double scale = 1;
};
struct PointerRequest {
  uint32_t gauge = 0;
  Pointer what = Pointer::press;
  int32_t x = 0, y = 0;
};

void put_hello(Writer& w, Type type, const Hello& hello);  // hello or welcome
Hello get_hello(Reader& r);

void put_module_info(Writer& w, const ModuleInfo& info);
ModuleInfo get_module_info(Reader& r);

void put_open(Writer& w, const Open& open);
Open get_open(Reader& r);

void put_state(Writer& w, const SimulatorState& state);
// The sender's bitness sizes its GPS records (see above).
void get_state(Reader& r, SimulatorState& state, int sender_bitness);

void put_paint(Writer& w, const Paint& paint);
Paint get_paint(Reader& r);

void put_pointer(Writer& w, const PointerRequest& pointer);
PointerRequest get_pointer(Reader& r);

// A hover request: what rests under (x, y) of the gauge.
struct HoverRequest {
  uint32_t gauge = 0;
  int32_t x = 0, y = 0;
};
void put_hover(Writer& w, const HoverRequest& hover);
HoverRequest get_hover(Reader& r);

// ---- Answers ----

// A hovered answer's body (the caller starts and finishes the message).
void put_hovered(Writer& w, const Hover& hover);
Hover get_hovered(Reader& r);

void put_description(Writer& w, const GaugeDescription& description);
void get_description(Reader& r, GaugeDescription& description);

// What was last sent of a gauge's frame: the sender's side of the changes.
struct FrameMemory {
  std::vector<host::Display> displays;  // empty: nothing sent yet (the next frame goes whole)
  std::vector<host::Reading> readings;  // as many as displays
  std::vector<uint8_t> moved;           // room for put_frame's own use
  struct Surface {
    uint32_t element = 0;
    uint64_t generation = 0;
    int width = 0, height = 0;
  };
  std::vector<Surface> surfaces;
};

// A frame as the change from what was last sent (which it then becomes).
void put_frame(Writer& w, const GaugeFrame& frame, FrameMemory& last);
// Applies a frame onto `kept` (whose elements are the gauge's last displays,
// as many as its description has, and whose surfaces its last pictures); the
// frame's handle must be `gauge`.
void get_frame(Reader& r, GaugeFrame& kept, uint32_t gauge);

void put_sent(Writer& w, const Sent& sent);
void get_sent(Reader& r, Sent& sent, int sender_bitness);

// Variable tokens in rising order (an update's unlisted reads).
void put_tokens(Writer& w, const std::vector<uint32_t>& tokens);
void get_tokens(Reader& r, std::vector<uint32_t>& tokens);

}  // namespace session::wire
