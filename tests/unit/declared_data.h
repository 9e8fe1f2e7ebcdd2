// Declared data of a gauge, written out as text for tests to compare with
// the description's tables.
#pragma once

#include <string>

#include "frame/module_linkage.h"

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

// Every element's failure records, depth first in drawing order, as
// "1.1:20/2,2/2 1.2:12/1"; elements without records are left out.
inline void failures(frame::ElementHeader* e, const std::string& path, std::string& out) {
  const frame::FailureRecord* records = e->failures;
  if (records) {
    out += (out.empty() ? "" : " ") + path + ":";
    for (size_t i = 0; i < 16; ++i) {
      const uint32_t key = records[i].key, action = records[i].action;
      if (key == 0) break;
      out += (i ? "," : "") + std::to_string(key) + "/" + std::to_string(action);
    }
  }
  frame::ElementHeader* const* children = e->children;
  for (size_t i = 0; children && children[i] && i < 64; ++i)
    failures(children[i], path + "." + std::to_string(i + 1), out);
}

}  // namespace test_data
