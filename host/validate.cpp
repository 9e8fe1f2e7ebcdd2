/*
 * Checks a gauge module file against the host's rules and reports what breaks them. open_module
 * reads the bytes and loads the library, keeping a failure as text; validate_module then runs the
 * entries of kChecks over one shared ModuleUnderCheck, and each check writes its outcome through a
 * Result. The export check works from the file's bytes alone, while the others need the loaded
 * module and stop in need_module without it. Gauges, trees and mouse lists are read on first use
 * and kept, so a check can run alone or in another order. run_validation prints the results and
 * turns failures into the exit code.
 */
#include "host/validate.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>

#include "frame/module_linkage.h"
#include "host/elf_records.h"
#include "host/library.h"
#include "host/module_records.h"
#include "host/resources.h"

namespace host {
namespace {

using namespace frame;

constexpr size_t kDetailLines = 12;  // problems printed per check

std::string hex(uint64_t v) { return hex_text(v); }
std::string address(const void* p) { return address_text(p); }
template <class F>
std::string function_address(F* f) {
  // A function pointer does not convert to const void* by itself, so this takes the way through an
  // integer instead of address.
  return hex(reinterpret_cast<uintptr_t>(f));
}

// ------------------------------------------------------ the file's exports ----

struct Exports {
  std::string format;  // "ELF 64-bit", "PE32+ (64-bit)"
  std::vector<std::string> names;
  uint32_t by_ordinal_only = 0;  // PE exports without a name
  std::string error;             // set when the file is no library we read
};

// Zero-terminated text at offset, at most limit bytes.
std::optional<std::string> text_at(std::span<const uint8_t> file, uint64_t offset, size_t limit = 4096) {
  // Also keeps the subtraction below from wrapping.
  if (offset >= file.size()) return std::nullopt;
  const size_t room = std::min<uint64_t>(file.size() - offset, limit);
  const auto* begin = reinterpret_cast<const char*>(file.data() + offset);
  const size_t length = strnlen(begin, room);
  // No terminator within the room means the text runs past the limit or the end of the file; that
  // counts as no text rather than as a shortened one.
  if (length == room) return std::nullopt;
  return std::string(begin, length);
}

// The defined dynamic symbols of an ELF library (what `nm -D --defined-only`
// lists), version node names aside.
Exports elf_exports(std::span<const uint8_t> file) {
  Exports e;
  // This read comes before the size test and relies on file_exports, which passes on only files of
  // at least 16 bytes.
  const bool wide = file[4] == 2;
  e.format = wide ? "ELF 64-bit" : "ELF 32-bit";
  if (file.size() < 64 || file[5] != 1 || (file[4] != 1 && file[4] != 2)) {
    e.error = "an ELF file, but not a little-endian 32- or 64-bit one";
    return e;
  }
  const elf::FileHeader header = elf::file_header(file);
  const uint16_t shnum = header.shnum;
  using Section = elf::SectionHeader;
  auto section = [&](uint32_t index, Section& s) { return elf::section_header(file, header, index, s); };
  constexpr uint32_t kDynamicSymbols = 11;  // SHT_DYNSYM
  for (uint32_t i = 0; i < shnum; ++i) {
    Section symbols;
    if (!section(i, symbols)) {
      e.error = "its section headers lie outside the file";
      return e;
    }
    if (symbols.type != kDynamicSymbols) continue;
    Section strings;
    // Size of one symbol in each class. An entsize above it is accepted and used as the step; one
    // below it is refused, which also rules out a step of 0 that would never end the loop below.
    const uint64_t entry = wide ? 24 : 16;
    // The size is compared with what is left after the offset, so the sum cannot overflow in the
    // test, and once it passes, offset + size lies within the file.
    if (symbols.link >= shnum || !section(symbols.link, strings) || symbols.entsize < entry ||
        symbols.offset > file.size() || symbols.size > file.size() - symbols.offset) {
      e.error = "its dynamic symbol table lies outside the file";
      return e;
    }
    // Starts at the second entry, as entry 0 of an ELF symbol table is the reserved null symbol.
    for (uint64_t at = symbols.offset + symbols.entsize; at + entry <= symbols.offset + symbols.size;
         at += symbols.entsize) {
      uint32_t name = 0;
      uint8_t info = 0;
      uint16_t shndx = 0;
      uint64_t value = 0, size = 0;
      read_at(file, at, name);
      // The two classes order the fields differently: in 64-bit files info and section index come
      // before value and size, in 32-bit files after them.
      if (wide) {
        read_at(file, at + 4, info);
        read_at(file, at + 6, shndx);
        read_at(file, at + 8, value);
        read_at(file, at + 16, size);
      } else {
        uint32_t value32 = 0, size32 = 0;
        read_at(file, at + 4, value32);
        read_at(file, at + 8, size32);
        read_at(file, at + 12, info);
        read_at(file, at + 14, shndx);
        value = value32;
        size = size32;
      }
      // The binding is in the upper four bits of info: 0x12 is binding 1 (global) with type 2
      // (function).
      const unsigned binding = info >> 4;
      const bool global = binding == 1 || binding == 2 || binding == 10;  // global, weak, unique
      constexpr uint16_t kUndefined = 0, kAbsolute = 0xFFF1;
      // An undefined section index marks a name the library wants from elsewhere, not one it
      // offers.
      if (!global || shndx == kUndefined) continue;
      if (shndx == kAbsolute && value == 0 && size == 0) continue;  // a version node's name
      // A name that starts outside the string table is passed over without an error, as is one for
      // which text_at finds no end.
      if (name >= strings.size) continue;
      if (auto text = text_at(file, strings.offset + name)) e.names.push_back(*text);
    }
  }
  return e;
}

// The names in a PE library's export directory.
Exports pe_exports(std::span<const uint8_t> file) {
  Exports e;
  uint32_t pe = 0;
  // An MZ file keeps the offset of its PE header at 0x3C; file_exports has made sure of 0x40
  // bytes, so the field is there.
  read_at(file, 0x3C, pe);
  uint32_t signature = 0;
  uint16_t sections = 0, optional_size = 0, magic = 0;
  // Counted from the signature, the section count is at 6, the size of the optional header at 20
  // and the optional header itself, which begins with its magic, at 24.
  if (!read_at(file, pe, signature) || signature != 0x00004550 || !read_at(file, pe + 6, sections) ||
      !read_at(file, pe + 20, optional_size) || !read_at(file, pe + 24, magic) || (magic != 0x10b && magic != 0x20b)) {
    e.error = "an MZ file without a PE32 or PE32+ header";
    return e;
  }
  e.format = magic == 0x10b ? "PE32 (32-bit)" : "PE32+ (64-bit)";
  const uint64_t optional = pe + 24;
  uint32_t directory_rva = 0, directory_size = 0;
  // The export directory is the first data directory. The directories begin 96 bytes into a PE32
  // optional header and 112 bytes into a PE32+ one, which has wider address and size fields.
  const uint64_t export_entry = optional + (magic == 0x10b ? 96 : 112);
  if (export_entry + 8 > optional + optional_size) return e;  // no data directories: no exports
  read_at(file, export_entry, directory_rva);
  read_at(file, export_entry + 4, directory_size);
  // A library without exports is no read error: the names stay empty and check_exports reports the
  // two that are missing.
  if (directory_rva == 0 || directory_size == 0) return e;
  // The section headers follow the optional header directly, 40 bytes each.
  const uint64_t table = optional + optional_size;
  // A virtual address of the image to its place in the file.
  auto file_offset = [&](uint32_t rva) -> std::optional<uint64_t> {
    for (uint16_t i = 0; i < sections; ++i) {
      uint32_t virtual_size = 0, virtual_address = 0, raw_size = 0, raw_offset = 0;
      const uint64_t at = table + uint64_t{i} * 40;
      if (!read_at(file, at + 8, virtual_size) || !read_at(file, at + 12, virtual_address) ||
          !read_at(file, at + 16, raw_size) || !read_at(file, at + 20, raw_offset))
        return std::nullopt;
      const uint32_t span = std::max(virtual_size, raw_size);
      // An address past raw_size has no bytes in the file, even if the section is larger in
      // memory, and so gets no offset. A section at 0x1000 with its data at 0x400 turns 0x1010
      // into 0x410.
      if (rva >= virtual_address && rva - virtual_address < span && rva - virtual_address < raw_size)
        return uint64_t{raw_offset} + (rva - virtual_address);
    }
    return std::nullopt;
  };
  const auto directory = file_offset(directory_rva);
  // In the export directory the function count is at 20, the name count at 24 and the address of
  // the name table at 32.
  uint32_t functions = 0, names = 0, names_rva = 0;
  if (!directory || !read_at(file, *directory + 20, functions) || !read_at(file, *directory + 24, names) ||
      !read_at(file, *directory + 32, names_rva)) {
    e.error = "its export directory lies outside the file";
    return e;
  }
  const auto name_table = file_offset(names_rva);
  if (names > 0 && !name_table) {
    e.error = "its export name table lies outside the file";
    return e;
  }
  // name_table is set whenever this loop has something to do, since the test above returns when
  // there are names but no table. The limit of 65536 bounds the work on a damaged count.
  for (uint32_t i = 0; i < names && i < 65536; ++i) {
    uint32_t rva = 0;
    std::optional<uint64_t> at;
    if (!read_at(file, *name_table + uint64_t{i} * 4, rva) || !(at = file_offset(rva))) {
      e.error = "an export name lies outside the file";
      return e;
    }
    if (auto text = text_at(file, *at)) e.names.push_back(*text);
  }
  // The difference of the two counts: 5 functions and 3 names give 2. More names than functions
  // gives 0, where a plain subtraction would wrap.
  e.by_ordinal_only = functions > names ? functions - names : 0;
  return e;
}

// Picks the reader by the first bytes. The size tests here are preconditions of the readers:
// elf_exports looks at bytes 4 and 5 at once, and pe_exports at the four bytes from 0x3C.
Exports file_exports(std::span<const uint8_t> file) {
  // The text is split in two because the E would otherwise be taken as a further digit of the hex
  // escape.
  if (file.size() >= 16 && std::memcmp(file.data(),
                                       "\x7f"
                                       "ELF",
                                       4) == 0)
    return elf_exports(file);
  if (file.size() >= 0x40 && file[0] == 'M' && file[1] == 'Z') return pe_exports(file);
  Exports e;
  e.error = "neither an ELF nor a PE library";
  return e;
}

// ---------------------------------------------------------- what is read ----

struct ModuleUnderCheck {
  std::string file;
  std::vector<uint8_t> bytes;
  std::string file_error;

  std::unique_ptr<DynamicLibrary> library;
  std::string load_error;  // why nothing of the loaded module can be checked
  ModuleImage image;
  // Both pointers lead into the loaded library and serve only while library holds it. Null stands
  // for a name that is not exported, and the checks test for it.
  const unsigned char* linkage = nullptr;
  const ImportTableRecord* import_table = nullptr;

  // What the reads below found, each read once.
  bool table_read = false, trees_read = false, mouse_read = false;
  ModuleRecords records;
  // These refer to records in the same object, so a moved ModuleUnderCheck would still refer to
  // the old one. validate_module builds it in place and hands it on by reference.
  const std::vector<GaugeSeen>& gauges = records.gauges;
  const std::vector<ElementSeen>& elements = records.elements;
};

// Collects one check's outcome, which can only get worse: fail overrides warn, and a warn after a
// fail adds its line but leaves the outcome alone. It holds a reference, so the CheckResult has to
// outlive it and must not be moved from before the check has run.
class Result {
 public:
  explicit Result(CheckResult& r) : r_(r) {}
  void fail(std::string line) {
    r_.outcome = CheckOutcome::fail;
    r_.details.push_back(std::move(line));
  }
  void warn(std::string line) {
    if (r_.outcome == CheckOutcome::pass) r_.outcome = CheckOutcome::warn;
    r_.details.push_back(std::move(line));
  }
  void fail_all(const std::vector<RecordProblem>& problems) {
    for (const auto& p : problems) fail(p.text);
  }
  void reason(std::string text) { r_.reason = std::move(text); }
  // For a failure that the reason already explains in full, so that no detail line repeats it.
  void mark_failed() { r_.outcome = CheckOutcome::fail; }
  bool failed() const { return r_.outcome == CheckOutcome::fail; }

 private:
  CheckResult& r_;
};

// A check that needs the loaded module says so when there is none.
bool need_module(const ModuleUnderCheck& m, Result& r) {
  if (m.load_error.empty()) return true;
  // run_validation compares the reason with this exact text, "not run: " and the load error, to
  // gather such checks on one line; the two places have to change together.
  r.reason("not run: " + m.load_error);
  r.mark_failed();
  return false;
}

void read_gauges(ModuleUnderCheck& m) {
  if (m.table_read) return;
  // Set before the read is tried, so a table that could not be read is not tried again by the next
  // check, and problems are not listed twice. read_trees and read_mice do the same.
  m.table_read = true;
  // In each of these cases the gauge list stays empty, which need_gauges then reports.
  if (!m.load_error.empty() || !m.linkage || !m.image.readable(m.linkage, kLinkageGaugesOffset)) return;
  read_gauge_table(m.image, m.linkage, m.records);
}

// Every gauge's element tree, depth first as the host draws it, each element
// once; what breaks the tree's rules lands in the records' tree problems.
void read_trees(ModuleUnderCheck& m) {
  // The trees are reached through the gauges, so these have to be read first, even when the
  // gauge-table check was not asked for.
  read_gauges(m);
  if (m.trees_read) return;
  m.trees_read = true;
  read_element_trees(m.image, m.records);
}

void read_mice(ModuleUnderCheck& m) {
  read_gauges(m);
  if (m.mouse_read) return;
  m.mouse_read = true;
  read_mouse_lists(m.image, m.records);
}

// ----------------------------------------------------------------- checks ----

void check_exports(ModuleUnderCheck& m, Result& r) {
  // Only an unreadable file stops this check. It does not ask for the loaded module, so it still
  // tells about a library that the system refuses to load.
  if (!m.file_error.empty()) {
    r.reason(m.file_error);
    r.mark_failed();
    return;
  }
  const Exports e = file_exports(m.bytes);
  if (!e.error.empty()) {
    r.reason(e.error);
    r.mark_failed();
    return;
  }
  std::vector<std::string> names = e.names;
  std::sort(names.begin(), names.end());
  std::string listed;
  for (const auto& n : names) listed += (listed.empty() ? "" : ", ") + n;
  const bool has_linkage = std::count(names.begin(), names.end(), "Linkage") == 1;
  const bool has_import = std::count(names.begin(), names.end(), "ImportTable") == 1;
  if (!has_linkage) r.fail("does not export Linkage");
  if (!has_import) r.fail("does not export ImportTable");
  for (const auto& n : names)
    if (n != "Linkage" && n != "ImportTable") r.fail("exports " + n + " as well");
  if (e.by_ordinal_only) r.fail("exports " + std::to_string(e.by_ordinal_only) + " more by ordinal only");
  r.reason(e.format + "; exports " + (listed.empty() ? std::string("nothing") : listed) +
           (r.failed() ? ", not exactly Linkage and ImportTable" : ""));
}

void check_linkage(ModuleUnderCheck& m, Result& r) {
  if (!need_module(m, r)) return;
  if (!m.linkage) {
    r.reason("no Linkage to read");
    r.fail("the module does not export Linkage");
    return;
  }
  // Only the part before the gauge pointers is copied, kLinkageGaugesOffset bytes; the gauge table
  // behind it is left to read_gauges.
  LinkageRecord<0> head{};
  if (!m.image.readable(m.linkage, kLinkageGaugesOffset)) {
    r.reason("Linkage lies outside the module");
    r.fail("Linkage at " + address(m.linkage) + " is not readable data of the module");
    return;
  }
  copy_bytes(&head, m.linkage, kLinkageGaugesOffset);
  if (head.module_id != kModuleIdentifier)
    r.fail("identifier " + hex(head.module_id) + ", not " + hex(kModuleIdentifier));
  // A missing function is worth a warning, as the host does without it, but one that points
  // outside the module's code is a failure.
  auto function = [&](auto f, const char* which) {
    if (!f)
      r.warn(std::string("no ") + which + " function (the host calls none)");
    else if (!m.image.in_code(f))
      r.fail(std::string(which) + " function at " + function_address(f) + " is not in the module's code");
  };
  function(head.start, "start");
  function(head.end, "end");
  if (head.flags != 0) r.warn("flags " + hex(head.flags) + ", not 0");
  if (head.priority != 0) r.warn("priority " + std::to_string(head.priority) + ", not 0");
  r.reason("identifier " + hex(head.module_id) + ", version " + hex(head.version) +
           (head.start && head.end ? ", start and end functions in the module's code" : ""));
}

void check_import_table(ModuleUnderCheck& m, Result& r) {
  if (!need_module(m, r)) return;
  if (!m.import_table) {
    r.reason("no ImportTable to read");
    r.fail("the module does not export ImportTable");
    return;
  }
  ImportTableRecord table{};
  if (!m.image.read(m.import_table, table)) {
    r.reason("ImportTable lies outside the module");
    r.fail("ImportTable at " + address(m.import_table) + " is not readable data of the module");
    return;
  }
  // Asks about the one pointer that the host writes, not about the whole table.
  if (!m.image.writable(&m.import_table->services.table, sizeof(void*)))
    r.fail("ImportTable is read-only: the host cannot write its panel-service table into entry 0");
  if (table.services.id != kImportServicesId)
    r.fail("entry 0 has identifier " + hex(table.services.id) + ", not " + hex(kImportServicesId) +
           " (the panel services)");
  if (table.services.table) r.fail("entry 0's pointer is " + address(table.services.table) + " at load, not null");
  if (table.end.id != 0 || table.end.table) r.fail("entry 1 is not the end entry (identifier 0, null pointer)");
  // The wording depends on whether anything failed, so the reason has to be set after the last
  // fail. The same holds for the other checks that ask r.failed() here.
  r.reason(r.failed() ? "not the panel-service entry and the end entry"
                      : "entry 0 asks for the panel services (null until the host binds it), entry 1 ends it");
}

void check_gauge_table(ModuleUnderCheck& m, Result& r) {
  if (!need_module(m, r)) return;
  if (!m.linkage) {
    r.reason("no Linkage, so no gauge table");
    r.fail("the module does not export Linkage");
    return;
  }
  read_gauges(m);
  r.fail_all(m.records.table_problems);
  for (const auto& w : m.records.table_warnings) r.warn(w);
  std::string names;
  // Only the list of names is cut at 24; the count in front of it is the full one.
  constexpr size_t kNamesShown = 24;
  for (size_t i = 0; i < m.gauges.size() && i < kNamesShown; ++i) names += (i ? ", " : "") + m.gauges[i].name;
  if (m.gauges.size() > kNamesShown) names += ", ...";
  r.reason(std::to_string(m.gauges.size()) + (m.gauges.size() == 1 ? " gauge" : " gauges") +
           (names.empty() ? std::string() : ": " + names));
  // Said only when the reader found no problem of its own, so an empty list that is already
  // explained gets no second failure.
  if (m.gauges.empty() && m.records.table_problems.empty()) r.fail("the gauge table is empty");
}

// The trees' checks need gauges to look at.
bool need_gauges(ModuleUnderCheck& m, Result& r) {
  if (!need_module(m, r)) return false;
  // Reading here, rather than relying on the gauge-table check, lets the checks that follow be run
  // alone.
  read_gauges(m);
  if (m.gauges.empty()) {
    r.reason("not run: no gauge header could be read from the gauge table");
    r.fail("no gauge to check (see gauge-table)");
    return false;
  }
  return true;
}

void check_element_trees(ModuleUnderCheck& m, Result& r) {
  if (!need_gauges(m, r)) return;
  read_trees(m);
  r.fail_all(m.records.tree_problems);
  r.reason(std::to_string(m.elements.size()) + " elements in " + std::to_string(m.gauges.size()) +
           (m.gauges.size() == 1 ? " tree" : " trees") +
           (r.failed() ? "" : ", every list ended, every record inside the module, each element in one list"));
}

void check_mouse_lists(ModuleUnderCheck& m, Result& r) {
  if (!need_gauges(m, r)) return;
  read_mice(m);
  r.fail_all(m.records.mouse_problems);
  for (const auto& w : m.records.mouse_warnings) r.warn(w);
  const size_t total = m.records.mouse_records, lists = m.records.mouse_lists;
  r.reason(std::to_string(total) + " mouse records in " + std::to_string(lists) + (lists == 1 ? " list" : " lists") +
           (r.failed() ? "" : ", every list ended, every function in the module's code"));
}

void check_bitmaps(ModuleUnderCheck& m, Result& r) {
  if (!need_gauges(m, r)) return;
  read_trees(m);
  ResourceSet bitmaps;
  std::string why;
  // library cannot be null here: need_gauges has passed, so load_error is empty, and open_module
  // leaves it empty only with a library open.
  if (!bitmaps.load(m.bytes, m.library->native_handle(), why)) {
    r.reason("the module's bitmaps cannot be read");
    r.fail(why);
    return;
  }
  std::set<uint32_t> named;
  for (const ElementSeen& e : m.elements) {
    // An element without a record is passed over before as<> would read one; check_nonlinearity
    // does the same.
    if (e.record.empty()) continue;
    const uint32_t b = e.header.bitmap;
    std::vector<std::pair<uint32_t, const char*>> wanted;
    // An element gives one number, and its kind decides which others follow from it. With bitmap
    // 40, an icon of 3 states wants 40, 41 and 42, while a moving image or a sprite wants 40 and
    // 41.
    switch (e.header.kind) {
      case kString: break;  // no bitmap
      case kIcon: {
        // Capped so that a damaged state count cannot make the list grow without bound.
        const uint32_t states = std::min<uint32_t>(e.as<Icon>().states, 256);
        for (uint32_t k = 0; k < states; ++k) wanted.push_back({b + k, "state picture"});
        break;
      }
      case kMovingImage:
        wanted.push_back({b, "strip"});
        wanted.push_back({b + 1, "window"});
        break;
      case kSprite:
        wanted.push_back({b, "texture"});
        wanted.push_back({b + 1, "window"});
        break;
      default: wanted.push_back({b, e.root ? "background" : "bitmap"});
    }
    for (const auto& [id, role] : wanted) {
      // The set counts a number shared by several elements once, but a missing bitmap is reported
      // for each element that names it.
      named.insert(id);
      if (bitmaps.find(id)) continue;
      const std::string line = e.where + ": its " + role + " " + std::to_string(id) + " is not carried";
      if (e.root)
        r.fail(line + " (the background gives the gauge its size)");
      else
        r.warn(line + " (the host draws nothing for it)");
    }
  }
  // Counts the carried bitmaps by bit depth; the map keeps the depths rising, so the summary reads
  // like "3 8-bit, 2 24-bit".
  std::map<int, size_t> depths;
  size_t carried = 0;
  for (const uint32_t id : named)
    if (const Bitmap* b = bitmaps.find(id)) {
      ++carried;
      ++depths[b->bits_per_pixel];
    }
  std::string by_depth;
  for (const auto& [bits, n] : depths)
    by_depth += (by_depth.empty() ? "" : ", ") + std::to_string(n) + " " + std::to_string(bits) + "-bit";
  // The first two numbers cover what the elements name; the last is everything the module holds,
  // named or not.
  r.reason(std::to_string(named.size()) + " bitmaps named, " + std::to_string(carried) + " carried" +
           (by_depth.empty() ? "" : " (" + by_depth + ")") + "; the module carries " +
           std::to_string(bitmaps.all().size()));
}

void check_nonlinearity(ModuleUnderCheck& m, Result& r) {
  if (!need_gauges(m, r)) return;
  read_trees(m);
  size_t tables = 0;
  for (const ElementSeen& e : m.elements) {
    if (e.header.kind != kNeedle || e.record.empty()) continue;
    const Needle n = e.as<Needle>();
    if (!n.table) {
      // A needle may do without a table, but then its row count has to be 0 as well.
      if (n.table_rows) r.fail(e.where + ": no table, but a row count of " + std::to_string(n.table_rows));
      continue;
    }
    ++tables;
    if (n.table_rows == 0) {
      r.fail(e.where + ": a table of 0 rows");
      continue;
    }
    // Tested before the size is worked out and the rows are walked, so a damaged count reaches
    // neither the multiplication nor the loop.
    if (n.table_rows > kMaxRows) {
      r.fail(e.where + ": " + std::to_string(n.table_rows) + " rows, more than the host reads (" +
             std::to_string(kMaxRows) + ")");
      continue;
    }
    if (!m.image.readable(n.table, sizeof(NonlinearityRow) * n.table_rows)) {
      r.fail(e.where + ": its " + std::to_string(n.table_rows) + " rows at " + address(n.table) +
             " run out of the module");
      continue;
    }
    // A row that is not finite is reported and left out of the comparison, so the next one is held
    // against the row before it: for 1, NaN, 1 the line says that row 2 does not rise above row 0.
    std::optional<std::pair<uint32_t, double>> previous;  // the last finite row
    for (uint32_t i = 0; i < n.table_rows; ++i) {
      NonlinearityRow row{};
      m.image.read(n.table + i, row);
      if (!std::isfinite(row.value)) {
        r.fail(e.where + ": row " + std::to_string(i) + " has a value that is not a finite number");
        continue;
      }
      // Written as "not greater", so equal neighbours fail just as falling ones do.
      if (previous && !(row.value > previous->second)) {
        std::ostringstream s;
        // 17 significant digits show any two different doubles as different, so a tiny step back
        // is visible in the message.
        s.precision(17);
        s << e.where << ": row " << i << " (" << row.value << ") does not rise above row " << previous->first << " ("
          << previous->second << ")";
        r.fail(s.str());
      }
      // Moves on even after a failure, so a single dip gives a single line: 1, 5, 3, 4 reports row
      // 2 only.
      previous = {i, row.value};
    }
  }
  r.reason(std::to_string(tables) + (tables == 1 ? " table" : " tables") +
           (r.failed() ? "" : ", each of rising values, every row inside the module"));
}

void check_standard_routines(ModuleUnderCheck& m, Result& r) {
  if (!need_gauges(m, r)) return;
  // Label i belongs to pointer i of StandardRoutines, so this order has to follow the struct's.
  static const char* const names[] = {"query", "install", "initialise", "update", "generate", "draw", "kill"};
  const GaugeSeen& first = m.gauges.front();
  // Copies the struct as a block of seven pointer-sized numbers, so that the routines can be
  // compared in a loop. It needs StandardRoutines to be exactly seven pointers: a larger one would
  // be written past the array.
  auto pointers = [](const StandardRoutines& s) {
    std::array<uintptr_t, 7> p{};
    std::memcpy(p.data(), &s, sizeof s);
    return p;
  };
  // The first gauge's set is the measure for the rest; need_gauges has made sure that there is
  // one. Compared with itself, the first gauge can fail only for a missing routine or one outside
  // the code.
  const auto set = pointers(first.header.routines);
  for (const GaugeSeen& g : m.gauges) {
    const auto own = pointers(g.header.routines);
    for (size_t i = 0; i < own.size(); ++i) {
      const std::string which = "routine " + std::to_string(i + 1) + " (" + names[i] + ")";
      // The tests go from worst to mildest and stop at the first hit, so each routine of a gauge
      // gives at most one line.
      if (!own[i])
        r.fail(g.name + ": no " + which);
      else if (!m.image.in_code(own[i]))
        r.fail(g.name + ": " + which + " at " + hex(own[i]) + " is not in the module's code");
      else if (own[i] != set[i])
        r.fail(g.name + ": " + which + " is not " + first.name + "'s (a module has one set of seven)");
    }
  }
  r.reason(r.failed() ? "not one set of seven routines in the module's code"
                      : "one set of seven, in the module's code, named by all " + std::to_string(m.gauges.size()) +
                            (m.gauges.size() == 1 ? " gauge" : " gauges"));
}

struct Check {
  ValidationCheck info;
  void (*run)(ModuleUnderCheck&, Result&);
};

// This order is the order in which the checks run, print and are listed, and the names are what a
// caller passes in to choose among them. kCheckInfo takes its size and contents from here, so a
// new entry needs no second list.
constexpr Check kChecks[] = {
    {{"exports", "the file exports exactly Linkage and ImportTable"}, check_exports},
    {{"linkage", "Linkage has identifier 0x13 and start and end functions in the module's code"}, check_linkage},
    {{"import-table", "ImportTable is writable, asks for the panel services (0x0F, null) and ends with entry 0"},
     check_import_table},
    {{"gauge-table", "the gauge table ends at its first null, every gauge reachable by a name of its own"},
     check_gauge_table},
    {{"element-trees", "every tree ends its lists, lies inside the module and holds each element once"},
     check_element_trees},
    {{"mouse-lists", "every mouse list ends, closes its parents and names functions in the module's code"},
     check_mouse_lists},
    {{"bitmaps", "every bitmap an element names is carried, in a depth the host reads"}, check_bitmaps},
    {{"nonlinearity-tables", "every needle table has rows, of rising finite values, inside the module"},
     check_nonlinearity},
    {{"standard-routines", "every gauge names the module's one set of seven routines, in its code"},
     check_standard_routines},
};

// The info parts side by side, since a span of ValidationCheck cannot be laid over the larger
// Check entries. It lives as long as the program, and so do the spans that validation_checks gives
// out.
const std::array<ValidationCheck, std::size(kChecks)> kCheckInfo = [] {
  std::array<ValidationCheck, std::size(kChecks)> a{};
  for (size_t i = 0; i < a.size(); ++i) a[i] = kChecks[i].info;
  return a;
}();

// Reads the file and loads the module; what fails is kept for the checks to say.
void open_module(ModuleUnderCheck& m) {
  std::ifstream in(m.file, std::ios::binary);
  if (!in) {
    m.file_error = "cannot read " + m.file + ": " + std::strerror(errno);
    // Kept as the load error too, so that the checks that need the module stop with the same
    // explanation.
    m.load_error = m.file_error;
    return;
  }
  m.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A damaged file is never handed to the system's loader (a segment cut
  // short would fault inside it); a library of the other system goes on to
  // the loader, whose refusal says which it is.
  if (const std::string damage = check_module_image(m.bytes); !damage.empty() && damage.rfind("not ", 0) != 0) {
    // bytes stays filled, so the export check can still read the file. A text that begins with
    // "not " does not end here but goes on to the loader.
    m.load_error = "cannot load the module: a damaged module file: " + damage;
    return;
  }
  std::string why;
  m.library = DynamicLibrary::open(m.file, why);
  if (!m.library) {
    m.load_error = "cannot load the module: " + why;
    return;
  }
  if (!m.image.map(m.library->native_handle(), why)) {
    // library is set at this point although the module counts as not loaded; the checks go by
    // load_error, not by the pointer.
    m.load_error = why;
    return;
  }
  // A missing symbol is not made a load error here, so the other checks still run and those that
  // need the pointer report it themselves.
  m.linkage = static_cast<const unsigned char*>(m.library->symbol("Linkage"));
  m.import_table = static_cast<const ImportTableRecord*>(m.library->symbol("ImportTable"));
}

const char* outcome_word(CheckOutcome o) {
  switch (o) {
    case CheckOutcome::pass: return "pass";
    case CheckOutcome::warn: return "warn";
    default: return "FAIL";
  }
}

}  // namespace

std::span<const ValidationCheck> validation_checks() { return kCheckInfo; }

// Warnings do not count as failure.
bool ModuleValidation::failed() const {
  return std::any_of(results.begin(), results.end(),
                     [](const CheckResult& r) { return r.outcome == CheckOutcome::fail; });
}

ModuleValidation validate_module(const std::string& file, const std::vector<std::string>& only) {
  ModuleValidation v;
  v.file = file;
  // One object serves all the checks, so the module is loaded once and what one check has read is
  // there for the next.
  ModuleUnderCheck m;
  m.file = file;
  open_module(m);
  for (const Check& c : kChecks) {
    // An empty list runs everything. Otherwise the chosen checks run in the table's order, not in
    // that of the list, and a name that matches nothing is ignored here; run_validation refuses
    // such a name beforehand.
    if (!only.empty() && std::find(only.begin(), only.end(), c.info.name) == only.end()) continue;
    CheckResult result;
    result.check = c.info.name;
    Result r(result);
    c.run(m, r);
    v.results.push_back(std::move(result));
  }
  v.load_error = m.load_error;
  return v;
}

// Returns 0 when no check failed and 1 when one did or the arguments are wrong; warnings leave it
// at 0. A request for the list is answered first, so it needs no files and ignores the chosen
// names.
int run_validation(const std::vector<std::string>& files, const std::vector<std::string>& only, bool list,
                   std::ostream& out, std::ostream& err) {
  size_t width = 0;
  // Taken over all the checks, not just the chosen ones, so no name is longer than width and the
  // padding sums below come to at least two spaces.
  for (const auto& c : kChecks) width = std::max(width, std::strlen(c.info.name));
  if (list) {
    for (const auto& c : kChecks)
      out << c.info.name << std::string(width + 2 - std::strlen(c.info.name), ' ') << c.info.what << '\n';
    return 0;
  }
  // All names are tested before the first file is opened, so a misspelt one ends the run instead
  // of quietly checking less.
  for (const std::string& name : only)
    if (std::none_of(std::begin(kChecks), std::end(kChecks), [&](const Check& c) { return name == c.info.name; })) {
      std::string names;
      for (const auto& c : kChecks) names += (names.empty() ? "" : ", ") + std::string(c.info.name);
      err << "panelhost: validate has no check named " << name << " (checks: " << names << ")\n";
      return 1;
    }
  if (files.empty()) {
    err << "panelhost: validate wants at least one module file\n";
    return 1;
  }
  bool any_failed = false;
  for (const std::string& file : files) {
    const ModuleValidation v = validate_module(file, only);
    out << v.file << '\n';
    size_t passed = 0, warned = 0, failed = 0;
    // The checks that could not run for want of the loaded module are named
    // on one line, and why once.
    const std::string not_run = "not run: " + v.load_error;
    std::string skipped;
    for (const CheckResult& r : v.results) {
      (r.outcome == CheckOutcome::pass ? passed : r.outcome == CheckOutcome::warn ? warned : failed)++;
      // Such a check has already been counted as failed above; it only loses its own line in the
      // output.
      if (!v.load_error.empty() && r.outcome == CheckOutcome::fail && r.reason == not_run) {
        skipped += (skipped.empty() ? "" : ", ") + r.check;
        continue;
      }
      out << "  " << outcome_word(r.outcome) << "  " << r.check << std::string(width + 2 - r.check.size(), ' ')
          << r.reason << '\n';
      for (size_t i = 0; i < r.details.size() && i < kDetailLines; ++i) out << "          " << r.details[i] << '\n';
      // With 15 problems, 12 are printed and this line says that 3 more exist.
      if (r.details.size() > kDetailLines) out << "          ... and " << r.details.size() - kDetailLines << " more\n";
    }
    if (!skipped.empty()) {
      out << "  FAIL  not run: " << skipped << '\n';
      out << "        why: " << v.load_error << '\n';
      const int bits = library_file_bitness(file);
      // A bitness of 0 gives no hint. The right side is the width of this program's own pointers
      // in bits, 64 for pointers of 8 bytes, so the hint comes only when module and program
      // differ.
      if (bits != 0 && bits != static_cast<int>(sizeof(void*) * 8)) {
#if defined(_WIN32)
        const bool windows = true;
#else
        const bool windows = false;
#endif
        out << "        a " << bits << "-bit module loads only in a " << bits << "-bit panelhost"
            << (windows && bits == 64 ? ": scripts/panelhost-wine --64 runs the 64-bit one (the mingw-x64 build)"
                : windows && bits == 32
                    ? ": scripts/panelhost-wine without --64 runs the 32-bit one (the mingw-i686 build)"
                    : "")
            << '\n';
      }
    }
    // The three numbers add up to the checks that were chosen, including those gathered on the
    // "not run" line.
    out << v.file << ": " << passed << " passed, " << warned << " with warnings, " << failed << " failed\n";
    // A failure does not end the loop: the remaining files are still checked, and the exit code
    // covers them all.
    any_failed = any_failed || failed > 0;
  }
  return any_failed ? 1 : 0;
}

}  // namespace host
