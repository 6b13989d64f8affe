// The ring that content is decoded into and written from, in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zelt {

// A buffer lent out in chunks, one after another, and given back in the
// same order once written. A chunk never wraps around: when it does not fit
// before the ring's end, the bytes left there are skipped. Positions count
// every byte lent out from the start, skipped ones included. Not
// synchronised: its owner holds a lock.
class WriteRing {
 public:
  struct Chunk {
    std::size_t offset = 0;
    std::size_t length = 0;
    std::uint64_t begin = 0;  // the position before the bytes skipped for it
    std::uint64_t end = 0;    // the position after it
  };

  // Room for three chunks of the largest size: one being written, one
  // waiting, one being filled. Then a chunk of that size, with fewer bytes
  // skipped than its own length, always fits once all before it are back.
  explicit WriteRing(std::size_t largest_chunk)
      : bytes_(3 * largest_chunk), largest_chunk_(largest_chunk) {}

  std::size_t largest_chunk() const { return largest_chunk_; }

  // Where the next chunk of `length` bytes (at most largest_chunk()) goes.
  Chunk next(std::size_t length) const {
    const std::size_t at = static_cast<std::size_t>(lent_ % bytes_.size());
    const std::size_t skipped = at + length > bytes_.size() ? bytes_.size() - at : 0;
    return Chunk{skipped > 0 ? 0 : at, length, lent_, lent_ + skipped + length};
  }
  // The chunk's bytes are free: everything lent over them is back.
  bool can_proceed(const Chunk& chunk) const { return chunk.end - returned_ <= bytes_.size(); }

  std::span<std::uint8_t> lend(const Chunk& chunk) {
    lent_ = chunk.end;
    return std::span(bytes_).subspan(chunk.offset, chunk.length);
  }
  // The chunk lent last, never to be written: its room is lent again.
  void take_back(const Chunk& chunk) { lent_ = chunk.begin; }
  // The chunk, and every chunk lent before it, is written.
  void give_back(const Chunk& chunk) { returned_ = chunk.end; }

  // The bytes of a lent chunk, for its writer: the buffer itself never
  // changes, so reading it needs no lock.
  std::span<const std::uint8_t> bytes(const Chunk& chunk) const {
    return std::span(bytes_).subspan(chunk.offset, chunk.length);
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t largest_chunk_;
  std::uint64_t lent_ = 0;
  std::uint64_t returned_ = 0;
};

}  // namespace zelt
