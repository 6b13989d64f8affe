// The create page: gathers files and folders into the selection, offers the
// three compression levels and asks where to save the new archive.
#include <string>

#include "pages.hpp"
#include "paths.hpp"
#include "texts.hpp"

namespace zelt::ui {
void draw_create_drop_zone(AppState& state, const Layout& layout, Dialogs& dialogs) {
  text({layout.cx(), layout.cy() - 1}, CREATE_PROMPT_TEXT, PROMPT_STYLE);
  if (button("add files", layout.drop_button(-157, -7), ADD_FILES_TEXT, PRIMARY)) {
    open_picker(state, false, dialogs);
  }
  if (button("add folder", layout.drop_button(7, 157), ADD_FOLDER_TEXT, SECONDARY)) {
    open_picker(state, true, dialogs);
  }
}

void draw_create_top_bar(AppState& state, const Layout& layout, Dialogs& dialogs) {
  const float left = Layout::TOP_BAR_LEFT;
  if (button("add files", Layout::top_bar_button(left, left + 115), ADD_FILES_TEXT, SECONDARY)) {
    open_picker(state, false, dialogs);
  }
  if (button("add folder", Layout::top_bar_button(left + 124, left + 239), ADD_FOLDER_TEXT,
             SECONDARY)) {
    open_picker(state, true, dialogs);
  }
  if (button("clear", Layout::top_bar_button(layout.w - 162, layout.w - 47), CLEAR_TEXT, QUIET)) {
    state.selection.clear();
    reset_outcome(state);
  }
}

ListRow selection_row(const AppState& state, std::size_t index) {
  return path_row(state.selection[index]);
}

bool draw_remove_button(const Layout& layout, float row_y) {
  // Not a tab stop: Delete removes the focused row.
  const Rect place{layout.w - 78, row_y - 15, layout.w - 48, row_y + 15};
  return button("remove", place, REMOVE_TEXT, QUIET, false);
}

void draw_level_row(AppState& state, const Layout& layout) {
  text({Layout::PAGE_LEFT, layout.h - 190}, LEVEL_HEADING_TEXT, HEADING_STYLE);
  // Three equal buttons with gaps of 8 between x = 346 and the card's right
  // edge W - 32: 3b + 16 = W - 378.
  const float width = (layout.w - 394) / 3;
  for (int i = 0; i < 3; ++i) {
    const IdScope level(i);
    const float left = 346 + static_cast<float>(i) * (width + 8);
    const ButtonLook look =
        state.level_choice == i ? ButtonLook{WHITE, INK} : ButtonLook{SLATE, WHITE};
    if (button("level", {left, layout.h - 209, left + width, layout.h - 169}, LEVEL_TEXTS[i].button,
               look)) {
      state.level_choice = i;
    }
  }
}

void draw_level_hint(const AppState& state, const Layout& layout) {
  text({Layout::PAGE_LEFT, layout.h - 128}, LEVEL_TEXTS[state.level_choice].hint, LEVEL_HINT_STYLE);
}

namespace {

// More is added from where the last entry came, the archive saved where the
// first one lies.
OsPath folder_of(const std::vector<OsPath>& selection, bool last) {
  if (selection.empty()) return {};
  return (last ? selection.back() : selection.front()).parent_path();
}

}  // namespace

void open_picker(AppState& state, bool folder_wanted, Dialogs& dialogs) {
  const OsPath start = folder_of(state.selection, true);
  if (folder_wanted) {
    if (std::optional<OsPath> folder = dialogs.pick_folder(ADD_FOLDER_TITLE, start)) {
      add_paths(state, {std::move(*folder)});
    }
    return;
  }
  std::vector<OsPath> files = dialogs.open_files(start);
  if (!files.empty()) add_paths(state, std::move(files));
}

std::string default_archive_name(const OsPath& first_input) {
  return stem_text(first_input) + ".zelt";
}

std::optional<OsPath> ask_save_target(const AppState& state, Dialogs& dialogs) {
  const std::string name = state.selection.empty() ? std::string(".zelt")
                                                   : default_archive_name(state.selection.front());
  std::optional<OsPath> chosen = dialogs.save_archive(name, folder_of(state.selection, false));
  if (!chosen) return std::nullopt;
  return with_zelt_extension(std::move(*chosen));
}

}  // namespace zelt::ui
