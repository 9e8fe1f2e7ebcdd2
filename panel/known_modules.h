// The eleven modules a panel file may name, each with its gauges in table
// order and the size of each gauge's background bitmap: what the panel file
// is checked against before any module is loaded (a test holds this table to
// the built modules).
#pragma once

#include <span>
#include <string>
#include <vector>

namespace panel {

struct KnownGauge {
  const char* name;   // the host's string, spelt as the module spells it
  int width, height;  // background bitmap, pixels
};

struct KnownModule {
  const char* name;     // file base name
  const char* edition;  // "older" or "newer"
  int bits;             // the host it is built for
  std::span<const KnownGauge> gauges;
};

std::span<const KnownModule> known_modules();
const KnownModule* find_module(const std::string& name);
const KnownGauge* find_gauge(const KnownModule& module, const std::string& name);

// Up to count of the names nearest to wanted (fewest letter edits, case
// ignored; ties in the names' order).
std::vector<std::string> nearest_names(const std::string& wanted, const std::vector<std::string>& names,
                                       size_t count = 3);

}  // namespace panel
