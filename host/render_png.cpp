// PNG files for rendered pictures: written by the host's own encoder,
// read through libpng.
#include <png.h>
#include <zlib.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/render.h"

namespace host::render {

Rgba Image::rgba(int x, int y) const {
  const uint32_t p = at(x, y);
  const uint32_t a = p >> 24;
  if (a == 0) return {};
  auto straight = [a](uint32_t c) { return static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
  return {straight((p >> 16) & 0xFF), straight((p >> 8) & 0xFF), straight(p & 0xFF), static_cast<uint8_t>(a)};
}

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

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
// fixed codes, rows without a filter, and three kinds of pieces: a pixel
// repeating the one above it (a copy one row back), a pixel repeating its
// left neighbour (a copy one pixel back), and the four bytes of any other
// pixel. Gauge pictures are mostly flat paint and smooth fills, so the copies
// carry most of a picture; a picture with no repeats at all comes to about
// its pixels' size.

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

// Bits into bytes, first bit lowest; the bytes' room grows as needed.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  void put(uint32_t bits, uint32_t count) {  // count at most 32
    acc_ |= static_cast<uint64_t>(bits) << pending_;
    pending_ += count;
    if (pending_ >= 32) {
      room(4);
      const uint32_t word = static_cast<uint32_t>(acc_);
      uint8_t* p = out_.data() + used_;
      p[0] = static_cast<uint8_t>(word), p[1] = static_cast<uint8_t>(word >> 8);
      p[2] = static_cast<uint8_t>(word >> 16), p[3] = static_cast<uint8_t>(word >> 24);
      used_ += 4;
      acc_ >>= 32;
      pending_ -= 32;
    }
  }
  void put(const Code& c) { put(c.bits, c.count); }
  // To the next byte's edge.
  void align() {
    while (pending_ > 0) {
      byte(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      pending_ = pending_ > 8 ? pending_ - 8 : 0;
    }
    acc_ = 0;
  }
  void byte(uint8_t b) {
    room(1);
    out_[used_++] = b;
  }
  void bytes(const void* data, size_t n) {
    room(n);
    std::memcpy(out_.data() + used_, data, n);
    used_ += n;
  }
  void big_endian(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v)};
    bytes(b, 4);
  }
  size_t used() const { return used_; }
  uint8_t* at(size_t offset) { return out_.data() + offset; }
  void finish() { out_.resize(used_); }

 private:
  void room(size_t n) {
    if (used_ + n > out_.size()) out_.resize(std::max(out_.size() * 2, used_ + n + 4096));
  }
  std::vector<uint8_t>& out_;
  uint64_t acc_ = 0;
  uint32_t pending_ = 0;
  size_t used_ = 0;
};

void chunk_end(BitWriter& w, size_t chunk_start) {
  // The length counts the data only; the check covers the type and the data.
  const size_t data = w.used() - chunk_start - 8;
  const uint32_t n = static_cast<uint32_t>(data);
  uint8_t* length = w.at(chunk_start);
  length[0] = static_cast<uint8_t>(n >> 24), length[1] = static_cast<uint8_t>(n >> 16);
  length[2] = static_cast<uint8_t>(n >> 8), length[3] = static_cast<uint8_t>(n);
  w.big_endian(static_cast<uint32_t>(crc32_z(0, w.at(chunk_start + 4), data + 4)));
}

size_t chunk_start(BitWriter& w, const char* type) {
  const size_t start = w.used();
  w.big_endian(0);  // the length, set at the end
  w.bytes(type, 4);
  return start;
}

// A copy of count pixels (4 bytes each) from distance bytes back.
void copy_pixels(BitWriter& w, const FixedCodes& codes, const Code& distance, size_t count) {
  constexpr size_t kMost = 64;  // 256 bytes, within the longest copy
  for (; count > 0;) {
    const size_t n = std::min(count, kMost);
    w.put(codes.length[n * 4]);
    w.put(distance);
    count -= n;
  }
}

// The stream's running check of the uncompressed bytes (Adler-32), 32 bytes
// a step where the processor has AVX2.
constexpr uint32_t kAdlerBase = 65521;
constexpr size_t kAdlerBlock = 5536;  // bytes summed before the sums must be reduced (32 x 173)

uint32_t adler_bytes(uint32_t adler, const uint8_t* p, size_t n) {
  uint32_t a = adler & 0xFFFF, b = adler >> 16;
  while (n > 0) {
    const size_t block = std::min(n, kAdlerBlock);
    for (size_t i = 0; i < block; ++i) a += p[i], b += a;
    a %= kAdlerBase, b %= kAdlerBase;
    p += block, n -= block;
  }
  return a | (b << 16);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The sum of the eight 32-bit lanes.
__attribute__((target("avx2"))) inline uint64_t sum(__m256i v) {
  const __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  const __m128i t = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(t, _mm_shuffle_epi32(t, 0xB1))));
}

__attribute__((target("avx2"))) uint32_t adler_avx2(uint32_t adler, const uint8_t* p, size_t n) {
  uint64_t a = adler & 0xFFFF, b = adler >> 16;
  const __m256i zero = _mm256_setzero_si256(), ones = _mm256_set1_epi16(1);
  const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                           13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  while (n >= 32) {
    const size_t steps = std::min(n, kAdlerBlock) / 32;
    __m256i bytes_sum = zero, before = zero, weighted = zero;
    for (size_t k = 0; k < steps; ++k, p += 32) {
      const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      before = _mm256_add_epi32(before, bytes_sum);
      bytes_sum = _mm256_add_epi32(bytes_sum, _mm256_sad_epu8(d, zero));
      weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(d, weights), ones));
    }
    n -= steps * 32;
    b += a * 32 * steps + 32 * sum(before) + sum(weighted);
    a += sum(bytes_sum);
    a %= kAdlerBase, b %= kAdlerBase;
  }
  return adler_bytes(static_cast<uint32_t>(a | (b << 16)), p, n);
}
#endif

uint32_t adler(uint32_t adler, const uint8_t* p, size_t n) {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return adler_avx2(adler, p, n);
#endif
  return adler_bytes(adler, p, n);
}

// Encodes the picture into bytes (their room reused); row is room for one
// row of straight bytes after its filter byte.
void encode(const Image& image, std::vector<uint8_t>& out, std::vector<uint8_t>& row) {
  const FixedCodes& codes = fixed_codes();
  const size_t width = static_cast<size_t>(image.width);
  const size_t row_bytes = 1 + width * 4;
  out.resize(std::max<size_t>(out.capacity(), 65536));  // the room of the last picture, uninitialised only once
  BitWriter w(out);
  static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  w.bytes(kSignature, 8);
  size_t at = chunk_start(w, "IHDR");
  w.big_endian(static_cast<uint32_t>(image.width));
  w.big_endian(static_cast<uint32_t>(image.height));
  static constexpr uint8_t kFormat[] = {8, 6, 0, 0, 0};  // 8 bits a channel, RGBA, deflate, no filter, no interlace
  w.bytes(kFormat, 5);
  chunk_end(w, at);

  at = chunk_start(w, "IDAT");
  w.byte(0x78), w.byte(0x01);  // a deflate stream, 32 KiB window
  w.put(0b011, 3);             // the last block, fixed codes
  const Code left = FixedCodes::distance(4);
  const bool above_in_reach = row_bytes <= 32768;
  const Code above = above_in_reach ? FixedCodes::distance(static_cast<uint32_t>(row_bytes)) : Code{};
  uint32_t check = 1;  // of no bytes
  row[0] = 0;          // no filter
  for (int y = 0; y < image.height; ++y) {
    const uint32_t* pixels = &image.pixels[static_cast<size_t>(y) * width];
    const uint32_t* up = y > 0 && above_in_reach ? pixels - width : nullptr;
    straight_row(pixels, image.width, row.data() + 1);
    check = adler(check, row.data(), row_bytes);
    w.put(codes.literal[0]);
    for (size_t x = 0; x < width;) {
      const uint32_t p = pixels[x];
      if (up && up[x] == p) {
        size_t n = 1;
        while (x + n < width && up[x + n] == pixels[x + n]) ++n;
        copy_pixels(w, codes, above, n);
        x += n;
      } else if (x > 0 && pixels[x - 1] == p) {
        size_t n = 1;
        while (x + n < width && pixels[x + n] == p) ++n;
        copy_pixels(w, codes, left, n);
        x += n;
      } else {
        const uint8_t* b = &row[1 + x * 4];
        const Code& c0 = codes.literal[b[0]];
        const Code& c1 = codes.literal[b[1]];
        const Code& c2 = codes.literal[b[2]];
        const Code& c3 = codes.literal[b[3]];
        w.put(c0.bits | (c1.bits << c0.count), c0.count + c1.count);
        w.put(c2.bits | (c3.bits << c2.count), c2.count + c3.count);
        ++x;
      }
    }
  }
  w.put(codes.end);
  w.align();
  w.big_endian(check);
  chunk_end(w, at);

  at = chunk_start(w, "IEND");
  chunk_end(w, at);
  w.finish();
}

bool usable(const Image& image, std::string& error) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
    error = "cannot encode an empty picture";
    return false;
  }
  return true;
}

}  // namespace

bool encode_png(const Image& image, std::vector<uint8_t>& bytes, std::string& error) {
  if (!usable(image, error)) {
    bytes.clear();
    return false;
  }
  thread_local std::vector<uint8_t> row;
  row.resize(1 + static_cast<size_t>(image.width) * 4);
  encode(image, bytes, row);
  return true;
}

std::vector<uint8_t> encode_png(const Image& image, std::string& error) {
  std::vector<uint8_t> bytes;
  encode_png(image, bytes, error);
  return bytes;
}

bool write_png(const Image& image, const std::string& path, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!encode_png(image, bytes, error)) return false;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() || std::fflush(file.get()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool read_png(const std::string& path, Image& image, std::string& error) {
  png_image reader{};
  reader.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&reader, path.c_str())) {
    error = "cannot read " + path + ": " + reader.message;
    return false;
  }
  reader.format = PNG_FORMAT_RGBA;
  if (reader.width == 0 || reader.height == 0 || reader.width > 16384 || reader.height > 16384) {
    png_image_free(&reader);
    error = path + ": picture size out of range";
    return false;
  }
  std::vector<uint8_t> rows(PNG_IMAGE_SIZE(reader));
  if (!png_image_finish_read(&reader, nullptr, rows.data(), 0, nullptr)) {
    error = "cannot read " + path + ": " + reader.message;
    png_image_free(&reader);
    return false;
  }
  image = Image(static_cast<int>(reader.width), static_cast<int>(reader.height));
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const uint8_t* p = &rows[i * 4];
    const uint32_t a = p[3];
    auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
    image.pixels[i] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
  }
  return true;
}

}  // namespace host::render
