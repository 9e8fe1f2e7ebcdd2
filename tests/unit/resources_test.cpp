// Bitmaps as the host reads them from a module.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "host/host.h"
#include "tests/unit/module_files.h"

namespace {

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Resources, ModuleCarriesItsBitmapsAtTheirSizes) {
  host::Host h;
  host::Module& m = h.load(test_files::module_file("Kavrel0"));
  struct Case {
    uint32_t id;
    int width, height;
  } cases[] = {{288, 100, 236}, {304, 60, 176}, {306, 60, 176}, {307, 60, 176}, {320, 256, 256}, {368, 70, 931},
               // Wiskeybmp
               {272, 118, 119}, {273, 651, 30}, {274, 75, 30},
               // Egt, Warning_stall, GearIndi
               {337, 302, 302}, {339, 99, 25}, {340, 113, 11}, {341, 302, 302}, {352, 30, 28}, {354, 30, 28},
               {384, 320, 320}, {386, 46, 50}, {387, 46, 50}, {388, 46, 50}, {400, 65, 24}};
  for (const Case& c : cases) {
    const host::Bitmap* b = m.bitmaps().find(c.id);
    ASSERT_NE(b, nullptr) << c.id;
    EXPECT_EQ(b->width, c.width) << c.id;
    EXPECT_EQ(b->height, c.height) << c.id;
    EXPECT_EQ(b->bits_per_pixel, 8) << c.id;
  }
  EXPECT_EQ(m.bitmaps().all().size(), std::size(cases));
}

TEST(Resources, DamagedDataIsRefusedNotRead) {
  // A valid 2x1 8-bit DIB, then cut at every length.
  std::vector<uint8_t> dib = {40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 8, 0, 0, 0, 0, 0, 4, 0, 0, 0,
                              0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0,
                              0, 1, 0, 0};
  host::Bitmap b;
  std::string error;
  ASSERT_TRUE(host::decode_dib(dib, b, error)) << error;
  EXPECT_EQ(b.rgb(0, 0), 0x000000u);
  EXPECT_EQ(b.rgb(1, 0), 0x010101u);
  for (size_t n = 0; n < dib.size(); ++n) {
    std::vector<uint8_t> cut(dib.begin(), dib.begin() + n);
    EXPECT_FALSE(host::decode_dib(cut, b, error)) << n;
  }
  std::vector<uint8_t> huge = dib;
  huge[4] = 0xFF, huge[5] = 0xFF, huge[6] = 0xFF, huge[7] = 0x7F;  // absurd width
  EXPECT_FALSE(host::decode_dib(huge, b, error));
}

TEST(Resources, DamagedSectionIsRefused) {
#if defined(_WIN32)
  GTEST_SKIP() << "Linux modules only: a Windows module carries its bitmaps as RT_BITMAP resources, "
                  "which the system's loader reads";
#endif
  const auto file = read_file(test_files::module_file("Kavrel0"));
  auto blob = host::elf_section(file, ".gauge_resources");
  ASSERT_FALSE(blob.empty());
  std::vector<uint8_t> copy(blob.begin(), blob.end());
  host::ResourceSet set;
  std::string error;
  EXPECT_TRUE(host::parse_resource_blob(copy, set, error)) << error;
  copy[16] = 0xFF, copy[17] = 0xFF, copy[18] = 0xFF;  // first offset far outside
  host::ResourceSet damaged;
  EXPECT_FALSE(host::parse_resource_blob(copy, damaged, error));
  EXPECT_TRUE(host::elf_section(std::vector<uint8_t>(10, 0), ".gauge_resources").empty());
}

}  // namespace
