#include <gtest/gtest.h>

#include <limits>

#include "engine/format.hpp"

namespace zelt {
namespace {

constexpr std::uint64_t MAX64 = std::numeric_limits<std::uint64_t>::max();

TEST(Magic, AcceptsExactlyVersionsTwoAndThree) {
  struct Case {
    Magic bytes;
    int version;
  };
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
  EXPECT_EQ(v3_time(FileTime{-1, 999'999'999}), 0u);
  EXPECT_EQ(v3_time(FileTime{1'700'000'000, 123'456'789}), 1'700'000'000'123'456'789u);
  // 2^64 - 1 ns is 18446744073 s and 709551615 ns.
  EXPECT_EQ(v3_time(FileTime{18'446'744'073, 709'551'614}), MAX64 - 1);
  EXPECT_EQ(v3_time(FileTime{18'446'744'073, 709'551'615}), MAX64);
  EXPECT_EQ(v3_time(FileTime{18'446'744'073, 709'551'616}), MAX64);
  EXPECT_EQ(v3_time(FileTime{std::numeric_limits<std::int64_t>::max(), 0}), MAX64);
}

TEST(Times, Version2TicksFromYearOne) {
  constexpr std::uint64_t epoch = 621'355'968'000'000'000;
  EXPECT_EQ(v2_ticks_to_nanoseconds(0), 0u);
  EXPECT_EQ(v2_ticks_to_nanoseconds(epoch - 1), 0u);
  EXPECT_EQ(v2_ticks_to_nanoseconds(epoch), 0u);
  EXPECT_EQ(v2_ticks_to_nanoseconds(epoch + 7), 700u);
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

}  // namespace
}  // namespace zelt
