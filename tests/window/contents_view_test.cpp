// The archive pages' tree painted without a display: rows below the
// archive's, the keys and boxes that open and check them, the filter, the
// action's amount and what a listing that failed shows.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "contents_view.hpp"
#include "window_fixture.hpp"

namespace zelt::ui {
namespace {

using ContentsView = WindowFixture;

// The name of the list's row j at depth 0 beside its check box.
Rect name_of_row(std::size_t j) {
  const float y = 193 + 45 * static_cast<float>(j);
  return {330, y - 18, 976 - 330, y + 18};
}

Listing sample_listing() {
  Listing listing;
  const auto add = [&](std::string name, bool folder, std::uint64_t size) {
    listing.entries.push_back({static_cast<std::uint32_t>(listing.names.size()),
                               static_cast<std::uint32_t>(name.size()), folder, size, 0});
    listing.names += name;
  };
  add("Проект", true, 0);
  add("Проект/readme.txt", false, 1234);
  add("top.txt", false, 3);
  return listing;
}

class Tree : public ContentsView {
 protected:
  void SetUp() override {
    state.page = ExtractPage;
    add_paths(state, {"/x/p.zelt"});
    state.contents.emplace(sample_listing());
    frame();
  }
};

TEST_F(Tree, RowsFollowTheArchiveWithFoldersClosed) {
  EXPECT_EQ(painted_text(packed(INK), name_of_row(1)), U"Проект");
  EXPECT_EQ(painted_text(packed(INK), name_of_row(2)), U"top.txt");
  EXPECT_EQ(painted_text(packed(INK), name_of_row(3)), U"");
  EXPECT_EQ(painted_text(packed(WHITE), {976 - 264, 700 - 71, 976 - 32, 700 - 22}), U"Распаковать");
}

TEST_F(Tree, KeysOpenCloseAndCheckTheFocusedRow) {
  click(500, 238);  // the folder's row takes the focus
  press_key(Key::Right);
  frame();
  EXPECT_EQ(painted_text(packed(INK), {350, 265, 976 - 330, 301}), U"readme.txt");
  press_key(Key::Left);
  frame();
  EXPECT_EQ(painted_text(packed(INK), name_of_row(2)), U"top.txt");
  press_key(Key::Space);
  frame();
  EXPECT_FALSE(state.contents->is_checked(0));
  EXPECT_FALSE(state.contents->is_checked(1));
  // The button names what is left: one file of 3 bytes.
  EXPECT_EQ(painted_text(packed(WHITE), {976 - 264, 700 - 71, 976 - 32, 700 - 22}),
            U"Распаковать:1,3Б");
  press_key(Key::Down);
  press_key(Key::Space);  // top.txt too: nothing is left to extract
  frame();
  frame();
  EXPECT_TRUE(state.contents->none_checked());
  EXPECT_TRUE(has_fill(packed(HOVER_LIGHT), {976 - 264, 700 - 71, 976 - 32, 700 - 22}));
}

TEST_F(Tree, TheActionExtractsWhatIsChecked) {
  click(275, 238);  // the folder's box
  EXPECT_FALSE(state.contents->is_checked(0));
  dialogs.folder_replies.push_back(OsPath("/out"));
  click(976 - 148, 700 - 46);
  run_until_idle();
  EXPECT_EQ(last_started().kind, JobKind::Extract);
  EXPECT_EQ(last_started().names, std::vector<std::string>{"top.txt"});

  // With everything checked again the whole archive is extracted.
  click(275, 238);
  dialogs.folder_replies.push_back(OsPath("/out"));
  click(976 - 148, 700 - 46);
  run_until_idle();
  EXPECT_TRUE(last_started().names.empty());
}

TEST_F(Tree, TheFilterNarrowsTheTreeAsOneTypes) {
  click(976 - 300, 143);  // into the filter box
  ImGui::GetIO().AddInputCharactersUTF8("READ");
  frame();
  frame();
  EXPECT_EQ(state.filter_text, "READ");
  EXPECT_EQ(painted_text(packed(INK), name_of_row(1)), U"Проект");
  EXPECT_EQ(painted_text(packed(INK), {350, 265, 976 - 330, 301}), U"readme.txt");
  EXPECT_EQ(painted_text(packed(INK), name_of_row(3)), U"");
}

// A listing runs as a job once the archive is chosen; one that fails shows
// its error and no tree.
TEST_F(ContentsView, ChoosingAnArchiveReadsItsEntries) {
  lists_archives = true;
  release_job = false;
  state.page = VerifyPage;
  add_paths(state, {"/x/a.zelt"});
  frame();
  ASSERT_TRUE(state.busy());
  // The held job runs until a release or a cancel: wait for its start.
  for (bool begun = false; !begun; std::this_thread::yield()) {
    const std::lock_guard lock(started_mutex);
    begun = !started.empty();
  }
  EXPECT_EQ(last_started().kind, JobKind::List);
  EXPECT_EQ(last_started().archive, OsPath("/x/a.zelt"));
  state.cancel_requested->store(true);
  run_until_idle();
  EXPECT_FALSE(state.busy());
  EXPECT_EQ(state.error_text, "Операция отменена");
  EXPECT_FALSE(state.contents);
  frame();
  EXPECT_FALSE(state.busy()) << "no second listing of the same archive";
}

// A pack that refused several items: the first line as any error, the
// others in a panel of their own that scrolls.
TEST_F(ContentsView, FurtherRefusalsShowInAPanelThatScrolls) {
  add_paths(state, {"/x"});
  state.error_text =
      "Ссылка: /x/l1: Ещё проблем: 4\nСсылка: /x/l2\nСсылка: /x/l3\nСсылка: /x/l4\n"
      "Конфликт имён: /x/a — /x/A";
  frame();
  frame();
  EXPECT_EQ(painted_text(packed(ERROR_RED), {246, 700 - 142, 944, 700 - 118}),
            U"Ссылка:/x/l1:Ещёпроблем:4");
  const ImGuiWindow* panel = nullptr;
  for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    if (std::string_view(window->Name).starts_with("panel/further problems")) panel = window;
  }
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(painted_text(packed(ERROR_RED), {246, 0, 976, 700}, panel->Name).substr(0, 12),
            U"Ссылка:/x/l2");
  EXPECT_GT(panel->ScrollMax.y, 0) << "four lines in a panel of three";
}

}  // namespace
}  // namespace zelt::ui
