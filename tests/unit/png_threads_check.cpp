// The PNG encoder's threads under ThreadSanitizer: pictures coded on the
// helpers while the asking thread writes each file, helpers that need more
// room partway through a picture, and several threads asking at once. Every
// file must be the plain path's; a race makes the sanitizer fail the run.
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "host/render.h"
#include "host/render_png.h"

using host::render::Image;

namespace {
Image noise_picture(int width, int height, uint32_t seed) {
  Image image(width, height);
  for (uint32_t& p : image.pixels) seed = seed * 1664525u + 1013904223u, p = 0xFF000000u | (seed >> 8);
  return image;
}
}  // namespace

int main() {
  std::string why;
  // Pictures of tens of bands, coded over and over: now and then a helper
  // takes more bands of one picture than ever before and needs more room
  // while the asking thread copies the bands it has done.
  std::vector<Image> pictures;
  for (int i = 0; i < 3; ++i) pictures.push_back(noise_picture(300 - 20 * i, 400, static_cast<uint32_t>(i)));
  std::vector<std::vector<uint8_t>> plain(pictures.size());
  for (size_t i = 0; i < pictures.size(); ++i)
    if (!host::render::detail::encode_png_plain(pictures[i], plain[i], why)) {
      std::fprintf(stderr, "plain path: %s\n", why.c_str());
      return 1;
    }
  constexpr int kRounds = 60;  // of each of three threads
  std::atomic<int> wrong{0};
  std::vector<std::thread> askers;
  for (int t = 0; t < 3; ++t)
    askers.emplace_back([&, t] {
      std::vector<uint8_t> bytes;
      std::string error;
      for (int round = 0; round < kRounds; ++round) {
        const size_t i = static_cast<size_t>(t + round) % pictures.size();
        if (!host::render::encode_png(pictures[i], bytes, error) || bytes != plain[i]) ++wrong;
      }
    });
  for (std::thread& t : askers) t.join();
  if (wrong.load() != 0) {
    std::fprintf(stderr, "%d of %d files differ from the plain path's\n", wrong.load(), 3 * kRounds);
    return 1;
  }
  std::printf("%d files from three threads at once, each the plain path's\n", 3 * kRounds);
  return 0;
}
