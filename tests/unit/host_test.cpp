// The host's refusals and the frame's calls into it, through real modules.
#include "host/host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/unit/module_files.h"

namespace {

using test_files::module_file;

// Each call uses a fresh host, so one refused load cannot affect the next. The empty string means
// the load succeeded. An exception of another type than host::Error is not caught here and fails
// the calling test.
std::string load_error(const std::string& path) {
  host::Host h;
  try {
    h.load(path);
  } catch (const host::Error& e) {
    return e.what();
  }
  return "";
}

TEST(ModuleLoading, RefusesWhatIsNotAGaugeModule) {
  // The file carries an extension the host accepts for modules, so the refusal has to come from
  // its contents rather than its name.
  const std::string text_file = testing::TempDir() + "/not_a_module" + host::module_extensions()[0];
  // The stream is a temporary, destroyed at the end of this statement, so the text is flushed and
  // the file closed before anything tries to load it.
  std::ofstream(text_file) << "just text\n";
  const std::string no_exports = test_files::fixture_file("fixture_no_exports");
  struct Case {
    const char* name;
    std::string path;
    std::string message_part;
  } cases[] = {
      {"missing file", "/nonexistent/Kavrel9.so", "cannot load module /nonexistent/Kavrel9.so: no such file"},
      {"foreign file", text_file, "cannot load module " + text_file + ": not a"},
      {"library without the exports", no_exports,
       test_files::file_name(no_exports) + " is not a gauge module: it does not export Linkage and ImportTable"},
  };
  for (const Case& c : cases) {
    const std::string message = load_error(c.path);
    // Only a part of the message is compared. A module that loaded after all gives an empty
    // message, which contains none of the parts and so fails here too.
    EXPECT_NE(message.find(c.message_part), std::string::npos) << c.name << ": " << message;
  }
}

constexpr int kHostBits = static_cast<int>(sizeof(void*) * 8);

// Gauge_Kavrel4 of the build of the other bitness: a 64-bit module before a
// 32-bit host, and the other way round.
TEST(ModuleLoading, RefusesAModuleOfTheOtherBitnessSayingSo) {
  const std::string other = test_files::library_file(PANEL_OTHER_BITNESS_MODULES, "Gauge_Kavrel4");
  // GTEST_SKIP returns from the test, so nothing below runs without the other build's file.
  if (!std::filesystem::is_regular_file(other))
    GTEST_SKIP() << "no build of the other bitness in " << PANEL_OTHER_BITNESS_MODULES
                 << " (bash scripts/test builds every configuration first)";
  // The two sizes add up to 96: a 64-bit host expects 96 - 64 = 32, a 32-bit host 96 - 32 = 64.
  const int other_bits = 96 - kHostBits;
  EXPECT_EQ(host::library_file_bitness(other), other_bits);
  const std::string message = load_error(other);
  const std::string expected = "cannot load module " + other + ": a " + std::to_string(other_bits) +
                               "-bit module, and this host is " + std::to_string(kHostBits) + "-bit (";
  // What follows the opening parenthesis is left unchecked. A message shorter than the expected
  // prefix is compared whole, since substr stops at its end.
  EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
}

TEST(ModuleLoading, TellsTheBitnessOfALibraryFile) {
  const std::string text_file = testing::TempDir() + "/bitness_text";
  // The text begins with the two letters that open a Windows executable, so a check of those alone
  // would mistake it for a library. The answer for it is 0, the same as for a missing file, and no
  // exception is thrown.
  std::ofstream(text_file) << "MZ but nothing after\n";
  const std::pair<std::string, int> cases[] = {
      {module_file("Kavrel0"), kHostBits},
      {test_files::fixture_file("fixture_no_exports"), kHostBits},
      {text_file, 0},
      {"/nonexistent/Kavrel9", 0},
  };
  for (const auto& [path, bits] : cases) EXPECT_EQ(host::library_file_bitness(path), bits) << path;
}

TEST(ModuleLoading, PathWithoutExtensionFindsTheModule) {
  host::Host h;
  h.module_path = {PANEL_MODULE_DIR};
  host::Module& m = h.load("Kavrel0");
  EXPECT_EQ(m.name(), "Kavrel0");
  EXPECT_EQ(m.linkage_version(), 0u);
  ASSERT_FALSE(m.gauges().empty());
  EXPECT_EQ(m.find_gauge("GearPos")->version, 700u);
  EXPECT_EQ(m.find_gauge("gearpos"), nullptr);  // names match exactly
  EXPECT_EQ(m.find_gauge(""), nullptr);
}

// No gauge is opened here: load alone must have filled the import table. Its services entry gets a
// table pointer, while the end entry keeps id 0 and a null table.
TEST(ModuleLoading, BindsThePanelServicesAtLoad) {
  host::Host h;
  host::Module& m = h.load(module_file("Gauge_Kavrel"));
  ASSERT_NE(m.import_table(), nullptr);
  // Packed records: read each field by value, never by reference.
  const uint32_t services_id = m.import_table()->services.id, end_id = m.import_table()->end.id;
  const frame::PanelServices* services = m.import_table()->services.table;
  const frame::PanelServices* end = m.import_table()->end.table;
  EXPECT_EQ(services_id, 0x0Fu);
  EXPECT_NE(services, nullptr);
  EXPECT_EQ(end_id, 0u);
  EXPECT_EQ(end, nullptr);
  EXPECT_EQ(m.linkage_version(), 0x900u);
  EXPECT_EQ(m.find_gauge("GearPos")->version, 800u);
}

TEST(ModuleLoading, StartAndEndMayBeCalledAnyNumberOfTimes) {
  host::Host h;
  host::Module& m = h.load(module_file("Kavrel0"));
  // The last call of the loop is an end, and a gauge opened after it must still update.
  for (int i = 0; i < 3; ++i) {
    m.call_start();
    m.call_end();
  }
  host::GaugeInstance& gear = h.open("Kavrel0", "GearPos", "GearPos");
  // The variable has to be set before update, because an element's state is what the last update
  // worked out.
  h.variables().set(331, 1.0);
  gear.update();
  EXPECT_EQ(gear.elements()[1].state, 1);
}

// A module file copied over in place (cp truncates it, then writes) while it
// is loaded: the running module is the file as it was loaded, on Linux from
// the bytes the host read (the loader's pages of the file itself would be
// gone with the truncation); Windows refuses the rewrite.
TEST(ModuleLoading, AModuleRunsOnWhileItsFileIsRewrittenInPlace) {
  // The rewrite hits a copy, so the built module stays whole for other tests. The copy keeps its
  // file name because open below finds the module as Kavrel0.
  const std::string file = testing::TempDir() + "/" + test_files::file_name(module_file("Kavrel0"));
  std::filesystem::copy_file(module_file("Kavrel0"), file, std::filesystem::copy_options::overwrite_existing);
  {
    // The inner scope destroys the host, and the loaded module with it, before the file is
    // removed; Windows does not delete a library that is still loaded.
    host::Host h;
    h.load(file);
    host::GaugeInstance& gear = h.open("Kavrel0", "GearPos", "GearPos");
    h.variables().set(331, 1.0);
    gear.update();
    std::ofstream rewritten(file, std::ios::binary | std::ios::trunc);
    // The stream is false where the system refuses to open a loaded file for writing. The checks
    // below hold either way.
    if (rewritten) {
      rewritten << "half a new build";
      rewritten.close();
    }
    // Going from 1 back to 0 means the second update must really run the module's code.
    h.variables().set(331, 0.0);
    gear.update();
    EXPECT_EQ(gear.elements()[1].state, 0);
  }
  std::filesystem::remove(file);
}

TEST(ModuleLoading, RefusesUnknownGaugesAndDuplicateNames) {
  host::Host h;
  h.load(module_file("Kavrel0"));
  EXPECT_THROW(h.open("Kavrel0", "Nonexistent", "x"), host::Error);
  EXPECT_THROW(h.open("Kavrel9", "GearPos", "x"), host::Error);
  // The two failed opens above left the name x free. From here on it is taken, even for a
  // different gauge of the module.
  h.open("Kavrel0", "GearPos", "x");
  EXPECT_THROW(h.open("Kavrel0", "Flaps", "x"), host::Error);
  EXPECT_THROW(h.load(module_file("Kavrel0")), host::Error);
}

}  // namespace

namespace {

// The host's panel-service table, called as a module calls it.
TEST(PanelServices, VariableReadStoresTheValueInTheTypeItWasSetWith) {
  host::Host h;
  host::Module& m = h.load(module_file("Kavrel0"));
  // Calling through the module's own import table exercises the same function pointers that the
  // module was given.
  const frame::PanelServices* services = m.import_table()->services.table;
  ASSERT_NE(services, nullptr);
  h.variables().set(331, 2.5);
  h.variables().set(600, int32_t{0x1234});
  h.variables().set(601, int32_t{-1});
  h.variables().set(0, 99.0);  // token 0 reads nothing, whatever is set under it
  struct Case {
    uint32_t token;
    int32_t result;
    uint32_t type;
    uint64_t bytes;  // the value's 8 bytes, little-endian
  } cases[] = {
      {331, 1, frame::kVariableNumber, 0x4004000000000000},  // 2.5
      {600, 1, frame::kVariableInteger, 0x1234},
      {601, 1, frame::kVariableInteger, 0xFFFFFFFF},  // the upper 4 bytes cleared
      {777, 1, frame::kVariableNumber, 0},            // never set: the double 0
      {0, 0, 0xEEEEEEEE, 0xEEEEEEEEEEEEEEEE},         // left as it was
  };
  for (const Case& c : cases) {
    frame::VariableBlock block{};
    block.token = c.token;
    block.type = 0xEEEEEEEE;
    // Filling the block with 0xEE tells bytes the call wrote as zero from bytes it never touched.
    std::memset(block.value.bytes, 0xEE, sizeof block.value.bytes);
    const int32_t result = services->read_variable(&block);
    uint64_t bytes = 0;
    // The bytes are compared as one integer, so 2.5 = 1.25 * 2^1 reads as exponent 1 + 1023 =
    // 0x400 followed by the fraction digit 4: 0x4004000000000000.
    std::memcpy(&bytes, block.value.bytes, sizeof bytes);
    const uint32_t type = block.type;
    EXPECT_EQ(result, c.result) << c.token;
    EXPECT_EQ(type, c.type) << c.token;
    EXPECT_EQ(bytes, c.bytes) << c.token;
  }
  EXPECT_EQ(services->read_variable(nullptr), 0);
}

TEST(PanelServices, LookupToggleAndTrigger) {
  host::Host h;
  host::Module& m = h.load(module_file("Kavrel0"));
  const frame::PanelServices* services = m.import_table()->services.table;
  int published = 0;
  h.publish("SOME DATA", &published);

  const std::pair<const char*, void*> lookups[] = {
      {"SOME DATA", &published}, {"some data", nullptr}, {"", nullptr}, {nullptr, nullptr}};
  for (const auto& [name, expected] : lookups) {
    frame::VariableBlock block{};
    // Starting from a non-null pointer shows that a failed lookup stores null instead of leaving
    // the field alone.
    block.data = &block;  // overwritten either way
    services->lookup_named_data(&block, name);
    void* const data = block.data;
    EXPECT_EQ(data, expected) << (name ? name : "(null)");
  }

  // A braced list is evaluated left to right, so the three results are in call order. Each is the
  // window's new state, and a window never toggled counts as hidden.
  const int32_t toggles[] = {services->panel_window_toggle(1003), services->panel_window_toggle(1003),
                             services->panel_window_toggle(1003)};
  EXPECT_EQ(toggles[0], 1);
  EXPECT_EQ(toggles[1], 0);
  EXPECT_EQ(toggles[2], 1);
  EXPECT_TRUE(h.window_shown(1003));
  EXPECT_FALSE(h.window_shown(1004));

  services->trigger_key_event(65598, 0);
  // The unsigned 0xFFFFFFFF is recorded as the signed value -1.
  services->trigger_key_event(66000, 0xFFFFFFFF);
  // This must be an ASSERT: with fewer events the indexing below would run past the end.
  ASSERT_EQ(h.simulator().events().size(), 2u);
  EXPECT_EQ(h.simulator().events()[0].id, 65598u);
  EXPECT_EQ(h.simulator().events()[1].value, -1);
}

}  // namespace

// Closing an instance by its own name (instance.name(), which goes with it):
// that one closes, the others stay. Regression: the name was compared after
// its instance was freed.
TEST(GaugeInstances, CloseByTheInstancesOwnName) {
  host::Host h;
  h.module_path = {PANEL_MODULE_DIR};
  h.load("Kavrel0");
  h.open("Kavrel0", "GearPos", "A");
  h.open("Kavrel0", "Flaps", "B");
  h.open("Kavrel0", "Egt", "C");
  h.open("Kavrel0", "Paso", "D");
  // Closing B from the middle and then A from the front checks that the remaining names keep their
  // opening order.
  h.close(h.instance("B")->name());
  EXPECT_EQ(h.instance_names(), (std::vector<std::string>{"A", "C", "D"}));
  h.close(h.instance("A")->name());
  EXPECT_EQ(h.instance_names(), (std::vector<std::string>{"C", "D"}));
}
