#include "window_fixture.hpp"

namespace zelt::ui {
namespace {

using Keyboard = WindowFixture;

// The create page with a selection has these tab stops: the three sidebar
// items, "+  Файлы", "+  Папка", "Очистить", the list, the three levels and
// the action button.
TEST_F(Keyboard, TabVisitsButtonsAndTheListInPaintingOrder) {
  add_paths(state, {"/x/a", "/x/b"});
  const float b = (976 - 394) / 3.0f;
  const struct {
    int tabs;
    ImU32 ring;
    Rect place;
  } stops[] = {
      {2, packed(WHITE), {15, 194, 197, 239}},                 // "Распаковать"
      {4, packed(TEAL), {261, 125, 376, 161}},                 // "+  Файлы"
      {6, packed(SLATE), {976 - 162, 125, 976 - 47, 161}},     // "Очистить"
      {7, packed(TEAL), {258, 193 - 21, 976 - 42, 193 + 22}},  // the list's first row
      {8, packed(SLATE), {346, 491, 346 + b, 531}},            // "Быстро"
      {11, packed(WHITE), {976 - 264, 629, 976 - 32, 678}},    // the action button
      {13, packed(WHITE), {15, 194, 197, 239}},  // round again to "Распаковать"
  };
  int tabs = 0;
  for (const auto& stop : stops) {
    while (tabs < stop.tabs) {
      press_key(Key::Tab);
      ++tabs;
    }
    EXPECT_TRUE(has_ring(stop.ring, stop.place)) << tabs;
  }
  press_keys({{Key::Tab, true}, {Key::Tab, true}});  // Shift+Tab back round to the action button
  EXPECT_TRUE(has_ring(packed(WHITE), {976 - 264, 629, 976 - 32, 678}));
  // A click anywhere takes the focus away.
  click(700, 60);
  EXPECT_EQ(state.focus, NO_FOCUS);
  EXPECT_FALSE(has_ring(packed(WHITE), {976 - 264, 629, 976 - 32, 678}));
}

TEST_F(Keyboard, EnterAndSpacePressTheFocusedButton) {
  add_paths(state, {"/x/Photos"});
  press_keys({{Key::Tab}, {Key::Tab}, {Key::Tab}, {Key::Enter}});  // "Проверить"
  EXPECT_EQ(state.page, VerifyPage);
  press_keys({{Key::Tab, true}, {Key::Tab, true}, {Key::Space}});  // back to "Создать"
  EXPECT_EQ(state.page, CreatePage);
  // Tab from "Создать" to "Максимум": 9 stops on.
  std::vector<KeyPress> keys(9, {Key::Tab});
  keys.push_back({Key::Space});
  press_keys(keys);
  EXPECT_EQ(state.level_choice, 2);
  press_keys({{Key::Tab}, {Key::Enter}});  // the action button asks where to save
  EXPECT_EQ(dialogs.proposed_names, std::vector<std::string>{"Photos.zelt"});
}

TEST_F(Keyboard, TheFocusedRowMovesWithTheListKeysAndDeleteRemovesIt) {
  add_paths(state, numbered_paths(20));  // six rows fit
  press_keys(std::vector<KeyPress>(7, {Key::Tab}));
  const struct {
    Key key;
    std::size_t row, offset;
  } moves[] = {
      {Key::Down, 1, 0}, {Key::End, 19, 14},    {Key::Up, 18, 14}, {Key::PageUp, 12, 12},
      {Key::Home, 0, 0}, {Key::PageDown, 6, 1}, {Key::Down, 7, 2}, {Key::Space, 7, 2},
  };
  for (const auto& move : moves) {
    press_key(move.key);
    EXPECT_EQ(state.focused_row, move.row) << static_cast<int>(move.key);
    EXPECT_EQ(state.scroll_offset, move.offset) << static_cast<int>(move.key);
  }
  EXPECT_TRUE(has_ring(packed(TEAL), {258, 418 - 21, 976 - 42, 418 + 22}));  // the sixth row

  press_key(Key::Delete);
  std::vector<OsPath> expected = numbered_paths(20);
  expected.erase(expected.begin() + 7);
  EXPECT_EQ(state.selection, expected);
  EXPECT_EQ(state.focused_row, 7u);  // the next entry moved up into the focus
  // On the top row shown, a removal leaves the list where it was.
  for (int i = 0; i < 5; ++i) press_key(Key::Up);
  press_key(Key::Delete);
  expected.erase(expected.begin() + 2);
  EXPECT_EQ(state.selection, expected);
  EXPECT_EQ(state.focused_row, 2u);
  EXPECT_EQ(state.scroll_offset, 2u);
  press_key(Key::End);
  press_key(Key::Delete);
  EXPECT_EQ(state.selection.size(), 17u);
  EXPECT_EQ(state.focused_row, 16u);
  EXPECT_EQ(state.scroll_offset, 11u);
}

TEST_F(Keyboard, TheFocusMovesOnWhenItsButtonGoes) {
  const float b = (976 - 394) / 3.0f;
  // "+  Файлы" of the drop zone adds the first entry, and the top bar's
  // "+  Файлы" in its place has the focus; Tab goes on to "Очистить".
  dialogs.file_replies.push_back({"/x/a"});
  press_keys({{Key::Tab}, {Key::Tab}, {Key::Tab}, {Key::Tab}, {Key::Enter}});
  ASSERT_EQ(state.selection, std::vector<OsPath>{"/x/a"});
  EXPECT_TRUE(has_ring(packed(TEAL), {261, 125, 376, 161}));
  press_keys({{Key::Tab}, {Key::Tab}});
  EXPECT_TRUE(has_ring(packed(SLATE), {976 - 162, 125, 976 - 47, 161}));
  // "Очистить" goes with the list: the stop now in its place, "Быстро".
  press_key(Key::Enter);
  ASSERT_TRUE(state.selection.empty());
  EXPECT_TRUE(has_ring(packed(SLATE), {346, 491, 346 + b, 531}));
  press_keys({{Key::Tab}, {Key::Tab}, {Key::Space}});  // on to "Максимум"
  EXPECT_EQ(state.level_choice, 2);
}

TEST_F(Keyboard, ARowClickedTakesTheFocus) {
  add_paths(state, numbered_paths(3));
  click(500, 283);  // the third row
  EXPECT_EQ(state.focused_row, 2u);
  EXPECT_TRUE(has_ring(packed(TEAL), {258, 283 - 21, 976 - 42, 283 + 22}));
  press_key(Key::Delete);
  EXPECT_EQ(state.selection, (std::vector<OsPath>{numbered_paths(2)}));
}

TEST_F(Keyboard, PageKeysScrollTheListWhenItHasNoFocus) {
  add_paths(state, numbered_paths(20));
  settle();
  press_key(Key::PageDown);
  EXPECT_EQ(state.scroll_offset, 6u);
  press_key(Key::End);
  EXPECT_EQ(state.scroll_offset, 14u);
  press_key(Key::PageUp);
  EXPECT_EQ(state.scroll_offset, 8u);
  press_key(Key::Home);
  EXPECT_EQ(state.scroll_offset, 0u);
  EXPECT_EQ(state.focus, NO_FOCUS);
}

TEST_F(Keyboard, EscapeOrTheFocusedCancelButtonCancelsTheJob) {
  for (bool escape : {true, false}) {
    release_job = false;
    state.page = VerifyPage;
    add_paths(state, {"/x/a.zelt"});
    click(976 - 148, 700 - 46);
    ASSERT_TRUE(state.busy());
    if (escape) {
      press_key(Key::Escape);
    } else {
      // While busy only the sidebar and "Отменить" are tab stops.
      press_keys(std::vector<KeyPress>(4, {Key::Tab}));
      EXPECT_FALSE(state.cancel_requested->load());
      press_key(Key::Enter);
    }
    EXPECT_TRUE(state.cancel_requested->load()) << escape;
    run_until_idle();
    EXPECT_EQ(state.error_text, "Операция отменена");
  }
}

TEST(FocusFrame, TabWrapsAroundAndAMissingFocusMovesToTheNearestStop) {
  const struct {
    std::optional<KeyPress> key;
    FocusId before;
    std::size_t position;
    bool keep_missing;
    FocusId after;
  } cases[] = {
      {KeyPress{Key::Tab}, NO_FOCUS, 0, false, 11},
      {KeyPress{Key::Tab, true}, NO_FOCUS, 0, false, 33},
      {KeyPress{Key::Tab}, 22, 1, false, 33},
      {KeyPress{Key::Tab}, 33, 2, false, 11},
      {KeyPress{Key::Tab, true}, 11, 0, false, 33},
      {KeyPress{Key::Enter}, 22, 1, false, 22},
      {std::nullopt, NO_FOCUS, 1, false, NO_FOCUS},
      // A stop gone: the one now in its place, or the last, takes the focus,
      // and Tab goes on from there.
      {std::nullopt, 99, 1, false, 22},
      {std::nullopt, 99, 7, false, 33},
      {KeyPress{Key::Tab}, 99, 1, false, 33},
      {KeyPress{Key::Tab, true}, 99, 1, false, 11},
      // A stop hidden for a while keeps it; Tab starts over.
      {std::nullopt, 99, 1, true, 99},
      {KeyPress{Key::Tab}, 99, 1, true, 11},
  };
  for (const auto& c : cases) {
    FocusFrame frame(c.key, c.before, c.position, c.keep_missing);
    for (FocusId id : {11u, 22u, 33u}) EXPECT_EQ(frame.tab_stop(id), id == c.before);
    EXPECT_EQ(frame.next_focus(), c.after) << c.before << " at " << c.position;
    EXPECT_EQ(frame.pressed(c.before), c.key == KeyPress{Key::Enter} && c.before != 99);
  }
  EXPECT_EQ(FocusFrame::current(), nullptr);
}

}  // namespace
}  // namespace zelt::ui
