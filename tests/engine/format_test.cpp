/*
 * Pins the byte-level helpers of the archive format to hand-written bytes and numbers: the magic,
 * both time conversions, little-endian integers and the entry header. The header tests rest on the
 * integer layout checked before them and share one byte string, which is the expected output of
 * the writer and the input of the reader. Reading takes the caller's running total of name bytes
 * and a callback that may refuse the name.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "engine/format.hpp"
#include "support/string_source.hpp"

namespace zelt {
namespace {

constexpr std::uint64_t MAX64 = std::numeric_limits<std::uint64_t>::max();

TEST(Magic, AcceptsExactlyVersionsTwoAndThree) {
  struct Case {
    Magic bytes;
    int version;
  };
  // Version 0 means the bytes are refused. 0x43 differs from 3 in one high bit only, so a check
  // that masks the version byte would fail here.
  const Case cases[] = {
      {{'Z', 'E', 'L', 'T', 3, 0x0D, 0x0A, 0x1A}, 3},
      {{'Z', 'E', 'L', 'T', 2, 0x0D, 0x0A, 0x1A}, 2},
      {{'Z', 'E', 'L', 'T', 1, 0x0D, 0x0A, 0x1A}, 0},
      {{'Z', 'E', 'L', 'T', 4, 0x0D, 0x0A, 0x1A}, 0},
      {{'Z', 'E', 'L', 'T', 0x43, 0x0D, 0x0A, 0x1A}, 0},
      {{'z', 'E', 'L', 'T', 3, 0x0D, 0x0A, 0x1A}, 0},
      {{'Z', 'E', 'L', 'T', 3, 0x0D, 0x0A, 0x1B}, 0},
      {{'Z', 'E', 'L', 'T', 3, 0x0A, 0x0D, 0x1A}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(magic_version(c.bytes), c.version) << int(c.bytes[4]);
}

TEST(Times, Version3ClampsBeforeEpochAndPastRange) {
  using platform::FileTime;
  EXPECT_EQ(v3_time(FileTime{0, 0}), 0u);
  // Nanoseconds count upwards from the second, so this is 1 ns before the epoch.
  EXPECT_EQ(v3_time(FileTime{-1, 999'999'999}), 0u);
  EXPECT_EQ(v3_time(FileTime{1'700'000'000, 123'456'789}), 1'700'000'000'123'456'789u);
  // 2^64 - 1 ns is 18446744073 s and 709551615 ns.
  EXPECT_EQ(v3_time(FileTime{18'446'744'073, 709'551'614}), MAX64 - 1);
  EXPECT_EQ(v3_time(FileTime{18'446'744'073, 709'551'615}), MAX64);
  // One nanosecond more would wrap to 0 in 64 bits, so the result stays at the maximum.
  EXPECT_EQ(v3_time(FileTime{18'446'744'073, 709'551'616}), MAX64);
  EXPECT_EQ(v3_time(FileTime{std::numeric_limits<std::int64_t>::max(), 0}), MAX64);
}

TEST(Times, Version2TicksFromYearOne) {
  constexpr std::uint64_t epoch = 621'355'968'000'000'000;
  EXPECT_EQ(v2_ticks_to_nanoseconds(0), 0u);
  EXPECT_EQ(v2_ticks_to_nanoseconds(epoch - 1), 0u);
  EXPECT_EQ(v2_ticks_to_nanoseconds(epoch), 0u);
  EXPECT_EQ(v2_ticks_to_nanoseconds(epoch + 7), 700u);
  // MAX64 / 100 is 184467440737095516 ticks, the last count whose nanoseconds still fit; one tick
  // more saturates.
  EXPECT_EQ(v2_ticks_to_nanoseconds(epoch + MAX64 / 100), MAX64 / 100 * 100);
  EXPECT_EQ(v2_ticks_to_nanoseconds(epoch + MAX64 / 100 + 1), MAX64);
  EXPECT_EQ(v2_ticks_to_nanoseconds(MAX64), MAX64);
}

TEST(LittleEndian, RoundTripsFields) {
  std::string out;
  put_u32(out, 0x04030201);
  put_u64(out, 0x0C0B0A0908070605ull);
  ASSERT_EQ(out, std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", 12));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(out.data());
  EXPECT_EQ(get_u32(std::span<const std::uint8_t, 4>(bytes, 4)), 0x04030201u);
  EXPECT_EQ(get_u64(std::span<const std::uint8_t, 8>(bytes + 4, 8)), 0x0C0B0A0908070605ull);
  EXPECT_EQ(get_u24(std::span<const std::uint8_t, 3>(bytes, 3)), 0x030201u);
}

// 4 length bytes, 3 of name, 8 of size and 8 of time. The explicit 23 keeps the zero bytes, at
// which a plain literal would end.
const std::string HEADER_A_B("\x03\0\0\0a/b\x05\0\0\0\0\0\0\0\x07\0\0\0\0\0\0\0", 23);

Status accept_every_name(const std::string&) { return {}; }

TEST(EntryHeader, WrittenAsLengthNameSizeTimeAndReadBack) {
  std::string out;
  put_entry_header(out, "a/b", 5, 7);
  EXPECT_EQ(out, HEADER_A_B);
  EXPECT_EQ(entry_header_bytes("a/b"), 23u);

  testing::StringSource source(HEADER_A_B);
  // Starts above zero to show that the 3 name bytes are added to the total, not stored over it.
  std::uint64_t name_bytes = 10;
  auto header = read_entry_header(source, name_bytes, accept_every_name);
  ASSERT_TRUE(header) << header.error().text();
  EXPECT_EQ(header->name, "a/b");
  EXPECT_EQ(header->size, 5u);
  EXPECT_EQ(header->time, 7u);
  EXPECT_EQ(name_bytes, 13u);
}

// The name's own faults come before those of the fields after it.
TEST(EntryHeader, ReadingFailsAtTheFirstFault) {
  const auto refuse_every_name = [](const std::string&) -> Status {
    return fail(EngineError::message("refused"));
  };
  struct Case {
    std::string bytes;
    std::uint64_t name_bytes_before;
    bool name_accepted;
    std::string error;
  };
  // The first two rows hold the same bytes, which end before the size: a refusal wins over the
  // missing fields. In the third the length is 0x8001, or 32769, and is refused though only one
  // name byte follows. In the last, 3 bytes on top of the limit minus 2 are one too many.
  const Case cases[] = {
      {std::string("\x01\0\0\0x", 5), 0, false, "refused"},
      {std::string("\x01\0\0\0x", 5), 0, true, "failed to fill whole buffer"},
      {std::string("\x01\x80\0\0x", 5), 0, false, "Превышен лимит имён"},
      {HEADER_A_B, MAX_TOTAL_NAME_BYTES - 2, false, "Превышен лимит имён"},
  };
  for (const Case& c : cases) {
    testing::StringSource source(c.bytes);
    std::uint64_t name_bytes = c.name_bytes_before;
    const auto header = c.name_accepted ? read_entry_header(source, name_bytes, accept_every_name)
                                        : read_entry_header(source, name_bytes, refuse_every_name);
    ASSERT_FALSE(header) << c.error;
    EXPECT_EQ(header.error().text(), c.error);
  }
}

}  // namespace
}  // namespace zelt
