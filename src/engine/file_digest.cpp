/*
 * Hashes a stretch of a file through one reused buffer, asking the observer before each read so
 * that a refusal costs no further I/O. A length of 0 skips the loop and gives the digest of no
 * bytes.
 */
#include "engine/file_digest.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "engine/format.hpp"
#include "engine/forward.hpp"

namespace zelt {

Result<Digest> digest_file(platform::File& file, std::uint64_t length, DigestProgress progress,
                           ProgressObserver& observer) {
  ZELT_ASSIGN_OR_RETURN(auto digest, Sha256::create());
  std::vector<std::uint8_t> buffer(CHUNK_BYTES);
  for (std::uint64_t remaining = length; remaining > 0;) {
    // With 4 MiB in all, 1 MiB done, first 0.25 and share 0.5, this is (1 - 0.75) * 0.5 + 0.25 =
    // 0.375. The loop condition rules out a length of 0 here.
    const float fraction =
        (1.0f - static_cast<float>(remaining) / static_cast<float>(length)) * progress.share +
        progress.first;
    ZELT_TRY(observer.progress_in_bytes(fraction, progress.label, {length - remaining, length}));
    const auto part = std::span(buffer).first(
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size())));
    ZELT_TRY(file.read_exact(part));
    ZELT_TRY(digest.update(part));
    remaining -= part.size();
  }
  return digest.finish();
}

}  // namespace zelt
