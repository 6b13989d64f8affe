/*
 * Turns an archive's flat listing into rows in depth-first order, so that everything below a row
 * lies in one run, from the next row up to its `end`. The constructor finds parents, sorts
 * siblings and lays the rows out once; after that their order is fixed. Opening, closing and
 * filtering rebuild the list of shown rows, while checking adjusts running counts. Hiding closed
 * folders, checking and selection all work on whole runs through `end`.
 */
#include "contents_tree.hpp"

#include <algorithm>
#include <numeric>

namespace zelt::ui {
namespace {

std::string_view leaf_of(std::string_view name) { return name.substr(name.rfind('/') + 1); }

std::string_view parent_of(std::string_view name) {
  const auto slash = name.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
}

}  // namespace

std::string lowered_in_place(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto& byte = reinterpret_cast<unsigned char&>(out[i]);
    if (byte >= 'A' && byte <= 'Z') {
      byte = static_cast<unsigned char>(byte + 32);
    } else if (byte == 0xD0 && i + 1 < out.size()) {
      auto& next = reinterpret_cast<unsigned char&>(out[i + 1]);
      if (next >= 0x90 && next <= 0x9F) {  // А to П
        next = static_cast<unsigned char>(next + 0x20);
      } else if (next >= 0xA0 && next <= 0xAF) {  // Р to Я
        // "Р" is D0 A0 and "р" is D1 80: these letters cross to the next lead byte, so both bytes
        // change and the length stays two.
        byte = 0xD1;
        next = static_cast<unsigned char>(next - 0x20);
      } else if (next >= 0x80 && next <= 0x8F) {  // Ѐ to Џ
        byte = 0xD1;
        next = static_cast<unsigned char>(next + 0x10);
      }
      ++i;
    }
  }
  return out;
}

// `listing_` is declared before `lowered_names_`, so it is already filled when its names are
// lowered. Lowering keeps each byte count, so an entry's offset and length fit both strings.
ContentsTree::ContentsTree(Listing listing)
    : listing_(std::move(listing)), lowered_names_(lowered_in_place(listing_.names)) {
  const auto count = static_cast<std::uint32_t>(listing_.entries.size());
  const auto name_at = [&](std::uint32_t entry) { return listing_.name(listing_.entries[entry]); };

  // Each entry's parent entry, found among the folders sorted by name.
  std::vector<std::uint32_t> by_name;
  for (std::uint32_t entry = 0; entry < count; ++entry) {
    if (listing_.entries[entry].folder) by_name.push_back(entry);
  }
  std::ranges::sort(by_name, {}, name_at);
  std::vector<std::uint32_t> parent(count, NO_ROW);
  for (std::uint32_t entry = 0; entry < count; ++entry) {
    // A parent's name is strictly shorter than its child's, so chains of parents cannot loop and
    // each entry gets a row. An entry whose folder is not listed stays at the top level: "a/b"
    // without a folder "a" keeps NO_ROW.
    const std::string_view above = parent_of(name_at(entry));
    if (above.empty()) continue;
    const auto at = std::ranges::lower_bound(by_name, above, {}, name_at);
    if (at != by_name.end() && name_at(*at) == above) parent[entry] = *at;
  }

  // Siblings side by side: folders first, then by name.
  std::vector<std::uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  std::ranges::sort(order, [&](std::uint32_t a, std::uint32_t b) {
    if (parent[a] != parent[b]) return parent[a] < parent[b];
    const bool a_folder = listing_.entries[a].folder;
    const bool b_folder = listing_.entries[b].folder;
    if (a_folder != b_folder) return a_folder;
    return leaf_of(name_at(a)) < leaf_of(name_at(b));
  });
  // Where each entry's children begin in `order`; top-level entries sort last.
  std::vector<std::uint32_t> first_child(count + 1, count);
  // Going backwards lets the smallest place win. Slot `count` stands for the top level, and a
  // folder whose slot still holds `count` has no children.
  for (std::uint32_t i = count; i-- > 0;) {
    const std::uint32_t above = parent[order[i]];
    first_child[above == NO_ROW ? count : above] = i;
  }

  // Depth first, each folder before what it holds.
  rows_.reserve(count);
  struct Open {
    std::uint32_t parent_entry;
    std::uint32_t next;  // in `order`
    Row row;
  };
  std::vector<Open> path{{NO_ROW, first_child[count], NO_ROW}};
  while (!path.empty()) {
    Open& top = path.back();
    if (top.next < count && parent[order[top.next]] == top.parent_entry) {
      const std::uint32_t entry = order[top.next++];
      const auto row = static_cast<Row>(rows_.size());
      rows_.push_back({entry, top.row, 0, static_cast<std::uint16_t>(path.size() - 1), CHECKED});
      const ListedEntry& listed = listing_.entries[entry];
      if (!listed.folder) {
        ++checked_files_;
        checked_bytes_ += listed.size;
      }
      // Growing `path` may move its elements and leave `top` dangling, so `top` is not used after
      // this and the loop fetches it again.
      if (listed.folder) path.push_back({entry, first_child[entry], row});
      continue;
    }
    // With a folder "a" and files "a/b" and "c", "a" is row 0 and is closed when two rows exist,
    // so its end is 2, the row of "c".
    if (top.row != NO_ROW) rows_[top.row].end = static_cast<std::uint32_t>(rows_.size());
    path.pop_back();
  }
  for (Row row = 0; row < rows_.size(); ++row) {
    if (rows_[row].end == 0) rows_[row].end = row + 1;
  }
  checked_rows_ = rows_.size();
  update_shown();
}

std::string_view ContentsTree::name(Row row) const { return listing_.name(entry_of(row)); }
std::string_view ContentsTree::leaf(Row row) const { return leaf_of(name(row)); }
bool ContentsTree::is_folder(Row row) const { return entry_of(row).folder; }
std::uint64_t ContentsTree::size_of(Row row) const { return entry_of(row).size; }
std::uint64_t ContentsTree::modified_ns(Row row) const { return entry_of(row).modified_ns; }

void ContentsTree::set_open(Row row, bool open) {
  if (!is_folder(row) || is_open(row) == open) return;
  rows_[row].flags ^= OPEN;
  update_shown();
}

void ContentsTree::set_checked(Row row, bool checked) {
  if (is_checked(row) == checked) return;
  rows_[row].flags ^= CHECKED;
  const ListedEntry& listed = entry_of(row);
  const std::int64_t sign = checked ? 1 : -1;
  checked_rows_ += static_cast<std::uint64_t>(sign);
  if (!listed.folder) {
    checked_files_ += static_cast<std::uint64_t>(sign);
    // Unsigned arithmetic wraps, so adding the negated size subtracts it, as adding the converted
    // -1 does for the counts.
    checked_bytes_ += checked ? listed.size : -listed.size;
  }
}

void ContentsTree::toggle_checked(Row row) {
  const bool checked = !is_checked(row);
  for (Row below = row; below < rows_[row].end; ++below) set_checked(below, checked);
  // Each folder above is checked exactly when everything below it is.
  for (Row above = rows_[row].parent; above != NO_ROW; above = rows_[above].parent) {
    // The walk starts at the nearest folder, so each scan finds the folders below already settled.
    bool all = true;
    for (Row below = above + 1; below < rows_[above].end && all; ++below) {
      all = is_checked(below);
    }
    set_checked(above, all);
  }
}

void ContentsTree::set_filter(std::string_view text) {
  if (text == filter_) return;
  filter_ = text;
  update_shown();
}

void ContentsTree::update_shown() {
  shown_.clear();
  const auto count = static_cast<Row>(rows_.size());
  if (filter_.empty()) {
    for (Row row = 0; row < count;) {
      shown_.push_back(row);
      row = is_folder(row) && !is_open(row) ? rows_[row].end : row + 1;
    }
    return;
  }
  // A row is shown when its leaf holds the text or a row below it is shown.
  const std::string wanted = lowered_in_place(filter_);
  std::vector<bool> holds(count, false);
  // Backwards, children come before their parents, so one pass carries a match all the way up.
  // Open flags play no part here.
  for (Row row = count; row-- > 0;) {
    const ListedEntry& listed = entry_of(row);
    const std::string_view lowered =
        std::string_view(lowered_names_).substr(listed.name_offset, listed.name_length);
    // Only the leaf is searched, so a match in a folder's name does not show everything below it,
    // and a text with a slash finds nothing.
    if (leaf_of(lowered).find(wanted) != std::string_view::npos) holds[row] = true;
    if (holds[row] && rows_[row].parent != NO_ROW) holds[rows_[row].parent] = true;
  }
  for (Row row = 0; row < count; ++row) {
    if (holds[row]) shown_.push_back(row);
  }
}

// Relies on a checked folder having everything below it checked, which toggle_checked keeps true.
// If "a" holds "a/b" and "a/c" and all are checked, the result is "a"; with "a/c" cleared it is
// "a/b".
std::vector<std::string> ContentsTree::selection() const {
  std::vector<std::string> names;
  for (Row row = 0; row < rows_.size();) {
    if (is_checked(row)) {
      names.emplace_back(name(row));
      row = rows_[row].end;
    } else {
      ++row;
    }
  }
  return names;
}

}  // namespace zelt::ui
