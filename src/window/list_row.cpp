/*
 * Builds the list row of a path by asking the file system, with failures reported through an error
 * code instead of an exception.
 */
#include "list_row.hpp"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "paths.hpp"
#include "texts.hpp"
#include "zelt/text.hpp"

namespace zelt::ui {

ListRow path_row(const OsPath& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    return {RowIcon::Folder, final_name_text(path), std::string(FOLDER_SIZE_TEXT)};
  }
  // A file whose size can't be read still gets its row, with an empty size text.
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return {RowIcon::File, final_name_text(path), error ? std::string() : format_size(size)};
}

}  // namespace zelt::ui
