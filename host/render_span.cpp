// Turned bitmaps, one row of the picture at a time. For each row the columns
// whose sample reads any visible pixel of the bitmap (inside the box round
// them) are found exactly from the transform (and narrowed to the window's
// opening), so the loop visits the turned bitmap's own footprint rather than
// its bounding box; a ring's clear middle is left out the same way, from
// the turned circle. Samples are bilinear with 7-bit weights, four pixels
// read from the bordered bitmap; a sample whose four pixels are all
// transparent is skipped. Where the processor has AVX2, eight samples (then
// four) are made at once, with the same weights and rounding, so the
// pictures are the same either way.
#include "host/render_span.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define PANEL_SPAN_AVX2 1
#endif

namespace host::render::detail {

namespace {
// A hole in the middle narrower than this is not worth the arithmetic.
constexpr double kWorthSkipping = 8;
// Columns of a hole further than this are off any picture.
constexpr double kFarColumn = 1 << 24;
}  // namespace

void PaddedBitmap::assign(const uint32_t* source, int source_stride, int source_width, int source_height) {
  width = source_width;
  height = source_height;
  const size_t s = static_cast<size_t>(width) + 2;
  pixels.assign(s * (static_cast<size_t>(height) + 2), 0);
  for (int y = 0; y < height; ++y)
    std::memcpy(&pixels[(static_cast<size_t>(y) + 1) * s + 1], source + static_cast<std::ptrdiff_t>(y) * source_stride,
                static_cast<size_t>(width) * 4);
  // Where the visible pixels lie: their box, and how near the centre the
  // nearest of them comes (the distance to its square's nearest point).
  const Clip box = visible_box(source, source_stride, width, height);
  left = box.left, top = box.top, right = box.right, bottom = box.bottom;
  const double cx = width / 2.0, cy = height / 2.0;
  double nearest = INFINITY;
  for (int y = top; y < bottom; ++y) {
    const uint32_t* row = source + static_cast<std::ptrdiff_t>(y) * source_stride;
    const double dy = std::max({0.0, y - cy, cy - (y + 1)});
    for (int x = left; x < right; ++x) {
      if (row[x] == 0) continue;
      const double dx = std::max({0.0, x - cx, cx - (x + 1)});
      nearest = std::min(nearest, dx * dx + dy * dy);
    }
  }
  clear_radius = right > left && nearest >= kWorthSkipping * kWorthSkipping ? std::sqrt(nearest) : 0;
}

Clip visible_box(const uint32_t* pixels, int stride, int width, int height) {
  Clip box{width, height, 0, 0};
  for (int y = 0; y < height; ++y) {
    const uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    int first = 0, end = width;
    while (first < width && row[first] == 0) ++first;
    if (first == width) continue;
    while (row[end - 1] == 0) --end;
    box = {std::min(box.left, first), std::min(box.top, y), std::max(box.right, end), y + 1};
  }
  return box.left < box.right ? box : Clip{};
}

void find_row_spans(const uint8_t* bits, int stride, int width, int height, std::vector<std::pair<int, int>>& rows) {
  rows.assign(static_cast<size_t>(std::max(height, 0)), {0, 0});
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = bits + static_cast<std::ptrdiff_t>(y) * stride;
    int first = 0, end = width;
    while (first < width && row[first] == 0) ++first;
    while (end > first && row[end - 1] == 0) --end;
    rows[static_cast<size_t>(y)] = first < end ? std::pair{first, end} : std::pair{0, 0};
  }
}

namespace {

int64_t floor_div(int64_t n, int64_t d) {
  const int64_t q = n / d;
  return (n % d != 0 && ((n < 0) != (d < 0))) ? q - 1 : q;
}
int64_t ceil_div(int64_t n, int64_t d) { return -floor_div(-n, d); }

// Narrows [first, last] to the steps n for which lo <= start + n step <= hi.
void narrow(int64_t start, int64_t step, int64_t lo, int64_t hi, int64_t& first, int64_t& last) {
  if (step == 0) {
    if (start < lo || start > hi) last = first - 1;
    return;
  }
  if (step > 0) {
    first = std::max(first, ceil_div(lo - start, step));
    last = std::min(last, floor_div(hi - start, step));
  } else {
    first = std::max(first, ceil_div(hi - start, step));
    last = std::min(last, floor_div(lo - start, step));
  }
}

// Each 8-bit channel of p times m / 255, rounded.
inline uint32_t multiply(uint32_t p, uint32_t m) {
  uint32_t rb = (p & 0x00FF00FFu) * m + 0x00800080u;
  rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  uint32_t ag = ((p >> 8) & 0x00FF00FFu) * m + 0x00800080u;
  ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
  return rb | ag;
}

inline void over(uint32_t& d, uint32_t s) {
  const uint32_t alpha = s >> 24;
  if (alpha == 255)
    d = s;
  else if (s != 0)
    d = s + multiply(d, 255 - alpha);
}

// The bilinear sample of the 2x2 pixels at top[0], top[1], bottom[0],
// bottom[1], weights 0..127 toward the second column and row.
#if defined(__SSE2__)
inline uint32_t sample(const uint32_t* top, const uint32_t* bottom, int wx, int wy) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i t = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top)), zero);
  const __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bottom)), zero);
  // Down the columns: each channel of both columns, times 128.
  const __m128i v = _mm_add_epi16(_mm_mullo_epi16(t, _mm_set1_epi16(static_cast<int16_t>(128 - wy))),
                                  _mm_mullo_epi16(b, _mm_set1_epi16(static_cast<int16_t>(wy))));
  // Across: left and right of each channel side by side, weighted and summed.
  const __m128i pairs = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));
  __m128i s = _mm_madd_epi16(
      pairs, _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(wx) << 16) | static_cast<uint32_t>(128 - wx))));
  s = _mm_srli_epi32(_mm_add_epi32(s, _mm_set1_epi32(1 << 13)), 14);
  s = _mm_packs_epi32(s, s);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(s, s)));
}
#else
inline uint32_t lerp(uint32_t x, uint32_t y, uint32_t w) {  // 0x00FF00FF lanes, w 0..128
  return ((x * (128 - w) + y * w) >> 7) & 0x00FF00FFu;
}
inline uint32_t sample(const uint32_t* top, const uint32_t* bottom, int wx, int wy) {
  const uint32_t x = static_cast<uint32_t>(wx), y = static_cast<uint32_t>(wy);
  const uint32_t rb = lerp(lerp(top[0] & 0x00FF00FFu, top[1] & 0x00FF00FFu, x),
                           lerp(bottom[0] & 0x00FF00FFu, bottom[1] & 0x00FF00FFu, x), y);
  const uint32_t ag = lerp(lerp((top[0] >> 8) & 0x00FF00FFu, (top[1] >> 8) & 0x00FF00FFu, x),
                           lerp((bottom[0] >> 8) & 0x00FF00FFu, (bottom[1] >> 8) & 0x00FF00FFu, x), y);
  return rb | (ag << 8);
}
#endif

inline bool all_clear(const uint32_t* top, const uint32_t* bottom) {
  uint64_t t, b;
  std::memcpy(&t, top, 8);
  std::memcpy(&b, bottom, 8);
  return (t | b) == 0;
}

#if defined(PANEL_SPAN_AVX2)
// Two neighbouring pixels as one 64-bit lane.
inline long long pair(const uint32_t* row, int32_t at) {
  long long p;
  std::memcpy(&p, row + at, 8);
  return p;
}
inline long long pair(const uint32_t* row, uint32_t at) {
  long long p;
  std::memcpy(&p, row + at, 8);
  return p;
}

// Four picture pixels at a time, where the processor has AVX2: the same
// samples as sample() (the same weights and rounding), the 2x2 pixels of
// each gathered at once. Draws from x while x + 3 <= last and returns where
// it stopped, u and v moved along.
__attribute__((target("avx2"))) int64_t draw_four_at_a_time(const uint32_t* origin, int stride, int64_t& u, int64_t& v,
                                                            int32_t du, int32_t dv, int64_t x, int64_t last,
                                                            uint32_t* out, const uint8_t* coverage, int coverage_x) {
  if (x + 3 > last) return x;
  const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
  // Within the span every sample point fits 32 bits.
  __m128i uu = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(u)), _mm_mullo_epi32(lanes, _mm_set1_epi32(du)));
  __m128i vv = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(v)), _mm_mullo_epi32(lanes, _mm_set1_epi32(dv)));
  const __m128i du4 = _mm_set1_epi32(du * 4), dv4 = _mm_set1_epi32(dv * 4);
  const __m128i rows = _mm_set1_epi32(stride), seven_bits = _mm_set1_epi32(0x7F), full = _mm_set1_epi32(128);
  const __m256i zero = _mm256_setzero_si256(), weight_one = _mm256_set1_epi16(128);
  const __m256i round = _mm256_set1_epi32(1 << 13);
  // Picks, in each 128-bit half, the 16-bit weight of the pixel that half
  // holds (pixels 0 | 2 for the low unpack, 1 | 3 for the high), and the
  // 32-bit pair of horizontal weights likewise.
  const __m256i pick_low16 = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1,  //
                                              4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5);
  const __m256i pick_high16 = _mm256_setr_epi8(2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3,  //
                                               6, 7, 6, 7, 6, 7, 6, 7, 6, 7, 6, 7, 6, 7, 6, 7);
  const __m256i pick_low32 = _mm256_setr_epi8(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3,  //
                                              8, 9, 10, 11, 8, 9, 10, 11, 8, 9, 10, 11, 8, 9, 10, 11);
  const __m256i pick_high32 = _mm256_setr_epi8(4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7,  //
                                               12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15);
  const uint32_t* below = origin + stride;
  for (; x + 3 <= last; x += 4, uu = _mm_add_epi32(uu, du4), vv = _mm_add_epi32(vv, dv4)) {
    const __m128i at = _mm_add_epi32(_mm_mullo_epi32(_mm_srai_epi32(vv, 16), rows), _mm_srai_epi32(uu, 16));
    // Per pixel its two upper and two lower pixels, loaded one pair at a
    // time (faster than the gather instructions on the processors tried).
    alignas(16) int32_t index[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), at);
    const __m256i top = _mm256_set_epi64x(pair(origin, index[3]), pair(origin, index[2]), pair(origin, index[1]),
                                          pair(origin, index[0]));
    const __m256i bottom =
        _mm256_set_epi64x(pair(below, index[3]), pair(below, index[2]), pair(below, index[1]), pair(below, index[0]));
    if (_mm256_testz_si256(_mm256_or_si256(top, bottom), _mm256_or_si256(top, bottom))) continue;
    const __m128i wy = _mm_and_si128(_mm_srli_epi32(vv, 9), seven_bits);
    const __m128i wx = _mm_and_si128(_mm_srli_epi32(uu, 9), seven_bits);
    const __m256i wy16 = _mm256_broadcastsi128_si256(_mm_packs_epi32(wy, wy));
    const __m256i wy_low = _mm256_shuffle_epi8(wy16, pick_low16), wy_high = _mm256_shuffle_epi8(wy16, pick_high16);
    const __m256i across = _mm256_broadcastsi128_si256(_mm_or_si128(_mm_slli_epi32(wx, 16), _mm_sub_epi32(full, wx)));
    const __m256i wx_low = _mm256_shuffle_epi8(across, pick_low32), wx_high = _mm256_shuffle_epi8(across, pick_high32);
    // Down the columns, then across, as sample() does.
    const __m256i v_low =
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(top, zero), _mm256_sub_epi16(weight_one, wy_low)),
                         _mm256_mullo_epi16(_mm256_unpacklo_epi8(bottom, zero), wy_low));
    const __m256i v_high =
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(top, zero), _mm256_sub_epi16(weight_one, wy_high)),
                         _mm256_mullo_epi16(_mm256_unpackhi_epi8(bottom, zero), wy_high));
    __m256i s_low = _mm256_madd_epi16(_mm256_unpacklo_epi16(v_low, _mm256_bsrli_epi128(v_low, 8)), wx_low);
    __m256i s_high = _mm256_madd_epi16(_mm256_unpacklo_epi16(v_high, _mm256_bsrli_epi128(v_high, 8)), wx_high);
    s_low = _mm256_srli_epi32(_mm256_add_epi32(s_low, round), 14);
    s_high = _mm256_srli_epi32(_mm256_add_epi32(s_high, round), 14);
    const __m256i words = _mm256_packs_epi32(s_low, s_high);  // pixels 0, 1 | 2, 3
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
    const __m128i four = _mm256_castsi256_si128(bytes);
    uint32_t* o = out + x;
    uint32_t covered = 0xFFFFFFFFu;
    if (coverage) std::memcpy(&covered, coverage + (x - coverage_x), 4);
    const __m128i alpha = _mm_and_si128(four, _mm_set1_epi32(static_cast<int32_t>(0xFF000000u)));
    if (covered == 0xFFFFFFFFu &&
        _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_set1_epi32(static_cast<int32_t>(0xFF000000u)))) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), four);  // opaque and fully open: replaced
      continue;
    }
    alignas(16) uint32_t samples[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(samples), four);
    for (int k = 0; k < 4; ++k) {
      uint32_t sample_k = samples[k];
      const uint32_t c = (covered >> (8 * k)) & 0xFF;
      if (c == 0) continue;
      if (c != 255) sample_k = multiply(sample_k, c);
      over(o[k], sample_k);
    }
  }
  const int64_t done = x;
  u = _mm_cvtsi128_si32(uu);
  v = _mm_cvtsi128_si32(vv);
  return done;
}

// One half-group of draw_eight_at_a_time: top and bottom pixels with their
// bytes interleaved, down the columns as t * (127 - wy) + b * wy + t (the
// pairs of weights in wy), then across, rounded to 8 bits a channel in
// 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i bilinear_half(__m256i interleaved, __m256i t, __m256i wy, __m256i wx,
                                                             __m256i round) {
  const __m256i down = _mm256_add_epi16(_mm256_maddubs_epi16(interleaved, wy), t);
  const __m256i sum = _mm256_madd_epi16(_mm256_unpacklo_epi16(down, _mm256_bsrli_epi128(down, 8)), wx);
  return _mm256_srli_epi32(_mm256_add_epi32(sum, round), 14);
}

// Eight picture pixels at a time: the same samples again. The eight are
// worked on as two groups of four, samples 0, 1 | 4, 5 and 2, 3 | 6, 7 (the
// low | high halves of the registers), so that the weights each half needs
// lie in the same half of the weight registers, and packing the two groups
// together puts the eight pixels back in order. Down the columns each
// channel is t * (127 - wy) + b * wy + t, the same number as t * (128 - wy)
// + b * wy, so that one multiply-add of bytes makes it. Pixels are found
// from the bordered bitmap's corner, so that their offsets are never
// negative. Takes the bitmap's pixel (0, 0) as origin, like the others.
__attribute__((target("avx2"))) int64_t draw_eight_at_a_time(const uint32_t* origin, int stride, int64_t& u, int64_t& v,
                                                             int32_t du, int32_t dv, int64_t x, int64_t last,
                                                             uint32_t* out, const uint8_t* coverage, int coverage_x) {
  if (x + 7 > last) return x;
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i uu =
      _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(u)), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(du)));
  __m256i vv =
      _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(v)), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(dv)));
  const __m256i du8 = _mm256_set1_epi32(du * 8), dv8 = _mm256_set1_epi32(dv * 8);
  const __m256i rows = _mm256_set1_epi32(stride), seven_bits = _mm256_set1_epi32(0x7F), full = _mm256_set1_epi32(128);
  const __m256i zero = _mm256_setzero_si256(), round = _mm256_set1_epi32(1 << 13);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  // In each half, the 16-bit weight of 32-bit lane k spread over the eight
  // words (group A's low unpack takes lane 0, its high one lane 1, group B's
  // lanes 2 and 3), and the lane's pair of horizontal weights likewise.
  auto words_of = [](int k) { return static_cast<int16_t>(((4 * k + 1) << 8) | (4 * k)); };
  auto pairs_of = [](int k) {
    return static_cast<int32_t>((static_cast<uint32_t>(4 * k + 3) << 24) | ((4 * k + 2) << 16) | ((4 * k + 1) << 8) |
                                (4 * k));
  };
  const __m256i word0 = _mm256_set1_epi16(words_of(0)), word1 = _mm256_set1_epi16(words_of(1));
  const __m256i word2 = _mm256_set1_epi16(words_of(2)), word3 = _mm256_set1_epi16(words_of(3));
  const __m256i pair0 = _mm256_set1_epi32(pairs_of(0)), pair1 = _mm256_set1_epi32(pairs_of(1));
  const __m256i pair2 = _mm256_set1_epi32(pairs_of(2)), pair3 = _mm256_set1_epi32(pairs_of(3));
  const uint32_t* corner = origin - stride - 1;  // the border's corner
  const uint32_t* below = corner + stride;
  const __m256i from_corner = _mm256_set1_epi32(stride + 1);
  const __m256i weight_max = _mm256_set1_epi32(127);
  for (; x + 7 <= last; x += 8, uu = _mm256_add_epi32(uu, du8), vv = _mm256_add_epi32(vv, dv8)) {
    const __m256i at = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(vv, 16), rows), _mm256_srai_epi32(uu, 16)), from_corner);
    alignas(32) uint32_t index[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(index), at);
    const __m256i top_a = _mm256_set_epi64x(pair(corner, index[5]), pair(corner, index[4]), pair(corner, index[1]),
                                            pair(corner, index[0]));
    const __m256i top_b = _mm256_set_epi64x(pair(corner, index[7]), pair(corner, index[6]), pair(corner, index[3]),
                                            pair(corner, index[2]));
    const __m256i bottom_a =
        _mm256_set_epi64x(pair(below, index[5]), pair(below, index[4]), pair(below, index[1]), pair(below, index[0]));
    const __m256i bottom_b =
        _mm256_set_epi64x(pair(below, index[7]), pair(below, index[6]), pair(below, index[3]), pair(below, index[2]));
    const __m256i any = _mm256_or_si256(_mm256_or_si256(top_a, bottom_a), _mm256_or_si256(top_b, bottom_b));
    if (_mm256_testz_si256(any, any)) continue;
    const __m256i wy = _mm256_and_si256(_mm256_srli_epi32(vv, 9), seven_bits);
    const __m256i wx = _mm256_and_si256(_mm256_srli_epi32(uu, 9), seven_bits);
    const __m256i down = _mm256_or_si256(_mm256_slli_epi32(wy, 8), _mm256_sub_epi32(weight_max, wy));
    const __m256i across = _mm256_or_si256(_mm256_slli_epi32(wx, 16), _mm256_sub_epi32(full, wx));
    const __m256i a_low = bilinear_half(_mm256_unpacklo_epi8(top_a, bottom_a), _mm256_unpacklo_epi8(top_a, zero),
                                        _mm256_shuffle_epi8(down, word0), _mm256_shuffle_epi8(across, pair0), round);
    const __m256i a_high = bilinear_half(_mm256_unpackhi_epi8(top_a, bottom_a), _mm256_unpackhi_epi8(top_a, zero),
                                         _mm256_shuffle_epi8(down, word1), _mm256_shuffle_epi8(across, pair1), round);
    const __m256i b_low = bilinear_half(_mm256_unpacklo_epi8(top_b, bottom_b), _mm256_unpacklo_epi8(top_b, zero),
                                        _mm256_shuffle_epi8(down, word2), _mm256_shuffle_epi8(across, pair2), round);
    const __m256i b_high = bilinear_half(_mm256_unpackhi_epi8(top_b, bottom_b), _mm256_unpackhi_epi8(top_b, zero),
                                         _mm256_shuffle_epi8(down, word3), _mm256_shuffle_epi8(across, pair3), round);
    // Samples 0, 1, 2, 3 | 4, 5, 6, 7.
    const __m256i eight = _mm256_packus_epi16(_mm256_packs_epi32(a_low, a_high), _mm256_packs_epi32(b_low, b_high));
    uint32_t* o = out + x;
    uint64_t covered = ~uint64_t{0};
    if (coverage) std::memcpy(&covered, coverage + (x - coverage_x), 8);
    if (covered == ~uint64_t{0} &&
        _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(eight, opaque), opaque)) == -1) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), eight);  // opaque and fully open: replaced
      continue;
    }
    alignas(32) uint32_t samples[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(samples), eight);
    for (int k = 0; k < 8; ++k) {
      uint32_t sample_k = samples[k];
      const auto c = static_cast<uint32_t>((covered >> (8 * k)) & 0xFF);
      if (c == 0) continue;
      if (c != 255) sample_k = multiply(sample_k, c);
      over(o[k], sample_k);
    }
  }
  const int64_t done = x;
  u = _mm256_cvtsi256_si32(uu);
  v = _mm256_cvtsi256_si32(vv);
  return done;
}

bool has_avx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
#endif

}  // namespace

namespace {

// The clip, within the picture and the mask's rectangle; false when nothing
// is left.
bool limit_clip(const Target& target, const SpanMask* mask, Clip& clip) {
  clip.left = std::max(clip.left, 0), clip.top = std::max(clip.top, 0);
  clip.right = std::min(clip.right, target.width), clip.bottom = std::min(clip.bottom, target.height);
  if (mask) {
    clip.left = std::max(clip.left, mask->x), clip.top = std::max(clip.top, mask->y);
    clip.right = std::min(clip.right, mask->x + mask->width),
    clip.bottom = std::min(clip.bottom, mask->y + mask->height);
  }
  return clip.left < clip.right && clip.top < clip.bottom;
}

constexpr int64_t kOne = 65536, kHalf = 32768;

// The sample point of column 0 of row y, as the transform of the pixel's
// centre, less half a pixel.
void row_start(const FixedInverse& m, int y, int64_t& u0, int64_t& v0) {
  const int64_t px = kHalf, py = int64_t{y} * kOne + kHalf;
  u0 = ((int64_t{m.a} * px + int64_t{m.b} * py + kHalf) >> 16) + m.c - kHalf;
  v0 = ((int64_t{m.d} * px + int64_t{m.e} * py + kHalf) >> 16) + m.f - kHalf;
}

// One sample, one pixel: the plain form of the loops.
inline void draw_one(const uint32_t* origin, int stride, int64_t u, int64_t v, uint32_t& out, uint32_t coverage) {
  const int64_t iu = u >> 16, iv = v >> 16;  // -1 .. width - 1, -1 .. height - 1
  const uint32_t* top = origin + iv * stride + iu;
  const uint32_t* bottom = top + stride;
  if (all_clear(top, bottom) || coverage == 0) return;
  uint32_t s = sample(top, bottom, static_cast<int>((u >> 9) & 0x7F), static_cast<int>((v >> 9) & 0x7F));
  if (coverage != 255) s = multiply(s, coverage);
  over(out, s);
}

// The columns (first, end) of the row, exclusive, whose samples lie so deep
// inside the bitmap's clear hole that none of the four pixels they read is
// visible; false when the row misses the hole.
bool hole_columns(const PaddedBitmap& bitmap, const FixedInverse& m, int64_t u0, int64_t v0, int64_t& first,
                  int64_t& end) {
  // A sample at q reads pixels whose squares lie within 2 * sqrt(2) of q;
  // a little more is kept for the rounding of the arithmetic below.
  const double r = bitmap.clear_radius - 3;
  if (r <= 0) return false;
  const double px = u0 / 65536.0 - bitmap.width / 2.0, py = v0 / 65536.0 - bitmap.height / 2.0;
  const double gx = m.a / 65536.0, gy = m.d / 65536.0;
  // |p + x g|^2 < r^2, a quadratic in x.
  const double a = gx * gx + gy * gy, b = 2 * (px * gx + py * gy), c = px * px + py * py - r * r;
  if (!(a > 0)) return false;
  const double disc = b * b - 4 * a * c;
  if (!(disc > 0)) return false;
  const double root = std::sqrt(disc);
  const double x1 = (-b - root) / (2 * a), x2 = (-b + root) / (2 * a);
  if (!(x2 - x1 > 2) || std::abs(x1) > kFarColumn || std::abs(x2) > kFarColumn) return false;
  first = static_cast<int64_t>(std::floor(x1));
  end = static_cast<int64_t>(std::ceil(x2));
  return end - first > 1;
}

}  // namespace

void draw_turned(const PaddedBitmap& bitmap, const FixedInverse& m, const Target& target, Clip clip,
                 const SpanMask* mask) {
  if (bitmap.empty() || bitmap.right <= bitmap.left || !limit_clip(target, mask, clip)) return;

  // A sample point s (16.16, already less half a pixel) reads columns
  // floor(s) and floor(s) + 1: some visible pixel of the bitmap while
  // floor(s) lies in left - 1 .. right - 1.
  const int64_t u_lo = int64_t{bitmap.left - 1} * kOne, u_hi = int64_t{bitmap.right} * kOne - 1;
  const int64_t v_lo = int64_t{bitmap.top - 1} * kOne, v_hi = int64_t{bitmap.bottom} * kOne - 1;
  const int stride = bitmap.stride();
  const uint32_t* origin = bitmap.pixels.data() + stride + 1;  // bitmap pixel (0, 0)
#if defined(PANEL_SPAN_AVX2)
  const bool avx2 = has_avx2();
#endif

  for (int y = clip.top; y < clip.bottom; ++y) {
    int64_t first = clip.left, last = clip.right - 1;
    if (mask) {
      const auto [open_first, open_end] = mask->rows[y - mask->y];
      first = std::max<int64_t>(first, mask->x + open_first);
      last = std::min<int64_t>(last, mask->x + open_end - 1);
      if (first > last) continue;
    }
    int64_t u0, v0;
    row_start(m, y, u0, v0);
    narrow(u0, m.a, u_lo, u_hi, first, last);
    narrow(v0, m.d, v_lo, v_hi, first, last);
    if (first > last) continue;

    uint32_t* out = target.pixels + static_cast<std::ptrdiff_t>(y) * target.stride;
    const uint8_t* coverage = mask ? mask->bits + static_cast<std::ptrdiff_t>(y - mask->y) * mask->stride : nullptr;
    // Columns from..to, both included.
    auto run = [&](int64_t from, int64_t to) {
      if (from > to) return;
      int64_t x = from, u = u0 + from * m.a, v = v0 + from * m.d;
#if defined(PANEL_SPAN_AVX2)
      if (avx2) {
        const int coverage_x = mask ? mask->x : 0;
        x = draw_eight_at_a_time(origin, stride, u, v, m.a, m.d, x, to, out, coverage, coverage_x);
        x = draw_four_at_a_time(origin, stride, u, v, m.a, m.d, x, to, out, coverage, coverage_x);
      }
#endif
      for (; x <= to; ++x, u += m.a, v += m.d)
        draw_one(origin, stride, u, v, out[x], coverage ? coverage[x - mask->x] : 255);
    };
    // A ring's hole: the columns between its edges read nothing visible.
    int64_t hole_first, hole_end;
    if (bitmap.clear_radius > 0 && hole_columns(bitmap, m, u0, v0, hole_first, hole_end) && hole_first < last &&
        hole_end > first) {
      run(first, std::min(last, hole_first));
      run(std::max(first, hole_end), last);
    } else {
      run(first, last);
    }
  }
}

void draw_turned_plain(const PaddedBitmap& bitmap, const FixedInverse& m, const Target& target, Clip clip,
                       const SpanMask* mask) {
  if (bitmap.empty() || !limit_clip(target, mask, clip)) return;
  const int stride = bitmap.stride();
  const uint32_t* origin = bitmap.pixels.data() + stride + 1;
  for (int y = clip.top; y < clip.bottom; ++y) {
    int64_t u0, v0;
    row_start(m, y, u0, v0);
    uint32_t* out = target.pixels + static_cast<std::ptrdiff_t>(y) * target.stride;
    for (int x = clip.left; x < clip.right; ++x) {
      const int64_t u = u0 + x * int64_t{m.a}, v = v0 + x * int64_t{m.d};
      // Beyond the border every pixel read is transparent.
      if (u < -kOne || u >= int64_t{bitmap.width} * kOne || v < -kOne || v >= int64_t{bitmap.height} * kOne) continue;
      const uint32_t c =
          mask ? mask->bits[static_cast<std::ptrdiff_t>(y - mask->y) * mask->stride + (x - mask->x)] : 255;
      draw_one(origin, stride, u, v, out[x], c);
    }
  }
}

}  // namespace host::render::detail
