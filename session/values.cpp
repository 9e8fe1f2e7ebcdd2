/*
 * Small lookups on the session's value types, which give null for no match, and the process-wide
 * counter behind serial numbers.
 */
#include "session/values.h"

#include <algorithm>
#include <atomic>

#include "session/session.h"

namespace session {

const Bitmap* GaugeDescription::bitmap(uint32_t id) const {
  // A binary search, so bitmaps must be sorted by rising id.
  auto it = std::lower_bound(bitmaps.begin(), bitmaps.end(), id, [](const Bitmap& b, uint32_t k) { return b.id < k; });
  return it != bitmaps.end() && it->id == id ? &*it : nullptr;
}

const SurfacePicture* GaugeFrame::surface(uint32_t element) const {
  for (const SurfacePicture& s : surfaces)
    if (s.element == element) return &s;
  return nullptr;
}

host::Reading GaugeFrame::reading(size_t i) const {
  // Readings count only when there is one per element; an i past the elements gives a default
  // Reading.
  if (i < readings.size() && readings.size() == elements.size()) return readings[i];
  host::Reading r;
  if (i < elements.size()) r.fresh = elements[i];
  return r;
}

const ModuleInfo::Gauge* ModuleInfo::gauge(const std::string& wanted) const {
  for (const Gauge& g : gauges)
    if (g.name == wanted) return &g;
  return nullptr;
}

uint64_t next_serial() {
  static std::atomic<uint64_t> last{0};
  // Atomic, so threads cannot get the same number; the first is 1.
  return ++last;
}

}  // namespace session
