// The extract and verify pages: both work on the one chosen archive; after a
// job its report's file names follow the archive in the list.
#include "pages.hpp"
#include "texts.hpp"

namespace zelt::ui {

void draw_archive_drop_zone(AppState& state, const Layout& layout, Dialogs& dialogs) {
  text({layout.cx(), layout.cy() - 1}, ARCHIVE_PROMPT_TEXT, PROMPT_STYLE);
  if (button("choose archive", layout.drop_button(-88, 88), CHOOSE_ARCHIVE_TEXT, PRIMARY)) {
    open_archive_picker(state, dialogs);
  }
}

void draw_archive_top_bar(AppState& state, Dialogs& dialogs) {
  const float left = Layout::TOP_BAR_LEFT;
  if (button("choose other", Layout::top_bar_button(left, left + 170), CHOOSE_OTHER_TEXT,
             SECONDARY)) {
    open_archive_picker(state, dialogs);
  }
}

std::size_t archive_row_count(const AppState& state) {
  return 1 + (state.last_report ? state.last_report->names.size() : 0);
}

ListRow archive_row(const AppState& state, std::size_t index) {
  if (index == 0) return path_row(*state.archive);
  return {RowIcon::File, state.last_report->names[index - 1], {}};
}

void draw_archive_hint(const AppState& state, const Layout& layout) {
  text({Layout::PAGE_LEFT, layout.h - 193},
       state.page == ExtractPage ? EXTRACT_HINT_TEXT : VERIFY_HINT_TEXT, PAGE_HINT_STYLE);
}

namespace {

// The dialogs open in the chosen archive's folder.
OsPath archive_folder(const AppState& state) {
  return state.archive ? state.archive->parent_path() : OsPath();
}

}  // namespace

void open_archive_picker(AppState& state, Dialogs& dialogs) {
  if (std::optional<OsPath> archive = dialogs.open_archive(archive_folder(state))) {
    add_paths(state, {std::move(*archive)});
  }
}

std::optional<OsPath> ask_extract_target(const AppState& state, Dialogs& dialogs) {
  return dialogs.pick_folder(EXTRACT_FOLDER_TITLE, archive_folder(state));
}

}  // namespace zelt::ui
