// The bytes of a ZELT archive: limits, magic, little-endian fields, times.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "zelt/engine.hpp"
#include "engine/bytes.hpp"
#include "engine/platform/file_time.hpp"

namespace zelt {

namespace platform {
class File;
}

inline constexpr std::uint64_t FOLDER_SIZE = 0xFFFF'FFFF'FFFF'FFFFull;
inline constexpr std::uint32_t MAX_ENTRIES = 500'000;
inline constexpr std::uint32_t MAX_NAME_BYTES = 32'768;
inline constexpr std::uint32_t MAX_NAME_COMPONENTS = 256;
inline constexpr std::uint64_t MAX_TOTAL_NAME_BYTES = 64ull << 20;
inline constexpr std::uint64_t MAX_TOTAL_CONTENT_BYTES = 1ull << 40;

inline constexpr std::uint32_t MIN_READ_DICTIONARY = 4096;
inline constexpr std::uint32_t MAX_DICTIONARY = 64u << 20;
inline constexpr std::size_t SEAL_BYTES = 32;
// Magic, dictionary size and seal: the smallest file that can be an archive.
inline constexpr std::uint64_t MIN_ARCHIVE_BYTES = 44;
inline constexpr std::size_t CHUNK_BYTES = 1 << 20;
inline constexpr std::size_t V2_BLOCK_BYTES = 4 << 20;

using Magic = std::array<std::uint8_t, 8>;
inline constexpr Magic MAGIC_V3{'Z', 'E', 'L', 'T', 3, 0x0D, 0x0A, 0x1A};

// The version (2 or 3) a magic announces, or 0 when it is no archive's.
int magic_version(const Magic& bytes);

// One item collected for packing, as the list that holds it (EntryList in
// write/entry_list.hpp) shows it; the name lies in the list, or, read in
// order (OrderedEntries), in the iterator that gave the item. The source path
// is derived on demand (source_path in write/collection.hpp) so that large
// trees cost little more than their names.
struct ArchiveEntry {
  std::string_view name;        // UTF-8, "/"-separated archive name
  std::uint64_t size = 0;       // FOLDER_SIZE for a folder
  platform::FileTime modified;  // as the file system reported it
  std::uint32_t input = 0;      // index of the input it was found under
};

bool is_folder(const ArchiveEntry& entry);

// Version-3 time field: nanoseconds since 1970, 0 before, all ones past range.
std::uint64_t v3_time(const platform::FileTime& time);
// Version-2 ticks (100 ns since 0001-01-01) as nanoseconds since 1970.
std::uint64_t v2_ticks_to_nanoseconds(std::uint64_t ticks);

// An entry's header in the entry stream: the name's length (4 bytes), the
// name, the size (8 bytes, FOLDER_SIZE for a folder) and the time (8 bytes,
// as the version stores it).
struct EntryHeader {
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t time = 0;
};

// The bytes of the header of an entry named `name`.
std::uint64_t entry_header_bytes(std::string_view name);
// Appends the header to `out`.
void put_entry_header(std::string& out, std::string_view name, std::uint64_t size,
                      std::uint64_t time);
// Reads the next header. A name over MAX_NAME_BYTES, or one that takes the
// names so far (`name_bytes`, which it adds the name to) over
// MAX_TOTAL_NAME_BYTES, fails before it is read; `check_name` judges the
// name before the fields after it are read, so a bad name is the fault
// found even where the stream ends in those fields.
Result<EntryHeader> read_entry_header(ByteSource& stream, std::uint64_t& name_bytes,
                                      const std::function<Status(const std::string&)>& check_name);

// The seal closes every archive: the SHA-256 digest of all the bytes before
// it, in the last SEAL_BYTES of the file.
using SealDigest = std::array<std::uint8_t, SEAL_BYTES>;

// The bytes a seal covers in an archive of `file_size` bytes.
std::uint64_t sealed_bytes(std::uint64_t file_size);
// Hashes `file` from its start to where it stands and appends the seal
// there, reporting the fractions from `first` towards `first + share`.
// Returns the length sealed.
Result<std::uint64_t> append_seal(platform::File& file, float first, float share,
                                  ProgressObserver& observer);
// Hashes the bytes the seal of an archive of `file_size` bytes covers, from
// the start of `file`, reporting the fractions from 0 towards `share`, and
// returns the seal once it proves them. Leaves the file past the seal.
Result<SealDigest> check_seal(platform::File& file, std::uint64_t file_size, float share,
                              ProgressObserver& observer);

}  // namespace zelt
