// Listing an archive and extracting some of its entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/operation_test.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using namespace zelt::testing;

// An entry as the tests want it packed. For a folder the content is ignored.
struct Item {
  std::string name;
  bool folder = false;
  std::string content;
  std::uint64_t modified_ns = 0;  // nanoseconds since 1970, a multiple of 100
};

// Folders first, as pack writes them; one file spans several chunks and
// does not compress, so that the archive holds more than the reading buffers.
const std::vector<Item>& fixture() {
  // Built once, so that the archive and the expectations share the same random bytes. The times
  // differ by 100 ns, one tick of version 2, so a swapped or rounded time shows up in a listing.
  static const std::vector<Item> items{
      {"Проект", true, "", 1'000'000'000'000'000'000},
      {"Проект/docs", true, "", 1'000'000'000'000'000'100},
      {"Проект/docs/old", true, "", 1'000'000'000'000'000'200},
      {"empty", true, "", 0},
      {"Проект/readme.txt", false, "hello", 1'766'412'191'000'000'000},
      {"Проект/docs/a.md", false, "aaa", 1'766'412'191'000'000'100},
      {"Проект/docs/old/b.md", false, "bbb", 1'766'412'191'000'000'200},
      {"Проект/docs/z.bin", false, random_bytes(2 * MIB + 5), 1'766'412'191'000'000'300},
      {"top.txt", false, "", 1'766'412'191'000'000'400},
  };
  return items;
}

// Packs the items in the order given; a version other than 2 is packed as version 3.
std::string archive_of(int version, const std::vector<Item>& items) {
  // The entry count is passed in before any entry is added, so it must match what the loop adds.
  Body body(static_cast<std::uint32_t>(items.size()));
  for (const Item& item : items) {
    if (version == 2) {
      // Version 2 counts ticks of 100 ns from an earlier start, so a time of 0 becomes
      // V2_EPOCH_TICKS itself. A time that is no multiple of 100 would lose its remainder here and
      // fail the listing test.
      const std::uint64_t ticks = V2_EPOCH_TICKS + item.modified_ns / 100;
      if (item.folder) body.folder(item.name, ticks);
      if (!item.folder) body.v2_file(item.name, item.content, ticks);
    } else {
      if (item.folder) body.folder(item.name, item.modified_ns);
      if (!item.folder) body.file(item.name, item.content, item.modified_ns);
    }
  }
  return version == 2 ? v2_archive(body) : v3_archive(body);
}

// The fixture's items of these names, as snapshot() shows an extracted tree.
std::map<std::string, std::string> tree_of(const std::vector<std::string>& names) {
  // A name that is not in the fixture adds nothing, without an error, so a typing mistake in an
  // expectation makes the tree smaller.
  std::map<std::string, std::string> tree;
  for (const std::string& name : names) {
    for (const Item& item : fixture()) {
      if (item.name != name) continue;
      // Rounds down to what the file system can keep: at a resolution of 1000 ns, a time ending in
      // 300 would end in 000.
      const std::uint64_t stored =
          item.modified_ns / FILE_TIME_RESOLUTION_NS * FILE_TIME_RESOLUTION_NS;
      // Folder times are left out of the comparison; for a file both time and content count.
      tree[name] = item.folder ? "folder" : "file " + std::to_string(stored) + " " + item.content;
    }
  }
  return tree;
}

// Runs each test once per archive version, the parameter. GoogleTest makes a new fixture object
// for each run, so no run sees another's scratch folder.
class ContentsTest : public ::testing::TestWithParam<int> {
 protected:
  // Packs and writes the archive at every call; tests that loop over cases keep the path instead.
  fs::path archive() const {
    return scratch_.write("Проект.zelt", archive_of(GetParam(), fixture()));
  }
  fs::path target() const { return scratch_ / "T"; }
  // The target must exist beforehand: the tests take a snapshot of it even where nothing should be
  // extracted.
  void SetUp() override { fs::create_directory(target()); }

  ScratchDir scratch_;
  SilentObserver silent_;
};

// Names the runs v2 and v3 in place of the bare indexes 0 and 1.
INSTANTIATE_TEST_SUITE_P(Versions, ContentsTest, ::testing::Values(2, 3),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

TEST_P(ContentsTest, ListsEveryEntryInArchiveOrder) {
  RecordingObserver observer;
  auto listing = list(archive(), observer);
  ASSERT_TRUE(listing.has_value()) << listing.error().text();
  struct Listed {
    std::string name;
    bool folder;
    std::uint64_t size;
    std::uint64_t modified_ns;
    bool operator==(const Listed&) const = default;
  };
  std::vector<Listed> listed;
  for (const ListedEntry& entry : listing->entries) {
    // The name is looked up through the listing, not held as text in the entry, hence the copy
    // into a plain struct that can be compared.
    listed.push_back(
        {std::string(listing->name(entry)), entry.folder, entry.size, entry.modified_ns});
  }
  // Times are expected to the full 100 ns, unlike in tree_of, because they come from the archive
  // and never pass through the file system.
  const std::vector<Listed> expected{
      {"Проект", true, 0, 1'000'000'000'000'000'000},
      {"Проект/docs", true, 0, 1'000'000'000'000'000'100},
      {"Проект/docs/old", true, 0, 1'000'000'000'000'000'200},
      {"empty", true, 0, 0},
      {"Проект/readme.txt", false, 5, 1'766'412'191'000'000'000},
      {"Проект/docs/a.md", false, 3, 1'766'412'191'000'000'100},
      {"Проект/docs/old/b.md", false, 3, 1'766'412'191'000'000'200},
      {"Проект/docs/z.bin", false, 2 * MIB + 5, 1'766'412'191'000'000'300},
      {"top.txt", false, 0, 1'766'412'191'000'000'400},
  };
  EXPECT_TRUE(listed == expected);
  EXPECT_EQ(listing->report.file_count, 5u);
  // 5 + 3 + 3 + (2 MiB + 5) + 0 bytes; the four folders add nothing here or to the file count.
  EXPECT_EQ(listing->report.content_bytes, 2 * MIB + 16);
  EXPECT_EQ(listing->report.archive_bytes, fs::file_size(archive()));

  RecordingObserver tested;
  ASSERT_TRUE(test(archive(), tested).has_value());
  EXPECT_EQ(observer.calls, tested.calls) << "the same pass as test";
  EXPECT_TRUE(snapshot(target()).empty());
}

TEST_P(ContentsTest, ExtractsTheSelectedEntriesWithTheFoldersAboveThem) {
  struct Case {
    std::vector<std::string> selection;
    std::vector<std::string> extracted;
  };
  const std::vector<std::string> docs{
      "Проект",           "Проект/docs",          "Проект/docs/old",
      "Проект/docs/a.md", "Проект/docs/old/b.md", "Проект/docs/z.bin"};
  // A folder brings everything beneath it, with or without a slash at the end, while a file brings
  // just the folders above it. Names given twice, or already covered by a selected folder, change
  // nothing.
  const Case cases[] = {
      {{"top.txt"}, {"top.txt"}},
      {{"Проект/readme.txt"}, {"Проект", "Проект/readme.txt"}},
      {{"Проект/docs"}, docs},
      {{"Проект/docs/"}, docs},
      {{"Проект/docs/a.md", "Проект/docs"}, docs},
      {{"Проект/docs/old/b.md", "top.txt"},
       {"Проект", "Проект/docs", "Проект/docs/old", "Проект/docs/old/b.md", "top.txt"}},
      {{"Проект/docs/old", "Проект/docs/old/"},
       {"Проект", "Проект/docs", "Проект/docs/old", "Проект/docs/old/b.md"}},
      {{"empty/"}, {"empty"}},
      {{"top.txt", "top.txt"}, {"top.txt"}},
  };
  const fs::path packed = archive();
  for (const Case& c : cases) {
    const std::string what = ::testing::PrintToString(c.selection);
    auto report = extract(packed, target(), c.selection, silent_);
    ASSERT_TRUE(report.has_value()) << what << ": " << report.error().text();
    // The folder is named after the archive, not after what was selected.
    EXPECT_EQ(report->path, target() / utf8_path("Проект_ZELT")) << what;
    EXPECT_EQ(snapshot(report->path), tree_of(c.extracted)) << what;
    std::uint32_t files = 0;
    // Counts files alone: "Проект/docs" extracts six entries, three of them files.
    for (const auto& [name, item] : tree_of(c.extracted)) files += item != "folder";
    EXPECT_EQ(report->file_count, files) << what;
    // The next case expects the same path holding its own entries and no others.
    fs::remove_all(report->path);
  }
}

TEST_P(ContentsTest, AnEmptySelectionExtractsEverything) {
  // No names at all means everything, whereas a list holding one empty name is refused, as the
  // next test shows.
  auto report = extract(archive(), target(), std::vector<std::string>{}, silent_);
  ASSERT_TRUE(report.has_value()) << report.error().text();
  std::vector<std::string> all;
  for (const Item& item : fixture()) all.push_back(item.name);
  EXPECT_EQ(snapshot(report->path), tree_of(all));
}

TEST_P(ContentsTest, ANameThatMatchesNoEntryFailsLeavingNothing) {
  struct Case {
    std::vector<std::string> selection;
    std::string error;
  };
  // Names are compared as written: case counts, and neither a double slash nor ".." is resolved. A
  // slash at the end demands a folder, so it fails on a file. With several names missing, the
  // first in the selection is reported.
  const Case cases[] = {
      {{"nothing.txt"}, "Нет в архиве: nothing.txt"},
      {{"top.txt/"}, "Нет в архиве: top.txt/"},
      {{"проект/readme.txt"}, "Нет в архиве: проект/readme.txt"},
      {{"Проект/docs/old/b.md/"}, "Нет в архиве: Проект/docs/old/b.md/"},
      {{"top.txt", "missing", "Проект/also"}, "Нет в архиве: missing"},
      {{"Проект//readme.txt"}, "Нет в архиве: Проект//readme.txt"},
      {{"../top.txt"}, "Нет в архиве: ../top.txt"},
      {{""}, "Нет в архиве: "},
      {{"/"}, "Нет в архиве: /"},
  };
  const fs::path packed = archive();
  for (const Case& c : cases) {
    const std::string what = ::testing::PrintToString(c.selection);
    auto report = extract(packed, target(), c.selection, silent_);
    ASSERT_FALSE(report.has_value()) << what;
    EXPECT_EQ(report.error(), EngineError::message(c.error)) << what;
    // Holds for the row with "top.txt" too: one missing name stops the whole extraction, including
    // the names that match.
    EXPECT_TRUE(snapshot(target()).empty()) << what;
  }
}

TEST_P(ContentsTest, ADamagedArchiveListsAndExtractsNothing) {
  std::string bytes = archive_of(GetParam(), fixture());
  // Flips one bit and keeps the size. The incompressible z.bin makes up nearly all of the archive,
  // so the middle byte lies in its data.
  bytes[bytes.size() / 2] ^= 1;
  const fs::path damaged = scratch_.write("damaged.zelt", bytes);
  auto listing = list(damaged, silent_);
  ASSERT_FALSE(listing.has_value());
  EXPECT_EQ(listing.error().text(), SEAL_MISMATCH);
  // "top.txt" is itself undamaged, yet it is refused, because the seal covers the archive as a
  // whole.
  auto report = extract(damaged, target(), {"top.txt"}, silent_);
  ASSERT_FALSE(report.has_value());
  EXPECT_EQ(report.error().text(), SEAL_MISMATCH);
  EXPECT_TRUE(snapshot(target()).empty());
}

TEST_P(ContentsTest, StopsDecodingAfterTheLastSelectedFile) {
  // The entries up to the first file, each a chance to cancel, then only the
  // digest's labels: no later entry is decoded.
  RecordingObserver observer;
  auto report = extract(archive(), target(), {"Проект/readme.txt"}, observer);
  ASSERT_TRUE(report.has_value()) << report.error().text();
  // The report names files only; the "Проект" folder made on the way is not among them.
  EXPECT_EQ(report->names, std::vector<std::string>{"Проект/readme.txt"});
  EXPECT_EQ(report->content_bytes, 5u);
  std::vector<std::string> labels;
  for (const ProgressCall& call : observer.calls) {
    // Folds runs of the same label into one, since the number of progress calls per entry doesn't
    // matter here. The digest's label stays twice because entries stand between.
    if (labels.empty() || labels.back() != call.label) labels.push_back(call.label);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Проверка SHA-256", "Проект", "Проект/docs",
                                              "Проект/docs/old", "empty", "Проект/readme.txt",
                                              "Проверка SHA-256"}));
  // Progress must not step back when the work passes from decoding to the remaining digest.
  for (std::size_t i = 1; i < observer.calls.size(); ++i) {
    EXPECT_LE(observer.calls[i - 1].fraction, observer.calls[i].fraction) << "call " << i;
  }
}

TEST_P(ContentsTest, AFolderSelectedReadsToTheEnd) {
  // A folder's files may come anywhere after it.
  RecordingObserver observer;
  auto report = extract(archive(), target(), {"Проект/docs/old"}, observer);
  ASSERT_TRUE(report.has_value()) << report.error().text();
  // "top.txt" is the last entry and lies outside the selection. Its label coming last also shows
  // that no digest step is left once everything has been decoded.
  EXPECT_EQ(observer.calls.back().label, "top.txt") << "decoded to the end";
}

}  // namespace
}  // namespace zelt
