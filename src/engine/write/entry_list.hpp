// The list of entries collected for packing, held until the last is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "engine/format.hpp"
#include "engine/name_blocks.hpp"
#include "engine/platform/file_time.hpp"

namespace zelt {

// An entry without its name, and where its name lies in blocks of names.
// The time's fields lie apart, so that no padding follows the nanoseconds;
// names are at most MAX_NAME_BYTES long, so their lengths fit 16 bits.
struct EntryRecord {
  std::uint64_t size = 0;
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  std::uint32_t name_place = 0;
  std::uint16_t shared_size = 0;  // of the name before, which the name starts with
  std::uint16_t name_size = 0;    // of what follows the shared bytes
  std::uint32_t input = 0;

  // The entry, named `name`.
  ArchiveEntry entry(std::string_view name) const {
    return {name, size, platform::FileTime{seconds, nanoseconds}, input};
  }
};
static_assert(sizeof(EntryRecord) == 32);
static_assert(MAX_NAME_BYTES <= 0xFFFF);

// Entries as records of 32 bytes, their names end to end in blocks beside
// them: entries holding strings of their own took 64 bytes each and an
// allocation for every name longer than 15 bytes, while the encoder at
// level 9 takes most of the memory packing may use. Names must keep within
// NameBlocks' limits, which collecting enforces.
class EntryList {
 public:
  class Iterator;

  void add(std::string_view name, std::uint64_t size, platform::FileTime modified,
           std::uint32_t input);

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  // The entry at `index`, whose name lies in the list: valid while the list is.
  ArchiveEntry operator[](std::size_t index) const;
  Iterator begin() const;
  Iterator end() const;

  // Puts into each position i the entry that was at position from[i], for a
  // `from` that holds every position once. Records move one cycle at a
  // time, so that a large list is never held twice, and names stay where
  // they lie.
  void reorder(std::vector<std::uint32_t> from);

  // What the list holds in memory: as many records as it has room for, and
  // its blocks of names.
  std::uint64_t memory_bytes() const;

 private:
  std::vector<EntryRecord> records_;  // each with its whole name, shared_size 0
  NameBlocks names_;
};

// Gives each entry by value, as operator[] does.
class EntryList::Iterator {
 public:
  using iterator_concept = std::forward_iterator_tag;
  using value_type = ArchiveEntry;
  using difference_type = std::ptrdiff_t;

  Iterator() = default;
  ArchiveEntry operator*() const { return (*list_)[index_]; }
  Iterator& operator++() {
    ++index_;
    return *this;
  }
  Iterator operator++(int) {
    const Iterator before = *this;
    ++index_;
    return before;
  }
  friend bool operator==(const Iterator&, const Iterator&) = default;

 private:
  friend class EntryList;
  Iterator(const EntryList* list, std::size_t index) : list_(list), index_(index) {}

  const EntryList* list_ = nullptr;
  std::size_t index_ = 0;
};

inline EntryList::Iterator EntryList::begin() const { return {this, 0}; }
inline EntryList::Iterator EntryList::end() const { return {this, records_.size()}; }

// The entries of a list in its order, to be read in that order only, each
// name kept as the length it shares with the name before it and the bytes
// after that. Sorted, names share most of their folders and often more:
// 300,000 names of 74 bytes took 22 MB whole, where packing at level 9 has
// about 30 MiB beside its encoder for everything else.
class OrderedEntries {
 public:
  class Iterator;

  // Takes the entries in the list's order, and lets the list go.
  explicit OrderedEntries(EntryList entries);

  std::size_t size() const { return records_.size(); }
  Iterator begin() const;
  Iterator end() const;

  // What the entries hold in memory: their records and blocks of names.
  std::uint64_t memory_bytes() const;

 private:
  std::vector<EntryRecord> records_;
  NameBlocks rests_;  // of the names, after what they share
};

// Holds the name of the entry it is at: the entry it gives shows that name
// until the iterator moves on.
class OrderedEntries::Iterator {
 public:
  using iterator_concept = std::forward_iterator_tag;
  using value_type = ArchiveEntry;
  using difference_type = std::ptrdiff_t;

  Iterator() = default;
  ArchiveEntry operator*() const;
  Iterator& operator++() {
    ++index_;
    read_name();
    return *this;
  }
  Iterator operator++(int) {
    Iterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const Iterator& a, const Iterator& b) {
    return a.entries_ == b.entries_ && a.index_ == b.index_;
  }

 private:
  friend class OrderedEntries;
  Iterator(const OrderedEntries* entries, std::size_t index);
  void read_name();

  const OrderedEntries* entries_ = nullptr;
  std::size_t index_ = 0;
  std::string name_;  // of the entry at index_
};

inline OrderedEntries::Iterator OrderedEntries::begin() const { return {this, 0}; }
inline OrderedEntries::Iterator OrderedEntries::end() const { return {this, records_.size()}; }

}  // namespace zelt
