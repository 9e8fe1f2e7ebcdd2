// Tooltips: the text of a gauge's tooltip record with its inserts filled in,
// the way the simulator's panel system formats it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

class GaugeInstance;

// One insert of the tooltip text ("%2!d!"), as its callback answered.
struct TooltipInsert {
  uint32_t number = 0;        // 1 for "%1"
  char conversion = 0;        // the printf conversion between the '!'s: 'd', 's', 'f' ...
  bool has_callback = false;  // the argument's slot for this conversion is set
  double value = 0;           // numeric inserts: what the number callback returned
  std::string text;           // "!s!" inserts: what the text callback returned (code page 1252)
};

struct Tooltip {
  std::string text;                    // the formatted text, code page 1252 as the module wrote it
  std::vector<TooltipInsert> inserts;  // one per argument that the text used, in argument order
};

// The instance's tooltip: the first tooltip record of its mouse list, its
// text with every "%N!FORMAT!" insert formatted through argument N's callback
// (the number slot for numeric conversions, the text slot for "s"); inserts
// past the record's argument count stay as written. Empty when the gauge has
// no tooltip record or the record no text.
std::optional<Tooltip> format_tooltip(const GaugeInstance& gauge);

// Code page 1252 text as UTF-8: the Latin-1 half maps to itself; the few
// other upper characters become '?'.
std::string utf8_from_1252(const std::string& text);

}  // namespace host
