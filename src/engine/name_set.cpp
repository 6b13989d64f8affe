/*
 * Keeps names in an open table probed slot by slot, their text held apart in the blocks. An insert
 * makes room first, then hashes and probes, and copies the text only when the probe ends on a free
 * slot. Slots are never freed, so a free slot proves a name absent.
 */
#include "engine/name_set.hpp"

#include <algorithm>
#include <cstring>

#include "engine/platform/platform.hpp"

namespace zelt {
namespace {

constexpr std::size_t FIRST_SLOTS = 64;

// A bijective mix of 64 bits (multiply and xor-shift), so that no two
// distinct states collide in one step.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 32;
  x *= 0xD6E8FEB86659FD93ull;
  x ^= x >> 32;
  x *= 0xD6E8FEB86659FD93ull;
  return x ^ (x >> 32);
}

std::uint64_t process_key() {
  std::uint64_t key = 0;
  // Without the system's random source the table still works; it only loses
  // its protection against names chosen to collide.
  static_cast<void>(platform::random_bytes({reinterpret_cast<std::uint8_t*>(&key), sizeof key}));
  return key;
}

}  // namespace

std::uint32_t NameSet::keyed_hash(std::string_view name, std::uint64_t key) {
  // The length goes in because the tail is padded with zeros: "a" and "a" followed by a zero byte
  // would otherwise read as the same tail.
  std::uint64_t state = mix(key ^ name.size());
  while (name.size() >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, name.data(), 8);
    state = mix(state ^ word);
    name.remove_prefix(8);
  }
  std::uint64_t tail = 0;
  if (!name.empty()) std::memcpy(&tail, name.data(), name.size());
  return static_cast<std::uint32_t>(mix(state ^ tail ^ key));
}

std::uint32_t NameSet::hash_of(std::string_view name) {
  static const std::uint64_t key = process_key();
  return keyed_hash(name, key);
}

std::string_view NameSet::name_in(const Slot& slot) const {
  return names_.name(slot.at, slot.length - 1);
}

std::size_t NameSet::find(std::string_view name, std::uint32_t hash) const {
  // Needs a non-empty table; with 64 slots, hash 70 starts at 70 & 63 = 6. The probe ends because
  // at least half the slots are free.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.length == 0 || (slot.hash == hash && name_in(slot) == name)) return i;
  }
}

void NameSet::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(std::max(FIRST_SLOTS, old.size() * 2), Slot{});
  for (const Slot& slot : old) {
    if (slot.length != 0) slots_[find(name_in(slot), slot.hash)] = slot;
  }
}

bool NameSet::insert(std::string_view name) {
  // Growing comes before the probe, since it would invalidate the slot reference. With 32 names in
  // 64 slots, 33 * 2 = 66 exceeds 64, so the table doubles.
  if ((count_ + 1) * 2 > slots_.size()) grow();
  const std::uint32_t hash = hash_of(name);
  Slot& slot = slots_[find(name, hash)];
  if (slot.length != 0) return false;
  slot = {hash, names_.add(name), static_cast<std::uint32_t>(name.size() + 1)};
  ++count_;
  return true;
}

bool NameSet::contains(std::string_view name) const {
  if (slots_.empty()) return false;
  return slots_[find(name, hash_of(name))].length != 0;
}

}  // namespace zelt
