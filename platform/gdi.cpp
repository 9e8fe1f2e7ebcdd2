// The GDI layer for hosts without Windows: see gdi.h for what each call does.
//
// Shapes are worked out in 64-bit integers (or doubles for the ellipse's and
// the polygon's edges) and only the part inside the surface is visited, so a
// shape millions of pixels off the surface costs no more than one on it.
//
// For a host that asks (DeviceContext::change_box), the layer writes only
// pixels whose value changes and keeps the box around them, and paints a
// background rectangle it painted before again only where something was
// drawn over it since.
#include "platform/gdi.h"

#if !defined(_WIN32)

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frame/device_context.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define GDI_AVX2 1
#endif

namespace {

using frame::DeviceContext;

struct StockObject {
  uint32_t number;
  bool pen;       // a pen, else a brush
  bool paints;    // false for the null pen and brush
  uint32_t xrgb;  // 0x00RRGGBB
};

const StockObject kStock[] = {
    {0, false, true, 0xFFFFFF},  // WHITE_BRUSH
    {1, false, true, 0xC0C0C0},  // LTGRAY_BRUSH
    {2, false, true, 0x808080},  // GRAY_BRUSH
    {3, false, true, 0x404040},  // DKGRAY_BRUSH
    {4, false, true, 0x000000},  // BLACK_BRUSH
    {5, false, false, 0},        // NULL_BRUSH
    {6, true, true, 0xFFFFFF},   // WHITE_PEN
    {7, true, true, 0x000000},   // BLACK_PEN
    {8, true, false, 0},         // NULL_PEN
};
constexpr uint32_t kStockCount = sizeof kStock / sizeof kStock[0];

const StockObject* stock(uint32_t number) { return number < kStockCount ? &kStock[number] : nullptr; }
HGDIOBJ handle(const StockObject* s) { return const_cast<StockObject*>(s); }

DeviceContext* context(HDC dc) {
  auto* c = reinterpret_cast<DeviceContext*>(dc);
  return c && c->magic == frame::kDeviceContextMagic ? c : nullptr;
}

// The largest surface the layer paints: a side of 32768 pixels, 2^31 - 1
// bytes in all, so that every row's place is an offset the address space
// holds on a 32-bit host as well.
constexpr int64_t kMaxSide = 32768;
constexpr int64_t kMaxSurfaceBytes = INT32_MAX;

// A context whose pixels can be painted: worked out in 64 bits, a row holds
// its width in 4-byte pixels, rows and pixels are 4-byte aligned, and the
// whole lies within the bounds above. A context that fails draws nothing.
DeviceContext* paintable(HDC dc) {
  DeviceContext* c = context(dc);
  if (!c || c->format != frame::kSurfaceFormatXrgb32 || !c->pixels) return nullptr;
  const int64_t width = c->width, height = c->height, stride = c->stride;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  if (stride < width * 4 || stride % 4 != 0 || stride * height > kMaxSurfaceBytes) return nullptr;
  if (reinterpret_cast<uintptr_t>(c->pixels) % alignof(uint32_t) != 0) return nullptr;
  // Asked to keep the box of changed pixels: say so, and keep it from here on.
  if (c->change_box == frame::kChangeBoxAsked) c->change_box = frame::kChangeBoxKept;
  return c;
}

// The colour the selected pen or brush paints with, or false for none.
bool pen_colour(const DeviceContext& c, uint32_t& xrgb) {
  const StockObject* s = stock(c.pen);
  if (!s || !s->pen || !s->paints) return false;
  xrgb = s->xrgb;
  return true;
}
bool brush_colour(const DeviceContext& c, uint32_t& xrgb) {
  const StockObject* s = stock(c.brush);
  if (!s || s->pen || !s->paints) return false;
  xrgb = s->xrgb;
  return true;
}

const char* const kStockNames[] = {"WHITE_BRUSH", "LTGRAY_BRUSH", "GRAY_BRUSH", "DKGRAY_BRUSH", "BLACK_BRUSH",
                                   "NULL_BRUSH",  "WHITE_PEN",    "BLACK_PEN",  "NULL_PEN"};

// Appends one line to the context's call log, if it has one with room.
__attribute__((format(printf, 2, 3))) void record(DeviceContext& c, const char* format, ...) {
  if (!c.call_log || c.call_log_used >= c.call_log_size) return;
  const uint32_t room = c.call_log_size - c.call_log_used;
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(c.call_log + c.call_log_used, room, format, args);
  va_end(args);
  if (n < 0 || static_cast<uint32_t>(n) + 1 >= room) {
    c.call_log_used = c.call_log_size;  // full: nothing more is recorded
    return;
  }
  c.call_log_used += static_cast<uint32_t>(n);
  c.call_log[c.call_log_used++] = '\n';
}

uint32_t* row(const DeviceContext& c, int64_t y) {
  return reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(c.pixels) + y * c.stride);
}

// Whether the host asked for the box of changed pixels (and the layer has
// answered that it keeps it).
bool keeps_changes(const DeviceContext& c) { return c.change_box == frame::kChangeBoxKept; }

// Grows the box of changed pixels by columns x0..x1 of row y (on the
// surface). The host starts the box inside out, so that it needs no test.
// The box of what was drawn over the known background grows alike.
inline void changed(DeviceContext& c, int64_t y, int64_t x0, int64_t x1) {
  const auto left = static_cast<int32_t>(x0), right = static_cast<int32_t>(x1 + 1);
  const auto top = static_cast<int32_t>(y), bottom = static_cast<int32_t>(y + 1);
  c.changed_left = std::min(c.changed_left, left);
  c.changed_right = std::max(c.changed_right, right);
  c.changed_top = std::min(c.changed_top, top);
  c.changed_bottom = std::max(c.changed_bottom, bottom);
  c.drawn_left = std::min(c.drawn_left, left);
  c.drawn_right = std::max(c.drawn_right, right);
  c.drawn_top = std::min(c.drawn_top, top);
  c.drawn_bottom = std::max(c.drawn_bottom, bottom);
}

// Where a run of pixels equal to xrgb ends: first_other gives the first of
// p[0..count) that is not xrgb (count if none), end_of_others one past the
// last (0 if none). Plain, SSE2 and, where the processor has it, AVX2 forms,
// each with the answer of the pixel-by-pixel scan.
struct Scan {
  size_t (*first_other)(const uint32_t* p, size_t count, uint32_t xrgb);
  size_t (*end_of_others)(const uint32_t* p, size_t count, uint32_t xrgb);
};

size_t first_other_plain(const uint32_t* p, size_t count, uint32_t xrgb) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint32_t differ = 0;
    for (size_t k = 0; k < 8; ++k) differ |= p[i + k] ^ xrgb;
    if (differ) break;
  }
  while (i < count && p[i] == xrgb) ++i;
  return i;
}
size_t end_of_others_plain(const uint32_t* p, size_t count, uint32_t xrgb) {
  size_t i = count;
  for (; i >= 8; i -= 8) {
    uint32_t differ = 0;
    for (size_t k = 1; k <= 8; ++k) differ |= p[i - k] ^ xrgb;
    if (differ) break;
  }
  while (i > 0 && p[i - 1] == xrgb) --i;
  return i;
}

#if defined(__SSE2__)
// The lanes of a compare's byte mask (4 bits a pixel) that differ.
unsigned first_lane(uint32_t differ) { return static_cast<unsigned>(__builtin_ctz(differ)) / 4; }
unsigned last_lane(uint32_t differ) { return (31 - static_cast<unsigned>(__builtin_clz(differ))) / 4; }

uint32_t differ4(const uint32_t* p, __m128i v) {
  const __m128i same = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), v);
  return ~static_cast<uint32_t>(_mm_movemask_epi8(same)) & 0xFFFF;
}
bool same16(const uint32_t* p, __m128i v) {
  const auto* q = reinterpret_cast<const __m128i*>(p);
  const __m128i all = _mm_and_si128(
      _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(q), v), _mm_cmpeq_epi32(_mm_loadu_si128(q + 1), v)),
      _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(q + 2), v), _mm_cmpeq_epi32(_mm_loadu_si128(q + 3), v)));
  return _mm_movemask_epi8(all) == 0xFFFF;
}
size_t first_other_sse2(const uint32_t* p, size_t count, uint32_t xrgb) {
  const __m128i v = _mm_set1_epi32(static_cast<int>(xrgb));
  size_t i = 0;
  while (i + 16 <= count && same16(p + i, v)) i += 16;
  for (; i + 4 <= count; i += 4)
    if (const uint32_t d = differ4(p + i, v)) return i + first_lane(d);
  while (i < count && p[i] == xrgb) ++i;
  return i;
}
size_t end_of_others_sse2(const uint32_t* p, size_t count, uint32_t xrgb) {
  const __m128i v = _mm_set1_epi32(static_cast<int>(xrgb));
  size_t i = count;
  while (i >= 16 && same16(p + i - 16, v)) i -= 16;
  for (; i >= 4; i -= 4)
    if (const uint32_t d = differ4(p + i - 4, v)) return i - 4 + last_lane(d) + 1;
  while (i > 0 && p[i - 1] == xrgb) --i;
  return i;
}
#endif

#if defined(GDI_AVX2)
__attribute__((target("avx2"))) uint32_t differ8(const uint32_t* p, __m256i v) {
  const __m256i same = _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), v);
  return ~static_cast<uint32_t>(_mm256_movemask_epi8(same));
}
__attribute__((target("avx2"))) bool same32(const uint32_t* p, __m256i v) {
  const auto* q = reinterpret_cast<const __m256i*>(p);
  const __m256i all = _mm256_and_si256(
      _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_loadu_si256(q), v), _mm256_cmpeq_epi32(_mm256_loadu_si256(q + 1), v)),
      _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_loadu_si256(q + 2), v),
                       _mm256_cmpeq_epi32(_mm256_loadu_si256(q + 3), v)));
  return _mm256_movemask_epi8(all) == -1;
}
__attribute__((target("avx2"))) size_t first_other_avx2(const uint32_t* p, size_t count, uint32_t xrgb) {
  const __m256i v = _mm256_set1_epi32(static_cast<int>(xrgb));
  size_t i = 0;
  while (i + 32 <= count && same32(p + i, v)) i += 32;
  for (; i + 8 <= count; i += 8)
    if (const uint32_t d = differ8(p + i, v)) return i + first_lane(d);
  while (i < count && p[i] == xrgb) ++i;
  return i;
}
__attribute__((target("avx2"))) size_t end_of_others_avx2(const uint32_t* p, size_t count, uint32_t xrgb) {
  const __m256i v = _mm256_set1_epi32(static_cast<int>(xrgb));
  size_t i = count;
  while (i >= 32 && same32(p + i - 32, v)) i -= 32;
  for (; i >= 8; i -= 8)
    if (const uint32_t d = differ8(p + i - 8, v)) return i - 8 + last_lane(d) + 1;
  while (i > 0 && p[i - 1] == xrgb) --i;
  return i;
}
#endif

Scan scan_of(gdi_testing::ScanForm form) {
  switch (form) {
#if defined(GDI_AVX2)
    case gdi_testing::ScanForm::avx2:
      if (__builtin_cpu_supports("avx2")) return {first_other_avx2, end_of_others_avx2};
      break;
#endif
#if defined(__SSE2__)
    case gdi_testing::ScanForm::sse2: return {first_other_sse2, end_of_others_sse2};
#endif
    default: break;
  }
  return {first_other_plain, end_of_others_plain};
}

Scan best_scan() {
#if defined(GDI_AVX2)
  if (__builtin_cpu_supports("avx2")) return scan_of(gdi_testing::ScanForm::avx2);
#endif
  return scan_of(gdi_testing::ScanForm::sse2);
}

Scan g_scan = best_scan();

size_t first_other(const uint32_t* p, size_t count, uint32_t xrgb) { return g_scan.first_other(p, count, xrgb); }
size_t end_of_others(const uint32_t* p, size_t count, uint32_t xrgb) { return g_scan.end_of_others(p, count, xrgb); }

void fill(uint32_t* p, size_t count, uint32_t xrgb) {
  // A colour of four equal bytes (black, white, greys) is a byte fill, which
  // the C library does many pixels at a time; others two pixels a store.
  if ((xrgb & 0xFF) * 0x01010101u == xrgb) {
    std::memset(p, static_cast<int>(xrgb & 0xFF), count * 4);
    return;
  }
  const uint64_t two = uint64_t{xrgb} << 32 | xrgb;
  size_t i = 0;
  for (; i + 2 <= count; i += 2) std::memcpy(p + i, &two, 8);
  if (i < count) p[i] = xrgb;
}

// Columns x0..x1 (inclusive) of row y, clipped. Where the box of changes is
// kept, only the pixels from the first to the last that differ are written.
void span(DeviceContext& c, int64_t y, int64_t x0, int64_t x1, uint32_t xrgb) {
  if (y < 0 || y >= c.height) return;
  x0 = std::max<int64_t>(x0, 0);
  x1 = std::min<int64_t>(x1, c.width - 1);
  if (x0 > x1) return;
  uint32_t* p = row(c, y) + x0;
  size_t count = static_cast<size_t>(x1 - x0 + 1);
  if (keeps_changes(c)) {
    const size_t from = first_other(p, count, xrgb);
    if (from == count) return;
    count = end_of_others(p + from, count - from, xrgb);
    p += from;
    x0 += static_cast<int64_t>(from);
    changed(c, y, x0, x0 + static_cast<int64_t>(count) - 1);
  }
  fill(p, count, xrgb);
}

// One pixel known to be on the surface.
[[gnu::always_inline]] inline void dot(DeviceContext& c, int64_t x, int64_t y, uint32_t xrgb) {
  uint32_t& p = row(c, y)[x];
  if (p == xrgb) return;
  p = xrgb;
  if (keeps_changes(c)) changed(c, y, x, x);
}

// i * rise / run rounded to the nearest integer; a tie goes up when the
// minor coordinate grows (toward_larger) and down when it falls, so that a
// half-way pixel always takes the larger coordinate: a line covers the same
// pixels either way round, and mirrored figures come out mirrored.
int64_t minor_offset(uint64_t i, uint64_t run, uint64_t rise, bool toward_larger) {
  const uint64_t bias = toward_larger ? run : run - 1;
  if (i < (uint64_t{1} << 31) && rise < (uint64_t{1} << 31))
    return static_cast<int64_t>((2 * i * rise + bias) / (2 * run));
  return static_cast<int64_t>(std::floor((2.0L * i * rise + bias) / (2.0L * run)));
}

// A line from (x0, y0) up to but not including (x1, y1), one pixel per step
// along its longer axis; only the steps that land inside the surface are
// visited.
void line(DeviceContext& c, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t xrgb) {
  const int64_t dx = x1 - x0, dy = y1 - y0;
  const uint64_t adx = static_cast<uint64_t>(dx < 0 ? -dx : dx), ady = static_cast<uint64_t>(dy < 0 ? -dy : dy);
  const bool along_x = adx >= ady;
  const uint64_t steps = along_x ? adx : ady;
  if (steps == 0) return;
  // Along the major axis: major = start + sign * i must lie in [0, extent).
  const int64_t start = along_x ? x0 : y0;
  const int64_t sign = (along_x ? dx : dy) < 0 ? -1 : 1;
  const int64_t extent = along_x ? c.width : c.height;
  int64_t first = 0, last = static_cast<int64_t>(steps) - 1;
  if (sign > 0) {
    first = std::max(first, -start);
    last = std::min(last, extent - 1 - start);
  } else {
    first = std::max(first, start - (extent - 1));
    last = std::min(last, start);
  }
  if (first > last) return;
  const int64_t minor_start = along_x ? y0 : x0;
  const int64_t minor_sign = (along_x ? dy : dx) < 0 ? -1 : 1;
  const int64_t minor_extent = along_x ? c.height : c.width;
  const uint64_t rise = along_x ? ady : adx;
  const bool toward_larger = minor_sign > 0;
  const auto put = [&](int64_t major, int64_t minor) {
    if (minor < 0 || minor >= minor_extent) return;
    if (along_x)
      dot(c, major, minor, xrgb);
    else
      dot(c, minor, major, xrgb);
  };
  if (static_cast<uint64_t>(last) >= (uint64_t{1} << 31) || rise >= (uint64_t{1} << 31)) {
    // Far off the surface: each step worked out alone, as minor_offset does.
    for (int64_t i = first; i <= last; ++i)
      put(start + sign * i,
          minor_start + minor_sign * minor_offset(static_cast<uint64_t>(i), steps, rise, toward_larger));
    return;
  }
  // The same quotients step by step: (2 i rise + bias) = quotient * 2 run +
  // remainder, and each step adds 2 rise (at most 2 run) to the remainder.
  const uint64_t twice_run = 2 * steps, twice_rise = 2 * rise;
  const uint64_t bias = toward_larger ? steps : steps - 1;
  const uint64_t numerator = 2 * static_cast<uint64_t>(first) * rise + bias;
  uint64_t quotient = numerator / twice_run, remainder = numerator % twice_run;
  for (int64_t i = first; i <= last; ++i) {
    put(start + sign * i, minor_start + minor_sign * static_cast<int64_t>(quotient));
    remainder += twice_rise;
    if (remainder >= twice_run) {
      remainder -= twice_run;
      ++quotient;
    }
  }
}

struct Span {
  int64_t lo = 1, hi = 0;  // empty when lo > hi
};

// std::ceil and std::floor of a finite v well inside the 64-bit range,
// without a call into the maths library.
int64_t ceiling(double v) {
  const auto t = static_cast<int64_t>(v);
  return static_cast<double>(t) < v ? t + 1 : t;
}
int64_t floor_of(double v) {
  const auto t = static_cast<int64_t>(v);
  return static_cast<double>(t) > v ? t - 1 : t;
}

// The columns of each row whose pixel centres lie inside the ellipse
// inscribed in the box [left, right] x [top, bottom].
struct EllipseRows {
  int64_t left, right;
  double a, b, cx, cy;
  EllipseRows(int64_t left_, int64_t top, int64_t right_, int64_t bottom)
      : left(left_),
        right(right_),
        a((static_cast<double>(right_) - static_cast<double>(left_)) / 2),
        b((static_cast<double>(bottom) - static_cast<double>(top)) / 2),
        cx((static_cast<double>(left_) + static_cast<double>(right_)) / 2),
        cy((static_cast<double>(top) + static_cast<double>(bottom)) / 2) {}
  Span row(int64_t y) const {
    const double t = (static_cast<double>(y) + 0.5 - cy) / b;
    if (!(t * t <= 1)) return {};
    const double w = a * std::sqrt(1 - t * t);
    Span s{ceiling(cx - w - 0.5), floor_of(cx + w - 0.5)};
    s.lo = std::max(s.lo, left);
    s.hi = std::min(s.hi, right - 1);
    return s;
  }
};

void normalise(int64_t& a, int64_t& b) {
  if (a > b) std::swap(a, b);
}

}  // namespace

HGDIOBJ GetStockObject(int index) { return index >= 0 ? handle(stock(static_cast<uint32_t>(index))) : nullptr; }

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  DeviceContext* c = context(dc);
  const auto* s = static_cast<const StockObject*>(object);
  if (!c || !s || s < kStock || s >= kStock + kStockCount) return nullptr;
  record(*c, "SelectObject %s", kStockNames[s->number]);
  uint32_t& slot = s->pen ? c->pen : c->brush;
  const StockObject* previous = stock(slot);
  slot = s->number;
  return handle(previous);
}

namespace {

// The background is known, and a rectangle painting every pixel again with
// the same colours need only paint where something was drawn over it.
bool knows_background(const DeviceContext& c) { return keeps_changes(c) && c.background == frame::kBackgroundKnown; }

// Paints the known background rectangle again inside the drawn box: the
// outline where it runs, the fill everywhere else (it covers the surface).
void repaint_background(DeviceContext& c) {
  const int64_t left = c.background_left, top = c.background_top;
  const int64_t right = c.background_right, bottom = c.background_bottom;
  const bool outline = c.background_pen != frame::kNoColour;
  const uint32_t pen = c.background_pen, brush = c.background_brush;
  const int64_t x0 = std::max<int64_t>(c.drawn_left, 0), x1 = std::min<int64_t>(c.drawn_right, c.width) - 1;
  const int64_t y0 = std::max<int64_t>(c.drawn_top, 0), y1 = std::min<int64_t>(c.drawn_bottom, c.height) - 1;
  for (int64_t y = y0; y <= y1 && x0 <= x1; ++y) {
    if (!outline) {
      span(c, y, x0, x1, brush);
    } else if (y == top || y == bottom - 1) {
      span(c, y, x0, x1, pen);
    } else {
      span(c, y, std::max(x0, left + 1), std::min(x1, right - 2), brush);
      if (left >= x0 && left <= x1) dot(c, left, y, pen);
      if (right - 1 >= x0 && right - 1 <= x1) dot(c, right - 1, y, pen);
    }
  }
}

}  // namespace

BOOL Rectangle(HDC dc, int left_, int top_, int right_, int bottom_) {
  DeviceContext* c = paintable(dc);
  if (!c) return 0;
  record(*c, "Rectangle %d %d %d %d", left_, top_, right_, bottom_);
  int64_t left = left_, top = top_, right = right_, bottom = bottom_;
  normalise(left, right);
  normalise(top, bottom);
  uint32_t pen = 0, brush = 0;
  const bool outline = pen_colour(*c, pen), fill = brush_colour(*c, brush);
  // Every pixel of the surface painted: the fill reaches one short of the
  // right and bottom edges, the outline onto them.
  const int64_t reach = outline ? 0 : 1;
  const bool covers = fill && left <= 0 && top <= 0 && right >= c->width + reach && bottom >= c->height + reach;
  const uint32_t pen_or_none = outline ? pen : frame::kNoColour;
  if (covers && knows_background(*c) && c->background_left == left && c->background_top == top &&
      c->background_right == right && c->background_bottom == bottom && c->background_pen == pen_or_none &&
      c->background_brush == brush) {
    repaint_background(*c);
  } else {
    // The brush fills inside the outline; without a pen the filled area ends
    // where the outline's right and bottom edges would have been.
    const int64_t inset = outline ? 1 : 0;
    if (fill)
      for (int64_t y = std::max<int64_t>(top + inset, 0); y <= std::min<int64_t>(bottom - 2, c->height - 1); ++y)
        span(*c, y, left + inset, right - 2, brush);
    if (outline && right > left && bottom > top) {
      span(*c, top, left, right - 1, pen);
      span(*c, bottom - 1, left, right - 1, pen);
      // The sides, where they lie on the surface.
      const int64_t y0 = std::max<int64_t>(top, 0), y1 = std::min<int64_t>(bottom - 1, c->height - 1);
      for (const int64_t x : {left, right - 1})
        if (x >= 0 && x < c->width)
          for (int64_t y = y0; y <= y1; ++y) dot(*c, x, y, pen);
    }
  }
  if (covers && keeps_changes(*c)) {
    // Known from here on: nothing drawn over it yet.
    c->background = frame::kBackgroundKnown;
    c->background_left = static_cast<int32_t>(left);
    c->background_top = static_cast<int32_t>(top);
    c->background_right = static_cast<int32_t>(right);
    c->background_bottom = static_cast<int32_t>(bottom);
    c->background_pen = pen_or_none;
    c->background_brush = brush;
    c->drawn_left = c->drawn_top = INT32_MAX;
    c->drawn_right = c->drawn_bottom = INT32_MIN;
  }
  return 1;
}

BOOL Ellipse(HDC dc, int left_, int top_, int right_, int bottom_) {
  DeviceContext* c = paintable(dc);
  if (!c) return 0;
  record(*c, "Ellipse %d %d %d %d", left_, top_, right_, bottom_);
  int64_t left = left_, top = top_, right = right_, bottom = bottom_;
  normalise(left, right);
  normalise(top, bottom);
  if (right == left || bottom == top) return 1;
  uint32_t pen = 0, brush = 0;
  const bool outline = pen_colour(*c, pen), fill = brush_colour(*c, brush);
  const int64_t first = std::max<int64_t>(top, 0), last = std::min<int64_t>(bottom - 1, c->height - 1);
  const EllipseRows shape(left, top, right, bottom);
  // The rows' columns are worked out a run of rows at a time, each apart from
  // the others (the outline looks at the rows above and below as well).
  constexpr int64_t kRun = 32;
  Span rows[kRun + 2];
  for (int64_t from = first; from <= last; from += kRun) {
    const int64_t to = std::min(last, from + kRun - 1);
    for (int64_t y = from - 1; y <= to + 1; ++y) rows[y - from + 1] = shape.row(y);
    for (int64_t y = from; y <= to; ++y) {
      const Span above = rows[y - from], here = rows[y - from + 1], below = rows[y - from + 2];
      if (here.lo > here.hi) continue;
      if (!outline) {
        if (fill) span(*c, y, here.lo, here.hi, brush);
        continue;
      }
      // Interior: pixels whose four neighbours are all inside.
      const int64_t lo = std::max({here.lo + 1, above.lo, below.lo});
      const int64_t hi = std::min({here.hi - 1, above.hi, below.hi});
      if (lo > hi) {
        span(*c, y, here.lo, here.hi, pen);
        continue;
      }
      if (fill) span(*c, y, lo, hi, brush);
      span(*c, y, here.lo, lo - 1, pen);
      span(*c, y, hi + 1, here.hi, pen);
    }
  }
  return 1;
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
  DeviceContext* c = paintable(dc);
  if (!c || !points || count < 2) return 0;
  if (c->call_log) {
    char line[512];
    int used = std::snprintf(line, sizeof line, "Polygon");
    for (int k = 0; k < count && used > 0 && used < static_cast<int>(sizeof line); ++k)
      used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), " %d,%d",
                            static_cast<int>(points[k].x), static_cast<int>(points[k].y));
    record(*c, "%s", line);
  }
  uint32_t pen = 0, brush = 0;
  const bool outline = pen_colour(*c, pen), fill = brush_colour(*c, brush);
  if (fill) {
    int64_t top = points[0].y, bottom = points[0].y;
    for (int k = 1; k < count; ++k) {
      top = std::min<int64_t>(top, points[k].y);
      bottom = std::max<int64_t>(bottom, points[k].y);
    }
    // Crossings of one row; a fixed buffer for the usual small figures.
    double fixed[64];
    std::vector<double> grown;
    double* crossings = fixed;
    if (count > 64) {
      grown.resize(static_cast<size_t>(count));
      crossings = grown.data();
    }
    for (int64_t y = std::max<int64_t>(top, 0); y <= std::min<int64_t>(bottom, c->height - 1); ++y) {
      int n = 0;
      for (int k = 0; k < count; ++k) {
        const POINT& p = points[k];
        const POINT& q = points[(k + 1) % count];
        const int64_t y0 = std::min(p.y, q.y), y1 = std::max(p.y, q.y);
        if (y < y0 || y >= y1) continue;
        crossings[n++] =
            p.x + static_cast<double>(y - p.y) * (static_cast<double>(q.x) - p.x) / (static_cast<double>(q.y) - p.y);
      }
      std::sort(crossings, crossings + n);
      for (int k = 0; k + 1 < n; k += 2) {
        const double from = std::clamp(std::ceil(crossings[k]), -1.0, static_cast<double>(c->width));
        const double to = std::clamp(std::ceil(crossings[k + 1]) - 1, -1.0, static_cast<double>(c->width));
        span(*c, y, static_cast<int64_t>(from), static_cast<int64_t>(to), brush);
      }
    }
  }
  if (outline)
    for (int k = 0; k < count; ++k) {
      const POINT& p = points[k];
      const POINT& q = points[(k + 1) % count];
      line(*c, p.x, p.y, q.x, q.y, pen);
    }
  return 1;
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
  DeviceContext* c = context(dc);
  if (!c) return 0;
  record(*c, "MoveToEx %d %d", x, y);
  if (previous) *previous = POINT{c->current_x, c->current_y};
  c->current_x = x;
  c->current_y = y;
  return 1;
}

BOOL LineTo(HDC dc, int x, int y) {
  DeviceContext* c = context(dc);
  if (!c) return 0;
  record(*c, "LineTo %d %d", x, y);
  uint32_t pen = 0;
  if (paintable(dc) && pen_colour(*c, pen)) line(*c, c->current_x, c->current_y, x, y, pen);
  c->current_x = x;
  c->current_y = y;
  return 1;
}

namespace gdi_testing {

bool use_scan(ScanForm form) {
  g_scan = scan_of(form);
  const Scan plain = scan_of(ScanForm::plain);
  return form == ScanForm::plain || g_scan.first_other != plain.first_other;
}

}  // namespace gdi_testing

#endif
