/*
 * Fills in a gauge's tooltip text and converts module text to UTF-8. format_tooltip takes the
 * first tooltip record, finds the inserts with a regular expression, copies the text between them
 * and puts in what each argument's callback returns, printed through snprintf. Its result stays in
 * the module's code page, so a caller that needs UTF-8 has to pass it through utf8_from_1252.
 */
#include "host/tooltip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>

#include "frame/numeric.h"
#include "host/host.h"

namespace host {

std::string utf8_from_1252(const std::string& text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80)
      out += ch;
    else if (c < 0xA0)
      out += '?';
    else {
      // From 0xA0 up the byte equals its Unicode code point and takes two bytes: 0xE9 becomes 0xC3
      // 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::optional<Tooltip> format_tooltip(const GaugeInstance& gauge) {
  const frame::MouseRect* record = nullptr;
  for (const MouseArea& a : gauge.areas())
    if (a.rect->type == frame::kMouseTooltip) {
      record = a.rect;
      break;
    }
  if (!record || !record->action.tooltip_text) return std::nullopt;
  const auto* arguments = static_cast<const frame::TooltipArgument*>(record->extra);
  // In a tooltip record key_event is read as the argument count. The cap of 99 matches the two
  // digits an insert number can have, and without an argument array every insert stays as written.
  const uint32_t count = arguments ? std::min<uint32_t>(record->key_event, 99) : 0;

  // The inserts this host formats: %N!FORMAT! with a printf conversion.
  static const std::regex insert(
      R"(%([1-9][0-9]?)!([-+ #0]*[0-9]{0,3}(?:\.[0-9]{0,3})?)(?:l|ll|h|hh|I64)?([diuxXcsfeEgG])!)");
  // One slot per argument: when the text uses an argument twice, its callback runs twice and the
  // last use is the one kept.
  std::vector<std::optional<TooltipInsert>> inserts(count);
  const std::string text(record->action.tooltip_text, strnlen(record->action.tooltip_text, 4096));
  Tooltip tooltip;
  auto from = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), insert), end; it != end; ++it) {
    const std::smatch& m = *it;
    tooltip.text.append(from, m[0].first);
    from = m[0].second;
    const uint32_t number = static_cast<uint32_t>(std::stoul(m[1].str()));
    // The pattern lets no number below 1 through, so number - 1 below cannot wrap.
    if (number > count) {
      tooltip.text += m[0].str();
      continue;
    }
    const frame::TooltipArgument& arg = arguments[number - 1];
    const std::string flags_width = "%" + m[2].str();
    TooltipInsert got;
    got.number = number;
    got.conversion = m[3].str()[0];
    // Width and precision can ask for up to 999 characters; snprintf cuts the result at 511.
    char buffer[512];
    if (got.conversion == 's') {
      const frame::TooltipText callback = arg.text;
      const char* s = callback ? callback(0, 0, 0, 0, 0, 0) : nullptr;
      got.has_callback = callback != nullptr;
      // A missing callback and one that returns null print alike; has_callback tells them apart.
      got.text = s ? std::string(s, strnlen(s, 256)) : "(null)";
      std::snprintf(buffer, sizeof buffer, (flags_width + "s").c_str(), got.text.c_str());
    } else {
      const frame::TooltipNumber callback = arg.number;
      got.has_callback = callback != nullptr;
      const double v = callback ? callback(0, 0, 0, 0, 0, 0) : 0;
      got.value = v;
      const char conversion = got.conversion;
      switch (conversion) {
        case 'd':
        case 'i':
          // The pattern drops length modifiers such as l or I64, so the value is narrowed to fit
          // the plain conversion.
          std::snprintf(buffer, sizeof buffer, (flags_width + "d").c_str(), frame::truncate_to<int32_t>(v));
          break;
        case 'c':
          std::snprintf(buffer, sizeof buffer, (flags_width + "c").c_str(), frame::truncate_to<int32_t>(v) & 0xFF);
          break;
        case 'u':
        case 'x':
        case 'X':
          // Going through 64 bits keeps values above the signed 32-bit range, such as 4294967295,
          // and turns -1 into 0xFFFFFFFF.
          std::snprintf(buffer, sizeof buffer, (flags_width + conversion).c_str(),
                        static_cast<unsigned>(static_cast<uint32_t>(frame::truncate_to<int64_t>(v))));
          break;
        default: std::snprintf(buffer, sizeof buffer, (flags_width + conversion).c_str(), v); break;
      }
    }
    inserts[number - 1] = got;
    tooltip.text += buffer;
  }
  tooltip.text.append(from, text.cend());
  for (auto& i : inserts)
    if (i) tooltip.inserts.push_back(std::move(*i));
  return tooltip;
}

}  // namespace host
