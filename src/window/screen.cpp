#include "screen.hpp"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <string>
#include <system_error>

#include <imgui.h>

#include "pages.hpp"
#include "paths.hpp"
#include "texts.hpp"

namespace zelt::ui {
namespace {

constexpr float SIDEBAR_WIDTH = 212;
constexpr float CARD_RADIUS = 15;
constexpr float SELECTION_BAR_RADIUS = 2;
constexpr float THUMB_RADIUS = 2;
constexpr float ROW_HEIGHT = 45;
constexpr std::size_t WHEEL_ROWS = 2;

const PageTexts& page_texts(const AppState& state) { return PAGE_TEXTS[state.page]; }

void draw_sidebar_item(AppState& state, int j, bool busy) {
  const float top = 140 + 54 * static_cast<float>(j);
  const bool current = state.page == j;
  const ButtonLook look = current ? ButtonLook{MINT, NAVY_SELECTED} : ButtonLook{WHITE, NAVY};
  const bool clicked = button({15, top, 197, top + 45}, PAGE_TEXTS[j].sidebar_item, look);
  if (current) fill_rect({16, top + 11, 19, top + 34}, SELECTION_BAR_RADIUS, MINT);
  if (clicked && !busy) {
    state.page = static_cast<Page>(j);
    reset_outcome(state);
  }
}

void draw_sidebar(AppState& state, const Layout& layout, bool busy) {
  fill_rect({0, 0, SIDEBAR_WIDTH, layout.h}, 0, NAVY);
  logo_mark(43, 49, 19, MINT);
  text({76, 47}, BRAND_TEXT, BRAND_STYLE);
  text({26, 115}, OPERATIONS_TEXT, SECTION_LABEL_STYLE);
  for (int j = 0; j < 3; ++j) draw_sidebar_item(state, j, busy);
  text({26, layout.h - 69}, VERSION_TEXT, VERSION_STYLE);
  text({26, layout.h - 41}, FOOTER_TEXT, FOOTER_STYLE);
}

void draw_header(const AppState& state) {
  text({246, 42}, page_texts(state).title, PAGE_TITLE_STYLE);
  text({246, 79}, page_texts(state).subtitle, PAGE_SUBTITLE_STYLE);
}

std::size_t row_count(const AppState& state) {
  return state.page == CreatePage ? state.selection.size() : archive_row_count(state);
}

ListRow list_row(const AppState& state, std::size_t index) {
  return state.page == CreatePage ? selection_row(state, index) : archive_row(state, index);
}

// The wheel moves two rows per frame in which it turned; the offset never
// passes the last full page.
void scroll_list(AppState& state, const Layout& layout, std::size_t largest_offset) {
  const float wheel = ImGui::GetIO().MouseWheel;
  if (wheel != 0 && pointer_in(layout.card())) {
    if (wheel > 0) {
      state.scroll_offset -= std::min(state.scroll_offset, WHEEL_ROWS);
    } else {
      state.scroll_offset += WHEEL_ROWS;
    }
  }
  state.scroll_offset = std::min(state.scroll_offset, largest_offset);
}

void draw_scroll_thumb(const AppState& state, const Layout& layout, std::size_t rows,
                       std::size_t visible, std::size_t largest_offset) {
  const float track = layout.card_height() - 78;
  const float length =
      std::max(15.0f, static_cast<float>(visible) * track / static_cast<float>(rows));
  const float top = static_cast<float>(state.scroll_offset) * (track - length) /
                        static_cast<float>(largest_offset) +
                    180;
  fill_rect({layout.w - 40, top, layout.w - 36, top + length}, THUMB_RADIUS, HOVER_LIGHT);
}

void draw_row(const ListRow& row, const Layout& layout, float y) {
  line({264, y - 22}, {layout.w - 50, y - 22}, 1, PAGE_BG);
  row_icon(row.icon, y);
  clipped_text({303, y - 18, layout.w - 189, y + 18}, row.name, ROW_NAME_STYLE);
  text({layout.w - 176, y}, row.size_text, ROW_SIZE_STYLE);
}

void draw_list(AppState& state, const Layout& layout) {
  const std::size_t rows = row_count(state);
  const std::size_t visible = layout.visible_rows();
  const std::size_t largest_offset = rows > visible ? rows - visible : 0;
  scroll_list(state, layout, largest_offset);
  if (rows > visible) draw_scroll_thumb(state, layout, rows, visible, largest_offset);
  std::optional<std::size_t> removed;
  for (std::size_t j = 0; j < visible && state.scroll_offset + j < rows; ++j) {
    const std::size_t index = state.scroll_offset + j;
    draw_row(list_row(state, index), layout, row_centre(j));
    if (state.page == CreatePage && draw_remove_button(layout, row_centre(j))) removed = index;
  }
  if (removed) {
    state.selection.erase(state.selection.begin() + static_cast<std::ptrdiff_t>(*removed));
    reset_outcome(state);
  }
}

void draw_card(AppState& state, const Layout& layout, Dialogs& dialogs) {
  fill_rect(layout.card(), CARD_RADIUS, WHITE);
  const bool create = state.page == CreatePage;
  if (!something_chosen(state)) {
    logo_mark(layout.cx(), layout.cy() - 55, 28, TEAL);
    if (create) {
      draw_create_drop_zone(state, layout, dialogs);
    } else {
      draw_archive_drop_zone(state, layout, dialogs);
    }
    return;
  }
  if (create) {
    draw_create_top_bar(state, layout, dialogs);
  } else {
    draw_archive_top_bar(state, dialogs);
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

void draw_progress(const AppState& state, const Layout& layout) {
  clipped_text({246, layout.h - 136, layout.w - 32, layout.h - 110}, state.stage_text,
               STAGE_STYLE);
  progress_bar(246, layout.w - 32, layout.h - 100, state.progress);
  text({246, layout.h - 46}, percentage_text(state.progress), PERCENTAGE_STYLE);
}

std::size_t chosen_count(const AppState& state) {
  if (state.page == CreatePage) return state.selection.size();
  return state.archive ? 1 : 0;
}

void draw_report(const AppState& state, const Report& report, const Layout& layout) {
  clipped_text({246, layout.h - 141, layout.w - 32, layout.h - 113}, format_report(report),
               REPORT_SUMMARY_STYLE);
  clipped_text({246, layout.h - 114, layout.w - 32, layout.h - 92}, display_text(report.path),
               RESULT_PATH_STYLE);
  text({246, layout.h - 46},
       std::string(page_texts(state).status_word) + std::string(FILES_TEXT) +
           std::to_string(report.file_count),
       RESULT_LINE_STYLE);
}

void draw_status_area(const AppState& state, const Layout& layout, bool busy) {
  if (busy) {
    draw_progress(state, layout);
  } else if (!state.error_text.empty()) {
    clipped_error({246, layout.h - 136, layout.w - 32, layout.h - 98}, state.error_text,
                  ERROR_STYLE);
  } else if (state.last_report) {
    draw_report(state, *state.last_report, layout);
  } else {
    if (state.page == CreatePage) draw_level_hint(state, layout);
    text({246, layout.h - 46}, std::string(COUNT_LINE_TEXT) + std::to_string(chosen_count(state)),
         COUNT_LINE_STYLE);
  }
}

void draw_action_button(AppState& state, const Layout& layout, ShellServices& services) {
  const bool enabled = something_chosen(state);
  const bool clicked = button({layout.w - 264, layout.h - 71, layout.w - 32, layout.h - 22},
                              page_texts(state).action, enabled ? PRIMARY : DISABLED_ACTION);
  if (clicked && enabled) start_job(state, services);
}

std::optional<OsPath> ask_target(const AppState& state, Dialogs& dialogs) {
  switch (state.page) {
    case CreatePage:
      return ask_save_target(state, dialogs);
    case ExtractPage:
      return ask_extract_target(dialogs);
    case VerifyPage:
      return OsPath();
  }
  return std::nullopt;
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

std::size_t Layout::visible_rows() const {
  const float rows = std::floor((card_height() - 72) / ROW_HEIGHT);
  return rows > 0 ? static_cast<std::size_t>(rows) : 0;
}

Layout current_layout() {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  return {size.x, size.y};
}

ListRow path_row(const OsPath& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    return {RowIcon::Folder, final_name_text(path), std::string(FOLDER_SIZE_TEXT)};
  }
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return {RowIcon::File, final_name_text(path), error ? std::string() : format_size(size)};
}

void draw_screen(AppState& state, bool busy, ShellServices& services) {
  const Layout layout = current_layout();
  draw_sidebar(state, layout, busy);
  draw_header(state);
  // From here on the page is inert and faded while a job runs.
  ImGui::BeginDisabled(busy);
  draw_card(state, layout, services.dialogs);
  draw_row_under_card(state, layout);
  draw_status_area(state, layout, busy);
  if (!busy) draw_action_button(state, layout, services);
  ImGui::EndDisabled();
}

void draw_cancel_button(AppState& state, const Layout& layout) {
  ImGui::SetNextWindowPos({layout.w - 264, layout.h - 71});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  constexpr ImGuiWindowFlags layer = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                     ImGuiWindowFlags_AlwaysAutoResize |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove;
  if (ImGui::Begin("cancel", nullptr, layer)) {
    const std::string label(CANCEL_TEXT);
    if (ImGui::Button(label.c_str(), {232, 49})) state.cancel_requested->store(true);
  }
  ImGui::End();
  ImGui::PopStyleVar(2);
}

void start_job(AppState& state, ShellServices& services) {
  const std::optional<OsPath> target = ask_target(state, services.dialogs);
  if (!target) return;
  reset_outcome(state);
  state.progress = 0;
  state.stage_text = PREPARING_TEXT;
  state.cancel_requested = std::make_shared<std::atomic<bool>>(false);
  auto [sender, receiver] = make_channel<WorkerMessage>();
  state.job_receiver.emplace(std::move(receiver));
  start_worker(Job{std::move(sender), services.redraw, static_cast<JobKind>(state.page),
                   state.selection, *target, state.archive, LEVEL_NUMBERS[state.level_choice],
                   state.cancel_requested},
               services.operation);
}

}  // namespace zelt::ui
