/*
 * Ranks candidate names by edit distance to a mistyped one, and collects a folder's module names
 * to serve as such candidates when a module is missing.
 */
#include "panel/names.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "host/library.h"

namespace panel {

namespace {

std::string lower(const std::string& s) {
  std::string l = s;
  // tolower is undefined for negative values, which a plain char can give for a non-ASCII byte.
  for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return l;
}

size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // One row does for the whole table: diagonal keeps the previous row's value at j - 1, which
    // row[j - 1] has already overwritten. "adf" to "asi" gives 2, two letters replaced.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::vector<std::string> nearest_names(const std::string& wanted, const std::vector<std::string>& names, size_t count) {
  std::vector<std::pair<size_t, size_t>> ranked;  // distance, index
  const std::string w = lower(wanted);
  for (size_t k = 0; k < names.size(); ++k) ranked.emplace_back(edit_distance(w, lower(names[k])), k);
  std::stable_sort(ranked.begin(), ranked.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (size_t k = 0; k < ranked.size() && out.size() < count; ++k) out.push_back(names[ranked[k].second]);
  return out;
}

std::vector<std::string> modules_in(const std::filesystem::path& folder) {
  // The set sorts the names and merges files that differ only in extension.
  std::set<std::string> names;
  std::error_code ec;
  // An unreadable folder throws nothing: the list comes back empty.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string extension = it->path().extension().string();
    for (const char* const* ext = host::module_extensions(); *ext; ++ext)
      if (extension == *ext) names.insert(it->path().stem().string());
  }
  return {names.begin(), names.end()};
}

}  // namespace panel
