// The SHA-256 of a file's bytes read in chunks: the seal that pack writes
// and the one that test and extract check first.
#pragma once

#include <cstdint>
#include <string_view>

#include "zelt/engine.hpp"
#include "engine/codecs/codecs.hpp"
#include "engine/platform/platform.hpp"

namespace zelt {

// Where a digest pass sits among an operation's progress: it reports
// fractions from `first` towards `first + share` as its bytes are read.
struct DigestProgress {
  std::string_view label;
  float first = 0.0f;
  float share = 1.0f;
};

// The digest of the next `length` bytes of `file`, read from where it
// stands, a chunk of CHUNK_BYTES at a time. Before each chunk it reports
// the fraction done and the bytes done of `length` to `observer`, whose
// refusal stops the pass; the file must hold `length` more bytes.
Result<Digest> digest_file(platform::File& file, std::uint64_t length, DigestProgress progress,
                           ProgressObserver& observer);

}  // namespace zelt
