/*
 * Converts between archive fields and the values the program works with, and writes and checks the
 * closing seal. Entry headers are written and read in the same field order, so a change to one
 * side needs the same change to the other. Both seal functions rely on the file position that
 * digest_file leaves behind, right after the bytes it hashed.
 */
#include "engine/format.hpp"

#include <limits>

#include "engine/file_digest.hpp"
#include "engine/forward.hpp"
#include "engine/platform/platform.hpp"
#include "engine/texts.hpp"

namespace zelt {
namespace {

std::uint64_t magic_word(const Magic& bytes) {
  return get_u64(std::span<const std::uint8_t, 8>(bytes));
}

}  // namespace

int magic_version(const Magic& bytes) {
  // Forcing bit 32 (the low bit of the version byte) maps version 2 onto 3,
  // so one comparison accepts exactly the two versions.
  constexpr std::uint64_t version_bit = 1ull << 32;
  if ((magic_word(bytes) | version_bit) != magic_word(MAGIC_V3)) return 0;
  return bytes[4];
}

bool is_folder(const ArchiveEntry& entry) { return entry.size == FOLDER_SIZE; }

std::uint64_t v3_time(const platform::FileTime& time) {
  constexpr std::uint64_t per_second = 1'000'000'000;
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  if (time.seconds < 0) return 0;
  const auto seconds = static_cast<std::uint64_t>(time.seconds);
  // Tested before multiplying, so the product and sum cannot wrap. With 0 nanoseconds the last
  // second that fits is 18'446'744'073; one more gives max.
  if (seconds > (max - time.nanoseconds) / per_second) return max;
  return seconds * per_second + time.nanoseconds;
}

std::uint64_t v2_ticks_to_nanoseconds(std::uint64_t ticks) {
  // 1970-01-01 counted in 100 ns ticks from 0001-01-01.
  constexpr std::uint64_t unix_epoch_ticks = 621'355'968'000'000'000;
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // Earlier times become 0 instead of wrapping in the unsigned subtraction. One second past the
  // epoch is 10'000'000 ticks, which gives 1'000'000'000 ns.
  if (ticks < unix_epoch_ticks) return 0;
  const std::uint64_t since_epoch = ticks - unix_epoch_ticks;
  return since_epoch > max / 100 ? max : since_epoch * 100;
}

// The sum must match what put_entry_header appends: a 5-byte name gives 4 + 5 + 8 + 8 = 25.
std::uint64_t entry_header_bytes(std::string_view name) { return 4 + name.size() + 8 + 8; }

void put_entry_header(std::string& out, std::string_view name, std::uint64_t size,
                      std::uint64_t time) {
  // The length field has 32 bits, so the caller must have kept the name within the limits; a
  // longer one would be cut here without an error.
  put_u32(out, static_cast<std::uint32_t>(name.size()));
  out += name;
  put_u64(out, size);
  put_u64(out, time);
}

Result<EntryHeader> read_entry_header(ByteSource& stream, std::uint64_t& name_bytes,
                                      const std::function<Status(const std::string&)>& check_name) {
  ZELT_ASSIGN_OR_RETURN(auto length, read_u32(stream));
  // The length comes from the stream, so it is checked before the resize below allocates that
  // much. The sum is taken in 64 bits and does not wrap.
  if (length > MAX_NAME_BYTES || name_bytes + length > MAX_TOTAL_NAME_BYTES) {
    return fail(EngineError::message(texts::NAME_LIMIT));
  }
  name_bytes += length;
  EntryHeader header;
  header.name.resize(length);
  ZELT_TRY(read_exact(stream, {reinterpret_cast<std::uint8_t*>(header.name.data()), length}));
  ZELT_TRY(check_name(header.name));
  ZELT_ASSIGN_OR_RETURN(header.size, read_u64(stream));
  ZELT_ASSIGN_OR_RETURN(header.time, read_u64(stream));
  return header;
}

static_assert(std::is_same_v<SealDigest, Digest>);

// The size must be at least SEAL_BYTES, or the subtraction wraps. The smallest archive, 44 bytes,
// has 12 sealed bytes.
std::uint64_t sealed_bytes(std::uint64_t file_size) { return file_size - SEAL_BYTES; }

Result<std::uint64_t> append_seal(platform::File& file, float first, float share,
                                  ProgressObserver& observer) {
  ZELT_ASSIGN_OR_RETURN(auto length, file.position());
  ZELT_TRY(file.seek(0));
  ZELT_ASSIGN_OR_RETURN(auto digest,
                        digest_file(file, length, {texts::DIGEST_LABEL, first, share}, observer));
  // Hashing has read exactly up to the old position, so the seal lands at the end of the sealed
  // bytes without another seek.
  ZELT_TRY(file.write_all(digest));
  return length;
}

Result<SealDigest> check_seal(platform::File& file, std::uint64_t file_size, float share,
                              ProgressObserver& observer) {
  ZELT_TRY(file.seek(0));
  ZELT_ASSIGN_OR_RETURN(auto computed, digest_file(file, sealed_bytes(file_size),
                                                   {texts::DIGEST_LABEL, 0.0f, share}, observer));
  SealDigest stored;
  // The file now stands just past the hashed bytes, where the stored seal begins.
  ZELT_TRY(file.read_exact(stored));
  if (stored != computed) return fail(EngineError::message(texts::SEAL_MISMATCH));
  return stored;
}

}  // namespace zelt
