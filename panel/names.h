// Names the panel suggests when a panel file names a module or a gauge it
// cannot find: the nearest of what the gauges folder holds, or of the gauges
// the module itself carries.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace panel {

// Up to count of the names nearest to wanted (fewest letter edits, case
// ignored; ties in the names' order).
std::vector<std::string> nearest_names(const std::string& wanted, const std::vector<std::string>& names,
                                       size_t count = 3);

// The base names of the module files in a gauges folder (files with one of
// the platform's module extensions), in name order.
std::vector<std::string> modules_in(const std::filesystem::path& folder);

}  // namespace panel
