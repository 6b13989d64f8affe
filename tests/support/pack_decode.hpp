// Reads a written version-3 archive with liblzma and OpenSSL directly, so
// packing is checked without the engine's own reader.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace zelt::testing {

struct DecodedEntry {
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t time = 0;  // nanoseconds since 1970
  std::string content;
};

struct DecodedArchive {
  std::uint32_t dictionary = 0;
  std::uint64_t payload_bytes = 0;
  std::vector<DecodedEntry> entries;
};

// The archive's contents, or what is wrong with its layout: magic, seal,
// a payload that ends exactly at the seal, a body with nothing left over.
std::expected<DecodedArchive, std::string> decode_archive(const std::filesystem::path& path);

}  // namespace zelt::testing
