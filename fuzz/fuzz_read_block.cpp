// read_block on arbitrary payloads and expected sizes.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "engine/read/blocks_v2.hpp"
#include "harness.hpp"

namespace {

class SpanSource final : public zelt::ByteSource {
 public:
  explicit SpanSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  zelt::Result<std::size_t> read_some(std::span<std::uint8_t> buffer) override {
    const std::size_t n = std::min(buffer.size(), bytes_.size());
    std::copy_n(bytes_.begin(), n, buffer.begin());
    bytes_ = bytes_.subspan(n);
    return n;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace

// The first four bytes choose how many bytes the block must produce, 1 to
// 4 MiB as the reader asks; the rest is the block as the archive holds it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::span<const std::uint8_t> input(data, size);
  const std::size_t expected = 1 + zelt::get_u32(input.first<4>()) % zelt::V2_BLOCK_BYTES;
  SpanSource source(input.subspan(4));
  auto block = zelt::read_block(source, expected);
  if (block && block->size() != expected) {
    zelt::fuzz::finding("a block of " + std::to_string(block->size()) + " bytes for " +
                        std::to_string(expected));
  }
  return 0;
}
