/*
 * Runs a whole LZMA2 stream through the decoder from memory, reporting broken expectations as
 * non-fatal failures, so the calling test goes on.
 */
#include "support/lzma2_decode.hpp"

#include <gtest/gtest.h>

#include "engine/codecs/codecs.hpp"
#include "support/string_source.hpp"

namespace zelt::testing {

std::string decode_lzma2(const std::string& stream, std::uint32_t dictionary, std::size_t size) {
  StringSource source(stream);
  auto decoder = Lzma2Decoder::create(dictionary, source);
  EXPECT_TRUE(decoder.has_value());
  if (!decoder) return {};
  std::string decoded(size, '\0');
  EXPECT_TRUE(
      read_exact(*decoder, {reinterpret_cast<std::uint8_t*>(decoded.data()), decoded.size()}));
  // All `size` bytes are out by now, so anything more means a longer text.
  EXPECT_EQ(has_more(*decoder).value(), false);
  EXPECT_FALSE(decoder->has_unconsumed_input());
  return decoded;
}

}  // namespace zelt::testing
