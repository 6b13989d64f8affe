// The system's file dialogs, behind an interface so that tests can answer
// them, its message box and its file manager. Every dialog is modal and
// returns when the user has closed it and it is gone from the screen;
// cancelling returns nothing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelt/engine.hpp"

struct GLFWwindow;

namespace zelt::ui {

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Each dialog opens in `start_folder`, or where the system chooses when
  // that is empty or no folder.

  // Several files, no filter; in the order the dialog returns them.
  virtual std::vector<OsPath> open_files(const OsPath& start_folder) = 0;
  // One file, with the "ZELT" filter.
  virtual std::optional<OsPath> open_archive(const OsPath& start_folder) = 0;
  // One folder, under the title given.
  virtual std::optional<OsPath> pick_folder(std::string_view title, const OsPath& start_folder) = 0;
  // A new archive, with the "ZELT" filter and a proposed name; ".zelt" is
  // added to a name without it, and a name already taken is refused in the
  // dialog itself, which stays open for another.
  virtual std::optional<OsPath> save_archive(std::string_view default_name,
                                             const OsPath& start_folder) = 0;
};

// The system's dialogs (GTK 3 in this process on Linux, the common item
// dialogs on Windows), owned by the window: kept above it and modal to it.
// While one is shown, `while_open` is called again and again on the
// window's thread, to handle the window's own events for a short while
// each time; where the system's dialog runs the thread's message loop
// itself (Windows), the window's messages are handled there and it is not
// needed. The window must outlive them.
std::unique_ptr<Dialogs> make_system_dialogs(GLFWwindow* owner, std::function<void()> while_open);

// Shows `text` in a message box captioned "ZELT" with an information icon
// and OK; false when no message box can be shown.
bool show_message_box(const std::string& text);

// Shows the item in the system's file manager, selected in its folder where
// the file manager can do that; returns at once, false when nothing could
// be asked to show it.
bool show_in_file_manager(const OsPath& item);

}  // namespace zelt::ui
