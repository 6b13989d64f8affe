// An archive's entries as the window's tree: folders before files, each
// kind by name, with folders that open and close, check boxes and a filter.
// Every row lives in flat arrays indexed by its place in that order, so that
// half a million entries cost a few arrays and their names, not a node each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zelt/engine.hpp"

namespace zelt::ui {

class ContentsTree {
 public:
  using Row = std::uint32_t;

  // Every entry checked, every folder closed.
  explicit ContentsTree(Listing listing);

  std::size_t size() const { return rows_.size(); }
  // The rows shown, in order: without a filter those inside open folders;
  // with one those whose name holds it and the folders above them, open.
  const std::vector<Row>& shown() const { return shown_; }

  std::string_view name(Row row) const;  // the whole name, as stored
  std::string_view leaf(Row row) const;  // its last component
  int depth(Row row) const { return rows_[row].depth; }
  bool is_folder(Row row) const;
  std::uint64_t size_of(Row row) const;
  std::uint64_t modified_ns(Row row) const;
  bool is_open(Row row) const { return (rows_[row].flags & OPEN) != 0; }
  bool is_checked(Row row) const { return (rows_[row].flags & CHECKED) != 0; }
  // Whether the row has rows below it.
  bool has_children(Row row) const { return rows_[row].end > row + 1; }

  void set_open(Row row, bool open);
  // Checks or clears the row and everything below it; a folder is then
  // checked exactly when everything below it is.
  void toggle_checked(Row row);
  // Case is ignored in Latin and Cyrillic letters; an empty text shows all.
  void set_filter(std::string_view text);
  const std::string& filter() const { return filter_; }

  std::uint64_t checked_files() const { return checked_files_; }
  std::uint64_t checked_bytes() const { return checked_bytes_; }
  bool all_checked() const { return checked_rows_ == rows_.size(); }
  bool none_checked() const { return checked_rows_ == 0; }
  // The fewest names that extract what is checked: a folder checked with
  // everything below it is one name.
  std::vector<std::string> selection() const;

  const Report& report() const { return listing_.report; }

 private:
  static constexpr std::uint8_t OPEN = 1;
  static constexpr std::uint8_t CHECKED = 2;

  struct RowData {
    std::uint32_t entry = 0;   // in the listing
    std::uint32_t parent = 0;  // NO_ROW for a top-level row
    std::uint32_t end = 0;     // one past the last row below it
    std::uint16_t depth = 0;
    std::uint8_t flags = CHECKED;
  };
  static constexpr std::uint32_t NO_ROW = ~0u;

  const ListedEntry& entry_of(Row row) const { return listing_.entries[rows_[row].entry]; }
  void set_checked(Row row, bool checked);
  void update_shown();

  Listing listing_;
  std::string lowered_names_;  // the names with Latin and Cyrillic capitals lowered
  std::vector<RowData> rows_;
  std::vector<Row> shown_;
  std::string filter_;
  std::uint64_t checked_files_ = 0;
  std::uint64_t checked_bytes_ = 0;
  std::uint64_t checked_rows_ = 0;
};

// The lower case of Latin and Cyrillic capital letters in UTF-8, each byte
// count kept, so that places in the text stay where they were.
std::string lowered_in_place(std::string_view text);

}  // namespace zelt::ui
