// make_bitmaps --out DIR --blob FILE SET:ID...
//
// Draws the listed bitmaps (SET:ID, as "engine_controls:288") into DIR as ID.bmp, and packs their DIBs into FILE
// as a module resource section ("GRES", version 1, count, {id, offset, size}
// per bitmap, then the DIBs), which the build adds to a module file.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "artwork/catalogue.h"

namespace {

template <class T>
void put(std::vector<uint8_t>& out, size_t at, T v) {
  // The value goes in with the machine's own byte order and at any alignment. The vector must
  // already reach at + sizeof v, since nothing here grows it.
  std::memcpy(out.data() + at, &v, sizeof v);
}

bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  // A path that cannot be opened leaves the stream failed; the write then does nothing and the
  // result is false.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::string out_dir, blob_path;
  std::vector<uint32_t> ids;
  std::vector<std::string> sets;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--out" && i + 1 < argc) {
      out_dir = argv[++i];
    } else if (a == "--blob" && i + 1 < argc) {
      blob_path = argv[++i];
    } else {
      const auto colon = a.find(':');
      char* end = nullptr;
      const unsigned long id = colon == std::string::npos ? 0 : std::strtoul(a.c_str() + colon + 1, &end, 10);
      // A set name, a colon and a whole decimal number are required: ":288", "engine_controls:"
      // and "engine_controls:28a" are all refused.
      if (colon == std::string::npos || colon == 0 || !end || *end || end == a.c_str() + colon + 1) {
        std::cerr << "make_bitmaps: not SET:ID: " << a << '\n';
        return 2;
      }
      // Numbers must be unique across sets, because the .bmp file names and the directory entries
      // carry the number without its set. The same number from two sets would collide in both.
      for (uint32_t earlier : ids)
        if (earlier == id) {
          std::cerr << "make_bitmaps: bitmap " << id << " listed twice\n";
          return 2;
        }
      // sets and ids grow together, so one index names the same bitmap in both, and later in dibs
      // too.
      sets.push_back(a.substr(0, colon));
      ids.push_back(static_cast<uint32_t>(id));
    }
  }
  if (out_dir.empty() || blob_path.empty()) {
    std::cerr << "usage: make_bitmaps --out DIR --blob FILE SET:ID...\n";
    return 2;
  }
  std::filesystem::create_directories(out_dir);

  std::vector<std::vector<uint8_t>> dibs;
  for (size_t i = 0; i < ids.size(); ++i) {
    const uint32_t id = ids[i];
    const artwork::ArtworkEntry* entry = artwork::find_artwork(sets[i], id);
    if (!entry) {
      std::cerr << "make_bitmaps: no artwork for bitmap " << sets[i] << ":" << id << '\n';
      return 1;
    }
    const artwork::Picture picture = artwork::draw(*entry);
    if (!write_file(std::filesystem::path(out_dir) / (std::to_string(id) + ".bmp"),
                    artwork::encode_bmp_file(picture))) {
      std::cerr << "make_bitmaps: cannot write into " << out_dir << '\n';
      return 1;
    }
    dibs.push_back(artwork::encode_dib(picture));
  }

  // Twelve bytes of header and twelve per bitmap: two bitmaps give 36, which is also the first
  // DIB's offset.
  const size_t directory = 12 + 12 * ids.size();
  std::vector<uint8_t> blob(directory);
  std::memcpy(blob.data(), "GRES", 4);
  put<uint32_t>(blob, 4, 1);
  put<uint32_t>(blob, 8, static_cast<uint32_t>(ids.size()));
  for (size_t i = 0; i < ids.size(); ++i) {
    put<uint32_t>(blob, 12 + i * 12, ids[i]);
    // The offset is the blob's size just before the DIB is appended, counted from the blob's
    // start. If the first of two DIBs has 1066 bytes, it runs from 36 to 1102, two zero bytes pad
    // it, and the second starts at 1104.
    put<uint32_t>(blob, 16 + i * 12, static_cast<uint32_t>(blob.size()));
    // The size recorded is that of the DIB alone, without the padding.
    put<uint32_t>(blob, 20 + i * 12, static_cast<uint32_t>(dibs[i].size()));
    blob.insert(blob.end(), dibs[i].begin(), dibs[i].end());
    while (blob.size() % 4) blob.push_back(0);
  }
  if (!write_file(blob_path, blob)) {
    std::cerr << "make_bitmaps: cannot write " << blob_path << '\n';
    return 1;
  }
  return 0;
}
