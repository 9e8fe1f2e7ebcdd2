// The PNG encoder's plain path, for holding its fast path to the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/render.h"

namespace host::render::detail {

// encode_png without the processor's vector instructions: the same file.
bool encode_png_plain(const Image& image, std::vector<uint8_t>& bytes, std::string& error);

// A chunk's check (zlib's crc32) of n bytes after crc, the encoder's way or plain.
uint32_t png_crc(uint32_t crc, const uint8_t* bytes, size_t n, bool plain);

}  // namespace host::render::detail
