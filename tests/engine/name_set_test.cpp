#include "engine/name_set.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engine/format.hpp"

namespace zelt {
namespace {

// Enough names to grow the table many times and fill several blocks.
TEST(NameSet, KeepsEveryNameThroughGrowthAndFullBlocks) {
  NameSet set;
  const std::string longest(MAX_NAME_BYTES, 'x');
  ASSERT_TRUE(set.insert(longest));
  for (int i = 0; i < 100000; ++i) ASSERT_TRUE(set.insert("folder/" + std::to_string(i))) << i;
  const auto long_name = [](int i) { return std::to_string(100 + i) + std::string(MAX_NAME_BYTES - 3, 'n'); };
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(set.insert(long_name(i))) << i;
  for (int i = 0; i < 100000; ++i) {
    ASSERT_TRUE(set.contains("folder/" + std::to_string(i))) << i;
    ASSERT_FALSE(set.insert("folder/" + std::to_string(i))) << i;
  }
  for (int i = 0; i < 40; ++i) EXPECT_FALSE(set.insert(long_name(i))) << i;
  EXPECT_FALSE(set.insert(longest));
}

TEST(NameSet, TellsNamesApartByEveryByte) {
  NameSet set;
  EXPECT_FALSE(set.contains("a"));
  EXPECT_TRUE(set.insert("a/b"));
  EXPECT_FALSE(set.contains("a"));
  EXPECT_FALSE(set.contains("a/b/"));
  EXPECT_FALSE(set.contains("A/b"));
  EXPECT_TRUE(set.insert("a/c"));
  EXPECT_TRUE(set.contains("a/b"));
}

}  // namespace
}  // namespace zelt
