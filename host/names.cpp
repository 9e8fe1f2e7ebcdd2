/*
 * Finds the known names closest to a misspelt one and words the hint for an error message.
 * name_hint asks nearest_names for candidates, which measures each known name with distance and
 * keeps those tied at the smallest count of edits. The functions share no state and keep the order
 * of the known list.
 */
#include "host/names.h"

#include <algorithm>
#include <cctype>

namespace host {

namespace {

char fold(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Optimal string alignment distance, case folded.
size_t distance(const std::string& a, const std::string& b) {
  const size_t n = a.size(), m = b.size();
  // d[i][j] is the cost of turning the first i letters of a into the first j of b, so row and
  // column 0 hold plain lengths.
  std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (size_t i = 1; i <= n; ++i)
    for (size_t j = 1; j <= m; ++j) {
      const size_t cost = fold(a[i - 1]) == fold(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && fold(a[i - 1]) == fold(b[j - 2]) && fold(a[i - 2]) == fold(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[n][m];
}

}  // namespace

std::vector<std::string> nearest_names(const std::string& given, const std::vector<std::string>& known) {
  // Up to a third of the name may be wrong, and at least one letter.
  const size_t limit = std::max<size_t>(1, given.size() / 3);
  size_t best = limit + 1;
  std::vector<std::string> names;
  for (const std::string& k : known) {
    if (k == given) continue;
    const size_t d = distance(given, k);
    if (d > limit || d > best) continue;
    // A strictly nearer name drops the farther ones, ties gather: "GaerPos" allows 7 / 3 = 2
    // edits, and "GearPos" wins at 1.
    if (d < best) names.clear(), best = d;
    if (std::find(names.begin(), names.end(), k) == names.end()) names.push_back(k);
  }
  return names;
}

std::string name_hint(const std::string& given, const std::vector<std::string>& known, const std::string& noun) {
  std::string hint;
  const std::vector<std::string> near = nearest_names(given, known);
  for (size_t i = 0; i < near.size(); ++i)
    hint += (i == 0 ? "; did you mean " : i + 1 == near.size() ? " or " : ", ") + near[i];
  if (!near.empty()) hint += "?";
  if (known.empty()) return hint + " (no " + noun + ")";
  hint += " (" + noun + ":";
  for (size_t i = 0; i < known.size(); ++i) hint += (i ? ", " : " ") + known[i];
  return hint + ")";
}

}  // namespace host
