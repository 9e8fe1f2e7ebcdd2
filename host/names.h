// Nearest known names, for messages about a misspelt name.
#pragma once

#include <string>
#include <vector>

namespace host {

// The known names nearest to given: those at the smallest edit distance
// (letters compared without case; a swap of two neighbours is one edit),
// if that distance is small for the name's length. Empty when none is near.
std::vector<std::string> nearest_names(const std::string& given, const std::vector<std::string>& known);

// "; did you mean GearPos?" (or "... GearPos or Gearpos?"), or "" when no
// name is near; then " (gauges: A, B, C)" listing every known name under
// noun, or " (no gauges)" when there are none.
std::string name_hint(const std::string& given, const std::vector<std::string>& known, const std::string& noun);

}  // namespace host
