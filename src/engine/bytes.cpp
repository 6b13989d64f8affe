/*
 * Converts integers to and from little-endian bytes by shifting, so the host's byte order never
 * matters; the stream readers fill a fixed array through read_exact before decoding, so a source
 * ending inside a field gives an error, not a partial value.
 */
#include "engine/bytes.hpp"

#include <array>

#include "engine/fill_buffer.hpp"
#include "engine/forward.hpp"

namespace zelt {

void put_u32(std::string& out, std::uint32_t value) {
  // The cast keeps the low eight bits of each shift: 0x01020304 is appended as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

void put_u64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

namespace {
template <std::size_t N>
std::uint64_t little_endian(std::span<const std::uint8_t, N> bytes) {
  std::uint64_t value = 0;
  // Starts at the last, most significant byte: 01 02 00 gives 0, then 2, then 0x201 (513).
  for (std::size_t i = N; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}
}  // namespace

std::uint32_t get_u32(std::span<const std::uint8_t, 4> bytes) {
  return static_cast<std::uint32_t>(little_endian(bytes));
}
std::uint64_t get_u64(std::span<const std::uint8_t, 8> bytes) { return little_endian(bytes); }
std::uint32_t get_u24(std::span<const std::uint8_t, 3> bytes) {
  return static_cast<std::uint32_t>(little_endian(bytes));
}

Status read_exact(ByteSource& source, std::span<std::uint8_t> buffer) {
  return fill_buffer(source, buffer);
}

Result<std::uint8_t> read_u8(ByteSource& source) {
  std::array<std::uint8_t, 1> byte{};
  ZELT_TRY(read_exact(source, byte));
  return byte[0];
}

Result<std::uint32_t> read_u32(ByteSource& source) {
  std::array<std::uint8_t, 4> bytes{};
  ZELT_TRY(read_exact(source, bytes));
  return get_u32(bytes);
}

Result<std::uint64_t> read_u64(ByteSource& source) {
  std::array<std::uint8_t, 8> bytes{};
  ZELT_TRY(read_exact(source, bytes));
  return get_u64(bytes);
}

Result<bool> has_more(ByteSource& source) {
  std::array<std::uint8_t, 1> byte{};
  // The probe consumes the byte it finds, so a caller that reads on has lost it.
  ZELT_ASSIGN_OR_RETURN(auto got, source.read_some(byte));
  return got != 0;
}

}  // namespace zelt
