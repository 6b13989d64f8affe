// Streams of bytes and the little-endian fields read from them: what the
// codecs decode from and encode into, and what the format is read through.
// A base header: it includes zelt/engine.hpp alone, and every layer may
// include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "zelt/engine.hpp"

namespace zelt {

// Little-endian fields.
void put_u32(std::string& out, std::uint32_t value);
void put_u64(std::string& out, std::uint64_t value);
std::uint32_t get_u32(std::span<const std::uint8_t, 4> bytes);
std::uint64_t get_u64(std::span<const std::uint8_t, 8> bytes);
std::uint32_t get_u24(std::span<const std::uint8_t, 3> bytes);

// A stream of bytes that may end; read_some returns 0 only at its end.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual Result<std::size_t> read_some(std::span<std::uint8_t> buffer) = 0;
};

// Fills `buffer` completely or fails with "failed to fill whole buffer".
Status read_exact(ByteSource& source, std::span<std::uint8_t> buffer);
Result<std::uint8_t> read_u8(ByteSource& source);
Result<std::uint32_t> read_u32(ByteSource& source);
Result<std::uint64_t> read_u64(ByteSource& source);
// True when at least one more byte could be read.
Result<bool> has_more(ByteSource& source);

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual Status write(std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace zelt
