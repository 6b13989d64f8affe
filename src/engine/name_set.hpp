// A set of names that costs the names and a few dozen bytes for each.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/name_blocks.hpp"

namespace zelt {

// Names of up to MAX_NAME_BYTES bytes, at most MAX_TOTAL_NAME_BYTES in all.
// They lie end to end in blocks of text and are found through an open
// table of their places, 12 bytes a slot. The table doubles whenever it
// would be more than half taken, so it holds two to four slots a name, 24
// to 48 bytes; a set of strings would spend a node, a bucket and often a
// second allocation on every name.
class NameSet {
 public:
  // Adds `name` unless it is there already; returns whether it was added.
  bool insert(std::string_view name);
  bool contains(std::string_view name) const;

  // The places of names in the table come from a hash keyed by `key`. A key
  // drawn afresh by each process means that an archive cannot be built to
  // pile all its names onto one place and make every lookup walk them all.
  static std::uint32_t keyed_hash(std::string_view name, std::uint64_t key);

 private:
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t at = 0;      // the name's place in the blocks
    std::uint32_t length = 0;  // plus one; 0 marks a free slot
  };

  static std::uint32_t hash_of(std::string_view name);  // with this process's key
  std::string_view name_in(const Slot& slot) const;
  // The slot holding `name`, or the free slot where it would go.
  std::size_t find(std::string_view name, std::uint32_t hash) const;
  void grow();

  NameBlocks names_;
  std::vector<Slot> slots_;  // a power of two of them, at most half taken
  std::size_t count_ = 0;
};

}  // namespace zelt
