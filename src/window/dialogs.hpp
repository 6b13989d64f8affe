// The system's file dialogs, behind an interface so that tests can answer
// them. Every dialog is modal and returns when the user has closed it;
// cancelling returns nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine.hpp"

namespace zelt::ui {

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Several files, no filter; in the order the dialog returns them.
  virtual std::vector<OsPath> open_files() = 0;
  // One file, with the "ZELT" filter.
  virtual std::optional<OsPath> open_archive() = 0;
  // One folder; an empty title leaves the dialog's own.
  virtual std::optional<OsPath> pick_folder(std::string_view title) = 0;
  // A file to save, with the "ZELT" filter and a proposed name.
  virtual std::optional<OsPath> save_archive(std::string_view default_name) = 0;
};

// GTK 3 dialogs, in this process, without an owner window.
std::unique_ptr<Dialogs> make_system_dialogs();

// Shows `text` in a message box captioned "ZELT" with an information icon
// and OK; false when no message box can be shown.
bool show_message_box(const std::string& text);

}  // namespace zelt::ui
