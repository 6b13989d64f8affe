/*
 * Reads one content block and turns its payload into exactly the number of bytes the caller
 * expects. The method byte picks the path: a stored payload is returned as read, the others go
 * through a decoder that fills a new buffer. Each path ends by comparing the size reached with the
 * expected one, so a short result is an error and never a partial block.
 */
#include "engine/read/blocks_v2.hpp"

#include <span>

#include "engine/codecs/codecs.hpp"
#include "engine/errors.hpp"
#include "engine/forward.hpp"
#include "engine/texts.hpp"

namespace zelt {
namespace {

using Bytes = std::vector<std::uint8_t>;

enum Method : std::uint8_t { Stored = 0, LzByteCode = 1, Deflate = 2 };

EngineError incomplete_block() { return EngineError::message(texts::INCOMPLETE_BLOCK); }

Result<Bytes> inflate_block(const Bytes& payload, std::size_t expected) {
  // One byte of room beyond `expected` tells a stream that would go on
  // expanding from one that ends exactly on time.
  Bytes output(expected + 1);
  ZELT_ASSIGN_OR_RETURN(auto produced, inflate_raw(payload, output));
  if (produced != expected) return fail(incomplete_block());
  output.resize(expected);
  return output;
}

// Control bytes 0x00-0x7F start a literal run of t + 1 bytes, 0x80-0xFE a
// match of length t - 123 (5 to 131), 0xFF a match with a u24 length.
constexpr std::uint8_t FIRST_MATCH = 0x80;
constexpr std::uint8_t LONG_MATCH = 0xFF;
constexpr std::size_t MATCH_LENGTH_BIAS = 123;
constexpr std::size_t SHORT_MATCH_TOKEN = 4;
// A long token is the control byte, a u24 distance and a u24 length: 1 + 3 + 3 = 7 bytes. A short
// one has no length field, hence 4.
constexpr std::size_t LONG_MATCH_TOKEN = 7;
constexpr std::size_t MIN_MATCH_LENGTH = 5;

Result<Bytes> decode_lz(std::span<const std::uint8_t> payload, std::size_t expected) {
  Bytes output;
  output.reserve(expected);
  std::size_t at = 0;
  while (at < payload.size()) {
    const std::uint8_t control = payload[at];
    const std::size_t left = payload.size() - at;
    if (control < FIRST_MATCH) {
      const std::size_t run = std::size_t{control} + 1;
      // `left` still counts the control byte, so it is at least 1 and the subtraction cannot wrap.
      // Control 0x02 needs 3 literals, thus left >= 4.
      if (left - 1 < run || output.size() + run > expected) {
        return fail(EngineError::message(texts::BLOCK_FAULT));
      }
      output.insert(output.end(), payload.begin() + at + 1, payload.begin() + at + 1 + run);
      at += 1 + run;
      continue;
    }
    const std::size_t token = control == LONG_MATCH ? LONG_MATCH_TOKEN : SHORT_MATCH_TOKEN;
    if (left < token) return fail(end_of_data());
    const std::size_t distance = get_u24(payload.subspan(at + 1).first<3>());
    const std::size_t length = control == LONG_MATCH ? get_u24(payload.subspan(at + 4).first<3>())
                                                     : control - MATCH_LENGTH_BIAS;
    // Distance counts back from the end of the output, so it may not reach before the block's
    // first byte. The minimum length can fail only for a long match, as short ones start at 128 -
    // 123 = 5.
    if (distance == 0 || distance > output.size() || length < MIN_MATCH_LENGTH ||
        output.size() + length > expected) {
      return fail(EngineError::message(texts::REFERENCE_FAULT));
    }
    // Byte by byte: a match may overlap the bytes it produces.
    std::size_t from = output.size() - distance;
    // With "ab" written, distance 2 and length 5 append "ababa".
    for (std::size_t k = 0; k < length; ++k) output.push_back(output[from + k]);
    at += token;
  }
  if (output.size() != expected) return fail(incomplete_block());
  return output;
}

}  // namespace

Result<Bytes> read_block(ByteSource& source, std::size_t expected) {
  ZELT_ASSIGN_OR_RETURN(auto method, read_u8(source));
  ZELT_ASSIGN_OR_RETURN(auto stored_length, read_u32(source));
  // Checked before the payload is allocated, so a damaged length cannot ask for more than
  // `expected` bytes.
  if (stored_length == 0 || stored_length > expected) {
    return fail(EngineError::message(texts::BLOCK_SIZE_FAULT));
  }
  Bytes payload(stored_length);
  ZELT_TRY(read_exact(source, payload));
  switch (method) {
    case Stored:
      // Only a shorter payload can fail here, as a longer one was refused above.
      if (payload.size() != expected) return fail(incomplete_block());
      return payload;
    case LzByteCode: return decode_lz(payload, expected);
    case Deflate: return inflate_block(payload, expected);
    default: return fail(EngineError::message(texts::UNKNOWN_METHOD));
  }
}

}  // namespace zelt
