/*
 * Holds the fixed tables of modules and gauges, finds entries in them by name, and ranks names by
 * closeness to a misspelt one. The two lookups compare names exactly, case included, and return
 * pointers into constant tables that last as long as the program, or null when nothing matches.
 * The ranking works on whatever list of names the caller passes, not on the tables themselves.
 */
#include "panel/known_modules.h"

#include <algorithm>
#include <cctype>

namespace panel {

namespace {

// The common instruments at the head of every newer module's table.
#define COMMON_HEAD \
  {"Attitude", 300, 309}, {"Control_Surfaces", 136, 94}, { "Fuel", 302, 302 }
#define COMMON_SET \
  COMMON_HEAD, {"Fuel_Selector", 39, 44}, {"Temperature", 152, 59}, {"Whiskey", 118, 124}, { "FlightMap", 276, 312 }

// Takes only COMMON_HEAD: this table has no Fuel_Selector or Whiskey, and COMMON_SET would bring
// both in.
constexpr KnownGauge kGaugeKavrel[] = {
    COMMON_HEAD,
    {"Temperature", 152, 59},
    {"FlightMap", 276, 312},
    {"GearPos", 60, 176},
    {"Egt", 302, 302},
    {"Warning_stall", 30, 28},
    {"Wiskeybmp", 118, 119},
    {"GearIndi", 320, 320},
    {"Turn", 302, 302},
    {"Altimetro", 307, 311},
    {"Clock", 306, 302},
    {"Gmeter", 302, 302},
    {"RadioCompass", 302, 302},
    {"CompassNop", 320, 320},
    {"Hobb", 100, 26},
    {"Controls", 359, 539},
};
constexpr KnownGauge kGaugeKavrel2[] = {COMMON_SET, {"PanelRight", 200, 415}};
constexpr KnownGauge kGaugeKavrel3[] = {COMMON_SET, {"Panelleft", 280, 378}};
constexpr KnownGauge kGaugeKavrel4[] = {COMMON_SET, {"PanelRightVC", 200, 415}};
constexpr KnownGauge kGaugeKavrel5[] = {
    COMMON_SET, {"radioKavrel", 621, 460}, {"RadioAudio", 600, 243}, {"RadioTrans", 352, 90}};
constexpr KnownGauge kKavrel0[] = {
    {"Wiskeybmp", 118, 119},   {"Flaps", 100, 236},    {"GearPos", 60, 176},   {"Acelerador", 256, 256},
    {"Mescla", 256, 256},      {"Paso", 256, 256},     {"TrimVmove", 70, 931}, {"Egt", 302, 302},
    {"Warning_stall", 30, 28}, {"GearIndi", 320, 320},
};
constexpr KnownGauge kKavrel2[] = {{"Controls", 359, 539}};
constexpr KnownGauge kRadioKavrel[] = {{"radioKavrel", 621, 460}, {"RadioAudio", 600, 243}, {"RadioTrans", 352, 90}};
constexpr KnownGauge kKavrel3[] = {{"PanelRight", 200, 415}};
constexpr KnownGauge kKavrel4[] = {{"Panelleft", 280, 378}};
constexpr KnownGauge kKavrel5[] = {{"PanelRightVC", 200, 415}};

#undef COMMON_SET
#undef COMMON_HEAD

// The numbers do not pair up across editions: PanelRight is in Gauge_Kavrel2 but Kavrel3,
// Panelleft in Gauge_Kavrel3 but Kavrel4.
constexpr KnownModule kModules[] = {
    {"Gauge_Kavrel", "newer", 32, kGaugeKavrel},
    {"Gauge_Kavrel2", "newer", 32, kGaugeKavrel2},
    {"Gauge_Kavrel3", "newer", 32, kGaugeKavrel3},
    {"Gauge_Kavrel4", "newer", 64, kGaugeKavrel4},
    {"Gauge_Kavrel5", "newer", 32, kGaugeKavrel5},
    {"Kavrel0", "older", 32, kKavrel0},
    {"Kavrel2", "older", 32, kKavrel2},
    {"RadioKavrel", "older", 32, kRadioKavrel},
    {"Kavrel3", "older", 32, kKavrel3},
    {"Kavrel4", "older", 32, kKavrel4},
    {"Kavrel5", "older", 32, kKavrel5},
};

// The cast to unsigned char matters: std::tolower is undefined for negative values other than EOF,
// which a plain char may hold.
std::string lower(const std::string& s) {
  std::string l = s;
  for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return l;
}

// Counts the insertions, deletions and substitutions that turn a into b, keeping one row of the
// table: after pass i, row[j] is the distance from a's first i letters to b's first j. "egt" to
// "egg" gives 1; an empty a gives b's length.
size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten, since the next column needs it as its diagonal.
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::span<const KnownModule> known_modules() { return kModules; }

const KnownModule* find_module(const std::string& name) {
  for (const KnownModule& m : kModules)
    if (name == m.name) return &m;
  return nullptr;
}

const KnownGauge* find_gauge(const KnownModule& module, const std::string& name) {
  for (const KnownGauge& g : module.gauges)
    if (name == g.name) return &g;
  return nullptr;
}

// There is no cut-off on distance, so even poor matches fill the count. For "Kavrel1" against the
// module names in table order, five names are one edit away, and a count of 3 gives Kavrel0,
// Kavrel2 and Kavrel3.
std::vector<std::string> nearest_names(const std::string& wanted, const std::vector<std::string>& names, size_t count) {
  std::vector<std::pair<size_t, size_t>> ranked;  // distance, index
  const std::string w = lower(wanted);
  // Ranks indices, so the names come back in their own spelling, not lower-cased.
  for (size_t k = 0; k < names.size(); ++k) ranked.emplace_back(edit_distance(w, lower(names[k])), k);
  std::stable_sort(ranked.begin(), ranked.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (size_t k = 0; k < ranked.size() && out.size() < count; ++k) out.push_back(names[ranked[k].second]);
  return out;
}

}  // namespace panel
