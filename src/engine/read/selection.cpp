/*
 * Boils the requested names down to two sorted lists, the wanted names and the folders above them,
 * and decides by binary search in these whether an entry is written. Both lists are complete once
 * of() returns, and the lookups rely on their order. takes() then sees the entries in archive
 * order and keeps the found marks and counters that complete() and all_found() read.
 */
#include "engine/read/selection.hpp"

#include <algorithm>

#include "engine/forward.hpp"
#include "engine/names.hpp"
#include "engine/text/unicode.hpp"
#include "engine/texts.hpp"

namespace zelt {
namespace {

// Byte order, the same order that std::less<> gives in find(); a different one here would break
// the binary search.
bool name_less(const std::string& a, const std::string& b) { return a < b; }

}  // namespace

Result<Selection> Selection::of(const std::vector<std::string>& names) {
  Selection selection;
  for (std::size_t at = 0; at < names.size(); ++at) {
    const std::string& given = names[at];
    std::string_view name = given;
    const bool folder_only = name.ends_with('/');
    if (folder_only) name.remove_suffix(1);
    if (!check_utf8(name) || !check_entry_name(name)) {
      return fail(EngineError::named(texts::NOT_IN_ARCHIVE, given));
    }
    selection.wanted_.push_back({std::string(name), given, at, folder_only, false});
    // For "a/b/c" this adds "a" and "a/b"; the full name stays out, being in wanted_ itself.
    for (auto slash = name.find('/'); slash != std::string_view::npos;
         slash = name.find('/', slash + 1)) {
      selection.above_.emplace_back(name.substr(0, slash));
    }
  }
  // One record per name: given twice, it is a folder only if asked so both times.
  std::ranges::stable_sort(selection.wanted_, name_less, &Wanted::name);
  std::vector<Wanted> unique;
  for (Wanted& wanted : selection.wanted_) {
    if (!unique.empty() && unique.back().name == wanted.name) {
      // "a/" and "a" together give true && false, so a plain file "a" is accepted too. The stable
      // sort leaves the record given first in place, and with it the earlier given_at.
      unique.back().folder_only = unique.back().folder_only && wanted.folder_only;
      continue;
    }
    unique.push_back(std::move(wanted));
  }
  selection.wanted_ = std::move(unique);
  std::ranges::sort(selection.above_);
  // "a/b" and "a/c" both add "a"; sorting has made such repeats neighbours, which is all that
  // unique can remove.
  const auto [first, last] = std::ranges::unique(selection.above_);
  selection.above_.erase(first, last);
  return selection;
}

Selection::Wanted* Selection::find(std::string_view name) {
  const auto at = std::ranges::lower_bound(wanted_, name, std::less<>{}, &Wanted::name);
  return at != wanted_.end() && at->name == name ? &*at : nullptr;
}

bool Selection::is_above_wanted(std::string_view name) const {
  return std::ranges::binary_search(above_, name, std::less<>{});
}

bool Selection::is_below_wanted_folder(std::string_view name) {
  // Every folder above an accepted entry is an entry read before it, so a
  // selected name among them was found as a folder.
  for (auto slash = name.find('/'); slash != std::string_view::npos;
       slash = name.find('/', slash + 1)) {
    if (find(name.substr(0, slash)) != nullptr) return true;
  }
  return false;
}

// A name given as "a/" that meets a file "a" is not counted as found and falls through to the
// other two rules. found_ grows with each direct match, so complete() relies on an entry name
// being offered only once.
bool Selection::takes(std::string_view name, bool folder) {
  if (Wanted* wanted = find(name); wanted != nullptr && (folder || !wanted->folder_only)) {
    wanted->found = true;
    ++found_;
    folder_found_ = folder_found_ || folder;
    return true;
  }
  // Being above a wanted name admits folders only, and marks nothing as found.
  return is_below_wanted_folder(name) || (folder && is_above_wanted(name));
}

// A found folder keeps this false to the end, since entries below it may still follow. With no
// names at all it is true from the start.
bool Selection::complete() const { return found_ == wanted_.size() && !folder_found_; }

Status Selection::all_found() const {
  // The first missing in the order given, as the names were sorted.
  const Wanted* first = nullptr;
  for (const Wanted& wanted : wanted_) {
    // wanted_ is in name order, so the smallest given_at has to be searched for: with "b" and then
    // "a" given and both missing, "b" is reported.
    if (!wanted.found && (first == nullptr || wanted.given_at < first->given_at)) first = &wanted;
  }
  if (first == nullptr) return {};
  return fail(EngineError::named(texts::NOT_IN_ARCHIVE, first->as_given));
}

}  // namespace zelt
