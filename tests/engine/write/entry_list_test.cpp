#include "engine/write/entry_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelt {
namespace {

constexpr std::uint64_t MiB = 1 << 20;

TEST(EntryList, KeepsEveryEntryWithItsOwnNameAcrossBlocksAndThroughAReorder) {
  // Every third name is of the longest length: 34 of them and the short
  // names between take the entries into a second block of names.
  const auto name_of = [](std::uint32_t i) {
    std::string name = "d" + std::to_string(i) + "/f";
    if (i % 3 == 0) name.resize(MAX_NAME_BYTES, 'x');
    return name;
  };
  const auto modified_of = [](std::uint32_t i) {
    return platform::FileTime{static_cast<std::int64_t>(i) - 50, i * 10'000'001};
  };
  const auto expect_entry = [&](const ArchiveEntry& entry, std::uint32_t i) {
    EXPECT_EQ(entry.name, name_of(i)) << i;
    EXPECT_EQ(entry.size, i % 5 == 0 ? FOLDER_SIZE : i * 1000ull) << i;
    EXPECT_EQ(entry.modified, modified_of(i)) << i;
    EXPECT_EQ(entry.input, i % 4) << i;
  };
  constexpr std::uint32_t COUNT = 100;
  EntryList list;
  for (std::uint32_t i = 0; i < COUNT; ++i)
    list.add(name_of(i), i % 5 == 0 ? FOLDER_SIZE : i * 1000ull, modified_of(i), i % 4);

  ASSERT_EQ(list.size(), COUNT);
  EXPECT_EQ(list[99].name.size(), MAX_NAME_BYTES);
  std::uint32_t index = 0;
  for (const ArchiveEntry& entry : list) expect_entry(entry, index++);
  EXPECT_EQ(index, COUNT);

  // 7 is prime to 100, so (i * 7 + 3) % 100 takes every position once.
  std::vector<std::uint32_t> from;
  for (std::uint32_t i = 0; i < COUNT; ++i) from.push_back((i * 7 + 3) % COUNT);
  list.reorder(from);
  ASSERT_EQ(list.size(), COUNT);
  for (std::uint32_t i = 0; i < COUNT; ++i) expect_entry(list[i], (i * 7 + 3) % COUNT);
}

// Room for records grows from 64 by doubling, 32 bytes each; names take
// blocks of 1 MiB, a new one where the last has no room for the next name.
TEST(EntryList, MemoryBytesAreTheRoomForRecordsAndTheBlocksOfNames) {
  EntryList list;
  EXPECT_EQ(list.memory_bytes(), 0u);
  list.add("a", 0, {}, 0);
  EXPECT_EQ(list.memory_bytes(), 64 * 32 + MiB);
  const std::string longest(MAX_NAME_BYTES, 'n');
  for (int i = 0; i < 31; ++i) list.add(longest, 0, {}, 0);
  EXPECT_EQ(list.memory_bytes(), 64 * 32 + MiB);  // 32767 bytes left, one short of a name
  list.add(longest, 0, {}, 0);
  EXPECT_EQ(list.memory_bytes(), 64 * 32 + 2 * MiB);
  while (list.size() < 64) list.add("b", 0, {}, 0);
  EXPECT_EQ(list.memory_bytes(), 64 * 32 + 2 * MiB);
  list.add("c", 0, {}, 0);
  EXPECT_EQ(list.memory_bytes(), 128 * 32 + 2 * MiB);
}

// Read in order, each entry comes back whole, however much of its name it
// shares with the one before: nothing, all of a shorter name, a name that
// is all shared (a prefix of the one before), or all but the last bytes of
// the longest name. 40 of the longest names take one block of names, where
// whole they would take two.
TEST(OrderedEntries, GiveEveryEntryWholeInTheListsOrder) {
  std::vector<std::string> names = {
      "a", "a/b.c", "a/b.c/d", "a/b", "b/\u00E9t\u00E9.txt", "b/\u00E9t\u00E9"};
  for (int i = 10; i < 50; ++i)
    names.push_back(std::string(MAX_NAME_BYTES - 2, 'x') + std::to_string(i));
  names.insert(names.end(), {"c", "d/e"});
  EntryList list;
  for (std::uint32_t i = 0; i < names.size(); ++i)
    list.add(names[i], i * 3ull, platform::FileTime{-static_cast<std::int64_t>(i), i}, i % 2);
  const OrderedEntries ordered(std::move(list));

  ASSERT_EQ(ordered.size(), names.size());
  for (int pass = 0; pass < 2; ++pass) {
    std::uint32_t i = 0;
    for (const ArchiveEntry& entry : ordered) {
      ASSERT_LT(i, names.size());
      EXPECT_EQ(entry.name, names[i]) << i;
      EXPECT_EQ(entry.size, i * 3ull) << i;
      EXPECT_EQ(entry.modified, (platform::FileTime{-static_cast<std::int64_t>(i), i})) << i;
      EXPECT_EQ(entry.input, i % 2) << i;
      ++i;
    }
    EXPECT_EQ(i, names.size());
  }
  EXPECT_EQ(ordered.memory_bytes(), 48 * 32 + MiB);
}

}  // namespace
}  // namespace zelt
