#include "panel/ini.h"

#include <cstdio>
#include <cstring>

#include "host/text.h"
#include "panel/error.h"

#if defined(PANEL_HAVE_INIH)
#include <ini.h>
#endif

namespace panel::ini {

namespace {

constexpr const char* kBlanks = " \t\r\n\f\v";
constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// The file's lines without their line ends; a leading UTF-8 byte-order mark
// dropped, as inih does.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = text.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    from = end + 1;
  }
  return lines;
}

// The first of chars, or of an inline comment (';' after a blank), from
// from on; npos when neither comes.
size_t find_chars_or_comment(const std::string& s, size_t from, const char* chars) {
  bool was_space = false;
  for (size_t c = from; c < s.size(); ++c) {
    if (chars && std::strchr(chars, s[c])) return c;
    if (was_space && s[c] == ';') return c;
    was_space = std::strchr(kBlanks, s[c]) != nullptr;
  }
  return std::string::npos;
}

[[noreturn]] void fail(const std::string& file, int line, const std::string& problem) {
  throw Error(file + ":" + std::to_string(line) + ": " + problem);
}

// What both readers refuse before reading; and the section lines, which
// inih does not report on their own.
std::vector<Section> check_lines(const std::vector<std::string>& lines, const std::string& file) {
  std::vector<Section> sections;
  for (size_t k = 0; k < lines.size(); ++k) {
    const int number = static_cast<int>(k + 1);
    const std::string& raw = lines[k];
    if (raw.size() > kMaxLineLength)
      fail(file, number, "line longer than " + std::to_string(kMaxLineLength) + " characters");
    if (raw.find('\0') != std::string::npos) fail(file, number, "a zero byte in the line");
    // The file's text is UTF-8: its titles and names go to the workbench's
    // pages as they are.
    if (const size_t bad = host::first_non_utf8(raw); bad != std::string::npos) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(raw[bad]));
      fail(file, number,
           std::string("the byte ") + byte + " in column " + std::to_string(bad + 1) +
               " is not UTF-8 (a panel file is UTF-8 text)");
    }
    const std::string line = trimmed(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    // Any blank counts: inih takes a line after a carriage return or a form
    // feed as the previous value continued, as it does after a space.
    if (std::strchr(kBlanks, raw[0]))
      fail(file, number, "an indented line (a value goes on one line, its name at the line's start)");
    if (line[0] == '[') {
      const auto close = find_chars_or_comment(line, 1, "]");
      if (close == std::string::npos || line[close] != ']')
        fail(file, number, "a section name without its closing ']'");
      if (close - 1 > kMaxSectionLength)
        fail(file, number, "a section name longer than " + std::to_string(kMaxSectionLength) + " characters");
      sections.push_back({line.substr(1, close - 1), number});
    }
  }
  return sections;
}

std::string problem_line() { return "not a [section], a NAME=VALUE line or a comment"; }

}  // namespace

Document read_ini_builtin(const std::string& text, const std::string& file) {
  const auto lines = lines_of(text);
  Document doc;
  doc.sections = check_lines(lines, file);
  std::string section;
  for (size_t k = 0; k < lines.size(); ++k) {
    const int number = static_cast<int>(k + 1);
    const std::string line = trimmed(lines[k]);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      section = line.substr(1, find_chars_or_comment(line, 1, "]") - 1);
      continue;
    }
    const auto separator = find_chars_or_comment(line, 0, "=:");
    if (separator == std::string::npos || line[separator] == ';') fail(file, number, problem_line());
    // The comment is looked for from just after the separator, blanks and all.
    std::string value = line.substr(separator + 1);
    if (const auto comment = find_chars_or_comment(value, 0, nullptr); comment != std::string::npos)
      value.erase(comment);
    doc.entries.push_back({section, trimmed(line.substr(0, separator)), trimmed(value), number});
  }
  return doc;
}

#if defined(PANEL_HAVE_INIH)

namespace {

// inih reads line by line through this reader, so the number of lines handed
// out is the line its handler is called for.
struct LineFeed {
  const std::vector<std::string>* lines;
  size_t next = 0;
  Document* doc;
};

char* feed_line(char* buffer, int size, void* stream) {
  auto* feed = static_cast<LineFeed*>(stream);
  if (feed->next >= feed->lines->size()) return nullptr;
  const bool first = feed->next == 0;
  const std::string& line = (*feed->lines)[feed->next++];
  // inih drops a byte-order mark from the first line, which lines_of has
  // done already: a second one is handed on behind a mark for inih to drop.
  size_t at = 0;
  if (first && line.compare(0, 3, kByteOrderMark) == 0) {
    std::memcpy(buffer, kByteOrderMark, 3);
    at = 3;
  }
  // check_lines has made sure that the line, a mark and its end fit.
  const size_t n = std::min(line.size(), static_cast<size_t>(size) - 2 - at);
  std::memcpy(buffer + at, line.data(), n);
  buffer[at + n] = '\n';
  buffer[at + n + 1] = '\0';
  return buffer;
}

int take_entry(void* user, const char* section, const char* name, const char* value) {
  auto* feed = static_cast<LineFeed*>(user);
  feed->doc->entries.push_back({section, name, value, static_cast<int>(feed->next)});
  return 1;
}

}  // namespace

Document read_ini(const std::string& text, const std::string& file) {
  const auto lines = lines_of(text);
  Document doc;
  doc.sections = check_lines(lines, file);
  LineFeed feed{&lines, 0, &doc};
  const int bad = ini_parse_stream(feed_line, &feed, take_entry, &feed);
  if (bad > 0) fail(file, bad, problem_line());
  if (bad < 0) throw Error(file + ": cannot read the file");
  return doc;
}

bool reads_with_inih() { return true; }

#else

Document read_ini(const std::string& text, const std::string& file) { return read_ini_builtin(text, file); }

bool reads_with_inih() { return false; }

#endif

}  // namespace panel::ini
