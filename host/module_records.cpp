/*
 * Works out which memory a loaded module occupies, then walks the module's gauge, element and
 * mouse records and notes what is wrong with them. Platform code fills a ModuleImage with address
 * ranges, and the readers test the module's pointers against it before following them.
 * read_gauge_table must run first, because the element and mouse readers walk the m.gauges it
 * fills. Findings go into a shared ModuleRecords, problems carrying an unsafe flag that marks
 * memory or code the host could not use as it would. unsafe_record runs the three readers in order
 * and returns the first such finding.
 */
#include "host/module_records.h"

#include <cstring>
#include <iterator>
#include <map>
#include <sstream>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

namespace host {

using namespace frame;

#if defined(__GNUC__)
// A module built with the address sanitizer has poisoned gaps around its globals. A raw copy of
// its bytes may touch them, so this function goes unchecked.
__attribute__((no_sanitize("address")))
#endif
void copy_bytes(void* to, const void* from, size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  // The volatile source keeps the compiler from turning the loop into a memcpy call, which the
  // sanitizer would intercept and check after all.
  const auto* s = static_cast<const volatile unsigned char*>(from);
  for (size_t i = 0; i < n; ++i) d[i] = s[i];
}

// Lower-case hex without leading zeros: 4096 gives "0x1000".
std::string hex_text(uint64_t v) {
  std::ostringstream s;
  s << "0x" << std::hex << v;
  return s.str();
}

// ------------------------------------------------------------- the image ----

const ModuleImage::Range* ModuleImage::find(const void* p, size_t n) const {
  const auto begin = reinterpret_cast<uintptr_t>(p);
  // A null pointer, an empty span and a span that wraps past the top of the address space belong
  // to no range, so every test built on find says no to them.
  if (!p || n == 0 || begin + n < begin) return nullptr;
  // The whole span must fit in a single range. A record that straddles two adjoining ranges is
  // refused even if both are readable.
  for (const Range& r : ranges_)
    if (begin >= r.begin && begin + n <= r.end) return &r;
  return nullptr;
}

bool ModuleImage::readable(const void* p, size_t n) const {
  const Range* r = find(p, n);
  return r && r->readable;
}

// On ELF a relocation read-only part lies inside a segment whose flags still say writable, so the
// flags alone are not enough. One shared byte is enough to refuse: with such a part at
// 0x3000..0x4000, 16 bytes at 0x3ff8 end at 0x4008 and overlap it.
bool ModuleImage::writable(const void* p, size_t n) const {
  const Range* r = find(p, n);
  if (!r || !r->writable) return false;
  const auto begin = reinterpret_cast<uintptr_t>(p);
  for (const Range& o : read_only_after_load_)
    if (begin < o.end && begin + n > o.begin) return false;
  return true;
}

// Tests only the byte at p, which is enough for a function's entry point but says nothing about
// its length.
bool ModuleImage::in_code(uintptr_t p) const {
  const Range* r = find(reinterpret_cast<const void*>(p), 1);
  return r && r->executable;
}

// An overlap test, not containment: a record that starts before the headers and reaches into them
// counts as being in them.
bool ModuleImage::in_headers(const void* p, size_t n) const {
  const auto begin = reinterpret_cast<uintptr_t>(p);
  return begin < headers_end_ && begin + n > headers_begin_;
}

// Reads one character at a time, so the text may cross from one range into the next. With a limit
// of 3, "abc" and its null are accepted at the fourth read, while "abcd" gives nothing. Text that
// is too long and text that leaves the module look alike here; terminated tells them apart.
std::optional<std::string> ModuleImage::text(const char* p, size_t limit) const {
  std::string out;
  for (size_t i = 0; i <= limit; ++i) {
    char c = 0;
    if (!read(p + i, c)) return std::nullopt;
    if (c == 0) return out;
    out += c;
  }
  return std::nullopt;
}

// Whether a null is reached before the readable memory ends, however long the text is. Callers use
// it to decide if text that text() refused is merely too long or would lead a reader out of the
// module.
bool ModuleImage::terminated(const char* p) const {
  const Range* r = find(p, 1);
  if (!r || !r->readable) return false;
  // Text runs on through ranges that follow one another without a gap.
  for (auto at = reinterpret_cast<uintptr_t>(p);;) {
    for (; at < r->end; ++at) {
      char c = 0;
      copy_bytes(&c, reinterpret_cast<const void*>(at), 1);
      if (c == 0) return true;
    }
    // at now equals the end of the old range, so this finds a range only if one covers that very
    // address. Each range found reaches beyond at, so the loop always advances.
    r = find(reinterpret_cast<const void*>(at), 1);
    if (!r || !r->readable) return false;
  }
}

// The lowest start and the highest end; gaps between ranges are not shown.
std::string ModuleImage::extent() const {
  uintptr_t low = UINTPTR_MAX, high = 0;
  for (const Range& r : ranges_) low = std::min(low, r.begin), high = std::max(high, r.end);
  return ranges_.empty() ? "nowhere" : hex_text(low) + ".." + hex_text(high);
}

#if defined(_WIN32)

// The loaded module's own headers say where it lies: SizeOfImage bytes from
// its base, the headers first, then each section (its virtual size, or its
// raw size when that is 0) within the image.
bool ModuleImage::map(void* native_handle, std::string& error) {
  // A Windows module handle is the address the module is loaded at, so the headers can be read
  // straight from it.
  const auto* base = static_cast<const unsigned char*>(native_handle);
  const auto origin = reinterpret_cast<uintptr_t>(base);
  // The loader maps at least the first page, which holds the headers it read.
  constexpr size_t kFirstPage = 4096;
  IMAGE_DOS_HEADER dos;
  copy_bytes(&dos, base, sizeof dos);
  // The sign is tested before the cast, which would turn a negative offset into a huge one. With
  // 264-byte 64-bit NT headers the offset may be 3832 at most, so that the copy below stays in the
  // first page.
  if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0 ||
      static_cast<size_t>(dos.e_lfanew) + sizeof(IMAGE_NT_HEADERS) > kFirstPage) {
    error = "the loaded module has no PE header in its first page";
    return false;
  }
  IMAGE_NT_HEADERS nt;
  copy_bytes(&nt, base + dos.e_lfanew, sizeof nt);
  // Held in 64 bits so that the sums of 32-bit header fields below cannot wrap and slip past the
  // comparisons.
  const uint64_t image_size = nt.OptionalHeader.SizeOfImage, headers_size = nt.OptionalHeader.SizeOfHeaders;
  // The section table starts after the optional header, whose length the file states itself; the
  // size of the structure compiled in here need not match it.
  const uint64_t table = static_cast<uint64_t>(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS, OptionalHeader) +
                         nt.FileHeader.SizeOfOptionalHeader;
  const uint64_t table_end = table + uint64_t{nt.FileHeader.NumberOfSections} * sizeof(IMAGE_SECTION_HEADER);
  // Once table_end <= headers_size <= image_size holds, the loop below can copy each section
  // header without leaving the image.
  if (nt.Signature != IMAGE_NT_SIGNATURE || headers_size > image_size || table_end > headers_size) {
    error = "the loaded module's headers do not hold its section table within SizeOfImage";
    return false;
  }
  ranges_.push_back({origin, origin + static_cast<uintptr_t>(headers_size), true, false, false});
  headers_begin_ = origin;
  headers_end_ = origin + static_cast<uintptr_t>(headers_size);
  for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
    IMAGE_SECTION_HEADER section;
    copy_bytes(&section, base + table + uint64_t{i} * sizeof section, sizeof section);
    const uint64_t begin = section.VirtualAddress;
    const uint64_t size = section.Misc.VirtualSize ? section.Misc.VirtualSize : section.SizeOfRawData;
    // A section that starts past the image, or has no size at all, adds no range.
    if (begin >= image_size || size == 0) continue;
    // Cuts a section at the end of the image: one at 0x5000 of size 0x3000 in an image of 0x7000
    // ends at 0x7000, not 0x8000.
    const uint64_t end = std::min(begin + size, image_size);
    const DWORD c = section.Characteristics;
    ranges_.push_back({origin + static_cast<uintptr_t>(begin), origin + static_cast<uintptr_t>(end),
                       (c & IMAGE_SCN_MEM_READ) != 0, (c & IMAGE_SCN_MEM_WRITE) != 0,
                       (c & IMAGE_SCN_MEM_EXECUTE) != 0});
  }
  return true;
}

#else

// What each_object needs, handed through the single void* that dl_iterate_phdr passes on.
struct ObjectSearch {
  link_map* object;
  ModuleImage* image;
  bool found;
};

// Called by dl_iterate_phdr for each loaded object. Returning 0 moves on to the next one, and 1
// stops the walk once the wanted module has been recorded.
int each_object(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<ObjectSearch*>(data);
  const char* name = info->dlpi_name ? info->dlpi_name : "";
  const char* wanted = search->object->l_name ? search->object->l_name : "";
  // Both load address and name must agree with the loader's link_map entry. Missing names were
  // turned into empty ones above, since strcmp cannot take null.
  if (info->dlpi_addr != search->object->l_addr || std::strcmp(name, wanted) != 0) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& segment = info->dlpi_phdr[i];
    // Program headers hold addresses relative to the load address. The size in memory is used
    // rather than the size in the file, so zero-filled data counts as part of the module.
    const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
    ModuleImage::Range r{begin, begin + segment.p_memsz, (segment.p_flags & PF_R) != 0, (segment.p_flags & PF_W) != 0,
                         (segment.p_flags & PF_X) != 0};
    if (segment.p_type == PT_LOAD) search->image->ranges_.push_back(r);
    // Kept apart from the loaded ranges because it overlaps one of them; writable subtracts it.
    if (segment.p_type == PT_GNU_RELRO) search->image->read_only_after_load_.push_back(r);
  }
  // The file header and the program headers, where the first segment maps
  // them.
  const auto table = reinterpret_cast<uintptr_t>(info->dlpi_phdr);
  // The headers run from the load address to the end of the program headers. With 11 entries of 56
  // bytes starting 64 bytes in, that is 64 + 616 = 680 bytes. A table below the load address would
  // give a range that ends before it starts, so none is set.
  if (info->dlpi_phdr && table >= info->dlpi_addr) {
    search->image->headers_begin_ = info->dlpi_addr;
    search->image->headers_end_ = table + sizeof(info->dlpi_phdr[0]) * info->dlpi_phnum;
  }
  search->found = true;
  return 1;
}

// Asks the loader for the module's link_map, then looks for the same object among those
// dl_iterate_phdr lists. Ranges are added without clearing earlier ones, so map an image only
// once.
bool ModuleImage::map(void* native_handle, std::string& error) {
  link_map* object = nullptr;
  if (dlinfo(native_handle, RTLD_DI_LINKMAP, &object) != 0 || !object) {
    error = "the loader does not say where the module lies";
    return false;
  }
  ObjectSearch search{object, this, false};
  dl_iterate_phdr(each_object, &search);
  if (!search.found || ranges_.empty()) {
    error = "the loader lists no segments of the module";
    return false;
  }
  return true;
}

#endif

// ------------------------------------------------------------- elements ----

size_t element_record_size(uint32_t kind) {
  // 0 stands for an unknown kind, which read_element_trees reports instead of copying a record.
  switch (kind) {
    case kStaticImage: return sizeof(StaticImage);
    case kNeedle: return sizeof(Needle);
    case kString: return sizeof(String);
    case kSlider: return sizeof(Slider);
    case kIcon: return sizeof(Icon);
    case kMovingImage: return sizeof(MovingImage);
    case kSprite: return sizeof(Sprite);
    default: return 0;
  }
}

// The names are indexed by kind, so their order must follow the numbering of the kinds; a new kind
// needs its name here and its size in element_record_size.
const char* record_kind_name(uint32_t kind) {
  static const char* const names[] = {"static image", "needle", "string", "slider", "icon", "moving image", "sprite"};
  return kind < std::size(names) ? names[kind] : "element of unknown kind";
}

namespace {

// Why a record of type T at p cannot be read where it lies, or empty: it
// must lie on its boundary, wholly inside the module.
template <class T>
std::string misplaced(const ModuleImage& image, const void* p, size_t size = sizeof(T)) {
  // The first failing test gives the message. Headers and code come before the readable test
  // because they are usually readable too and would otherwise pass. The texts complete a sentence
  // that the caller begins with the record's address.
  if (!aligned<T>(p)) return "is not on a " + std::to_string(alignof(T)) + "-byte boundary";
  if (image.in_headers(p, size)) return "lies in the module's headers";
  if (image.in_code(reinterpret_cast<uintptr_t>(p))) return "lies in the module's code";
  if (!image.readable(p, size)) return "lies outside the module";
  return {};
}

}  // namespace

// Walks the array of header pointers that follows the fixed part of the Linkage, up to its null
// entry. Entries whose header can be read end up in m.gauges, even when something else is wrong
// with them.
void read_gauge_table(const ModuleImage& image, const unsigned char* linkage, ModuleRecords& m) {
  const auto* table = reinterpret_cast<const GaugeHeader* const*>(linkage + kLinkageGaugesOffset);
  std::map<std::string, size_t> first_with_name;
  auto problem = [&](std::string text, bool unsafe) { m.table_problems.push_back({std::move(text), unsafe}); };
  for (size_t i = 0;; ++i) {
    // The limit is tested before the read, so the null entry must be among the first kMaxGauges;
    // one at index kMaxGauges comes too late.
    if (i == kMaxGauges) {
      problem("the gauge table has no null entry in its first " + std::to_string(kMaxGauges) + " entries", false);
      break;
    }
    const GaugeHeader* entry = nullptr;
    if (!image.read(table + i, entry)) {
      problem("the gauge table runs out of the module at entry " + std::to_string(i) + " without its null entry", true);
      break;
    }
    if (!entry) break;
    GaugeSeen g;
    g.index = i;
    g.at = entry;
    // A stand-by name for messages, replaced below only by a name that is readable, not empty and
    // not taken by an earlier entry.
    g.name = "entry " + std::to_string(i);
    const std::string which = "entry " + std::to_string(i);
    if (const std::string why = misplaced<GaugeHeader>(image, entry); !why.empty()) {
      problem(which + ": its gauge header at " + address_text(entry) + " " + why, true);
      // The header was never copied, so the gauge is left out of m.gauges and the later readers do
      // not follow its pointers.
      continue;
    }
    // The result needs no test: misplaced has just found the whole header readable.
    image.read(entry, g.header);
    if (!image.writable(entry, sizeof(GaugeHeader)))
      problem(which + ": its gauge header at " + address_text(entry) +
                  " lies in read-only memory of the module (the host writes into it)",
              true);
    const auto name = g.header.name ? image.text(g.header.name) : std::nullopt;
    if (!g.header.name) {
      problem(which + " has no name: no panel can ask for it", false);
    } else if (!name) {
      // Only text that runs out of the module is unsafe; text that is too long but does end is an
      // ordinary problem.
      problem(which + ": its name at " + address_text(g.header.name) + " is not text of at most " +
                  std::to_string(kMaxText) + " characters in the module",
              !image.terminated(g.header.name));
    } else if (name->empty()) {
      problem(which + " has an empty name: no panel can ask for it", false);
    } else if (auto [it, fresh] = first_with_name.emplace(*name, i); !fresh) {
      // emplace keeps the first entry with a name, so with equal names at entries 2 and 5 the
      // message about 5 points to 2, and 5 goes on as "entry 5".
      problem(which + " (" + *name + ") is not reachable by name: entry " + std::to_string(it->second) +
                  " has the same name",
              false);
    } else {
      g.name = *name;
    }
    // The host calls it before every picture.
    if (g.header.callback && !image.in_code(g.header.callback))
      problem(which + ": its callback at " + hex_text(reinterpret_cast<uintptr_t>(g.header.callback)) +
                  " is not in the module's code",
              true);
    if (g.header.version != 700 && g.header.version != 800)
      m.table_warnings.push_back(g.name + ": gauge header version " + std::to_string(g.header.version) +
                                 ", neither 700 nor 800");
    m.gauges.push_back(std::move(g));
  }
}

// Walks each gauge's elements depth first, a parent being stored before its children. It needs
// m.gauges from read_gauge_table.
void read_element_trees(const ModuleImage& image, ModuleRecords& m) {
  // Shared by all gauges, so an element hung under two gauges is reported as well as one listed
  // twice in a tree. It also ends the walk when a child list leads back to an ancestor.
  std::map<const ElementHeader*, std::string> seen;
  auto problem = [&](std::string line, bool unsafe) { m.tree_problems.push_back({std::move(line), unsafe}); };
  for (const GaugeSeen& g : m.gauges) {
    const ElementHeader* root = nullptr;
    if (!g.header.elements) {
      problem(g.name + ": no element list", false);
      continue;
    }
    if (const std::string why = misplaced<ElementHeader*>(image, g.header.elements); !why.empty()) {
      problem(g.name + ": its element list at " + address_text(g.header.elements) + " " + why, true);
      continue;
    }
    // The gauge's list is read for its first entry only, which is the root.
    image.read(g.header.elements, root);
    if (!root) {
      problem(g.name + ": its element list names no root element", false);
      continue;
    }
    size_t count = 0;
    bool cut = false;
    // A lambda cannot name itself, so it is passed to itself as self. The path numbers children
    // from 1: "1.2.1" is the first child of the root's second child.
    auto visit = [&](auto& self, const ElementHeader* at, const std::string& path, int depth) -> void {
      const std::string where = g.name + " " + path;
      if (depth > kMaxDepth) {
        problem(where + ": more than " + std::to_string(kMaxDepth) + " levels below the root", false);
        return;
      }
      // count is per gauge. Siblings still waiting in the callers' loops arrive here too, and cut
      // keeps the message from being repeated for each of them.
      if (count >= kMaxElements) {
        if (!cut) problem(g.name + ": more than " + std::to_string(kMaxElements) + " elements", false);
        cut = true;
        return;
      }
      ElementSeen e;
      e.at = at;
      e.where = where;
      e.root = depth == 0;
      if (const std::string why = misplaced<ElementHeader>(image, at); !why.empty()) {
        problem(where + ": the element at " + address_text(at) + " " + why, true);
        return;
      }
      image.read(at, e.header);
      if (auto [it, fresh] = seen.emplace(at, where); !fresh) {
        problem(where + ": the element of " + it->second + " again (an element belongs to exactly one list)", false);
        return;
      }
      ++count;
      const size_t size = element_record_size(e.header.kind);
      if (size == 0) {
        problem(where + ": unknown element kind " + std::to_string(e.header.kind), false);
      } else {
        e.record.resize(size);
        // misplaced covered only the common header; the full record of this kind is longer and may
        // still cross the end of the range.
        if (!image.readable(at, size)) {
          problem(where + ": the " + std::string(record_kind_name(e.header.kind)) + " record at " + address_text(at) +
                      " runs out of the module",
                  true);
          // An empty record makes the callback checks below pass the element by, but its header is
          // good, so its failures and children are still read.
          e.record.clear();
        } else {
          copy_bytes(e.record.data(), at, size);
        }
      }
      const bool whole = size == 0 || !e.record.empty();  // a record cut short is said so above
      // An unknown kind has size 0, so at least the common header is tested.
      if (whole && !image.writable(at, std::max(size, sizeof(ElementHeader))))
        problem(where + ": the element at " + address_text(at) +
                    " lies in read-only memory of the module (the host writes into it)",
                true);
      if (e.root && e.header.kind != kStaticImage)
        problem(
            where + ": the root element is a " + std::string(record_kind_name(e.header.kind)) + ", not a static image",
            false);
      if (e.header.gauge != g.at)
        problem(
            where + ": the element's gauge field names " + address_text(e.header.gauge) + ", not its gauge's header",
            false);

      // Callbacks the host calls lie in the module's code.
      auto callback = [&](ElementCallback f, const char* which) {
        // A null callback is allowed and means there is nothing to check.
        if (f && !image.in_code(f))
          problem(where + ": its " + std::string(which) + " at " + hex_text(reinterpret_cast<uintptr_t>(f)) +
                      " is not in the module's code",
                  true);
      };
      if (!e.record.empty()) switch (e.header.kind) {
          case kNeedle: {
            const Needle n = e.as<Needle>();
            callback(n.callback, "callback");
            // The host reads the rows it uses (no more than kMaxRows).
            const uint32_t rows = std::min(n.table_rows, kMaxRows);
            // A null table or a count of 0 leaves no rows to check.
            if (n.table && rows) {
              const std::string why = misplaced<NonlinearityRow>(image, n.table, sizeof(NonlinearityRow) * rows);
              if (!why.empty())
                problem(where + ": its " + std::to_string(rows) + " table rows at " + address_text(n.table) + " " +
                            (why == "lies outside the module" ? std::string("run out of the module") : why),
                        true);
            }
            break;
          }
          case kString: callback(e.as<String>().callback, "callback"); break;
          case kIcon: callback(e.as<Icon>().callback, "callback"); break;
          case kSlider:
            callback(e.as<Slider>().callback_x, "x callback");
            callback(e.as<Slider>().callback_y, "y callback");
            break;
          case kMovingImage:
            callback(e.as<MovingImage>().callback_x, "x callback");
            callback(e.as<MovingImage>().callback_y, "y callback");
            break;
          case kSprite:
            callback(e.as<Sprite>().callback_x, "x callback");
            callback(e.as<Sprite>().callback_y, "y callback");
            callback(e.as<Sprite>().callback_turn, "turn callback");
            break;
          default: break;
        }

      if (const FailureRecord* failures = e.header.failures) {
        for (size_t i = 0;; ++i) {
          FailureRecord f{};
          if (i == kMaxFailures) {
            problem(where + ": its failure records have no end record (key 0) in " + std::to_string(kMaxFailures),
                    false);
            break;
          }
          // Placement is tested for the first record only. Later ones follow at whole-record steps
          // and so keep its alignment, and each is checked against the module when it is read.
          if (const std::string why = i == 0 ? misplaced<FailureRecord>(image, failures) : ""; !why.empty()) {
            problem(where + ": its failure list at " + address_text(failures) + " " + why, true);
            break;
          }
          if (!image.read(failures + i, f)) {
            problem(where + ": its failure records run out of the module at record " + std::to_string(i) +
                        " without an end record (key 0)",
                    true);
            break;
          }
          if (f.key == 0) break;
        }
      }
      // A copy, because e is moved into m.elements on the next line while the child list is still
      // needed.
      const ElementHeader header = e.header;
      m.elements.push_back(std::move(e));
      if (!header.children) return;
      if (const std::string why = misplaced<ElementHeader*>(image, header.children); !why.empty()) {
        problem(where + ": its list of children at " + address_text(header.children) + " " + why, true);
        return;
      }
      for (size_t i = 0;; ++i) {
        const ElementHeader* child = nullptr;
        if (i == kMaxElements) {
          problem(where + ": its list of children has no null entry in " + std::to_string(kMaxElements), false);
          return;
        }
        if (!image.read(header.children + i, child)) {
          problem(where + ": its list of children runs out of the module at entry " + std::to_string(i) +
                      " without its null entry",
                  true);
          return;
        }
        // The null entry is the normal end of the list.
        if (!child) return;
        self(self, child, path + "." + std::to_string(i + 1), depth + 1);
      }
    };
    visit(visit, root, "1", 0);
  }
}

// A mouse list is flat: parent and end-of-parent records act as brackets, and open counts those
// not yet closed. A parent, a child and two ends take open through 1, 1, 0, and the second end is
// spare.
void read_mouse_lists(const ModuleImage& image, ModuleRecords& m) {
  auto fail = [&](std::string line, bool unsafe) { m.mouse_problems.push_back({std::move(line), unsafe}); };
  auto warn = [&](std::string line) { m.mouse_warnings.push_back(std::move(line)); };
  for (const GaugeSeen& g : m.gauges) {
    const MouseRect* list = g.header.mouse_rects;
    if (!list) continue;
    // Counted before the checks, so a misplaced list is included.
    ++m.mouse_lists;
    if (const std::string why = misplaced<MouseRect>(image, list); !why.empty()) {
      fail(g.name + ": its mouse list at " + address_text(list) + " " + why, true);
      continue;
    }
    int open = 0;
    bool ended = false;
    for (size_t i = 0;; ++i) {
      const std::string where = g.name + " mouse record " + std::to_string(i);
      MouseRect rect{};
      if (i == kMaxRects) {
        fail(g.name + ": its mouse list has no end record (type 0) in " + std::to_string(kMaxRects) + " records",
             false);
        break;
      }
      if (!image.read(list + i, rect)) {
        fail(g.name + ": its mouse list at " + address_text(list) + " runs out of the module at record " +
                 std::to_string(i) + " without an end record (type 0)",
             true);
        break;
      }
      ++m.mouse_records;
      if (rect.type == kMouseEndOfList) {
        ended = true;
        break;
      }
      // Relies on the tooltip type having the highest number of the known types.
      if (rect.type > kMouseTooltip) {
        fail(where + ": unknown type " + std::to_string(rect.type), false);
        continue;
      }
      if (rect.type == kMouseEndOfParent) {
        if (open == 0) warn(where + ": a spare end of parent, with no parent open (the host ignores it)");
        // Held at 0 so that a spare end does not cancel the next parent.
        open = std::max(open - 1, 0);
        continue;
      }
      if (rect.type == kMouseParent) ++open;
      if (rect.type != kMouseParent && open == 0)
        warn(where + ": outside every parent (the host takes the gauge as its parent)");
      if (rect.box.width < 0 || rect.box.height < 0)
        fail(where + ": a box of negative size " + std::to_string(rect.box.width) + " x " +
                 std::to_string(rect.box.height),
             false);
      if (rect.type == kMouseTooltip) {
        // A null text is a problem but not an unsafe one; text that runs out of the module is.
        if (!rect.action.tooltip_text || !image.text(rect.action.tooltip_text, 4096))
          fail(where + ": its tooltip text is not text in the module",
               rect.action.tooltip_text && !image.terminated(rect.action.tooltip_text));
        const auto* arguments = static_cast<const TooltipArgument*>(rect.extra);
        // In a tooltip record key_event holds the number of arguments and extra points to them. At
        // most 64 are looked at.
        for (uint32_t a = 0; a < rect.key_event && a < 64; ++a) {
          TooltipArgument argument{};
          if (!image.read(arguments + a, argument)) {
            fail(where + ": its tooltip argument " + std::to_string(a + 1) + " of " + std::to_string(rect.key_event) +
                     " lies outside the module",
                 true);
            break;
          }
          if ((argument.number && !image.in_code(argument.number)) || (argument.text && !image.in_code(argument.text)))
            fail(where + ": a callback of tooltip argument " + std::to_string(a + 1) + " is not in the module's code",
                 true);
        }
        // A tooltip's action was read as text, so the mouse function checks below do not apply to
        // it.
        continue;
      }
      if (rect.type == kMouseChild && rect.key_event && rect.action.function)
        fail(where + ": names both key event " + std::to_string(rect.key_event) +
                 " and a mouse function (the host sends the event and never calls the function)",
             false);
      if (rect.action.function && !image.in_code(rect.action.function))
        fail(where + ": its mouse function at " + hex_text(reinterpret_cast<uintptr_t>(rect.action.function)) +
                 " is not in the module's code",
             // The host calls it only when no key event is named.
             !(rect.type == kMouseChild && rect.key_event));
    }
    // Only a list that reached its end record gets this warning; one that was cut short has its
    // own message.
    if (ended && open > 0)
      warn(g.name + ": its mouse list ends with " + std::to_string(open) + (open == 1 ? " parent" : " parents") +
           " left open (the host keeps them open to the end)");
  }
}

// Returns the first finding marked unsafe, or empty if there is none; other problems and all
// warnings are dropped. Each step relies on the ones before it: the Linkage is read before its
// gauge table, and the table before the trees and mouse lists.
std::string unsafe_record(const ModuleImage& image, const unsigned char* linkage,
                          const ImportTableRecord* import_table) {
  if (!image.readable(linkage, kLinkageGaugesOffset))
    return "its Linkage at " + address_text(linkage) + " lies outside the module";
  LinkageRecord<0> head{};
  // Copies just the bytes before the gauge table, which are the ones tested above.
  copy_bytes(&head, linkage, kLinkageGaugesOffset);
  if (head.start && !image.in_code(head.start))
    return "its Linkage's start function at " + hex_text(reinterpret_cast<uintptr_t>(head.start)) +
           " is not in the module's code";
  if (head.end && !image.in_code(head.end))
    return "its Linkage's end function at " + hex_text(reinterpret_cast<uintptr_t>(head.end)) +
           " is not in the module's code";
  if (!image.readable(import_table, sizeof(ImportTableRecord)))
    return "its ImportTable at " + address_text(import_table) + " lies outside the module";
  // Tests just the pointer the host stores into, not the whole ImportTable.
  if (!image.writable(&import_table->services.table, sizeof(void*)))
    return "its ImportTable at " + address_text(import_table) +
           " is read-only (the host writes its panel-service table into it)";
  ModuleRecords m;
  read_gauge_table(image, linkage, m);
  // validate says these under its gauge-table check; alone they name the table.
  for (const RecordProblem& p : m.table_problems)
    if (p.unsafe) return (p.text.rfind("entry ", 0) == 0 ? "gauge table " : "") + p.text;
  // Only gauges whose header could be copied are here, so their routine pointers can be read from
  // the copy.
  for (const GaugeSeen& g : m.gauges) {
    const StandardRoutines& r = g.header.routines;
    // The order gives the number in the message: query is routine 1 and kill is routine 7. Null
    // routines are passed over.
    const uintptr_t routines[] = {
        reinterpret_cast<uintptr_t>(r.query),      reinterpret_cast<uintptr_t>(r.install),
        reinterpret_cast<uintptr_t>(r.initialise), reinterpret_cast<uintptr_t>(r.update),
        reinterpret_cast<uintptr_t>(r.generate),   reinterpret_cast<uintptr_t>(r.draw),
        reinterpret_cast<uintptr_t>(r.kill),
    };
    for (size_t i = 0; i < std::size(routines); ++i)
      if (routines[i] && !image.in_code(routines[i]))
        return g.name + ": its standard routine " + std::to_string(i + 1) + " at " + hex_text(routines[i]) +
               " is not in the module's code";
  }
  read_element_trees(image, m);
  for (const RecordProblem& p : m.tree_problems)
    if (p.unsafe) return p.text;
  read_mouse_lists(image, m);
  for (const RecordProblem& p : m.mouse_problems)
    if (p.unsafe) return p.text;
  return {};
}

}  // namespace host
