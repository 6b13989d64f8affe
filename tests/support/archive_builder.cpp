/*
 * Composes archive bytes in memory as strings, from single fields up to whole sealed files. Body
 * appends entries in call order; the version-3 path compresses its bytes into one LZMA2 stream
 * behind a dictionary field, while the version-2 path puts them straight after the magic, because
 * content was already cut into blocks. Both finish in sealed, which must come last since its
 * digest covers all the bytes before it.
 */
#include "support/archive_builder.hpp"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "support/digest.hpp"

namespace zelt::testing {
namespace {

constexpr std::size_t V2_BLOCK = 4 << 20;
// An uncompressed LZMA2 chunk carries at most 64 KiB.
constexpr std::size_t LZMA2_CHUNK = 1 << 16;

// Lowest byte first, so u24(0x010203) gives 03 02 01; bits above the requested width are dropped.
std::string little_endian(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

// The version is a raw byte value such as 3, not the digit '3'.
std::string magic(char version) { return std::string("ZELT") + version + "\x0D\x0A\x1A"; }

}  // namespace

std::string u24(std::uint32_t value) { return little_endian(value, 3); }
std::string u32(std::uint32_t value) { return little_endian(value, 4); }
std::string u64(std::uint64_t value) { return little_endian(value, 8); }

// The count is written as given and never compared with the entries appended later.
Body::Body(std::uint32_t count) : bytes_(u32(count)) {}

Body& Body::folder(std::string_view name, std::uint64_t time) {
  // A size of all ones marks a folder, and no content follows.
  return header(name, 0xFFFF'FFFF'FFFF'FFFFull, time);
}

Body& Body::header(std::string_view name, std::uint64_t size, std::uint64_t time) {
  bytes_ += u32(static_cast<std::uint32_t>(name.size()));
  bytes_ += name;
  bytes_ += u64(size);
  bytes_ += u64(time);
  return *this;
}

Body& Body::file(std::string_view name, std::string_view content, std::uint64_t time) {
  header(name, content.size(), time);
  bytes_ += content;
  return *this;
}

Body& Body::v2_file(std::string_view name, std::string_view content, std::uint64_t ticks) {
  header(name, content.size(), ticks);
  // 9 MiB become blocks of 4, 4 and 1 MiB; empty content gets no block at all.
  for (std::size_t at = 0; at < content.size(); at += V2_BLOCK) {
    bytes_ += stored_block(content.substr(at, V2_BLOCK));
  }
  return *this;
}

Body& Body::raw(std::string_view bytes) {
  bytes_ += bytes;
  return *this;
}

std::string lzma2_compressed(std::string_view data, std::uint32_t dictionary) {
  lzma_options_lzma options{};
  lzma_lzma_preset(&options, 1);
  // Only the encoder's window is clamped, so the stored field may hold values the encoder would
  // refuse.
  options.dict_size = std::clamp<std::uint32_t>(dictionary, LZMA_DICT_SIZE_MIN, 1 << 20);
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  // Incompressible data grows a little, and the constant leaves room for tiny or empty input.
  std::string out(data.size() + data.size() / 16 + 4096, '\0');
  std::size_t written = 0;
  if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const std::uint8_t*>(data.data()),
                             data.size(), reinterpret_cast<std::uint8_t*>(out.data()), &written,
                             out.size()) != LZMA_OK) {
    throw std::runtime_error("lzma_raw_buffer_encode failed");
  }
  out.resize(written);
  return out;
}

std::string lzma2_uncompressed(std::string_view data) {
  std::string out;
  for (std::size_t at = 0; at < data.size(); at += LZMA2_CHUNK) {
    // 70000 bytes make chunks of 65536 and 4464, with sizes stored as FF FF and 11 6F.
    const std::size_t n = std::min(LZMA2_CHUNK, data.size() - at);
    // 0x01 resets the dictionary, 0x02 keeps it; the size is stored minus one, big-endian.
    out.push_back(at == 0 ? '\x01' : '\x02');
    out.push_back(static_cast<char>((n - 1) >> 8));
    out.push_back(static_cast<char>((n - 1) & 0xFF));
    out += data.substr(at, n);
  }
  // Ends the stream; for empty data it is the only byte.
  out.push_back('\x00');
  return out;
}

std::string sealed(std::string bytes) {
  const auto digest = sha256_of(bytes);
  bytes.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  return bytes;
}

std::string resealed(std::string archive) {
  // Drops the old SHA-256, so the archive must hold at least 32 bytes or the subtraction wraps.
  archive.resize(archive.size() - 32);
  return sealed(std::move(archive));
}

std::string v3_archive_of_stream(std::string_view stream, std::uint32_t dictionary) {
  return sealed(magic(3) + u32(dictionary) + std::string(stream));
}

std::string v3_archive(const Body& body, std::uint32_t dictionary, std::string_view after_stream) {
  return v3_archive_of_stream(
      lzma2_compressed(body.bytes(), dictionary) + std::string(after_stream), dictionary);
}

std::string v2_archive(const Body& body) { return sealed(magic(2) + body.bytes()); }

std::string block_header(std::uint8_t method, std::uint32_t stored_length) {
  return static_cast<char>(method) + u32(stored_length);
}

std::string block(std::uint8_t method, std::string_view payload) {
  return block_header(method, static_cast<std::uint32_t>(payload.size())) + std::string(payload);
}

std::string stored_block(std::string_view content) { return block(0, content); }

std::string deflate_block(std::string_view content) { return block(2, deflate_raw(content)); }

std::string deflate_raw(std::string_view content) {
  z_stream z{};
  // Negative window bits select raw deflate, without zlib header or checksum.
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&z, content.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // The output has deflateBound's size, so one call can finish; the status is checked only after
  // deflateEnd has released the state.
  const int status = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

std::string lz_literals(std::string_view bytes) {
  // Lengths 1 to 128 become tokens 0 to 127; an empty run has no encoding.
  return static_cast<char>(bytes.size() - 1) + std::string(bytes);
}

std::string lz_match(std::uint32_t distance, std::uint32_t length) {
  // Lengths 5 to 131 become tokens 128 to 254, which leaves 255 for the long match.
  return static_cast<char>(length + 123) + u24(distance);
}

std::string lz_long_match(std::uint32_t distance, std::uint32_t length) {
  return '\xFF' + u24(distance) + u24(length);
}

}  // namespace zelt::testing
