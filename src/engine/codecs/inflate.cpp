/*
 * Decodes a raw deflate stream held whole in memory into the caller's buffer and returns the
 * number of bytes written. `Inflater` owns the zlib state, so each return path releases it.
 * `inflate_raw` gives zlib the next portion once the last is used up, until the stream ends, the
 * output is full or an error shows.
 */
#include <zlib.h>

#include <algorithm>

#include "engine/codecs/codecs.hpp"
#include "engine/texts.hpp"

namespace zelt {
namespace {

// The decoder reads its input through a buffer of this size.
constexpr std::size_t INPUT_PORTION = 32 * 1024;

class Inflater {
 public:
  // Negative window bits select raw deflate, without zlib's header and checksum.
  Inflater() { ok_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (ok_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  bool ok() const { return ok_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

EngineError corrupt() { return EngineError::message(texts::DEFLATE_CORRUPT); }
EngineError incomplete() { return EngineError::message(texts::DEFLATE_INCOMPLETE); }

}  // namespace

Result<std::size_t> inflate_raw(std::span<const std::uint8_t> input,
                                std::span<std::uint8_t> output) {
  Inflater inflater;
  if (!inflater.ok()) return fail(EngineError::message(texts::OUT_OF_MEMORY));
  z_stream& z = inflater.stream();
  z.next_out = output.data();
  z.avail_out = static_cast<uInt>(output.size());
  std::size_t fed = 0;
  while (true) {
    if (z.avail_in == 0 && fed < input.size()) {
      const std::size_t portion = std::min(INPUT_PORTION, input.size() - fed);
      z.next_in = const_cast<Bytef*>(input.data() + fed);
      z.avail_in = static_cast<uInt>(portion);
      fed += portion;
    }
    const int status = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = output.size() - z.avail_out;
    if (status == Z_STREAM_END) return produced;
    if (status == Z_DATA_ERROR || status == Z_NEED_DICT) return fail(corrupt());
    if (status == Z_MEM_ERROR) return fail(EngineError::message(texts::OUT_OF_MEMORY));
    // A full output counts as success, whether or not the stream's end was seen.
    if (z.avail_out == 0) return produced;
    // No progress with all input fed: the stream is cut short, as is an empty input.
    if (status == Z_BUF_ERROR && z.avail_in == 0 && fed == input.size()) return fail(incomplete());
  }
}

}  // namespace zelt
