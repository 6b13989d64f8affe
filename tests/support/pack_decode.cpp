/*
 * Takes an archive apart from the outside in: length, magic and closing seal first, then the
 * compressed payload, then the entries in the decoded body. Each step gives either its value or a
 * text naming the first thing found wrong, and decode_archive hands that text on unchanged. The
 * whole file and the whole body are held in memory, and the steps work on views of them.
 */
#include "support/pack_decode.hpp"

#include <lzma.h>

#include <cstring>

#include "support/digest.hpp"
#include "support/scratch.hpp"

namespace zelt::testing {
namespace {

constexpr std::string_view MAGIC("ZELT\x03\x0D\x0A\x1A", 8);
// The magic takes bytes 0 to 7 and the dictionary size bytes 8 to 11, so the payload starts at 12.
constexpr std::size_t HEADER_BYTES = 12;
constexpr std::size_t SEAL_BYTES = 32;

// Goes from the last byte to the first, so that the first ends up lowest: 01 02 gives 2, then 2 <<
// 8 | 1 = 513. The cast keeps bytes from 0x80 up from being sign-extended.
std::uint64_t little_endian(std::string_view bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;)
    value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}

// A raw stream has no container header that tells its dictionary size, so the caller must pass it
// in.
std::expected<std::string, std::string> inflate_payload(std::string_view payload,
                                                        std::uint32_t dictionary) {
  lzma_options_lzma options{};
  lzma_lzma_preset(&options, 6);
  options.dict_size = dictionary;
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&stream, filters) != LZMA_OK) return std::unexpected("decoder setup failed");
  std::string body;
  char buffer[1 << 16];
  stream.next_in = reinterpret_cast<const std::uint8_t*>(payload.data());
  stream.avail_in = payload.size();
  lzma_ret status = LZMA_OK;
  // All input is supplied up front, so LZMA_FINISH is right from the first call. Each round
  // appends only the filled part of the buffer. Truncated input ends the loop with LZMA_BUF_ERROR
  // instead of running forever.
  while (status == LZMA_OK) {
    stream.next_out = reinterpret_cast<std::uint8_t*>(buffer);
    stream.avail_out = sizeof buffer;
    status = lzma_code(&stream, LZMA_FINISH);
    body.append(buffer, sizeof buffer - stream.avail_out);
  }
  const std::size_t left = stream.avail_in;
  lzma_end(&stream);
  if (status != LZMA_STREAM_END)
    return std::unexpected("payload does not decode: " + std::to_string(status));
  // The decoder stops at the LZMA2 end marker, so bytes after it remain counted in avail_in.
  if (left != 0)
    return std::unexpected(std::to_string(left) + " bytes between stream end and seal");
  return body;
}

// Splits the body into entries, taking each field off its front.
class BodyReader {
 public:
  explicit BodyReader(std::string_view body) : rest_(body) {}
  // When too few bytes remain, nothing is consumed and `out` keeps its value.
  bool take(std::size_t count, std::string_view& out) {
    if (rest_.size() < count) return false;
    out = rest_.substr(0, count);
    rest_.remove_prefix(count);
    return true;
  }
  bool take_number(std::size_t bytes, std::uint64_t& out) {
    std::string_view field;
    if (!take(bytes, field)) return false;
    out = little_endian(field);
    return true;
  }
  bool done() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

std::expected<std::vector<DecodedEntry>, std::string> parse_body(std::string_view body) {
  // This size marks a folder: no content follows it, and the entry keeps the marker as its size.
  constexpr std::uint64_t FOLDER = ~0ull;
  BodyReader reader(body);
  std::uint64_t count = 0;
  if (!reader.take_number(4, count)) return std::unexpected("no entry count");
  std::vector<DecodedEntry> entries(count);
  for (DecodedEntry& entry : entries) {
    std::uint64_t name_bytes = 0;
    std::string_view name, content;
    // The || chain fixes the field order, and each length must be read before the field it
    // measures.
    if (!reader.take_number(4, name_bytes) || !reader.take(name_bytes, name) ||
        !reader.take_number(8, entry.size) || !reader.take_number(8, entry.time) ||
        !reader.take(entry.size == FOLDER ? 0 : entry.size, content)) {
      return std::unexpected("body ends inside an entry");
    }
    entry.name = name;
    entry.content = content;
  }
  if (!reader.done()) return std::unexpected("bytes left after the last entry");
  return entries;
}

}  // namespace

std::expected<DecodedArchive, std::string> decode_archive(const std::filesystem::path& path) {
  const std::string file = read_file(path);
  // Below 12 + 32 = 44 bytes the subtractions further down would wrap around.
  if (file.size() < HEADER_BYTES + SEAL_BYTES) return std::unexpected("too short");
  if (file.compare(0, MAGIC.size(), MAGIC) != 0) return std::unexpected("wrong magic");
  const std::size_t sealed = file.size() - SEAL_BYTES;
  // The seal covers everything before it, header included.
  const auto digest = sha256_of(std::string_view(file).substr(0, sealed));
  if (std::memcmp(digest.data(), file.data() + sealed, SEAL_BYTES) != 0)
    return std::unexpected("seal does not match");

  DecodedArchive archive;
  archive.dictionary =
      static_cast<std::uint32_t>(little_endian(std::string_view(file).substr(8, 4)));
  archive.payload_bytes = sealed - HEADER_BYTES;
  auto body = inflate_payload(std::string_view(file).substr(HEADER_BYTES, archive.payload_bytes),
                              archive.dictionary);
  if (!body) return std::unexpected(body.error());
  auto entries = parse_body(*body);
  if (!entries) return std::unexpected(entries.error());
  archive.entries = std::move(*entries);
  return archive;
}

}  // namespace zelt::testing
