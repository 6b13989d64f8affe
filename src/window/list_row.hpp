// The rows of the card's list: what one shows, and the row of a path on
// disk, which both the create page's selection and the chosen archive use.
#pragma once

#include <string>

#include "zelt/engine.hpp"
#include "kit.hpp"

namespace zelt::ui {

// One list row: what its icon, name and size text show.
struct ListRow {
  RowIcon icon = RowIcon::File;
  std::string name;
  std::string size_text;
};

// A row for a path, read from the file system now: a folder, or a file with
// its size when it can be read.
ListRow path_row(const OsPath& path);

}  // namespace zelt::ui
