// Builds version-3 and version-2 archives byte by byte, valid or malformed,
// and seals them, so that tests reach every check behind the seal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelt::testing {

// Little-endian fields as archives store them.
std::string u24(std::uint32_t value);
std::string u32(std::uint32_t value);
std::string u64(std::uint64_t value);

// The body of an archive: the entry count, then entries in stored order.
// Times are stored as given (nanoseconds for version 3, ticks for version 2).
class Body {
 public:
  explicit Body(std::uint32_t count);
  Body& folder(std::string_view name, std::uint64_t time = 0);
  // An entry header alone; the content, if any, follows through raw().
  Body& header(std::string_view name, std::uint64_t size, std::uint64_t time = 0);
  // Header and content as version 3 stores them.
  Body& file(std::string_view name, std::string_view content, std::uint64_t time = 0);
  // Header and content as version 2 stores them, in stored blocks.
  Body& v2_file(std::string_view name, std::string_view content, std::uint64_t ticks = 0);
  Body& raw(std::string_view bytes);
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// A raw LZMA2 stream (lc 3, lp 0, pb 2) of `data`.
std::string lzma2_compressed(std::string_view data, std::uint32_t dictionary = 1 << 20);
// A raw LZMA2 stream of uncompressed chunks only: exactly 3 bytes per 64 KiB
// of data plus the end-of-stream byte, so tests can place its end exactly.
std::string lzma2_uncompressed(std::string_view data);

// `bytes` followed by their SHA-256.
std::string sealed(std::string bytes);
// An archive whose seal is replaced by the digest of its other bytes.
std::string resealed(std::string archive);
// Magic, dictionary field and `stream`, sealed.
std::string v3_archive_of_stream(std::string_view stream, std::uint32_t dictionary = 1 << 20);

// `dictionary` is the stored field (the encoder never uses more than 1 MiB);
// `after_stream` lies between the end-of-stream byte and the seal.
std::string v3_archive(const Body& body, std::uint32_t dictionary = 1 << 20,
                       std::string_view after_stream = {});
std::string v2_archive(const Body& body);

// Version-2 blocks.
std::string block_header(std::uint8_t method, std::uint32_t stored_length);
std::string block(std::uint8_t method, std::string_view payload);
std::string stored_block(std::string_view content);
std::string deflate_block(std::string_view content);
std::string deflate_raw(std::string_view content);
// Tokens of the LZ byte code: a literal run of 1 to 128 bytes, a match of
// length 5 to 131 and a long match with a u24 length (any values, for
// malformed blocks too).
std::string lz_literals(std::string_view bytes);
std::string lz_match(std::uint32_t distance, std::uint32_t length);
std::string lz_long_match(std::uint32_t distance, std::uint32_t length);

}  // namespace zelt::testing
