// The LZMA2 decoder, liblzma's. The encoder is in lzma2_encoder.cpp.
#include <lzma.h>

#include <array>
#include <optional>

#include "engine/codecs/codecs.hpp"
#include "engine/errors.hpp"
#include "engine/forward.hpp"
#include "engine/texts.hpp"

namespace zelt {
namespace {

// Between the file and the decoder.
constexpr std::size_t BUFFER_BYTES = 8192;

EngineError lzma_error(lzma_ret status) {
  switch (status) {
    case LZMA_MEM_ERROR: return EngineError::message(texts::OUT_OF_MEMORY);
    case LZMA_OPTIONS_ERROR: return EngineError::message(texts::LZMA2_OPTIONS);
    // liblzma reports this when it can make no progress, here once the input has run out.
    case LZMA_BUF_ERROR: return end_of_data();
    default: return EngineError::message(texts::LZMA2_CORRUPT);
  }
}

// Owns a liblzma stream.
struct Stream {
  lzma_stream z = LZMA_STREAM_INIT;
  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream() { lzma_end(&z); }
};

}  // namespace

struct Lzma2Decoder::State {
  Stream stream;
  ByteSource* input = nullptr;
  std::array<std::uint8_t, BUFFER_BYTES> in{};
  bool input_ended = false;
  bool stream_ended = false;
  std::optional<EngineError> failure;  // reported by the next read

  Status refill() {
    ZELT_ASSIGN_OR_RETURN(auto got, input->read_some(in));
    // A read of zero bytes marks the end of the input; `read_some` then stops refilling and asks
    // liblzma to finish.
    input_ended = got == 0;
    stream.z.next_in = in.data();
    stream.z.avail_in = got;
    return {};
  }
};

Lzma2Decoder::Lzma2Decoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
Lzma2Decoder::Lzma2Decoder(Lzma2Decoder&&) noexcept = default;
Lzma2Decoder::~Lzma2Decoder() = default;

Result<Lzma2Decoder> Lzma2Decoder::create(std::uint32_t dictionary_size, ByteSource& input) {
  lzma_options_lzma options{};
  options.dict_size = dictionary_size;
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  auto state = std::make_unique<State>();
  // Only the address is kept, so the source must outlive the decoder.
  state->input = &input;
  if (const lzma_ret status = lzma_raw_decoder(&state->stream.z, filters); status != LZMA_OK) {
    return fail(lzma_error(status));
  }
  return Lzma2Decoder(std::move(state));
}

// Returns as soon as some bytes are decoded, so a read may be short; 0 for a non-empty buffer
// means the stream has ended. If 40 of 100 bytes are decoded before a fault, this call returns 40
// and the next ones fail.
Result<std::size_t> Lzma2Decoder::read_some(std::span<std::uint8_t> buffer) {
  State& s = *state_;
  if (s.failure) return fail(*s.failure);
  if (s.stream_ended || buffer.empty()) return 0;
  s.stream.z.next_out = buffer.data();
  s.stream.z.avail_out = buffer.size();
  // Goes on only while nothing has been produced, so a failing refill loses no decoded bytes.
  while (s.stream.z.avail_out == buffer.size()) {
    if (s.stream.z.avail_in == 0 && !s.input_ended) {
      ZELT_TRY(s.refill());
    }
    // With LZMA_FINISH a truncated stream ends in LZMA_BUF_ERROR instead of looping for more
    // input.
    const lzma_ret status = lzma_code(&s.stream.z, s.input_ended ? LZMA_FINISH : LZMA_RUN);
    if (status == LZMA_STREAM_END) {
      s.stream_ended = true;
      break;
    }
    if (status != LZMA_OK) {
      // The bytes decoded before the fault are delivered first, as a
      // reader asking for fewer bytes would have received them.
      if (s.stream.z.avail_out == buffer.size()) return fail(lzma_error(status));
      s.failure = lzma_error(status);
    }
  }
  return buffer.size() - s.stream.z.avail_out;
}

// Tells of bytes already taken from the source but not used by the decoder; after the stream's end
// they are trailing data. Bytes still in the source are not seen.
bool Lzma2Decoder::has_unconsumed_input() const { return state_->stream.z.avail_in != 0; }

}  // namespace zelt
