// Bitmaps as the host reads them from a module.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "host/host.h"
#include "tests/unit/module_files.h"

namespace {

std::vector<uint8_t> read_file(const std::string& path) {
  // Binary mode keeps every byte as stored; text mode could translate line endings on some
  // platforms and shift the offsets. A file that cannot be opened yields an empty vector, not an
  // error, so the caller has to check what it gets.
  std::ifstream in(path, std::ios::binary);
  // istreambuf_iterator takes raw characters, where istream_iterator would skip bytes that look
  // like white space.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Two checks together pin the exact set: each listed number must be found with its size and depth,
// and the total must equal the length of the table. A picture added to the module fails the count
// until it gets a row here.
TEST(Resources, ModuleCarriesItsBitmapsAtTheirSizes) {
  host::Host h;
  host::Module& m = h.load(test_files::module_file("Kavrel0"));
  struct Case {
    uint32_t id;
    int width, height;
  } cases[] = {{288, 100, 236},
               {304, 60, 176},
               {306, 60, 176},
               {307, 60, 176},
               {320, 256, 256},
               {368, 70, 931},
               // Wiskeybmp
               {272, 118, 119},
               {273, 651, 30},
               {274, 75, 30},
               // Egt, Warning_stall, GearIndi
               {337, 302, 302},
               {339, 99, 25},
               {340, 113, 11},
               {341, 302, 302},
               {352, 30, 28},
               {354, 30, 28},
               {384, 320, 320},
               {386, 46, 50},
               {387, 46, 50},
               {388, 46, 50},
               {400, 65, 24}};
  for (const Case& c : cases) {
    const host::Bitmap* b = m.bitmaps().find(c.id);
    // ASSERT leaves the whole test at the first missing picture, because the lines below
    // dereference the pointer. The EXPECTs after it only record a failure, so one wrong size does
    // not hide the next.
    ASSERT_NE(b, nullptr) << c.id;
    EXPECT_EQ(b->width, c.width) << c.id;
    EXPECT_EQ(b->height, c.height) << c.id;
    EXPECT_EQ(b->bits_per_pixel, 8) << c.id;
  }
  // This relies on the numbers in the table being distinct: a row entered twice would raise the
  // expected count by one without standing for another picture.
  EXPECT_EQ(m.bitmaps().all().size(), std::size(cases));
}

TEST(Resources, NewerMainModuleCarriesItsBitmapsAtTheirSizes) {
  host::Host h;
  // Numbers have meaning only within one module, so rows cannot be copied between these tables
  // unchecked. 274 is 75x30 here and in Kavrel0 but 126x143 in Kavrel2, and 304 is 60x176 here but
  // 140x26 there.
  host::Module& m = h.load(test_files::module_file("Gauge_Kavrel"));
  struct Case {
    uint32_t id;
    int width, height;
  } cases[] = {// FlightMap
               {9728, 276, 312},
               {9729, 230, 259},
               // GearPos, Egt, Warning_stall, Wiskeybmp, GearIndi
               {304, 60, 176},
               {306, 60, 176},
               {307, 60, 176},
               {337, 302, 302},
               {339, 99, 25},
               {340, 113, 11},
               {341, 302, 302},
               {352, 30, 28},
               {354, 30, 28},
               {272, 118, 119},
               {273, 651, 30},
               {274, 75, 30},
               {384, 320, 320},
               {386, 46, 50},
               {387, 46, 50},
               {388, 46, 50},
               {400, 65, 24},
               // RadioCompass, CompassNop
               {328, 302, 302},
               {329, 154, 21},
               {4432, 320, 320},
               {4433, 240, 27},
               {4434, 240, 52},
               // Turn, Altimetro
               {289, 302, 302},
               {290, 30, 38},
               {293, 230, 35},
               {4400, 307, 311},
               {4401, 81, 33},
               {4402, 104, 27},
               {4403, 174, 17},
               {4405, 261, 262},
               {4406, 36, 53},
               // Clock (320 is its face here, not the levers' picture), Gmeter, Hobb
               {320, 306, 302},
               {321, 88, 23},
               {322, 116, 23},
               {323, 155, 15},
               {325, 302, 302},
               {326, 145, 16},
               {4448, 100, 26},
               {4450, 15, 248},
               {4451, 15, 26},
               {4453, 15, 248},
               {4454, 15, 26},
               // the common Attitude, Control_Surfaces, Fuel, Temperature
               {4096, 300, 309},
               {4352, 256, 256},
               {4353, 163, 163},
               {4608, 256, 256},
               {4609, 245, 206},
               {4864, 136, 94},
               {5120, 6, 10},
               {5376, 10, 6},
               {5632, 6, 10},
               {5888, 10, 6},
               {6144, 302, 302},
               {8192, 112, 25},
               {8704, 152, 59},
               {8960, 25, 25},
               {8961, 25, 25},
               // Controls: the pedestal, the knobs, the fuel selector and the flap lever only
               {256, 359, 539},
               {257, 128, 158},
               {258, 66, 111},
               {259, 96, 63},
               {12562, 126, 143},
               {12563, 126, 143},
               {12564, 126, 143},
               {12576, 23, 64},
               {12577, 23, 64},
               {12578, 23, 64},
               {12579, 23, 64}};
  for (const Case& c : cases) {
    const host::Bitmap* b = m.bitmaps().find(c.id);
    ASSERT_NE(b, nullptr) << c.id;
    EXPECT_EQ(b->width, c.width) << c.id;
    EXPECT_EQ(b->height, c.height) << c.id;
    EXPECT_EQ(b->bits_per_pixel, 8) << c.id;
  }
  EXPECT_EQ(m.bitmaps().all().size(), std::size(cases));
}

// Kavrel2 carries every picture of its pedestal; the ten trim-wheel phases
// are 24-bit.
TEST(Resources, PedestalModuleCarriesItsBitmapsAtTheirSizes) {
  host::Host h;
  host::Module& m = h.load(test_files::module_file("Kavrel2"));
  // Depth is a column of its own here because the module mixes depths: 304 to 308 and 320 to 324
  // must report 24 bits, the others 8.
  struct Case {
    uint32_t id;
    int width, height, bits;
  } cases[] = {{256, 359, 539, 8}, {257, 128, 158, 8}, {258, 66, 111, 8},  {259, 96, 63, 8},   {274, 126, 143, 8},
               {275, 126, 143, 8}, {276, 126, 143, 8}, {288, 23, 64, 8},   {289, 23, 64, 8},   {290, 23, 64, 8},
               {291, 23, 64, 8},   {293, 96, 96, 8},   {304, 140, 26, 24}, {305, 140, 26, 24}, {306, 140, 26, 24},
               {307, 140, 26, 24}, {308, 140, 26, 24}, {320, 26, 140, 24}, {321, 26, 140, 24}, {322, 26, 140, 24},
               {323, 26, 140, 24}, {324, 26, 140, 24}, {338, 22, 30, 8},   {339, 22, 30, 8}};
  for (const Case& c : cases) {
    const host::Bitmap* b = m.bitmaps().find(c.id);
    ASSERT_NE(b, nullptr) << c.id;
    EXPECT_EQ(b->width, c.width) << c.id;
    EXPECT_EQ(b->height, c.height) << c.id;
    EXPECT_EQ(b->bits_per_pixel, c.bits) << c.id;
  }
  EXPECT_EQ(m.bitmaps().all().size(), std::size(cases));
}

// The pictures that both pedestal modules carry are one image each, under
// the same number (the pedestal and the lever knobs) or 0x3000 higher in
// Gauge_Kavrel (the fuel selector and the flap lever): the same size, depth,
// palette and pixels.
TEST(Resources, BothPedestalModulesCarryTheSameShownPictures) {
  host::Host h;
  // Both modules live in one host, and this reference is still used after the second load, so
  // loading another module must not move or drop one already loaded.
  const host::Module& older = h.load(test_files::module_file("Kavrel2"));
  const host::Module& newer = h.load(test_files::module_file("Gauge_Kavrel"));
  struct Case {
    uint32_t older_id, newer_id;
  } cases[] = {{256, 256},   {257, 257},   {258, 258},   {259, 259},   {274, 12562}, {275, 12563},
               {276, 12564}, {288, 12576}, {289, 12577}, {290, 12578}, {291, 12579}};
  for (const Case& c : cases) {
    // The assertions below carry no message of their own; the trace adds the pair, such as "274 /
    // 12562", to any failure.
    SCOPED_TRACE(std::to_string(c.older_id) + " / " + std::to_string(c.newer_id));
    const host::Bitmap* a = older.bitmaps().find(c.older_id);
    const host::Bitmap* b = newer.bitmaps().find(c.newer_id);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->width, b->width);
    EXPECT_EQ(a->height, b->height);
    EXPECT_EQ(a->bits_per_pixel, b->bits_per_pixel);
    // Palette and indices are compared as well as the resulting pixels, which is stricter than
    // looking the same: swapping two palette entries and renumbering the indices to match would
    // leave the colours equal but fail here.
    EXPECT_EQ(a->palette, b->palette);
    EXPECT_EQ(a->indices, b->indices);
    EXPECT_EQ(a->pixels, b->pixels);
  }
}

// The pictures whose colours the gauges rely on: entirely transparent click
// areas and bases, windows whose near-black opening shows the strip or card,
// and overlays transparent where what lies beneath must show.
TEST(Resources, PicturesKeepTheirColourRules) {
  // The last two are markers, not colours. 0xFFFFFFFF and 0xFFFFFFFE lie above 0xFFFFFF, so they
  // cannot be mistaken for a 24-bit colour. The lambdas below can use these constants without
  // capturing them, which matters because only a lambda without captures converts to the plain
  // function pointer in the table.
  constexpr uint32_t kTransparent = 0x000000, kOpening = 0x010101, kDrawn = ~0u, kAny = ~1u;
  struct Case {
    const char* module;
    uint32_t id;
    const char* rule;
    // The colour every pixel (x, y) must have; kDrawn where any colour but
    // pure black and near-black will do, kAny where anything will.
    uint32_t (*expected)(int x, int y, int width, int height);
  } cases[] = {
      {"Kavrel0", 288, "entirely transparent", [](int, int, int, int) { return kTransparent; }},
      {"Kavrel0", 304, "entirely transparent", [](int, int, int, int) { return kTransparent; }},
      {"Kavrel0", 320, "entirely transparent", [](int, int, int, int) { return kTransparent; }},
      {"Kavrel0", 368, "entirely transparent", [](int, int, int, int) { return kTransparent; }},
      {"Kavrel0", 352, "entirely transparent", [](int, int, int, int) { return kTransparent; }},
      {"Kavrel0", 274, "near-black with a white lubber line in columns 36..38",
       [](int x, int, int, int) { return x >= 36 && x <= 38 ? kDrawn : kOpening; }},
      {"Kavrel0", 341, "transparent above the lower half",
       [](int, int y, int, int h) { return y < h / 2 ? kTransparent : kAny; }},
      {"Gauge_Kavrel", 4451, "uniformly near-black", [](int, int, int, int) { return kOpening; }},
      {"Gauge_Kavrel", 4454, "uniformly near-black", [](int, int, int, int) { return kOpening; }},
  };
  host::Host h;
  // With the directory set, the modules are loaded by bare name, and the cases look them up by
  // that same name. Both loads therefore come before the loop.
  h.module_path = {PANEL_MODULE_DIR};
  h.load("Kavrel0");
  h.load("Gauge_Kavrel");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " " + std::to_string(c.id) + ": " + c.rule);
    const host::Bitmap* b = h.module(c.module)->bitmaps().find(c.id);
    ASSERT_NE(b, nullptr);
    // Bad pixels are counted and checked once for each picture; an EXPECT on every pixel could
    // print 65536 failures for a single 256x256 picture.
    int wrong = 0;
    for (int y = 0; y < b->height; ++y)
      for (int x = 0; x < b->width; ++x) {
        // The rule is given the picture's real size, so it can work in proportions: 341 is 302
        // high, h / 2 is 151, and rows 0 to 150 must be transparent while 151 to 301 are free.
        const uint32_t want = c.expected(x, y, b->width, b->height), got = b->rgb(x, y);
        // This has to come before the comparison, which would otherwise count every such pixel as
        // different from the marker.
        if (want == kAny) continue;
        // In 274, column 37 wants kDrawn, so white passes and 0x010101 is counted; column 35 wants
        // kOpening, so anything but 0x010101 is counted.
        if (want == kDrawn ? got == kTransparent || got == kOpening : got != want) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
  }
  // The card's window shows the card only through near-black, nothing
  // through pure black; it has both.
  const host::Bitmap* window = h.module("Gauge_Kavrel")->bitmaps().find(4406);
  ASSERT_NE(window, nullptr);
  // The set reduces the pixels to their distinct colours. Equality then fails both when a third
  // colour appears and when either of the two is absent.
  std::set<uint32_t> colours(window->pixels.begin(), window->pixels.end());
  EXPECT_EQ(colours, (std::set<uint32_t>{kTransparent, kOpening}));
}

TEST(Resources, DamagedDataIsRefusedNotRead) {
  // A valid 2x1 8-bit DIB, then cut at every length.
  std::vector<uint8_t> dib = {40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 8, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0,
                              0,  0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 1, 0, 0};
  host::Bitmap b;
  std::string error;
  // The untouched data has to decode first; otherwise the refusals below would prove nothing,
  // since a decoder that refused everything would pass them.
  ASSERT_TRUE(host::decode_dib(dib, b, error)) << error;
  // The two pixels hold indices 0 and 1 into a two-entry palette. Pure black and near-black must
  // come out as different values, since the gauges' pictures depend on telling them apart.
  EXPECT_EQ(b.rgb(0, 0), 0x000000u);
  EXPECT_EQ(b.rgb(1, 0), 0x010101u);
  // The data is 52 bytes: a 40-byte header, 8 of palette and one row of 2 pixels padded to 4. The
  // loop runs from empty to 51, so even a cut that loses only padding must be refused.
  for (size_t n = 0; n < dib.size(); ++n) {
    // Each cut is a vector of exactly n bytes, so its size is the true end of the data.
    std::vector<uint8_t> cut(dib.begin(), dib.begin() + n);
    EXPECT_FALSE(host::decode_dib(cut, b, error)) << n;
  }
  std::vector<uint8_t> huge = dib;
  // Bytes 4 to 7 are the little-endian width, now 0x7FFFFFFF, the largest positive 32-bit value.
  // Rounding a row of that length up to a multiple of 4 no longer fits a signed 32-bit integer.
  huge[4] = 0xFF, huge[5] = 0xFF, huge[6] = 0xFF, huge[7] = 0x7F;  // absurd width
  EXPECT_FALSE(host::decode_dib(huge, b, error));
}

TEST(Resources, DamagedSectionIsRefused) {
#if defined(_WIN32)
  // The skip returns from the test at run time only; what follows is still compiled on Windows, so
  // the functions it calls must be declared there too.
  GTEST_SKIP() << "Linux modules only: a Windows module carries its bitmaps as RT_BITMAP resources, "
                  "which the system's loader reads";
#endif
  const auto file = read_file(test_files::module_file("Kavrel0"));
  auto blob = host::elf_section(file, ".gauge_resources");
  ASSERT_FALSE(blob.empty());
  // The same bytes are parsed whole first and damaged afterwards, so the later refusal can be put
  // down to the three changed bytes.
  std::vector<uint8_t> copy(blob.begin(), blob.end());
  host::ResourceSet set;
  std::string error;
  EXPECT_TRUE(host::parse_resource_blob(copy, set, error)) << error;
  copy[16] = 0xFF, copy[17] = 0xFF, copy[18] = 0xFF;  // first offset far outside
  // A fresh set keeps the entries of the good parse out of the damaged one.
  host::ResourceSet damaged;
  EXPECT_FALSE(host::parse_resource_blob(copy, damaged, error));
  // Ten zero bytes lack the ELF signature and are shorter than any ELF header. The answer is an
  // empty result, the same sign the test checks for after reading the real module.
  EXPECT_TRUE(host::elf_section(std::vector<uint8_t>(10, 0), ".gauge_resources").empty());
}

}  // namespace
