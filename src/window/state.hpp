// The window's single state record and the two operations that change its
// selection and outcome.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "contents_tree.hpp"
#include "zelt/engine.hpp"
#include "job.hpp"
#include "keyboard.hpp"

namespace zelt::ui {

// The number also indexes every per-page table.
enum Page : int { CreatePage = 0, ExtractPage = 1, VerifyPage = 2 };

// The CompressionLevel of each level choice.
inline constexpr std::array<CompressionLevel, 3> LEVEL_NUMBERS{
    CompressionLevel::Fast, CompressionLevel::Balance, CompressionLevel::Maximum};

struct AppState {
  std::optional<Receiver<WorkerMessage>> job_receiver;  // present exactly while busy
  std::vector<OsPath> selection;                        // the create page's inputs
  std::string stage_text;
  std::string error_text;         // empty: no error
  std::optional<OsPath> archive;  // the extract and verify pages' archive
  std::optional<Report> last_report;
  CancelFlag cancel_requested = std::make_shared<std::atomic<bool>>(false);
  Page page = CreatePage;
  int level_choice = 1;
  std::size_t scroll_offset = 0;
  float progress = 0;
  std::string remaining_text;  // beside the percentage while a job runs
  // How the user works the window, beyond what the screen shows of a job.
  FocusId focus = NO_FOCUS;         // the tab stop with the keyboard focus
  std::size_t focus_position = 0;   // its place among the tab stops when last seen
  std::size_t focused_row = 0;      // the list's row that has it when the list has
  double wheel_notches = 0;         // the part of a wheel notch not yet scrolled
  std::optional<float> thumb_grab;  // while the thumb is dragged: pointer y less its top
  bool close_refused = false;       // a close was refused during the running job
  // Started by a file manager's verb: one job on the given items, no choices.
  bool job_mode = false;
  std::optional<OsPath> pending_target;  // the target of a job the next frame starts
  // The extract and verify pages' tree of the chosen archive's entries.
  std::optional<ContentsTree> contents;
  std::optional<OsPath> contents_of;         // the archive a listing was started for
  std::shared_ptr<Listing> pending_listing;  // while a listing runs
  std::string filter_text;
  bool show_failed = false;  // nothing could show the result in a file manager

  bool busy() const { return job_receiver.has_value(); }
};

// The state at start-up: an archive as the first initial path opens the
// extract page; all initial paths then go through add_paths.
AppState initial_state(std::vector<OsPath> initial_paths);

// Clears the outcome: the last report, the error text, the scroll offset and
// a failure to show the result.
void reset_outcome(AppState& state);

// The one way new paths reach the state. On the create page they join the
// selection (once each); on the archive pages an archive replaces the chosen
// one and anything else sets the error text.
void add_paths(AppState& state, std::vector<OsPath> paths);

// Removes the entry at `index` from the selection and clears the outcome,
// but keeps the scroll offset: the rows below move up under the pointer and
// the list stays where it was (limited to its new end by the next frame).
void remove_from_selection(AppState& state, std::size_t index);

// True when something is chosen on the current page.
bool something_chosen(const AppState& state);

// The job a page's action starts.
JobKind job_kind_of(Page page);

}  // namespace zelt::ui
