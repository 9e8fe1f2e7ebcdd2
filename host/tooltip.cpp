#include "host/tooltip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <regex>

#include "frame/gauge_model.h"
#include "frame/numeric.h"
#include "host/host.h"

namespace host {

std::string utf8_from_1252(const std::string& text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) out += ch;
    else if (c < 0xA0) out += '?';
    else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {

std::string quoted(const std::string& text) {
  std::string q = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') q += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%X", static_cast<unsigned char>(c));
      q += buffer;
      continue;
    }
    q += c;
  }
  return q + "\"";
}

std::string fifteen_digits(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", v);
  return buffer;
}

}  // namespace

std::optional<Tooltip> format_tooltip(const GaugeInstance& gauge) {
  const frame::MouseRect* record = nullptr;
  for (const MouseArea& a : gauge.areas())
    if (a.rect->type == frame::kMouseTooltip) {
      record = a.rect;
      break;
    }
  if (!record || !record->action.tooltip_text) return std::nullopt;
  const auto* arguments = static_cast<const frame::TooltipArgument*>(record->extra);
  const uint32_t count = arguments ? std::min<uint32_t>(record->key_event, 99) : 0;

  // The inserts this host formats: %N!FORMAT! with a printf conversion.
  static const std::regex insert(R"(%([1-9][0-9]?)!([-+ #0]*[0-9]{0,3}(?:\.[0-9]{0,3})?)(?:l|ll|h|hh|I64)?([diuxXcsfeEgG])!)");
  Tooltip tooltip;
  tooltip.inserts.resize(count);
  const std::string text(record->action.tooltip_text, strnlen(record->action.tooltip_text, 4096));
  std::string out;
  auto from = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), insert), end; it != end; ++it) {
    const std::smatch& m = *it;
    out.append(from, m[0].first);
    from = m[0].second;
    const uint32_t number = static_cast<uint32_t>(std::stoul(m[1].str()));
    if (number > count) {
      out += m[0].str();
      continue;
    }
    const frame::TooltipArgument& arg = arguments[number - 1];
    const std::string flags_width = "%" + m[2].str();
    const char conversion = m[3].str()[0];
    char buffer[512];
    if (conversion == 's') {
      const frame::TooltipText callback = arg.text;
      const char* s = callback ? callback(0, 0, 0, 0, 0, 0) : nullptr;
      const std::string value = s ? std::string(s, strnlen(s, 256)) : "(null)";
      std::snprintf(buffer, sizeof buffer, (flags_width + "s").c_str(), value.c_str());
      tooltip.inserts[number - 1] = quoted(utf8_from_1252(value));
    } else {
      const frame::TooltipNumber callback = arg.number;
      const double v = callback ? callback(0, 0, 0, 0, 0, 0) : 0;
      switch (conversion) {
        case 'd':
        case 'i': std::snprintf(buffer, sizeof buffer, (flags_width + "d").c_str(), frame::truncate_to<int32_t>(v)); break;
        case 'c': std::snprintf(buffer, sizeof buffer, (flags_width + "c").c_str(), frame::truncate_to<int32_t>(v) & 0xFF); break;
        case 'u':
        case 'x':
        case 'X':
          std::snprintf(buffer, sizeof buffer, (flags_width + conversion).c_str(),
                        static_cast<unsigned>(static_cast<uint32_t>(frame::truncate_to<int64_t>(v))));
          break;
        default: std::snprintf(buffer, sizeof buffer, (flags_width + conversion).c_str(), v); break;
      }
      tooltip.inserts[number - 1] = callback ? fifteen_digits(v) : "(no callback)";
    }
    out += buffer;
  }
  out.append(from, text.cend());
  tooltip.text = utf8_from_1252(out);
  return tooltip;
}

}  // namespace host
