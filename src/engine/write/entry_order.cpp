#include "engine/write/entry_order.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "engine/text/unicode.hpp"

namespace zelt {
namespace {

// Folders rank by their depth, every file after every folder, so that files
// are not grouped by folder.
constexpr std::uint32_t FILE_RANK = ~0u;

// One entry's place in the order, computed once. Its lower-case extension
// lies in a text shared by all keys, which keeps a key at 16 bytes.
struct SortKey {
  std::uint32_t rank = 0;
  std::uint32_t extension_at = 0;
  std::uint32_t extension_size = 0;
  std::uint32_t index = 0;  // collection order
};

struct SortKeys {
  std::string extensions;
  std::vector<SortKey> keys;
  std::string_view extension(const SortKey& key) const {
    return std::string_view(extensions).substr(key.extension_at, key.extension_size);
  }
};

// The text after the last "." of the final component, empty when there is
// none or it opens the component (".profile").
std::string_view extension_of(std::string_view name) {
  const std::string_view component = name.substr(name.rfind('/') + 1);
  const std::size_t dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return component.substr(dot + 1);
}

SortKeys sort_keys(const EntryList& entries) {
  SortKeys sort;
  sort.keys.reserve(entries.size());
  for (std::uint32_t index = 0; index < entries.size(); ++index) {
    const ArchiveEntry entry = entries[index];
    const std::uint32_t rank = is_folder(entry)
                                   ? static_cast<std::uint32_t>(std::ranges::count(entry.name, '/'))
                                   : FILE_RANK;
    const auto at = static_cast<std::uint32_t>(sort.extensions.size());
    sort.extensions += to_lower(extension_of(entry.name));
    sort.keys.push_back({rank, at, static_cast<std::uint32_t>(sort.extensions.size() - at), index});
  }
  return sort;
}

}  // namespace

void sort_entries(EntryList& entries) {
  if (entries.size() < 2) return;
  SortKeys sort = sort_keys(entries);
  std::ranges::sort(sort.keys, [&](const SortKey& a, const SortKey& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (const auto order = sort.extension(a) <=> sort.extension(b); order != 0) return order < 0;
    if (const auto order = entries[a.index].name <=> entries[b.index].name; order != 0)
      return order < 0;
    return a.index < b.index;
  });
  std::vector<std::uint32_t> from;
  from.reserve(entries.size());
  for (const SortKey& key : sort.keys) from.push_back(key.index);
  sort = {};
  entries.reorder(std::move(from));
}

}  // namespace zelt
