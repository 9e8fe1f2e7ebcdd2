// The portable stand-in for the user32 call wsprintfA (see wsprintf.h).
#include "platform/wsprintf.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kMaxOutput = 1024;  // the Windows call's limit, the zero included

// Keeps the write position and the size limit in one place, so the formatting code can put
// characters without checking for room. The buffer belongs to the caller, and its text is
// unterminated until finish() runs.
class Output {
 public:
  explicit Output(char* buffer) : buffer_(buffer) {}
  void put(char c) {
    // Stopping at 1023 characters keeps the last place free, so the zero written by finish()
    // always lands within the 1024. Further characters are dropped silently and not counted.
    if (length_ < kMaxOutput - 1) buffer_[length_++] = c;
  }
  void repeat(char c, int count) {
    for (int i = 0; i < count; ++i) put(c);
  }
  int finish() {
    buffer_[length_] = 0;
    return length_;
  }

 private:
  char* buffer_;
  int length_ = 0;
};

// A wide character in narrow text: ASCII as it is, anything else '?'.
char narrow(int c) { return c >= 0 && c < 0x80 ? static_cast<char>(c) : '?'; }

struct Spec {
  bool left = false;    // '-'
  bool prefix = false;  // '#'
  bool zero = false;    // '0'
  int width = 0;
  int precision = -1;  // -1: none given
};

// Leaves f on the first character that is not a digit, and gives 0 if there were none. The test
// stops n from growing past 10239, so a long run of digits cannot overflow: 99999 yields 9999.
int read_digits(const char*& f) {
  int n = 0;
  while (*f >= '0' && *f <= '9') {
    if (n < kMaxOutput) n = n * 10 + (*f - '0');  // anything longer than the output is as good
    ++f;
  }
  return n;
}

// Sign, prefix, digits: padded to the width, zeros or spaces, left or right.
void put_field(Output& out, const Spec& s, const char* sign, const char* digits, int digit_count) {
  const int sign_length = static_cast<int>(std::strlen(sign));
  const int zeros = s.precision > digit_count ? s.precision - digit_count : 0;
  const int body = sign_length + zeros + digit_count;
  const int pad = s.width > body ? s.width - body : 0;
  // A given precision or '-' turns zero padding off. With -42, "%05d" has a body of 3 and a pad of
  // 2, giving "-0042"; with 7, "%05.3d" gives two spaces and "007".
  const bool zero_pad = s.zero && !s.left && s.precision < 0;
  if (!s.left && !zero_pad) out.repeat(' ', pad);
  for (const char* p = sign; *p; ++p) out.put(*p);
  // These zeros must follow the sign or prefix, while padding spaces go before it.
  if (zero_pad) out.repeat('0', pad);
  out.repeat('0', zeros);
  for (int i = 0; i < digit_count; ++i) out.put(digits[i]);
  if (s.left) out.repeat(' ', pad);
}

void put_number(Output& out, const Spec& s, char type, uint32_t magnitude, bool negative) {
  char digits[16];
  int n = 0;
  const uint32_t base = type == 'x' || type == 'X' ? 16 : 10;
  const char* symbols = type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  // The remainders come out lowest digit first, hence the reversal below. Testing at the end lets
  // a magnitude of 0 still produce one digit; the longest 32-bit value needs 10 of the 16 places.
  do {
    digits[n++] = symbols[magnitude % base];
    magnitude /= base;
  } while (magnitude);
  for (int i = 0; i < n / 2; ++i) {
    const char c = digits[i];
    digits[i] = digits[n - 1 - i];
    digits[n - 1 - i] = c;
  }
  const char* sign = negative ? "-" : (s.prefix && type == 'x') ? "0x" : (s.prefix && type == 'X') ? "0X" : "";
  put_field(out, s, sign, digits, n);
}

}  // namespace

extern "C" int wsprintfA(char* buffer, const char* format, ...) {
  if (!buffer) return 0;
  Output out(buffer);
  // Leaves an empty string, and returns before va_start, so no va_end is owed.
  if (!format) return out.finish();
  va_list args;
  va_start(args, format);
  for (const char* f = format; *f;) {
    if (*f != '%') {
      out.put(*f++);
      continue;
    }
    ++f;
    Spec s;
    // Flags may come in any order or repeat. A leading 0 is taken here, so it never reaches the
    // width.
    for (;; ++f) {
      if (*f == '-')
        s.left = true;
      else if (*f == '#')
        s.prefix = true;
      else if (*f == '0')
        s.zero = true;
      else
        break;
    }
    s.width = read_digits(f);
    if (*f == '.') {
      ++f;
      // A dot without digits gives precision 0, not -1: a text then prints nothing, and a number
      // loses its zero padding.
      s.precision = read_digits(f);
    }
    char size = 0;
    if (*f == 'h' || *f == 'l') size = *f++;
    const char type = *f;
    if (!type) break;  // a lone '%' at the end stores nothing
    ++f;
    switch (type) {
      case 'd':
      case 'i': {
        // A short arrives promoted to int, so it is fetched as int and then cut: 65535 under "%hd"
        // becomes -1. A long must be fetched at its own width before the cut.
        const int32_t v = size == 'h'   ? static_cast<int16_t>(va_arg(args, int))
                          : size == 'l' ? static_cast<int32_t>(va_arg(args, long))
                                        : static_cast<int32_t>(va_arg(args, int));
        // The magnitude of the most negative number is taken in unsigned arithmetic.
        const uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        put_number(out, s, type, magnitude, v < 0);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        const uint32_t v = size == 'h'   ? static_cast<uint16_t>(va_arg(args, unsigned))
                           : size == 'l' ? static_cast<uint32_t>(va_arg(args, unsigned long))
                                         : static_cast<uint32_t>(va_arg(args, unsigned));
        put_number(out, s, type, v, false);
        break;
      }
      case 'C':
      case 'c': {
        // C and lc: a wide character; hc and c: a narrow one.
        const bool wide = (type == 'C' && size != 'h') || (type == 'c' && size == 'l');
        const int value = va_arg(args, int);
        const char c = wide ? narrow(value) : static_cast<char>(value);
        Spec text = s;
        // put_field would take a precision as a least digit count and add zeros before the
        // character.
        text.precision = -1;
        put_field(out, text, "", &c, 1);
        break;
      }
      case 'S':
      case 's': {
        // S and ls: wide text; hs and s: narrow text.
        const bool wide = (type == 'S' && size != 'h') || (type == 's' && size == 'l');
        // Holds as many characters as the loop below can copy. No zero is added, since put_field
        // goes by length.
        char narrowed[kMaxOutput];
        const char* text = nullptr;
        int length = 0;
        if (wide) {
          const wchar_t* w = va_arg(args, const wchar_t*);
          if (!w) w = L"(null)";
          while (w[length] && (s.precision < 0 || length < s.precision) && length < kMaxOutput) {
            narrowed[length] = narrow(static_cast<int>(w[length]));
            ++length;
          }
          text = narrowed;
        } else {
          text = va_arg(args, const char*);
          if (!text) text = "(null)";
          while (text[length] && (s.precision < 0 || length < s.precision) && length < kMaxOutput) ++length;
        }
        Spec field = s;
        // The precision has already shortened the text, so only the width remains: "%6.3s" with
        // "abcdef" gives three spaces and "abc".
        field.precision = -1;
        put_field(out, field, "", text, length);
        break;
      }
      // Takes no argument and ignores flags, width and precision.
      default: out.put(type); break;  // '%%' among them
    }
  }
  va_end(args);
  return out.finish();
}
