/*
 * Exercises the window's state logic with plain values and no toolkit context: how the first path
 * picks the page, how later paths join the selection or replace the archive, and how a save name
 * is derived. The tests build or receive an AppState, pass paths in, and read its fields back.
 */
#include "state.hpp"

#include <gtest/gtest.h>

#include "pages.hpp"
#include "paths.hpp"

namespace zelt::ui {
namespace {

TEST(InitialState, ChoosesThePageFromTheFirstPath) {
  const AppState empty = initial_state({});
  EXPECT_EQ(empty.page, CreatePage);
  EXPECT_TRUE(empty.selection.empty());
  EXPECT_EQ(empty.level_choice, 1);
  // level_choice is an index into LEVEL_NUMBERS, not a level itself, so reordering that table
  // would change the default level.
  EXPECT_EQ(LEVEL_NUMBERS[empty.level_choice], CompressionLevel::Balance);

  const AppState archive = initial_state({"/data/BACKUP.ZELT"});
  EXPECT_EQ(archive.page, ExtractPage);
  EXPECT_EQ(archive.archive, OsPath("/data/BACKUP.ZELT"));

  // A name that is nothing but ".zelt" counts as an ordinary input, not as an archive.
  for (const char* other : {"/data/photos", "/data/.zelt", "/missing/file.txt"}) {
    const AppState state = initial_state({other});
    EXPECT_EQ(state.page, CreatePage) << other;
    EXPECT_EQ(state.selection, std::vector<OsPath>{other});
    EXPECT_FALSE(state.archive);
  }
}

TEST(AddPaths, CreatePageAppendsEachPathOnceInOrder) {
  AppState state;
  add_paths(state, {"/a/photos", "/a/x.zelt", "/a/notes.txt"});
  // "/a//photos/" matches "/a/photos" despite the doubled and trailing separators, so only
  // "/a/new" is added.
  add_paths(state, {"/a//photos/", "/a/new"});
  EXPECT_EQ(state.selection,
            (std::vector<OsPath>{"/a/photos", "/a/x.zelt", "/a/notes.txt", "/a/new"}));
  EXPECT_EQ(state.page, CreatePage);
}

TEST(AddPaths, ArchivePagesTakeTheLastArchiveAndRefuseTheRest) {
  for (Page page : {ExtractPage, VerifyPage}) {
    AppState state;
    state.page = page;
    state.archive = OsPath("old.zelt");
    add_paths(state, {"/a/folder", "/a/other"});
    EXPECT_EQ(state.archive, OsPath("old.zelt"));
    EXPECT_EQ(state.error_text, "Выберите архив с расширением .zelt");

    // The refused readme.txt leaves its error even though two archives came with it.
    add_paths(state, {"one.zelt", "readme.txt", "two.ZELT"});
    EXPECT_EQ(state.archive, OsPath("two.ZELT"));
    EXPECT_EQ(state.error_text, "Выберите архив с расширением .zelt");
    EXPECT_TRUE(state.selection.empty());
  }
}

TEST(AddPaths, ClearsTheOutcomeFirst) {
  AppState state;
  state.page = VerifyPage;
  // Each field starts away from its cleared value, and a valid archive raises no new error to hide
  // a missed reset.
  state.last_report = Report{};
  state.error_text = "old error";
  state.scroll_offset = 4;
  add_paths(state, {"fresh.zelt"});
  EXPECT_FALSE(state.last_report);
  EXPECT_TRUE(state.error_text.empty());
  EXPECT_EQ(state.scroll_offset, 0u);
}

TEST(SaveName, ProposesTheFirstInputsStem) {
  // Only the last extension goes; a leading dot belongs to the stem.
  const struct {
    const char* first;
    const char* proposed;
  } cases[] = {
      {"/home/u/Photos", "Photos.zelt"},
      {"/home/u/report.final.docx", "report.final.zelt"},
      {"/home/u/.profile", ".profile.zelt"},
      {"/home/u/..", ".zelt"},
  };
  for (const auto& c : cases) EXPECT_EQ(default_archive_name(c.first), c.proposed) << c.first;
}

TEST(SaveName, AppendsTheExtensionUnlessPresentInAnyCase) {
  EXPECT_EQ(with_zelt_extension("/t/backup"), OsPath("/t/backup.zelt"));
  EXPECT_EQ(with_zelt_extension("/t/backup.ZELT"), OsPath("/t/backup.ZELT"));
  EXPECT_EQ(with_zelt_extension("/t/backup.zip"), OsPath("/t/backup.zip.zelt"));
}

}  // namespace
}  // namespace zelt::ui
