/*
 * Draws one frame of the main window and, in the same pass, applies the user's input to AppState.
 * draw_screen takes the layout once and draws the sidebar first, so a page picked there already
 * decides the header, card and status area of that frame. The card holds a drop zone until
 * something is chosen, then a top bar and the list. The list applies keys, click, wheel and scroll
 * bar in that order to the shared focused_row and scroll_offset, and bounds both before it paints
 * rows. Jobs start from the action button; the cancel button is a separate call that only raises a
 * flag.
 */
#include "screen.hpp"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <string>
#include <system_error>

#include <imgui.h>

#include "contents_view.hpp"
#include "error_panel.hpp"
#include "pages.hpp"
#include "paths.hpp"
#include "texts.hpp"
#include "zelt/text.hpp"

namespace zelt::ui {
namespace {

constexpr float CARD_RADIUS = 15;
constexpr float SELECTION_BAR_RADIUS = 2;
constexpr float THUMB_RADIUS = 2;
constexpr std::size_t WHEEL_ROWS = 2;
// The thumb is 4 points wide; this much on either side of it still catches
// the pointer.
constexpr float THUMB_CATCH = 6;
constexpr float ROW_RING_RADIUS = 6;

const PageTexts& page_texts(const AppState& state) { return PAGE_TEXTS[state.page]; }

void draw_sidebar_item(AppState& state, int j, bool busy) {
  // The three items share the name "sidebar item", so the scope's number is what tells them apart.
  const IdScope page(j);
  const Rect item = Layout::sidebar_item(j);
  const bool current = state.page == j;
  const ButtonLook look = current ? ButtonLook{MINT, NAVY_SELECTED} : ButtonLook{WHITE, NAVY};
  const bool clicked = button("sidebar item", item, PAGE_TEXTS[j].sidebar_item, look);
  if (current) fill_rect({16, item.y0 + 11, 19, item.y0 + 34}, SELECTION_BAR_RADIUS, MINT);
  // The sidebar is drawn outside the disabled scope of draw_screen, so it must ignore clicks
  // itself while busy. A click on the current page's item also gets here and clears the outcome.
  if (clicked && !busy) {
    state.page = static_cast<Page>(j);
    reset_outcome(state);
  }
}

void draw_sidebar(AppState& state, const Layout& layout, bool busy) {
  fill_rect({0, 0, Layout::SIDEBAR_WIDTH, layout.h}, 0, NAVY);
  logo_mark(43, 49, 19, MINT);
  text({76, 47}, BRAND_TEXT, BRAND_STYLE);
  text({Layout::SIDEBAR_TEXT_LEFT, 115}, OPERATIONS_TEXT, SECTION_LABEL_STYLE);
  for (int j = 0; j < 3; ++j) draw_sidebar_item(state, j, busy);
  text({Layout::SIDEBAR_TEXT_LEFT, layout.h - 69}, VERSION_TEXT, VERSION_STYLE);
  text({Layout::SIDEBAR_TEXT_LEFT, layout.h - 41}, FOOTER_TEXT, FOOTER_STYLE);
}

void draw_header(const AppState& state) {
  text({Layout::PAGE_LEFT, 42}, page_texts(state).title, PAGE_TITLE_STYLE);
  text({Layout::PAGE_LEFT, 79}, page_texts(state).subtitle, PAGE_SUBTITLE_STYLE);
}

// The archive pages show the archive's tree below its row once it is read.
bool shows_tree(const AppState& state) {
  return state.page != CreatePage && state.contents && state.contents->size() > 0;
}

// With the tree shown, row 0 is the archive itself and row i is shown()[i - 1], so 5 shown entries
// make 6 rows. An archive that is unread or has no entries falls back to archive_row_count.
std::size_t row_count(const AppState& state) {
  if (shows_tree(state)) return 1 + state.contents->shown().size();
  return state.page == CreatePage ? state.selection.size() : archive_row_count(state);
}

ListRow list_row(const AppState& state, std::size_t index) {
  return state.page == CreatePage ? selection_row(state, index) : archive_row(state, index);
}

// The rows of the list and how many of them fit.
struct ListSize {
  std::size_t rows = 0;
  std::size_t visible = 0;
  std::size_t largest_offset = 0;  // the offset that shows the last full page
};

// Offsets are unsigned, so the step is cut to what is left: 5 rows up from offset 3 ends at 0
// instead of wrapping. Scrolling down has no such limit here; draw_list bounds it afterwards.
void scroll_up(AppState& state, std::size_t rows) {
  state.scroll_offset -= std::min(state.scroll_offset, rows);
}

// Every notch of the wheel moves two rows: the frame's delta is the sum of
// its wheel events, and what is left of a notch waits for the next delta.
void scroll_by_wheel(AppState& state, const Layout& layout) {
  const float wheel = ImGui::GetIO().MouseWheel;
  if (wheel == 0 || !pointer_in(layout.card())) return;
  const double notches = state.wheel_notches + wheel;
  // Truncation goes toward zero, so the remainder keeps its direction. Three deltas of 0.4 add up
  // to 1.2: the third one scrolls two rows up and leaves 0.2. A delta outside the card is dropped,
  // but the stored remainder stays.
  const double whole = std::trunc(notches);
  state.wheel_notches = notches - whole;
  const auto rows = static_cast<std::size_t>(std::fabs(whole)) * WHEEL_ROWS;
  if (whole > 0) {
    scroll_up(state, rows);
  } else {
    state.scroll_offset += rows;
  }
}

// Moves the list no further than needed to bring the focused row into view. With 6 visible rows at
// offset 0, focus on row 6 gives offset 1. When no row fits, the second test is skipped, as it
// would put the offset past the focused row.
void show_focused_row(AppState& state, const ListSize& size) {
  if (state.focused_row < state.scroll_offset) state.scroll_offset = state.focused_row;
  if (size.visible > 0 && state.focused_row >= state.scroll_offset + size.visible) {
    state.scroll_offset = state.focused_row + 1 - size.visible;
  }
}

// With the focus on the list, the keys move the focused row and the list
// follows it; otherwise the page keys scroll the list alone.
void answer_list_keys(AppState& state, const ListSize& size, bool focused) {
  const FocusFrame& keyboard = *FocusFrame::current();
  // At least one row, so that the page keys still move when the card is too short to show any.
  const std::size_t page = std::max<std::size_t>(size.visible, 1);
  if (!focused) {
    if (keyboard.key_is(Key::PageUp)) scroll_up(state, page);
    if (keyboard.key_is(Key::PageDown)) state.scroll_offset += page;
    if (keyboard.key_is(Key::Home)) state.scroll_offset = 0;
    if (keyboard.key_is(Key::End)) state.scroll_offset = size.largest_offset;
    return;
  }
  std::size_t& row = state.focused_row;
  // Needs a list with rows, which draw_list ensures by returning early on an empty one; zero rows
  // would wrap to a huge index.
  const std::size_t last = size.rows - 1;
  if (keyboard.key_is(Key::Up)) row -= std::min<std::size_t>(row, 1);
  if (keyboard.key_is(Key::Down)) row = std::min(last, row + 1);
  if (keyboard.key_is(Key::PageUp)) row -= std::min(row, page);
  if (keyboard.key_is(Key::PageDown)) row = std::min(last, row + page);
  if (keyboard.key_is(Key::Home)) row = 0;
  if (keyboard.key_is(Key::End)) row = last;
  const bool moved = keyboard.key_is(Key::Up) || keyboard.key_is(Key::Down) ||
                     keyboard.key_is(Key::PageUp) || keyboard.key_is(Key::PageDown) ||
                     keyboard.key_is(Key::Home) || keyboard.key_is(Key::End);
  // The list follows the focus only on a key that moves it. Doing so every frame would undo a
  // scroll by wheel or thumb that leaves the focused row out of view.
  if (moved) show_focused_row(state, size);
}

// The thumb keeps its place and size, and can be dragged; a click on the
// track (which is not painted) above or below it moves the list a page.
void draw_scroll_bar(AppState& state, const Layout& layout, const ListSize& size) {
  const float track = layout.card_height() - 78;
  // The thumb takes the visible share of the track, but at least 15 points. At h = 720 the track
  // is 303, so 6 visible rows of 20 give a length of 90.9 and a travel of 212.1; offset 7 of 14
  // puts the top at 180 + 106.05.
  const float length =
      std::max(15.0f, static_cast<float>(size.visible) * track / static_cast<float>(size.rows));
  // The lower bound of 1 keeps the division by travel in the drag below valid when the thumb fills
  // the track.
  const float travel = std::max(track - length, 1.0f);
  const auto largest = static_cast<float>(size.largest_offset);
  const auto top_at = [&](std::size_t offset) {
    return static_cast<float>(offset) * travel / largest + Layout::SCROLL_TRACK_TOP;
  };
  const AreaPointer bar =
      drag_area("scroll bar", {layout.w - 40 - THUMB_CATCH, Layout::SCROLL_TRACK_TOP,
                               layout.w - 36 + THUMB_CATCH, Layout::SCROLL_TRACK_TOP + track});
  const float y = ImGui::GetIO().MousePos.y;
  // Taken before any move, so the three press tests below compare with the same thumb place and at
  // most one of them applies.
  const float grabbed_top = top_at(state.scroll_offset);
  if (!bar.held) state.thumb_grab.reset();
  if (bar.pressed && y < grabbed_top) scroll_up(state, size.visible);
  if (bar.pressed && y >= grabbed_top + length) state.scroll_offset += size.visible;
  if (bar.pressed && y >= grabbed_top && y < grabbed_top + length) {
    // Remembers how far below its top the thumb was caught, so the drag doesn't make it jump to
    // the pointer. A press on the bare track leaves this unset, and holding it doesn't drag.
    state.thumb_grab = y - grabbed_top;
  }
  if (bar.held && state.thumb_grab) {
    // The inverse of top_at, rounded to a whole row. The pointer may go beyond either end of the
    // track, so the result is clamped before the conversion to an unsigned offset.
    const float offset =
        std::round((y - *state.thumb_grab - Layout::SCROLL_TRACK_TOP) * largest / travel);
    state.scroll_offset = static_cast<std::size_t>(std::clamp(offset, 0.0f, largest));
  }
  // A page down on the track can overshoot the end; the thumb is painted from the bounded offset.
  state.scroll_offset = std::min(state.scroll_offset, size.largest_offset);
  const float top = top_at(state.scroll_offset);
  fill_rect({layout.w - 40, top, layout.w - 36, top + length}, THUMB_RADIUS, HOVER_LIGHT);
}

void draw_row(const ListRow& row, const Layout& layout, float y) {
  line({264, y - 22}, {layout.w - 50, y - 22}, 1, PAGE_BG);
  row_icon(row.icon, y);
  clipped_text("name", {303, y - 18, layout.w - 189, y + 18}, row.name, ROW_NAME_STYLE);
  text({layout.w - 176, y}, row.size_text, ROW_SIZE_STYLE);
}

// The list is one tab stop; within it the focus is on one row, which a
// click on the row also gives it.
void draw_list(AppState& state, const Layout& layout) {
  const std::size_t visible = layout.visible_rows();
  const Rect list_area{Layout::LIST_LEFT, Layout::LIST_TOP, layout.w - 84,
                       Layout::LIST_TOP + Layout::ROW_HEIGHT * static_cast<float>(visible)};
  const AreaFocus list = focus_area("list", list_area);
  bool focused = list.keys.focused;
  // Deletion comes before the rows are counted, so the sizes, key handling and painting below all
  // work on the shortened list.
  const bool deleting =
      focused && state.page == CreatePage && FocusFrame::current()->key_is(Key::Delete);
  if (deleting) {
    // The row after the removed one moves up and keeps the focus.
    const std::size_t row = state.focused_row;
    remove_from_selection(state, std::min(row, state.selection.size() - 1));
    state.focused_row = row;
  }
  const std::size_t rows = row_count(state);
  // The code below subtracts one from the row count, so an empty list must stop here.
  if (rows == 0) return;
  const ListSize size{rows, visible, rows > visible ? rows - visible : 0};
  // After deleting the last of 4 rows, the focus index 3 becomes 2, the new last row.
  state.focused_row = std::min(state.focused_row, rows - 1);
  answer_list_keys(state, size, focused);
  if (focused && shows_tree(state) && state.focused_row > 0) {
    answer_contents_keys(state, state.contents->shown()[state.focused_row - 1]);
  }
  // Delete isn't one of the keys that make answer_list_keys scroll, so the focused row is brought
  // into view here.
  if (deleting) show_focused_row(state, size);
  if (list.clicked) {
    // A click at y = 230 gives (230 - 171) / 45 = 1.31, so j is 1; at scroll offset 4 that is row
    // 5. Clicks below the last row change nothing.
    const auto j =
        static_cast<std::size_t>((ImGui::GetIO().MousePos.y - list_area.y0) / Layout::ROW_HEIGHT);
    if (state.scroll_offset + j < rows) {
      state.focused_row = state.scroll_offset + j;
      FocusFrame::current()->focus(list.keys.id);
      // Updates the local copy too, so the focus ring appears in this frame and not the next.
      focused = true;
    }
  }
  scroll_by_wheel(state, layout);
  // Catches both an offset pushed past the end by keys or wheel and one left over from a longer
  // list.
  state.scroll_offset = std::min(state.scroll_offset, size.largest_offset);
  // Drawn before the rows, so a drag or page click already decides which rows this frame paints.
  if (rows > visible) draw_scroll_bar(state, layout, size);
  std::optional<std::size_t> removed;
  // The rows a check box or sign changes stay as they were for this frame.
  const std::size_t shown_rows = std::min(rows, row_count(state));
  for (std::size_t j = 0; j < visible && state.scroll_offset + j < shown_rows; ++j) {
    const std::size_t index = state.scroll_offset + j;
    const IdScope entry(static_cast<int>(index));
    const float y = row_centre(j);
    if (shows_tree(state) && index > 0 && index - 1 < state.contents->shown().size()) {
      draw_contents_row(state, layout, state.contents->shown()[index - 1], y);
    } else {
      draw_row(list_row(state, index), layout, y);
    }
    if (state.page == CreatePage && draw_remove_button(layout, y)) removed = index;
    if (focused && index == state.focused_row) {
      focus_ring({Layout::LIST_LEFT, y - 21, layout.w - 42, y + 22}, ROW_RING_RADIUS, TEAL);
    }
  }
  // Removal waits until the loop ends, because taking an item out midway would shift the indices
  // of the rows still to be drawn.
  if (removed) remove_from_selection(state, *removed);
}

void draw_card(AppState& state, const Layout& layout, Dialogs& dialogs) {
  fill_rect(layout.card(), CARD_RADIUS, WHITE);
  const bool create = state.page == CreatePage;
  if (!something_chosen(state)) {
    const IdScope drop_zone("drop zone");
    logo_mark(layout.cx(), layout.cy() - 55, 28, TEAL);
    if (create) {
      draw_create_drop_zone(state, layout, dialogs);
    } else {
      draw_archive_drop_zone(state, layout, dialogs);
    }
    return;
  }
  {
    const IdScope top_bar("top bar");
    if (create) {
      draw_create_top_bar(state, layout, dialogs);
    } else {
      draw_archive_top_bar(state, dialogs);
      draw_filter_box(state, layout);
    }
  }
  draw_list(state, layout);
}

void draw_row_under_card(AppState& state, const Layout& layout) {
  if (state.page == CreatePage) {
    draw_level_row(state, layout);
  } else {
    draw_archive_hint(state, layout);
  }
}

// A close refused during the job says so where the stage would be named.
void draw_progress(const AppState& state, const Layout& layout) {
  clipped_text("stage", {Layout::PAGE_LEFT, layout.h - 136, layout.page_right(), layout.h - 110},
               state.close_refused ? std::string(CLOSE_REFUSED_TEXT) : state.stage_text,
               STAGE_STYLE);
  progress_bar(Layout::PAGE_LEFT, layout.page_right(), layout.h - 100, state.progress);
  const std::string percentage = percentage_text(state.progress);
  text({Layout::PAGE_LEFT, layout.status_line()}, percentage, PERCENTAGE_STYLE);
  // Measured from the actual text, so the remaining time keeps its 14 point gap as "9 %" grows to
  // "100 %".
  const float beside = Layout::PAGE_LEFT + text_width(percentage, PERCENTAGE_STYLE.size) + 14;
  text({beside, layout.status_line()}, state.remaining_text, REMAINING_STYLE);
}

std::size_t chosen_count(const AppState& state) {
  if (state.page == CreatePage) return state.selection.size();
  return state.archive ? 1 : 0;
}

void draw_report(const AppState& state, const Report& report, const Layout& layout) {
  clipped_text("summary", {Layout::PAGE_LEFT, layout.h - 141, layout.page_right(), layout.h - 113},
               format_report(report), REPORT_SUMMARY_STYLE);
  clipped_text("result path",
               {Layout::PAGE_LEFT, layout.h - 114, layout.page_right(), layout.h - 92},
               display_text(report.path), RESULT_PATH_STYLE);
  // The result line gives way to the word that nothing could show the result.
  if (state.show_failed) {
    clipped_text("show failed",
                 {Layout::PAGE_LEFT, layout.status_line() - 11, layout.show_button().x0 - 10,
                  layout.status_line() + 11},
                 SHOW_FAILED_TEXT, ERROR_STYLE);
    return;
  }
  // A verification that passed says so in words, not by the counts alone.
  text({Layout::PAGE_LEFT, layout.status_line()},
       std::string(page_texts(state).status_word) + std::string(FILES_TEXT) +
           std::to_string(report.file_count) +
           std::string(state.page == VerifyPage ? NO_ERRORS_TEXT : ""),
       RESULT_LINE_STYLE);
}

// Shows one state at a time, in order of priority: a running job, then an error, then the last
// report, then the idle count. A report is thus hidden as long as an error text is set.
void draw_status_area(const AppState& state, const Layout& layout, bool busy) {
  if (busy) {
    draw_progress(state, layout);
  } else if (!state.error_text.empty()) {
    draw_error(state.error_text, layout);
  } else if (state.last_report) {
    draw_report(state, *state.last_report, layout);
  } else {
    if (state.page == CreatePage) draw_level_hint(state, layout);
    text({Layout::PAGE_LEFT, layout.status_line()},
         std::string(COUNT_LINE_TEXT) + std::to_string(chosen_count(state)), COUNT_LINE_STYLE);
  }
}

// After a job that made something new, the new archive or folder can be
// shown in the file manager, left of the action button.
void draw_show_button(AppState& state, const Layout& layout, ShellServices& services) {
  if (!state.last_report || state.page == VerifyPage) return;
  if (button("show in folder", layout.show_button(), SHOW_IN_FOLDER_TEXT, SECONDARY)) {
    // Each click sets the flag anew, so a success clears an earlier failure. The status area is
    // already painted by now, so the message changes in the next frame.
    state.show_failed = !services.show_in_file_manager(state.last_report->path);
  }
}

void draw_action_button(AppState& state, const Layout& layout, ShellServices& services) {
  const bool extracting = state.page == ExtractPage;
  // Extraction also needs at least one checked entry, not just a chosen archive.
  const bool enabled = something_chosen(state) && (!extracting || something_checked(state));
  const std::string label =
      extracting ? extract_action_text(state) : std::string(page_texts(state).action);
  const bool clicked =
      button("action", layout.action_button(), label, enabled ? PRIMARY : DISABLED_ACTION);
  // The button is drawn in its disabled look but can still report a click, so the condition is
  // tested again here.
  if (clicked && enabled) start_job(state, services);
}

}  // namespace

// Fixed notation rounds the exact value, an exact half to the even number.
std::string percentage_text(float progress) {
  const float percent = progress * 100.0f;
  char digits[64];
  const auto [end, error] =
      std::to_chars(digits, digits + sizeof digits, percent, std::chars_format::fixed, 0);
  return std::string(digits, error == std::errc{} ? end : digits) + " %";
}

void draw_screen(AppState& state, bool busy, ShellServices& services) {
  const Layout layout = current_layout();
  if (!busy) start_listing_if_due(state, services);
  // A job's window keeps to its one page and its items.
  draw_sidebar(state, layout, busy || state.job_mode);
  draw_header(state);
  // From here on the page is inert and faded while a job runs.
  const DisabledScope inert(busy);
  {
    // In job mode the card and the row below it stay locked even when no job runs, while the
    // status area and the show button remain usable. While busy, the outer scope already covers
    // them.
    const DisabledScope fixed(state.job_mode && !busy);
    draw_card(state, layout, services.dialogs);
    draw_row_under_card(state, layout);
  }
  draw_status_area(state, layout, busy);
  if (!busy) {
    draw_show_button(state, layout, services);
    if (!state.job_mode) draw_action_button(state, layout, services);
  }
}

void draw_cancel_button(AppState& state, const Layout& layout) {
  const Rect place = layout.action_button();
  ImGui::SetNextWindowPos({place.x0, place.y0});
  // Without padding and border the button starts exactly at the window's corner and covers the
  // action button's place: from w - 264 to w - 32 is 232 points, from h - 71 to h - 22 is 49.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  constexpr ImGuiWindowFlags layer = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                     ImGuiWindowFlags_AlwaysAutoResize |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove;
  if (ImGui::Begin("cancel", nullptr, layer)) {
    const std::string label(CANCEL_TEXT);
    const bool clicked =
        ImGui::Button(label.c_str(), {Layout::ACTION_BUTTON_WIDTH, Layout::ACTION_BUTTON_HEIGHT});
    const ItemKeys keys = item_keys(label);
    // Only raises the shared flag and returns at once, without waiting for the job to stop. A
    // mouse click is ignored when its press was lost; a key press counts by itself.
    if ((clicked && !keys.press_lost) || keys.pressed) state.cancel_requested->store(true);
    if (keys.focused) focus_ring(place, 0, TEAL);
  }
  // ImGui requires End after every Begin, even one that returned false, so it stands outside the
  // condition; the pop matches the two pushed style values.
  ImGui::End();
  ImGui::PopStyleVar(2);
}

}  // namespace zelt::ui
