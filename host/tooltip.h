// The host's tooltip: a gauge's tooltip record formatted with its inserts,
// the way the simulator shows it over the gauge. One formatter for every
// front end (the script's tooltip command, the workbench's hover).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host {

class GaugeInstance;

struct Tooltip {
  std::string text;                 // formatted, UTF-8
  // Per argument (numbered from 1): what its callback returned, numbers to
  // 15 digits, texts quoted; empty for an argument no insert used.
  std::vector<std::optional<std::string>> inserts;
};

// The instance's tooltip, or nothing when it has no tooltip record with text.
// "%1!d!": insert 1 through the number callback with the printf format
// between the '!'s; "!s!" through the text callback.
std::optional<Tooltip> format_tooltip(const GaugeInstance& gauge);

// Code page 1252 text as UTF-8: the Latin-1 half maps to itself; the few
// other upper characters become '?'.
std::string utf8_from_1252(const std::string& text);

}  // namespace host
