// The page-specific pieces of the screen: drop zones, card top bars, rows,
// the row under the card, idle texts and the dialogs that ask for a job's
// target. The create page's are in create_page.cpp, the extract and verify
// pages' in archive_pages.cpp.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "dialogs.hpp"
#include "kit.hpp"
#include "layout.hpp"
#include "list_row.hpp"
#include "state.hpp"

namespace zelt::ui {

// Create page.
void draw_create_drop_zone(AppState& state, const Layout& layout, Dialogs& dialogs);
void draw_create_top_bar(AppState& state, const Layout& layout, Dialogs& dialogs);
ListRow selection_row(const AppState& state, std::size_t index);
bool draw_remove_button(const Layout& layout, float row_y);
void draw_level_row(AppState& state, const Layout& layout);
void draw_level_hint(const AppState& state, const Layout& layout);
void open_picker(AppState& state, bool folder_wanted, Dialogs& dialogs);
// The name the save dialog proposes: the first input's stem and ".zelt".
std::string default_archive_name(const OsPath& first_input);
std::optional<OsPath> ask_save_target(const AppState& state, Dialogs& dialogs);

// Extract and verify pages.
void draw_archive_drop_zone(AppState& state, const Layout& layout, Dialogs& dialogs);
void draw_archive_top_bar(AppState& state, Dialogs& dialogs);
std::size_t archive_row_count(const AppState& state);
ListRow archive_row(const AppState& state, std::size_t index);
void draw_archive_hint(const AppState& state, const Layout& layout);
void open_archive_picker(AppState& state, Dialogs& dialogs);
std::optional<OsPath> ask_extract_target(const AppState& state, Dialogs& dialogs);

}  // namespace zelt::ui
