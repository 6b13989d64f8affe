// The tree of an archive's entries: its order, open folders, check boxes,
// the filter and the names a checked tree extracts.
#include "contents_tree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelt::ui {
namespace {

// Entries in archive order: folders by depth, then files by extension.
Listing listing_of(const std::vector<std::pair<std::string, std::uint64_t>>& entries) {
  // This size marks a folder in the list; the entry itself stores size 0.
  constexpr std::uint64_t FOLDER = ~0ull;
  Listing listing;
  for (const auto& [name, size] : entries) {
    // The offset is taken before the name is appended, so the names lie end to end: "b" at 0, "a"
    // at 1 and "Проект" at 2, with a length of 12 because lengths count bytes.
    listing.entries.push_back({static_cast<std::uint32_t>(listing.names.size()),
                               static_cast<std::uint32_t>(name.size()), size == FOLDER,
                               size == FOLDER ? 0 : size, 0});
    listing.names += name;
  }
  return listing;
}

// Five files of 150 bytes in all, 30 of them below "a". "b" stands before "a" so that the tree has
// to sort.
ContentsTree sample() {
  constexpr std::uint64_t FOLDER = ~0ull;
  return ContentsTree(listing_of({{"b", FOLDER},
                                  {"a", FOLDER},
                                  {"Проект", FOLDER},
                                  {"a/z", FOLDER},
                                  {"a/y.md", 10},
                                  {"a/z/w.md", 20},
                                  {"Проект/README.txt", 30},
                                  {"b/x.txt", 40},
                                  {"top.txt", 50}}));
}

std::vector<std::string> shown_names(const ContentsTree& tree) {
  std::vector<std::string> names;
  for (const ContentsTree::Row row : tree.shown()) names.emplace_back(tree.name(row));
  return names;
}

// Finds a row by its full path. An unknown name fails the test but still returns row 0, so the
// caller carries on.
ContentsTree::Row row_of(const ContentsTree& tree, std::string_view name) {
  for (ContentsTree::Row row = 0; row < tree.size(); ++row) {
    if (tree.name(row) == name) return row;
  }
  ADD_FAILURE() << "no row " << name;
  return 0;
}

// Folders come before files at each level, which is why a/z and its content precede a/y.md. Depth
// counts the folders above a row: a/z/w.md has 2.
TEST(ContentsTree, FoldersComeFirstAndEachFolderBeforeWhatItHolds) {
  const ContentsTree tree = sample();
  std::vector<std::string> names;
  std::vector<int> depths;
  for (ContentsTree::Row row = 0; row < tree.size(); ++row) {
    names.emplace_back(tree.name(row));
    depths.push_back(tree.depth(row));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "a/z", "a/z/w.md", "a/y.md", "b", "b/x.txt",
                                             "Проект", "Проект/README.txt", "top.txt"}));
  EXPECT_EQ(depths, (std::vector<int>{0, 1, 2, 1, 0, 1, 0, 1, 0}));
  EXPECT_EQ(tree.leaf(row_of(tree, "a/z/w.md")), "w.md");
  EXPECT_EQ(tree.size_of(row_of(tree, "b/x.txt")), 40u);
}

TEST(ContentsTree, OpenFoldersShowWhatTheyHold) {
  ContentsTree tree = sample();
  EXPECT_EQ(shown_names(tree), (std::vector<std::string>{"a", "b", "Проект", "top.txt"}));
  tree.set_open(row_of(tree, "a/z"), true);  // inside a closed folder: still hidden
  EXPECT_EQ(shown_names(tree), (std::vector<std::string>{"a", "b", "Проект", "top.txt"}));
  // Opening "a" shows a/z/w.md at once, because a/z kept the open state it was given while hidden.
  tree.set_open(row_of(tree, "a"), true);
  EXPECT_EQ(shown_names(tree),
            (std::vector<std::string>{"a", "a/z", "a/z/w.md", "a/y.md", "b", "Проект", "top.txt"}));
  tree.set_open(row_of(tree, "a/z"), false);
  EXPECT_EQ(shown_names(tree),
            (std::vector<std::string>{"a", "a/z", "a/y.md", "b", "Проект", "top.txt"}));
  tree.set_open(row_of(tree, "top.txt"), true);  // a file does not open
  EXPECT_FALSE(tree.is_open(row_of(tree, "top.txt")));
}

TEST(ContentsTree, AFoldersBoxSetsEverythingBelowIt) {
  ContentsTree tree = sample();
  EXPECT_TRUE(tree.all_checked());
  EXPECT_EQ(tree.checked_files(), 5u);
  EXPECT_EQ(tree.checked_bytes(), 150u);
  // A checked folder stands for everything below it, so four names cover all nine rows.
  EXPECT_EQ(tree.selection(), (std::vector<std::string>{"a", "b", "Проект", "top.txt"}));

  struct Step {
    const char* toggled;
    std::vector<std::string> selection;
    std::uint64_t files, bytes;
  };
  // The steps build on one another. Without w.md 130 of 150 bytes remain, and without "b" 90. "a"
  // is then unchecked with only y.md left below it, so its toggle checks the whole folder and
  // brings the 20 bytes back: 110.
  const Step steps[] = {
      // The folders above lose their check with one thing below them.
      {"a/z/w.md", {"a/y.md", "b", "Проект", "top.txt"}, 4, 130},
      {"b", {"a/y.md", "Проект", "top.txt"}, 3, 90},
      {"a", {"a", "Проект", "top.txt"}, 4, 110},
      {"top.txt", {"a", "Проект"}, 3, 60},
      {"Проект/README.txt", {"a"}, 2, 30},
      {"a/z", {"a/y.md"}, 1, 10},
      {"a/y.md", {}, 0, 0},
  };
  for (const Step& step : steps) {
    tree.toggle_checked(row_of(tree, step.toggled));
    EXPECT_EQ(tree.selection(), step.selection) << step.toggled;
    EXPECT_EQ(tree.checked_files(), step.files) << step.toggled;
    EXPECT_EQ(tree.checked_bytes(), step.bytes) << step.toggled;
    EXPECT_FALSE(tree.all_checked()) << step.toggled;
  }
  // A folder also loses its check when the only file in it does.
  EXPECT_FALSE(tree.is_checked(row_of(tree, "Проект")));
  // Nothing is checked after the last step, so one toggle of each top-level row checks the whole
  // tree again.
  for (const char* name : {"a", "b", "Проект", "top.txt"}) tree.toggle_checked(row_of(tree, name));
  EXPECT_TRUE(tree.all_checked());
}

TEST(ContentsTree, TheFilterShowsMatchesAndTheFoldersAboveThem) {
  ContentsTree tree = sample();
  struct Case {
    const char* filter;
    std::vector<std::string> shown;
  };
  // Case does not matter, and folders above a match are shown although none was opened. A folder
  // that matches by its own name does not bring its content along: "ПРОЕКТ" leaves README.txt out.
  // Each filter replaces the one before, and the empty one returns to the closed tree.
  const Case cases[] = {
      {"readme", {"Проект", "Проект/README.txt"}},
      {"ПРОЕКТ", {"Проект"}},
      {".md", {"a", "a/z", "a/z/w.md", "a/y.md"}},
      {"z", {"a", "a/z"}},  // leaves, not paths: w.md below a/z holds no "z"
      {"nothing", {}},
      {"", {"a", "b", "Проект", "top.txt"}},
  };
  for (const Case& c : cases) {
    tree.set_filter(c.filter);
    EXPECT_EQ(shown_names(tree), c.shown) << c.filter;
  }
}

TEST(ContentsTree, LowersLatinAndCyrillicCapitalsInPlace) {
  // Each pair here has the same length in UTF-8, which lowering in place depends on. Ё and Ѐ lie
  // outside the А to Я range and are 80 code points from their small letters instead of 32; the
  // Chinese letters stay as they are.
  EXPECT_EQ(lowered_in_place("ABC xyz ПРОЕКТ Ёж ЯЩИК Ѐ 中文"), "abc xyz проект ёж ящик ѐ 中文");
}

}  // namespace
}  // namespace zelt::ui
