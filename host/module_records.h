// A loaded module's records, read where they lie: the gauge table, every
// gauge header, element tree and mouse list, each record copied out only
// when it lies wholly inside the module's image (its loaded segments on
// Linux, its sections within SizeOfImage on Windows) and before any pointer
// in it is followed. validate reports all that it finds; Host::load refuses
// a module with a record the host itself would read outside the image, write
// where the image is read-only, or a function it would call outside its code.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/module_linkage.h"

#if !defined(_WIN32)
struct dl_phdr_info;
#endif

namespace host {

// The host's limits on a module's lists (see the README's conventions): a
// list that has not ended by then is one the host cuts short.
inline constexpr size_t kMaxGauges = 1024;
inline constexpr size_t kMaxElements = 4096;
inline constexpr int kMaxDepth = 64;
inline constexpr size_t kMaxFailures = 256;
inline constexpr size_t kMaxRects = 4096;
inline constexpr uint32_t kMaxRows = 4096;
inline constexpr size_t kMaxText = 256;  // a gauge name or a tooltip text

// A byte copy the address sanitizer leaves alone: a module built with it
// keeps poisoned zones between its records, and a list that runs past its
// array is exactly what the checks must be able to look at.
void copy_bytes(void* to, const void* from, size_t n);

// "0x1234abcd"
std::string hex_text(uint64_t v);
inline std::string address_text(const void* p) { return hex_text(reinterpret_cast<uintptr_t>(p)); }

// Where the loaded module lies in memory, by its segments (Linux) or its
// headers and sections within SizeOfImage (Windows), with what each may be
// used for.
class ModuleImage {
 public:
  bool map(void* native_handle, std::string& error);

  bool readable(const void* p, size_t n) const;
  bool writable(const void* p, size_t n) const;
  bool in_code(uintptr_t p) const;
  // Whether any of the n bytes at p lie in the file's headers as loaded (no
  // record of a module's is ever there).
  bool in_headers(const void* p, size_t n) const;
  template <class F>
  bool in_code(F* function) const {
    return in_code(reinterpret_cast<uintptr_t>(function));
  }

  // Copies a record out of the module when it lies wholly inside it.
  template <class T>
  bool read(const void* p, T& out) const {
    if (!readable(p, sizeof(T))) return false;
    copy_bytes(&out, p, sizeof(T));
    return true;
  }
  // Zero-terminated text of at most limit characters inside the module.
  std::optional<std::string> text(const char* p, size_t limit = kMaxText) const;
  // Whether zero-terminated text at p ends inside the module, however long.
  bool terminated(const char* p) const;

  // What the module's image spans, for messages: "0x...-0x...".
  std::string extent() const;

 private:
  struct Range {
    uintptr_t begin = 0, end = 0;
    bool readable = false, writable = false, executable = false;
  };
  const Range* find(const void* p, size_t n) const;

  std::vector<Range> ranges_;
  std::vector<Range> read_only_after_load_;  // made read-only once relocated
  uintptr_t headers_begin_ = 0, headers_end_ = 0;
#if !defined(_WIN32)
  friend int each_object(dl_phdr_info*, size_t, void*);
#endif
};

// Whether p is on the boundary the record type T is laid out on.
template <class T>
bool aligned(const void* p) {
  return reinterpret_cast<uintptr_t>(p) % alignof(T) == 0;
}

// One thing wrong with a module's records. unsafe: following it, the host
// would read outside the module's image, write where it is read-only or
// call what is not the module's code (load refuses such a module); the rest
// break a rule the host copes with.
struct RecordProblem {
  std::string text;
  bool unsafe = false;
};

struct GaugeSeen {
  size_t index = 0;
  const frame::GaugeHeader* at = nullptr;
  frame::GaugeHeader header{};
  std::string name;  // "entry N" when it has none
};

// One element met in a gauge's tree, copied out of the module.
struct ElementSeen {
  const frame::ElementHeader* at = nullptr;
  std::string where;  // "Gauge 1.2"
  bool root = false;
  frame::ElementHeader header{};
  std::vector<unsigned char> record;  // the whole record of its kind

  template <class Kind>
  Kind as() const {
    Kind k{};
    copy_bytes(&k, record.data(), std::min(sizeof k, record.size()));
    return k;
  }
};

// The record's size of an element kind; 0 for a kind the host does not know.
size_t element_record_size(uint32_t kind);
const char* record_kind_name(uint32_t kind);

struct ModuleRecords {
  // The gauge table and the headers it reaches.
  std::vector<GaugeSeen> gauges;
  std::vector<RecordProblem> table_problems;
  std::vector<std::string> table_warnings;
  // Every gauge's element tree, depth first as the host draws it, each
  // element once.
  std::vector<ElementSeen> elements;
  std::vector<RecordProblem> tree_problems;
  // Every gauge's mouse list.
  size_t mouse_lists = 0, mouse_records = 0;
  std::vector<RecordProblem> mouse_problems;
  std::vector<std::string> mouse_warnings;
};

// linkage is the exported Linkage record, readable for its head
// (kLinkageGaugesOffset bytes) in image.
void read_gauge_table(const ModuleImage& image, const unsigned char* linkage, ModuleRecords& records);
// After read_gauge_table.
void read_element_trees(const ModuleImage& image, ModuleRecords& records);
void read_mouse_lists(const ModuleImage& image, ModuleRecords& records);

// Why the host must not follow the module's records: the first unsafe
// problem of the Linkage, the import table, the gauge table, the trees
// (needle tables among them) and the mouse lists; empty when there is none.
std::string unsafe_record(const ModuleImage& image, const unsigned char* linkage,
                          const frame::ImportTableRecord* import_table);

}  // namespace host
