// Decodes a raw LZMA2 stream with the engine's own decoder, for the tests of
// its encoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zelt::testing {

// The `size` bytes that `stream` decodes to with a dictionary of
// `dictionary` bytes. Adds a test failure unless they all decode and the
// stream ends right after them, its last byte read.
std::string decode_lzma2(const std::string& stream, std::uint32_t dictionary, std::size_t size);

}  // namespace zelt::testing
