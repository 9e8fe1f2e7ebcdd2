// The PNG encoder's plain path, for holding its fast path to the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/render.h"

namespace host::render::detail {

// encode_png without the processor's vector instructions: the same file.
bool encode_png_plain(const Image& image, std::vector<uint8_t>& bytes, std::string& error);

// encode_png with bands of rows_per_band rows (the last band may be short),
// coded on up to threads threads: the same file from any number of threads.
bool encode_png_banded(const Image& image, size_t rows_per_band, size_t threads, bool plain,
                       std::vector<uint8_t>& bytes, std::string& error);

// The rows of a band as encode_png splits a picture of this size (all its
// rows for a small picture).
size_t png_band_rows(int width, int height);

// A chunk's check (zlib's crc32) of n bytes after crc, the encoder's way or plain.
uint32_t png_crc(uint32_t crc, const uint8_t* bytes, size_t n, bool plain);

}  // namespace host::render::detail
