// Declared data of a gauge, written out as text for tests to compare with
// the description's tables.
#pragma once

#include <string>

#include "frame/module_linkage.h"
#include "host/describe.h"
#include "host/host.h"

namespace test_data {

// The record types of a gauge's mouse list in list order (1 parent, 2 child,
// 3 end of parent, 0 end of list), as "1 2 3 0".
inline std::string mouse_types(const frame::GaugeHeader* g) {
  const frame::MouseRect* list = g->mouse_rects;
  std::string types;
  for (size_t i = 0; list && i < 256; ++i) {
    const uint32_t type = list[i].type;
    types += (types.empty() ? "" : " ") + std::to_string(type);
    if (type == frame::kMouseEndOfList) break;
  }
  return types;
}

// The gauge's declared data as the host describes it, through an instance
// opened for the purpose.
inline host::GaugeDescription described(host::Host& h, const host::Module& m, const frame::GaugeHeader* g) {
  static int opened = 0;
  return host::describe(h.open(m.name(), g->name, "described " + std::to_string(++opened)));
}

// Every element's failure records, depth first in drawing order, as
// "1.1:20/2,2/2 1.2:12/1"; elements without records are left out.
inline std::string failures(const host::GaugeDescription& d) {
  std::string out;
  for (const host::ElementDescription& e : d.elements) {
    if (e.failures.empty()) continue;
    out += (out.empty() ? "" : " ") + e.path + ":";
    for (size_t i = 0; i < e.failures.size(); ++i)
      out += (i ? "," : "") + std::to_string(e.failures[i].key) + "/" + std::to_string(e.failures[i].action);
  }
  return out;
}

}  // namespace test_data
