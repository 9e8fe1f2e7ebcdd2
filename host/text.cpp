/*
 * Decides whether text is well-formed UTF-8 by scanning it one sequence at a time, and converts
 * the whole of it from code page 1252 if a single sequence fails.
 */
#include "host/text.h"

#include "host/tooltip.h"

namespace host {

size_t first_non_utf8(std::string_view text) {
  size_t k = 0;
  while (k < text.size()) {
    const auto c = static_cast<unsigned char>(text[k]);
    if (c < 0x80) {
      ++k;
      continue;
    }
    size_t length = 0;
    unsigned lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF)
      length = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) lo = 0xA0;  // no overlong forms
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      // A second byte below 0x90 would be an overlong form of a three-byte code.
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
    } else {
      // Stray continuation bytes, 0xC0, 0xC1 and 0xF5 upwards can start no sequence.
      return k;
    }
    // A sequence cut off by the end is reported at its first byte, which also keeps the reads
    // below inside the text.
    if (k + length > text.size()) return k;
    for (size_t j = 1; j < length; ++j) {
      const auto next = static_cast<unsigned char>(text[k + j]);
      if (next < (j == 1 ? lo : 0x80) || next > (j == 1 ? hi : 0xBF)) return k;
    }
    k += length;
  }
  return std::string_view::npos;
}

std::string utf8_or_1252(const std::string& text) {
  return first_non_utf8(text) == std::string_view::npos ? text : utf8_from_1252(text);
}

}  // namespace host
