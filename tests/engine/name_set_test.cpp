#include "engine/name_set.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/format.hpp"

namespace zelt {
namespace {

// Enough names to grow the table many times and fill several blocks.
TEST(NameSet, KeepsEveryNameThroughGrowthAndFullBlocks) {
  NameSet set;
  const std::string longest(MAX_NAME_BYTES, 'x');
  ASSERT_TRUE(set.insert(longest));
  for (int i = 0; i < 100000; ++i) ASSERT_TRUE(set.insert("folder/" + std::to_string(i))) << i;
  const auto long_name = [](int i) {
    return std::to_string(100 + i) + std::string(MAX_NAME_BYTES - 3, 'n');
  };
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

namespace zelt {
namespace {

// Names chosen to share their place in the table under one key are spread
// out under another, so a crafted archive cannot count on collisions.
TEST(NameSet, CollisionsFoundForOneKeyDoNotCarryOverToAnother) {
  constexpr std::uint32_t places = 1024;
  std::vector<std::string> colliding;
  for (int i = 0; colliding.size() < 64; ++i) {
    std::string name = "name" + std::to_string(i);
    if (NameSet::keyed_hash(name, 1) % places == 0) colliding.push_back(std::move(name));
  }
  std::set<std::uint32_t> spread;
  for (const std::string& name : colliding) spread.insert(NameSet::keyed_hash(name, 2) % places);
  EXPECT_GT(spread.size(), 48u);
}

}  // namespace
}  // namespace zelt
