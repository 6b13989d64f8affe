/*
 * Keeps entries as fixed-size records with their names in separate blocks, in two forms. The first
 * can grow and be permuted; the second is built by consuming the first and stores each name as its
 * difference from the one before. Reordering therefore has to be finished before the second form
 * is made, whose iterator rebuilds names by stepping forward from the first entry.
 */
#include "engine/write/entry_list.hpp"

#include <algorithm>

namespace zelt {
namespace {

// Room for the records grows by doubling from here, by the list's own rule
// rather than the library's, so that memory_bytes is the same everywhere.
constexpr std::size_t FIRST_RECORDS = 64;

}  // namespace

void EntryList::add(std::string_view name, std::uint64_t size, platform::FileTime modified,
                    std::uint32_t input) {
  if (records_.size() == records_.capacity())
    records_.reserve(std::max(FIRST_RECORDS, 2 * records_.capacity()));
  records_.push_back({size, modified.seconds, modified.nanoseconds, names_.add(name), 0,
                      static_cast<std::uint16_t>(name.size()), input});
}

ArchiveEntry EntryList::operator[](std::size_t index) const {
  const EntryRecord& record = records_[index];
  return record.entry(names_.name(record.name_place, record.name_size));
}

void EntryList::reorder(std::vector<std::uint32_t> from) {
  for (std::uint32_t start = 0; start < from.size(); ++start) {
    if (from[start] == start) continue;
    const EntryRecord held = records_[start];
    std::uint32_t at = start;
    // With from = {2, 0, 1}, record 0 is held, position 0 takes record 2, position 2 takes record
    // 1, and the held record ends the cycle at position 1.
    while (from[at] != start) {
      const std::uint32_t next = from[at];
      records_[at] = records_[next];
      // Marks the position as settled, so the outer loop doesn't rotate the same cycle again.
      from[at] = at;
      at = next;
    }
    records_[at] = held;
    from[at] = at;
  }
}

std::uint64_t EntryList::memory_bytes() const {
  return records_.capacity() * std::uint64_t{sizeof(EntryRecord)} + names_.memory_bytes();
}

OrderedEntries::OrderedEntries(EntryList entries) {
  records_.reserve(entries.size());
  std::string_view before;
  for (const ArchiveEntry& entry : entries) {
    // After "a/bd", the name "a/bc" shares 3 bytes and stores only "c"; the first name meets an
    // empty one and is stored whole.
    const auto [shared, unused] = std::ranges::mismatch(entry.name, before);
    const auto shared_size = static_cast<std::size_t>(shared - entry.name.begin());
    const std::string_view rest = entry.name.substr(shared_size);
    records_.push_back({entry.size, entry.modified.seconds, entry.modified.nanoseconds,
                        rests_.add(rest), static_cast<std::uint16_t>(shared_size),
                        static_cast<std::uint16_t>(rest.size()), entry.input});
    before = entry.name;
  }
}

std::uint64_t OrderedEntries::memory_bytes() const {
  return records_.capacity() * std::uint64_t{sizeof(EntryRecord)} + rests_.memory_bytes();
}

OrderedEntries::Iterator::Iterator(const OrderedEntries* entries, std::size_t index)
    : entries_(entries), index_(index) {
  read_name();
}

void OrderedEntries::Iterator::read_name() {
  if (index_ >= entries_->records_.size()) return;
  const EntryRecord& record = entries_->records_[index_];
  // The string still holds the previous entry's name, so cutting it leaves exactly the shared
  // prefix.
  name_.resize(record.shared_size);
  name_.append(entries_->rests_.name(record.name_place, record.name_size));
}

ArchiveEntry OrderedEntries::Iterator::operator*() const {
  return entries_->records_[index_].entry(name_);
}

}  // namespace zelt
