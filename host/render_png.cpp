// PNG files for rendered pictures, written by the host's own encoder (no
// library: every build has it, the ones without the renderer too). Read
// through libpng, where the renderer is (render_png_read.cpp).
#if defined(__linux__)
#include <sched.h>
#endif

// The vector paths are for 64-bit x86 outside Windows: there GCC keeps the
// stack 16-byte aligned only, and spills 32-byte registers to it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define PANEL_PNG_VECTORS 1
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "host/atomic_file.h"
#include "host/render.h"
#include "host/render_png.h"

namespace host::render {

Rgba Image::rgba(int x, int y) const {
  const uint32_t p = at(x, y);
  const uint32_t a = p >> 24;
  if (a == 0) return {};
  auto straight = [a](uint32_t c) { return static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
  return {straight((p >> 16) & 0xFF), straight((p >> 8) & 0xFF), straight(p & 0xFF), static_cast<uint8_t>(a)};
}

namespace {

// Premultiplied to straight, exactly as Image::rgba rounds: [alpha][channel].
const std::array<std::array<uint8_t, 256>, 256>& straight_table() {
  static const auto table = [] {
    std::array<std::array<uint8_t, 256>, 256> t{};
    for (uint32_t a = 1; a < 256; ++a)
      for (uint32_t c = 0; c < 256; ++c) t[a][c] = static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + a / 2) / a));
    return t;
  }();
  return table;
}

// One row as straight RGBA bytes: opaque and clear pixels need no division.
void straight_row(const uint32_t* in, int width, uint8_t* out) {
  const auto& table = straight_table();
  for (int x = 0; x < width; ++x, out += 4) {
    const uint32_t p = in[x], a = p >> 24;
    if (a == 255) {
      out[0] = static_cast<uint8_t>(p >> 16), out[1] = static_cast<uint8_t>(p >> 8), out[2] = static_cast<uint8_t>(p);
      out[3] = 255;
    } else if (a == 0) {
      out[0] = out[1] = out[2] = out[3] = 0;
    } else {
      const auto& t = table[a];
      out[0] = t[(p >> 16) & 0xFF], out[1] = t[(p >> 8) & 0xFF], out[2] = t[p & 0xFF];
      out[3] = static_cast<uint8_t>(a);
    }
  }
}

// ------------------------------------------------------------ encoder ----
//
// The file is written by the host's own deflate coder: one block of the
// fixed codes (a block a band, for a big picture: see "bands" below), rows
// without a filter, and three kinds of pieces: a run of
// pixels repeating the ones above them (a copy one row back), a run of
// pixels repeating their left neighbour and not the one above (a copy one
// pixel back), and the four bytes of any other pixel. Gauge pictures are mostly flat paint and smooth fills, so the
// copies carry most of a picture; a picture with no repeats at all comes to about its pixels' size.

// Bit codes of the fixed tables, first bit lowest (as the stream sends them).
struct Code {
  uint32_t bits;
  uint32_t count;
};

uint32_t reversed(uint32_t code, uint32_t count) {
  uint32_t r = 0;
  for (uint32_t i = 0; i < count; ++i) r |= ((code >> i) & 1) << (count - 1 - i);
  return r;
}

struct FixedCodes {
  std::array<Code, 256> literal{};
  std::array<Code, 259> length{};  // 3 .. 258: the length's code and its extra bits
  Code end{};
  FixedCodes() {
    for (uint32_t c = 0; c < 256; ++c)
      literal[c] = c < 144 ? Code{reversed(0x30 + c, 8), 8} : Code{reversed(0x190 + c - 144, 9), 9};
    end = {reversed(0, 7), 7};
    static constexpr uint16_t kBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr uint8_t kExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    for (uint32_t n = 3; n <= 258; ++n) {
      uint32_t k = 28;
      while (kBase[k] > n) --k;
      const uint32_t symbol = 257 + k;
      const Code c = symbol < 280 ? Code{reversed(symbol - 256, 7), 7} : Code{reversed(0xC0 + symbol - 280, 8), 8};
      length[n] = {c.bits | ((n - kBase[k]) << c.count), c.count + kExtra[k]};
    }
  }
  // A distance's code and extra bits (1 .. 32768).
  static Code distance(uint32_t d) {
    static constexpr uint16_t kBase[] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                         33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                         1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    uint32_t k = 29;
    while (kBase[k] > d) --k;
    const uint32_t extra = k < 4 ? 0 : k / 2 - 1;
    return {reversed(k, 5) | ((d - kBase[k]) << 5), 5 + extra};
  }
};

const FixedCodes& fixed_codes() {
  static const FixedCodes codes;
  return codes;
}

// The fixed codes of two literal bytes, lo then hi, for pair[lo | hi << 8]:
// the bits below, their count from bit 24.
class PairCodes {
 public:
  static constexpr unsigned kCountShift = 24;
  explicit PairCodes(const FixedCodes& codes) : pair_(65536) {
    for (uint32_t v = 0; v < 65536; ++v) {
      const Code& lo = codes.literal[v & 0xFF];
      const Code& hi = codes.literal[v >> 8];
      pair_[v] = (lo.bits | (hi.bits << lo.count)) | ((lo.count + hi.count) << kCountShift);
    }
  }
  const uint32_t* data() const { return pair_.data(); }

 private:
  std::vector<uint32_t> pair_;
};

// The pieces of a copy from above and from the left: n pixels (1 .. 64,
// 4 .. 256 bytes), the length's code and the distance's code in one.
// From above at [n], from the left at [kLeft + n].
struct CopyCodes {
  static constexpr size_t kLeft = 65;
  std::array<uint64_t, 2 * kLeft> bits{};
  std::array<uint32_t, 2 * kLeft> count{};
  void assign(const FixedCodes& codes, size_t at, const Code& distance) {
    for (size_t n = 1; n <= 64; ++n) {
      const Code& length = codes.length[n * 4];
      bits[at + n] = length.bits | (static_cast<uint64_t>(distance.bits) << length.count);
      count[at + n] = length.count + distance.count;
    }
  }
};

// Bits into bytes, first bit lowest. The caller makes sure of the room: a
// put writes eight bytes, of which it keeps the whole ones.
struct BitSink {
  uint8_t* at;
  uint64_t acc = 0;
  unsigned pending = 0;  // bits in acc, at most 7 between puts

  void put(uint64_t bits, unsigned count) {  // count at most 56
    acc |= bits << pending;
    pending += count;
    store(acc);
    at += pending >> 3;
    acc >>= pending & 56;
    pending &= 7;
  }
  // To the next byte's edge (the partial byte is already stored).
  void align() {
    at += pending > 0;
    acc = 0, pending = 0;
  }
  void store(uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
#else
    std::memcpy(at, &v, 8);
#endif
  }
};

// Room for the bands a thread codes, kept between pictures and never
// cleared: only what is written is read. A band's bytes stay where they
// were written until the thread's next picture (the asking thread may be
// copying them while their helper codes its next band), so more room is a
// new block rather than a bigger one; the older blocks go when the next
// picture begins.
class Room {
 public:
  // Begins a band with at least need bytes of room; gives its first byte.
  uint8_t* begin(size_t need) {
    if (blocks_.empty() || used_ + need > size_) add(need);
    return blocks_.back().get() + used_;
  }
  // At least need bytes past the written ones of the band at band (moved
  // to a new block when this one has too little); gives where the band is.
  uint8_t* reserve(uint8_t* band, size_t written, size_t need) {
    if (band + written + need <= blocks_.back().get() + size_) return band;
    add(written + need);
    std::memcpy(blocks_.back().get(), band, written);
    return blocks_.back().get();
  }
  // Ends the band begun last, of bytes bytes.
  void end(size_t bytes) { used_ += bytes; }
  // A new picture: the bands before it are no longer read.
  void next_picture() {
    if (blocks_.size() > 1) blocks_.erase(blocks_.begin(), blocks_.end() - 1);
    used_ = 0;
  }

 private:
  void add(size_t need) {
    const size_t size = std::max(size_ * 2, need + 65536);
    blocks_.emplace_back(new uint8_t[size]);
    size_ = size;
    used_ = 0;
  }
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  size_t size_ = 0;  // of the last block
  size_t used_ = 0;  // of the last block
};

void put_big_endian(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24), p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8), p[3] = static_cast<uint8_t>(v);
}

// --------------------------------------------------------- the check ----
//
// A chunk's check (CRC-32, as zlib's crc32): where the processor has
// carry-less multiplication, 64 bytes a step are folded into four 16-byte
// remainders of the same check, and the last remainder and the tail go
// through the byte table.

const std::array<uint32_t, 256>& crc_table() {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

uint32_t crc_bytes(uint32_t c, const uint8_t* p, size_t n) {  // c not inverted
  const auto& t = crc_table();
  for (size_t i = 0; i < n; ++i) c = t[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c;
}

#if defined(PANEL_PNG_VECTORS)
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

__attribute__((target("pclmul,sse4.1"))) uint32_t crc_folded(uint32_t c, const uint8_t* p, size_t n) {
  // x^(4 x 128 + 32) and x^(4 x 128 - 32), x^(128 + 32) and x^(128 - 32) mod P, bits reflected
  const __m128i by_four = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i by_one = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  p += 64, n -= 64;
  for (; n >= 64; p += 64, n -= 64) {
    x0 = _mm_xor_si128(fold(x0, by_four), load(p));
    x1 = _mm_xor_si128(fold(x1, by_four), load(p + 16));
    x2 = _mm_xor_si128(fold(x2, by_four), load(p + 32));
    x3 = _mm_xor_si128(fold(x3, by_four), load(p + 48));
  }
  __m128i x = _mm_xor_si128(fold(x0, by_one), x1);
  x = _mm_xor_si128(fold(x, by_one), x2);
  x = _mm_xor_si128(fold(x, by_one), x3);
  for (; n >= 16; p += 16, n -= 16) x = _mm_xor_si128(fold(x, by_one), load(p));
  uint8_t rest[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), x);
  return crc_bytes(crc_bytes(0, rest, 16), p, n);
}
#endif

uint32_t crc(uint32_t crc, const uint8_t* p, size_t n, bool plain) {
  uint32_t c = ~crc;
#if defined(PANEL_PNG_VECTORS)
  static const bool pclmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  if (pclmul && !plain && n >= 64) return ~crc_folded(c, p, n);
#endif
  (void)plain;
  return ~crc_bytes(c, p, n);
}

// A chunk's length and check, its type and data standing at start + 4.
void close_chunk(uint8_t* start, size_t data, bool plain) {
  put_big_endian(start, static_cast<uint32_t>(data));
  put_big_endian(start + 8 + data, crc(0, start + 4, data + 4, plain));
}

// ------------------------------------------------------------ one row ----
//
// Reading a row gives its straight bytes (after the filter byte), the
// stream's check carried over them, and two bit masks of the row's pixels:
// those repeating the pixel above and those repeating their left neighbour.
// The masks have a zero word past the row's end.

// The stream's running check of the uncompressed bytes (Adler-32).
constexpr uint32_t kAdlerBase = 65521;
constexpr size_t kAdlerBlock = 5536;  // bytes summed before the sums must be reduced (32 x 173)

struct Adler {
  uint32_t a = 1, b = 0;  // of no bytes
  uint32_t value() const { return a | (b << 16); }
  void bytes(const uint8_t* p, size_t n) {
    while (n > 0) {
      const size_t block = std::min(n, kAdlerBlock);
      for (size_t i = 0; i < block; ++i) a += p[i], b += a;
      a %= kAdlerBase, b %= kAdlerBase;
      p += block, n -= block;
    }
  }
};

struct RowMasks {
  uint64_t* up;
  uint64_t* left;
};

void read_row_plain(const uint32_t* pixels, const uint32_t* above, size_t width, uint8_t* row, RowMasks masks,
                    Adler& check) {
  straight_row(pixels, static_cast<int>(width), row + 1);
  check.bytes(row, 1 + width * 4);
  const size_t words = width / 64 + 2;
  std::fill_n(masks.up, words, 0);
  std::fill_n(masks.left, words, 0);
  for (size_t x = 0; x < width; ++x) {
    const uint64_t bit = uint64_t{1} << (x & 63);
    if (above && above[x] == pixels[x]) masks.up[x >> 6] |= bit;
    if (x > 0 && pixels[x - 1] == pixels[x]) masks.left[x >> 6] |= bit;
  }
}

#if defined(PANEL_PNG_VECTORS)
// The sum of the eight 32-bit lanes.
__attribute__((target("avx2"))) inline uint64_t sum(const __m256i& v) {
  const __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  const __m128i t = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(t, _mm_shuffle_epi32(t, 0xB1))));
}

// The check's sums of 32-byte steps: of the bytes, of the bytes' sums before
// each step, and of the bytes weighted by their place in the step.
struct AdlerSums {
  __m256i bytes, before, weighted;
  size_t steps;
};

// The sums into the check.
__attribute__((target("avx2"))) inline void fold_sums(AdlerSums& s, uint64_t& a, uint64_t& b) {
  b += a * 32 * s.steps + 32 * sum(s.before) + sum(s.weighted);
  a += sum(s.bytes);
  a %= kAdlerBase, b %= kAdlerBase;
  s.bytes = s.before = s.weighted = _mm256_setzero_si256();
  s.steps = 0;
}

// Eight pixels a step: opaque and clear ones turned straight by a byte
// shuffle, the check summed from the same register, the masks from two
// compares.
__attribute__((target("avx2"))) void read_row_avx2(const uint32_t* pixels, const uint32_t* above, size_t width,
                                                   uint8_t* row, RowMasks masks, Adler& check) {
  uint64_t a = check.a, b = check.b + check.a;  // the filter byte, 0
  const __m256i zero = _mm256_setzero_si256(), ones = _mm256_set1_epi16(1);
  const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                           13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i to_rgba = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4, 7,
                                           10, 9, 8, 11, 14, 13, 12, 15);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i shift_one = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
  const auto& table = straight_table();
  AdlerSums sums{zero, zero, zero, 0};
  uint8_t* out = row + 1;
  uint64_t up_word = 0, left_word = 0;
  size_t x = 0;
  for (; x + 8 <= width; x += 8) {
    // Pictures are read once, from memory: ask for the bytes 2 KiB ahead.
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(pixels + x) + 2048), _MM_HINT_T0);
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + x));
    const __m256i a_only = _mm256_and_si256(p, alpha);
    const __m256i opaque = _mm256_cmpeq_epi32(a_only, alpha);
    const __m256i clear = _mm256_cmpeq_epi32(a_only, zero);
    __m256i d = _mm256_and_si256(_mm256_shuffle_epi8(p, to_rgba), opaque);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x * 4), d);
    if (const unsigned partial =
            ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(opaque, clear)))) & 0xFF) {
      for (unsigned m = partial; m != 0; m &= m - 1) {
        const size_t i = x + static_cast<size_t>(__builtin_ctz(m));
        const uint32_t q = pixels[i], qa = q >> 24;
        const auto& t = table[qa];
        uint8_t* o = out + i * 4;
        o[0] = t[(q >> 16) & 0xFF], o[1] = t[(q >> 8) & 0xFF], o[2] = t[q & 0xFF], o[3] = static_cast<uint8_t>(qa);
      }
      d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + x * 4));
    }
    sums.before = _mm256_add_epi32(sums.before, sums.bytes);
    sums.bytes = _mm256_add_epi32(sums.bytes, _mm256_sad_epu8(d, zero));
    sums.weighted = _mm256_add_epi32(sums.weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(d, weights), ones));
    if (++sums.steps == kAdlerBlock / 32) fold_sums(sums, a, b);

    // The masks' words are made in registers and stored whole.
    const unsigned shift = static_cast<unsigned>(x & 63);
    if (above) {
      const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + x));
      const auto m = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(p, u))));
      up_word |= static_cast<uint64_t>(m) << shift;
    }
    const __m256i l = x > 0 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + x - 1))
                            : _mm256_permutevar8x32_epi32(p, shift_one);
    auto m = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(p, l))));
    if (x == 0) m &= ~1u;
    left_word |= static_cast<uint64_t>(m) << shift;
    if (shift == 56) {
      masks.up[x >> 6] = up_word, masks.left[x >> 6] = left_word;
      up_word = left_word = 0;
    }
  }
  masks.up[x >> 6] = up_word, masks.left[x >> 6] = left_word;  // the last word, begun or not
  fold_sums(sums, a, b);
  check.a = static_cast<uint32_t>(a), check.b = static_cast<uint32_t>(b);
  if (x < width) {
    straight_row(pixels + x, static_cast<int>(width - x), out + x * 4);
    check.bytes(out + x * 4, (width - x) * 4);
    for (; x < width; ++x) {
      const uint64_t bit = uint64_t{1} << (x & 63);
      if (above && above[x] == pixels[x]) masks.up[x >> 6] |= bit;
      if (x > 0 && pixels[x - 1] == pixels[x]) masks.left[x >> 6] |= bit;
    }
  }
}
#endif

// A row's pieces: each pixel repeating the one above is copied from
// above, each other one repeating its left neighbour from the left, and
// each repeating neither written as its four bytes; a piece is a run of
// one kind (a copy at most 64 pixels). The pieces' first pixels are found a
// word at a time, so the kind of a piece is looked up, not branched on.
void write_row(BitSink& sink, RowMasks masks, const uint8_t* straight, size_t width, const CopyCodes& copies,
               const PairCodes& pairs, uint64_t* starts) {
  const size_t words = (width + 63) / 64;
  uint64_t up_before = 0, left_before = 0;  // the last bits of the word before
  for (size_t i = 0; i < words; ++i) {
    const uint64_t up = masks.up[i], from_left = masks.left[i] & ~up;
    const uint64_t valid = i + 1 < words || width % 64 == 0 ? ~uint64_t{0} : (uint64_t{1} << (width % 64)) - 1;
    const uint64_t neither = ~(up | masks.left[i]) & valid;
    starts[i] = neither | (up & ~((up << 1) | up_before)) | (from_left & ~((from_left << 1) | left_before));
    up_before = up >> 63, left_before = from_left >> 63;
  }
  starts[0] &= ~uint64_t{1};  // the first piece starts at 0
  BitSink w = sink;           // in registers: the bytes it writes could be anything to the compiler
  const uint32_t* const pair = pairs.data();
  const uint64_t* const copy_bits = copies.bits.data();
  const uint32_t* const copy_count = copies.count.data();
  size_t from = 0;
  // The kind of the piece at from: which copy (0 above, 65 left), and all
  // ones for a copy, none for a pixel's four bytes.
  size_t from_copy = (masks.up[0] & 1) ? 0 : CopyCodes::kLeft;
  uint64_t from_is_copy = uint64_t{0} - (masks.up[0] & 1);
  auto piece = [&](size_t to) __attribute__((always_inline)) {
    size_t n = to - from;
    for (; n > 64; n -= 64) w.put(copy_bits[from_copy + 64], copy_count[from_copy + 64]);
    const uint8_t* b = straight + from * 4;
    const uint32_t lo = pair[b[0] | (b[1] << 8)], hi = pair[b[2] | (b[3] << 8)];
    const unsigned lo_count = lo >> PairCodes::kCountShift;
    const uint64_t four = (lo & 0xFFFFFF) | (static_cast<uint64_t>(hi & 0xFFFFFF) << lo_count);
    const unsigned four_count = lo_count + (hi >> PairCodes::kCountShift);
    const uint64_t bits = (copy_bits[from_copy + n] & from_is_copy) | (four & ~from_is_copy);
    const unsigned count = (copy_count[from_copy + n] & static_cast<unsigned>(from_is_copy)) |
                           (four_count & ~static_cast<unsigned>(from_is_copy));
    w.put(bits, count);
  };
  for (size_t i = 0; i < words; ++i) {
    const uint64_t up = masks.up[i], copy = up | masks.left[i];
    for (uint64_t bits = starts[i]; bits != 0; bits &= bits - 1) {
      const unsigned s = static_cast<unsigned>(std::countr_zero(bits));
      const size_t to = i * 64 + s;
      piece(to);
      from = to;
      from_copy = ((~up >> s) & 1) * CopyCodes::kLeft;
      from_is_copy = uint64_t{0} - ((copy >> s) & 1);
    }
  }
  piece(width);
  sink = w;
}

// ------------------------------------------------------------- bands ----
//
// A big picture is written in horizontal bands, each its own deflate block
// in its own IDAT chunk, so that several threads can code it at once. A
// band stands alone for the coder only: its first row may still copy from
// the row above it, the last of the band before, since the reader's window
// runs across the whole stream. Every band but the last ends its block with
// an empty stored block (a non-final block header, then 00 00 FF FF at a
// byte's edge), so the bands' bytes follow one another as they stand; the
// last band's block is the final one. The stream's check is made from the
// bands' checks. Where the bands fall depends on the picture's size alone,
// never on the threads at hand: a picture gives the same bytes on every
// machine, from one thread or many. A small picture is one band, the
// whole file coded on the calling thread.

// Measured on gauge pictures: bands of about 4096 pixels code in a few
// microseconds each, so the threads finish a picture close together. With
// the helpers still looking for work between pictures, two bands already
// pay (a set of gauges codes about a sixth faster than when pictures under
// 20480 pixels were one band).
constexpr size_t kBandPixels = 4096;    // a band's pixels, at least (whole rows)
constexpr size_t kBandedPixels = 8192;  // pictures of fewer pixels are one band

size_t band_rows(size_t width, size_t height) {
  if (width * height < kBandedPixels) return height;
  return std::min(height, (kBandPixels + width - 1) / width);
}

// The check of two runs of bytes from each one's own check, the second run
// len bytes long (zlib's adler32_combine): the second run's sums started
// from 1, not from the first run's sum.
uint32_t adler_combine(uint32_t first, uint32_t second, size_t len) {
  const uint64_t a1 = first & 0xFFFF, b1 = first >> 16, a2 = second & 0xFFFF, b2 = second >> 16;
  const uint64_t n = len % kAdlerBase;
  const uint64_t a = (a1 + a2 + kAdlerBase - 1) % kAdlerBase;
  const uint64_t b = (b1 + b2 + n * a1 + kAdlerBase - n) % kAdlerBase;
  return static_cast<uint32_t>(a | (b << 16));
}

// What every band of a picture shares.
struct Plan {
  const Image* image;
  bool plain;
  size_t rows;  // a band's rows (the last band's may be fewer)
  size_t bands;
  bool above_in_reach;
  CopyCodes copies;
};

// A band as coded: its chunk's type and data, the stream's head in the
// first band and the stream's check after the last not yet.
struct Band {
  const uint8_t* data;
  size_t size;

  uint32_t crc;    // of those bytes
  uint32_t adler;  // of the band's rows, filter bytes and all
  size_t raw;      // the rows' bytes
};

// A band's place in a job: the band once coded, and whether it is.
struct BandSlot {
  static constexpr uint32_t kPending = 0, kDone = 1, kNoRoom = 2;
  Band band;
  uint32_t state = kPending;  // read and written through std::atomic_ref once the job is handed out
};

// A thread's rooms for coding bands, kept between pictures.
struct BandRoom {
  Room room;
  std::vector<uint8_t> row;
  std::vector<uint64_t> bits;
};

// Codes the band's rows into a block of its room.
Band encode_band(const Plan& plan, size_t band, BandRoom& r) {
  const FixedCodes& codes = fixed_codes();
  static const PairCodes pairs(codes);
  const Image& image = *plan.image;
  const size_t width = static_cast<size_t>(image.width), height = static_cast<size_t>(image.height);
  const size_t row_bytes = 1 + width * 4;
  const size_t words = width / 64 + 2;
  r.row.resize(row_bytes);
  r.bits.resize(3 * words);
  const RowMasks masks{r.bits.data(), r.bits.data() + words};
  uint64_t* const starts = r.bits.data() + 2 * words;
  const size_t most_per_row = (8 + 36 * width) / 8 + 16;  // every pixel a literal
  const size_t y0 = band * plan.rows, y1 = std::min(height, y0 + plan.rows);
  const bool first = band == 0, last = y1 == height;

  uint8_t* data = r.room.begin(16 + most_per_row);
  std::memcpy(data, "IDAT", 4);
  size_t head = 4;
  if (first) data[head] = 0x78, data[head + 1] = 0x01, head += 2;  // a deflate stream, 32 KiB window
  BitSink w{data + head};
  w.put(last ? 0b011 : 0b010, 3);  // fixed codes, the last block or not

  Adler check;
  for (size_t y = y0; y < y1; ++y) {
    const size_t at = static_cast<size_t>(w.at - data);
    data = r.room.reserve(data, at, most_per_row);
    w.at = data + at;

    const uint32_t* pixels = &image.pixels[y * width];
    const uint32_t* up = y > 0 && plan.above_in_reach ? pixels - width : nullptr;
#if defined(PANEL_PNG_VECTORS)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && !plan.plain)
      read_row_avx2(pixels, up, width, r.row.data(), masks, check);
    else
#endif
      read_row_plain(pixels, up, width, r.row.data(), masks, check);

    w.put(codes.literal[0].bits, codes.literal[0].count);  // the filter byte: none
    write_row(w, masks, r.row.data() + 1, width, plan.copies, pairs, starts);
  }
  const size_t at = static_cast<size_t>(w.at - data);
  data = r.room.reserve(data, at, 64);
  w.at = data + at;
  w.put(codes.end.bits, codes.end.count);
  if (!last) {
    w.put(0b000, 3);  // an empty stored block: the next band starts at a byte's edge
    w.align();
    static constexpr uint8_t kEmpty[] = {0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(w.at, kEmpty, 4);
    w.at += 4;
  } else {
    w.align();
  }
  const size_t size = static_cast<size_t>(w.at - data);
  r.room.end(size);
  return {data, size, crc(0, data, size, plan.plain), check.value(), (y1 - y0) * row_bytes};
}

// ------------------------------------------------------- the helpers ----
//
// The host draws and writes its pictures on one thread; these threads only
// code a big picture's bands alongside the thread that asked for the file.
// A helper reads nothing but the picture it is handed (read-only, for the
// length of the call) and the plan, and writes nothing but its own band
// room and its bands' entries in the job. The asking thread takes bands
// too, then writes the file band by band, each as soon as it is done (a
// band's entry is published by its state, with release and acquire), so
// the copying overlaps the helpers' last bands; no helper holds the job
// once the call returns. An idle helper looks for the next picture for 50 microseconds
// (pictures are often asked for one after another, and waking a sleeping
// thread takes tens of microseconds: a set of pictures is coded about a
// third faster than with 5), then sleeps until it is woken.

// One picture's bands, handed out one at a time.
struct Job {
  const Plan* plan;
  uint32_t helpers = 0;           // the helpers that may take bands
  std::atomic<size_t> next{0};    // the next band nobody took
  std::atomic<uint32_t> left{0};  // bands not done
  BandSlot* bands;
};

inline void pause() {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
  __builtin_ia32_pause();
#endif
}

// Takes bands until none is left; each band is marked done as it ends,
// or, when no room could be had for it, left for the asking thread to try
// again as it writes the file (its own failure is then the caller's to see).
// Every band taken ends one way or the other, so a job always finishes.
void take_bands(Job& job, BandRoom& r) {
  r.room.next_picture();
  for (size_t b; (b = job.next.fetch_add(1, std::memory_order_relaxed)) < job.plan->bands;) {
    BandSlot& slot = job.bands[b];
    uint32_t state = BandSlot::kDone;
    try {
      slot.band = encode_band(*job.plan, b, r);
    } catch (const std::exception&) {
      state = BandSlot::kNoRoom;
    }
    std::atomic_ref<uint32_t>(slot.state).store(state, std::memory_order_release);
    job.left.fetch_sub(1, std::memory_order_acq_rel);
    job.left.notify_all();  // the asking thread waits for each band in turn
  }
}

class Helpers {
 public:
  static constexpr unsigned kMostThreads = 8;  // the asking thread and seven helpers (eight measured faster than four)
  static constexpr auto kLookFor = std::chrono::microseconds(50);

  static Helpers& get() {
    static Helpers helpers;
    return helpers;
  }
  uint32_t count() const { return static_cast<uint32_t>(threads_.size()); }

  // Hands the job's bands to the helpers as well as this thread, unless
  // another thread has the helpers (then the lock is empty and this thread
  // codes alone). finish() must follow while the lock is held.
  std::unique_lock<std::mutex> start(Job& job) {
    std::unique_lock<std::mutex> lock(busy_, std::try_to_lock);
    if (!lock.owns_lock()) return lock;
    job_.store(&job);
    generation_.fetch_add(1);
    generation_.notify_all();
    return lock;
  }

  // Waits for band b of a started job to end (the helpers may still be at
  // later ones).
  static void wait_for(Job& job, size_t b) {
    std::atomic_ref<uint32_t> state(job.bands[b].state);
    while (state.load(std::memory_order_acquire) == BandSlot::kPending) {
      const uint32_t left = job.left.load(std::memory_order_acquire);
      if (state.load(std::memory_order_acquire) != BandSlot::kPending) break;
      if (!look_for([&] { return job.left.load(std::memory_order_acquire) != left; })) job.left.wait(left);
    }
  }

  // Once every band has ended: no helper holds the job after this.
  void finish(Job& job) {
    for (uint32_t left; (left = job.left.load(std::memory_order_acquire)) != 0;) job.left.wait(left);
    job_.store(nullptr);
    while (users_.load() != 0) std::this_thread::yield();  // a helper between its last band and letting go
  }

  ~Helpers() {
    stop_.store(true);
    generation_.fetch_add(1);
    generation_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

 private:
  Helpers() {
    const unsigned most = std::clamp(processors(), 1u, kMostThreads);
    try {
      for (unsigned i = 0; i + 1 < most; ++i) threads_.emplace_back([this, i] { serve(i); });
    } catch (const std::system_error&) {
      // fewer helpers, or none: the bands are the same
    }
  }

  // The processors this process may run on (fewer than the machine's
  // when it is pinned to some).
  static unsigned processors() {
#if defined(_WIN32)
    // No helpers: their std::atomic waits (over this libstdc++'s table of
    // condition variables, without a futex) were seen to miss a wake under
    // Wine and hold the asking thread for good. One thread writes the same bytes.
    return 1;
#elif defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::thread::hardware_concurrency();
  }

  // Whether done() came true within kLookFor.
  template <typename Done>
  static bool look_for(Done done) {
    const auto until = std::chrono::steady_clock::now() + kLookFor;
    for (;;) {
      for (int i = 0; i < 32; ++i) {
        if (done()) return true;
        pause();
      }
      if (std::chrono::steady_clock::now() >= until) return false;
    }
  }

  void serve(uint32_t index) {
    BandRoom room;
    uint32_t seen = 0;
    for (;;) {
      const uint32_t now = generation_.load();
      if (now == seen) {
        if (!look_for([&] { return generation_.load(std::memory_order_relaxed) != seen; })) generation_.wait(seen);
        continue;
      }
      seen = now;
      if (stop_.load()) return;
      users_.fetch_add(1);
      if (Job* job = job_.load(); job && index < job->helpers) take_bands(*job, room);
      users_.fetch_sub(1);
    }
  }

  std::mutex busy_;  // one picture at a time
  std::atomic<uint32_t> generation_{0};
  std::atomic<Job*> job_{nullptr};
  std::atomic<uint32_t> users_{0};
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// ------------------------------------------------------------ encoder ----

// Encodes the picture into bytes, a band rows_per_band rows, on up to
// threads threads.
void encode(const Image& image, bool plain, size_t rows_per_band, size_t threads, std::vector<uint8_t>& bytes) {
  const FixedCodes& codes = fixed_codes();
  const size_t width = static_cast<size_t>(image.width), height = static_cast<size_t>(image.height);
  const size_t row_bytes = 1 + width * 4;
  Plan plan{&image, plain, rows_per_band, (height + rows_per_band - 1) / rows_per_band, row_bytes <= 32768, {}};
  plan.copies.assign(codes, CopyCodes::kLeft, FixedCodes::distance(4));
  if (plan.above_in_reach) plan.copies.assign(codes, 0, FixedCodes::distance(static_cast<uint32_t>(row_bytes)));

  thread_local BandRoom mine;
  thread_local std::vector<BandSlot> bands;
  bands.assign(plan.bands, BandSlot{});
  Job job;
  job.plan = &plan;
  job.left.store(static_cast<uint32_t>(plan.bands));
  job.bands = bands.data();
  std::unique_lock<std::mutex> helping;
  if (threads > 1 && plan.bands > 1) {
    Helpers& helpers = Helpers::get();
    job.helpers = static_cast<uint32_t>(std::min<size_t>(threads - 1, helpers.count()));
    if (job.helpers > 0) helping = helpers.start(job);
  }
  // However this ends, no helper holds the job (on this stack) after it.
  struct Finish {
    Job& job;
    const std::unique_lock<std::mutex>& helping;
    ~Finish() {
      if (helping.owns_lock()) Helpers::get().finish(job);
    }
  } finish{job, helping};
  take_bands(job, mine);

  // The file is written while the helpers finish their bands: each band's
  // chunk as soon as it and the ones before it have ended.
  bytes.resize(8 + 25);
  static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::memcpy(bytes.data(), kSignature, 8);
  uint8_t* header = bytes.data() + 8;
  std::memcpy(header + 4, "IHDR", 4);
  put_big_endian(header + 8, static_cast<uint32_t>(image.width));
  put_big_endian(header + 12, static_cast<uint32_t>(image.height));
  static constexpr uint8_t kFormat[] = {8, 6, 0, 0, 0};  // 8 bits a channel, RGBA, deflate, no filter, no interlace
  std::memcpy(header + 16, kFormat, 5);
  close_chunk(header, 13, plain);

  uint32_t adler = 1;
  for (size_t b = 0; b < bands.size(); ++b) {
    if (helping.owns_lock()) Helpers::wait_for(job, b);
    Band& band = bands[b].band;
    if (bands[b].state != BandSlot::kDone) {  // a helper had no room for it
      band = encode_band(plan, b, mine);
    }
    adler = b == 0 ? band.adler : adler_combine(adler, band.adler, band.raw);
    const bool last = b + 1 == bands.size();
    const size_t at = bytes.size();
    bytes.resize(at + 8 + band.size + (last ? 4 : 0));
    uint8_t* chunk = bytes.data() + at;
    put_big_endian(chunk, static_cast<uint32_t>(band.size - 4 + (last ? 4 : 0)));
    std::memcpy(chunk + 4, band.data, band.size);
    chunk += 4 + band.size;
    uint32_t check = band.crc;
    if (last) {
      put_big_endian(chunk, adler);
      check = crc(check, chunk, 4, plain);
      chunk += 4;
    }
    put_big_endian(chunk, check);
  }
  const size_t at = bytes.size();
  bytes.resize(at + 12);
  std::memcpy(bytes.data() + at + 4, "IEND", 4);
  close_chunk(bytes.data() + at, 0, plain);
}

bool usable(const Image& image, std::string& error) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
    error = "cannot encode an empty picture";
    return false;
  }
  return true;
}

bool encode_png_with(const Image& image, std::vector<uint8_t>& bytes, std::string& error, bool plain,
                     size_t rows_per_band, size_t threads) {
  if (!usable(image, error)) {
    bytes.clear();
    return false;
  }
  if (rows_per_band == 0)
    rows_per_band = band_rows(static_cast<size_t>(image.width), static_cast<size_t>(image.height));
  encode(image, plain, rows_per_band, threads, bytes);
  return true;
}

}  // namespace

namespace detail {
uint32_t png_crc(uint32_t crc, const uint8_t* bytes, size_t n, bool plain) {
  return ::host::render::crc(crc, bytes, n, plain);
}

bool encode_png_plain(const Image& image, std::vector<uint8_t>& bytes, std::string& error) {
  return encode_png_with(image, bytes, error, true, 0, 1);
}

bool encode_png_banded(const Image& image, size_t rows_per_band, size_t threads, bool plain,
                       std::vector<uint8_t>& bytes, std::string& error) {
  return encode_png_with(image, bytes, error, plain, std::max<size_t>(rows_per_band, 1), threads);
}

size_t png_band_rows(int width, int height) {
  return band_rows(static_cast<size_t>(std::max(width, 0)), static_cast<size_t>(std::max(height, 0)));
}
}  // namespace detail

bool encode_png(const Image& image, std::vector<uint8_t>& bytes, std::string& error) {
  return encode_png_with(image, bytes, error, false, 0, Helpers::kMostThreads);
}

std::vector<uint8_t> encode_png(const Image& image, std::string& error) {
  std::vector<uint8_t> bytes;
  encode_png(image, bytes, error);
  return bytes;
}

bool write_png(const Image& image, const std::string& path, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!encode_png(image, bytes, error)) return false;
  return write_file_atomically(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, error);
}

}  // namespace host::render
