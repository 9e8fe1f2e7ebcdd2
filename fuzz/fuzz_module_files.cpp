// The host's readers of module files with any bytes: the bitness of a
// library file, the structure checks of ELF and PE files, the section
// finder, the bitmap section and its directory, and device-independent
// bitmaps.
#include <cstdint>
#include <span>
#include <string>

#include "host/library.h"
#include "host/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  (void)host::library_bitness(file);
  (void)host::check_pe_image(file);
  std::string error;
  if (host::check_elf_image(file).empty()) {
    bool found = false;
    const auto blob = host::elf_section(file, ".gauge_resources", &found);
    host::ResourceSet set;
    if (found) host::parse_resource_blob(blob, set, error);
  }
  host::ResourceSet set;
  host::parse_resource_blob(file, set, error);
  host::Bitmap bitmap;
  host::decode_dib(file, bitmap, error);
  return 0;
}
