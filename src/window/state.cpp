/*
 * Changes what the user has chosen and clears the outcome that belonged to the earlier choice. The
 * create page collects a list of paths, while the other pages hold a single archive. Start-up
 * paths take the same route as later ones, so the page must be set before they are added.
 */
#include "state.hpp"

#include <algorithm>

#include "paths.hpp"
#include "texts.hpp"

namespace zelt::ui {

JobKind job_kind_of(Page page) {
  switch (page) {
    case CreatePage: return JobKind::Pack;
    case ExtractPage: return JobKind::Extract;
    case VerifyPage: break;
  }
  return JobKind::Test;
}

AppState initial_state(std::vector<OsPath> initial_paths) {
  AppState state;
  if (!initial_paths.empty() && has_zelt_extension(initial_paths.front())) {
    state.page = ExtractPage;
  }
  add_paths(state, std::move(initial_paths));
  return state;
}

void reset_outcome(AppState& state) {
  state.last_report.reset();
  state.error_text.clear();
  state.scroll_offset = 0;
  state.show_failed = false;
}

void add_paths(AppState& state, std::vector<OsPath> paths) {
  // Must come before the loop, which may set a new error text.
  reset_outcome(state);
  for (OsPath& path : paths) {
    // With several archives the last one wins; a wrong path among them still leaves its error
    // text.
    if (state.page != CreatePage) {
      if (has_zelt_extension(path)) {
        state.archive = std::move(path);
      } else {
        state.error_text = WRONG_ARCHIVE_TEXT;
      }
      continue;
    }
    const bool listed = std::ranges::any_of(
        state.selection, [&](const OsPath& chosen) { return same_path(chosen, path); });
    if (!listed) state.selection.push_back(std::move(path));
  }
}

void remove_from_selection(AppState& state, std::size_t index) {
  // The index must be below the selection's size; erase does not check it.
  state.selection.erase(state.selection.begin() + static_cast<std::ptrdiff_t>(index));
  const std::size_t offset = state.scroll_offset;
  reset_outcome(state);
  state.scroll_offset = offset;
}

bool something_chosen(const AppState& state) {
  return state.page == CreatePage ? !state.selection.empty() : state.archive.has_value();
}

}  // namespace zelt::ui
