/*
 * Draws the archive's tree row by row and turns clicks, keys and typing into changes to the
 * ContentsTree held in the AppState, whose running counts feed the action's label. A row's box and
 * sign are painted before their clicks are handled, so a change to them shows when the row is next
 * drawn. The row and key functions need `state.contents` to be set; the others also accept a state
 * without a tree.
 */
#include "contents_view.hpp"

#include <cstdio>

#include <imgui.h>

#include "kit.hpp"
#include "texts.hpp"
#include "zelt/text.hpp"

namespace zelt::ui {
namespace {

constexpr float INDENT = 20;
constexpr float BOX_SIZE = 16;
constexpr float BOX_RADIUS = 3;

bool with_boxes(const AppState& state) { return state.page == ExtractPage; }

// "2026-12-22 14:03" in the system's time zone.
std::string date_text(std::uint64_t nanoseconds) {
  const auto seconds = static_cast<std::int64_t>(nanoseconds / 1'000'000'000);
  const std::optional<std::tm> time = local_calendar(seconds);
  if (!time) return {};
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d", time->tm_year + 1900,
                time->tm_mon + 1, time->tm_mday, time->tm_hour, time->tm_min);
  return stamp;
}

void draw_box(float x, float y, bool checked) {
  const Rect box{x, y - BOX_SIZE / 2, x + BOX_SIZE, y + BOX_SIZE / 2};
  fill_rect(box, BOX_RADIUS, checked ? TEAL : SLATE);
  if (!checked) {
    fill_rect({box.x0 + 1.5f, box.y0 + 1.5f, box.x1 - 1.5f, box.y1 - 1.5f}, BOX_RADIUS - 1, WHITE);
    return;
  }
  line({x + 3.5f, y}, {x + 6.5f, y + 3.5f}, 2, WHITE);
  line({x + 6.5f, y + 3.5f}, {x + 12.5f, y - 3.5f}, 2, WHITE);
}

}  // namespace

void draw_contents_row(AppState& state, const Layout& layout, ContentsTree::Row row, float y) {
  ContentsTree& tree = *state.contents;
  line({264, y - 22}, {layout.w - 50, y - 22}, 1, PAGE_BG);
  float x = Layout::LIST_LEFT + 6;
  if (with_boxes(state)) {
    draw_box(x, y, tree.is_checked(row));
    if (drag_area("box", {x - 4, y - 20, x + BOX_SIZE + 4, y + 20}).pressed) {
      tree.toggle_checked(row);
    }
    x += BOX_SIZE + 12;
  }
  x += INDENT * static_cast<float>(tree.depth(row));
  // A filter shows rows whatever their folders' open flags, so the sign would change nothing
  // visible then.
  if (tree.is_folder(row) && tree.has_children(row) && tree.filter().empty()) {
    text({x, y}, tree.is_open(row) ? "–" : "+", ROW_NAME_STYLE);
    if (drag_area("sign", {x - 4, y - 20, x + 14, y + 20}).pressed) {
      // This rebuilds the vector behind shown() in the middle of drawing, so iterators into it do
      // not survive a click.
      tree.set_open(row, !tree.is_open(row));
    }
  }
  // Added with or without a sign, so icons at one depth line up. At depth 2 with boxes, the icon's
  // x is 6 + 28 + 40 + 16 = 90 past LIST_LEFT.
  x += 16;
  row_icon(tree.is_folder(row) ? RowIcon::Folder : RowIcon::File, y, x);
  clipped_text("name", {x + 32, y - 18, layout.w - 330, y + 18}, tree.leaf(row), ROW_NAME_STYLE);
  text({layout.w - 310, y}, date_text(tree.modified_ns(row)), ROW_SIZE_STYLE);
  text({layout.w - 176, y},
       tree.is_folder(row) ? std::string(FOLDER_SIZE_TEXT) : format_size(tree.size_of(row)),
       ROW_SIZE_STYLE);
}

void answer_contents_keys(AppState& state, ContentsTree::Row row) {
  if (ImGui::GetIO().WantTextInput) return;  // the keys are the filter box's
  ContentsTree& tree = *state.contents;
  const FocusFrame& keyboard = *FocusFrame::current();
  // set_open ignores files and folders already in the wanted state, so neither key needs a test
  // here.
  if (keyboard.key_is(Key::Left)) tree.set_open(row, false);
  if (keyboard.key_is(Key::Right)) tree.set_open(row, true);
  if (keyboard.key_is(Key::Space) && with_boxes(state)) tree.toggle_checked(row);
}

void draw_filter_box(AppState& state, const Layout& layout) {
  if (!state.contents) return;
  char buffer[256];
  // Leaves room for the terminating zero: at most 255 bytes of the text are copied.
  const std::size_t kept = std::min(state.filter_text.size(), sizeof buffer - 1);
  std::copy_n(state.filter_text.data(), kept, buffer);
  buffer[kept] = '\0';
  ImGui::SetCursorScreenPos({layout.w - 330, Layout::TOP_BAR_TOP + 6});
  ImGui::SetNextItemWidth(280);
  if (ImGui::InputTextWithHint("##filter", std::string(FILTER_HINT_TEXT).c_str(), buffer,
                               sizeof buffer)) {
    state.filter_text = buffer;
    state.contents->set_filter(state.filter_text);
    // The old scroll offset and focus belong to the previous list of rows, which may have been
    // longer.
    state.scroll_offset = 0;
    state.focused_row = 0;
  }
}

bool something_checked(const AppState& state) {
  // An empty tree has no checked rows, so none_checked() alone would report nothing to extract;
  // the size test makes it count as something.
  return !state.contents || state.contents->size() == 0 || !state.contents->none_checked();
}

std::string extract_action_text(const AppState& state) {
  const std::string action(PAGE_TEXTS[ExtractPage].action);
  if (!state.contents || state.contents->all_checked()) return action;
  // Three checked files of 1536 bytes in all add ": 3, 1.50 КиБ" to the action; checked folders
  // are not counted.
  return action + ": " + std::to_string(state.contents->checked_files()) + ", " +
         format_size(state.contents->checked_bytes());
}

}  // namespace zelt::ui
