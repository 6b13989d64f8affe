/*
 * Streams raw LZMA2 data through liblzma in both directions. The encoder takes input from write(),
 * collects output in a fixed buffer and passes it to the sink whenever that fills; finish() must
 * come last to end the stream and send the rest. The decoder pulls input from its source as needed
 * and decodes straight into the reader's buffer. Raw streams carry no header, so the decoder has
 * to be told the dictionary size.
 */
#include <lzma.h>

#include <array>
#include <optional>

#include "engine/codecs.hpp"
#include "engine/errors.hpp"

namespace zelt {
namespace {

// Between the encoder and the file, and between the file and the decoder.
constexpr std::size_t BUFFER_BYTES = 8192;

EngineError lzma_error(lzma_ret status) {
  switch (status) {
    case LZMA_MEM_ERROR: return EngineError::message("out of memory");
    case LZMA_OPTIONS_ERROR: return EngineError::message("unsupported lzma2 options");
    // liblzma reports this when it can make no progress; for the decoder that means the input
    // ended before the stream did.
    case LZMA_BUF_ERROR: return end_of_data();
    default: return EngineError::message("corrupt lzma2 stream");
  }
}

// Owns a liblzma stream.
struct Stream {
  lzma_stream z = LZMA_STREAM_INIT;
  Stream() = default;
  // A copy would share liblzma's internal state, and both destructors would free it.
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream() { lzma_end(&z); }
};

}  // namespace

// ---- encoder ----

struct Lzma2Encoder::State {
  // The State lives on the heap, so the pointers that z holds into out stay valid when the
  // Lzma2Encoder is moved.
  Stream stream;
  ByteSink* sink = nullptr;
  std::array<std::uint8_t, BUFFER_BYTES> out{};

  void reset_output() {
    stream.z.next_out = out.data();
    stream.z.avail_out = out.size();
  }
  Status flush() {
    // What liblzma has written so far is the buffer minus the room left: with 8192 bytes and 8000
    // still free, 192 go to the sink.
    const std::size_t pending = out.size() - stream.z.avail_out;
    if (pending != 0) {
      if (auto ok = sink->write(std::span(out.data(), pending)); !ok) return ok;
    }
    reset_output();
    return {};
  }
  // Runs the encoder until it needs input (`action` RUN) or has ended (FINISH).
  Status run(lzma_action action) {
    while (true) {
      const lzma_ret status = lzma_code(&stream.z, action);
      if (status != LZMA_OK && status != LZMA_STREAM_END) return fail(lzma_error(status));
      if (stream.z.avail_out == 0) {
        if (auto ok = flush(); !ok) return ok;
        // A full buffer may mean that more output is waiting, so the encoder is called again
        // before the end conditions below are tested.
        continue;
      }
      if (action == LZMA_RUN ? stream.z.avail_in == 0 : status == LZMA_STREAM_END) return {};
    }
  }
};

Lzma2Encoder::Lzma2Encoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
Lzma2Encoder::Lzma2Encoder(Lzma2Encoder&&) noexcept = default;
Lzma2Encoder::~Lzma2Encoder() = default;

Result<Lzma2Encoder> Lzma2Encoder::create(const Lzma2Settings& settings, ByteSink& sink) {
  lzma_options_lzma options{};
  // The preset call returns true on failure, that is, for a preset liblzma does not support.
  if (lzma_lzma_preset(&options, static_cast<std::uint32_t>(settings.preset))) {
    return fail(lzma_error(LZMA_OPTIONS_ERROR));
  }
  // Set after the preset, which fills in a dictionary size of its own.
  options.dict_size = settings.dictionary_size;
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  auto state = std::make_unique<State>();
  // The sink is kept as a pointer and must outlive the encoder.
  state->sink = &sink;
  if (const lzma_ret status = lzma_raw_encoder(&state->stream.z, filters); status != LZMA_OK) {
    return fail(lzma_error(status));
  }
  state->reset_output();
  return Lzma2Encoder(std::move(state));
}

Status Lzma2Encoder::write(std::span<const std::uint8_t> bytes) {
  state_->stream.z.next_in = bytes.data();
  state_->stream.z.avail_in = bytes.size();
  // On success all of the input has been consumed, so the caller may reuse its bytes; their
  // compressed form may still wait inside the encoder or in out.
  return state_->run(LZMA_RUN);
}

Status Lzma2Encoder::finish() {
  state_->stream.z.next_in = nullptr;
  state_->stream.z.avail_in = 0;
  if (auto ok = state_->run(LZMA_FINISH); !ok) return ok;
  // run() flushes only full buffers, so the last, partly filled one is sent here.
  return state_->flush();
}

// ---- decoder ----

struct Lzma2Decoder::State {
  Stream stream;
  ByteSource* input = nullptr;
  std::array<std::uint8_t, BUFFER_BYTES> in{};
  bool input_ended = false;
  bool stream_ended = false;
  std::optional<EngineError> failure;  // reported by the next read

  // Called only once avail_in is 0, since it overwrites the buffer. A read of nothing marks the
  // end of the input, after which the source is not asked again.
  Status refill() {
    auto got = input->read_some(in);
    if (!got) return fail(got.error());
    input_ended = *got == 0;
    stream.z.next_in = in.data();
    stream.z.avail_in = *got;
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
  state->input = &input;
  if (const lzma_ret status = lzma_raw_decoder(&state->stream.z, filters); status != LZMA_OK) {
    return fail(lzma_error(status));
  }
  return Lzma2Decoder(std::move(state));
}

Result<std::size_t> Lzma2Decoder::read_some(std::span<std::uint8_t> buffer) {
  State& s = *state_;
  if (s.failure) return fail(*s.failure);
  if (s.stream_ended || buffer.empty()) return 0;
  s.stream.z.next_out = buffer.data();
  s.stream.z.avail_out = buffer.size();
  // Loops until at least one byte is decoded, so a result of 0 for a non-empty buffer means the
  // end of the stream. A read may well return less than was asked for.
  while (s.stream.z.avail_out == buffer.size()) {
    if (s.stream.z.avail_in == 0 && !s.input_ended) {
      if (auto ok = s.refill(); !ok) return fail(ok.error());
    }
    // Once the source is dry, LZMA_FINISH tells liblzma that no more input follows; a stream cut
    // short then ends in LZMA_BUF_ERROR, which becomes end_of_data().
    const lzma_ret status = lzma_code(&s.stream.z, s.input_ended ? LZMA_FINISH : LZMA_RUN);
    if (status == LZMA_STREAM_END) {
      s.stream_ended = true;
      break;
    }
    if (status != LZMA_OK) {
      // The bytes decoded before the fault are delivered first, as a
      // reader asking for fewer bytes would have received them.
      if (s.stream.z.avail_out == buffer.size()) return fail(lzma_error(status));
      // If 60 of 100 bytes were decoded before the fault, this read returns 60 and every later one
      // fails with the stored error.
      s.failure = lzma_error(status);
    }
  }
  return buffer.size() - s.stream.z.avail_out;
}

// Looks only at bytes already fetched into the buffer; whatever the source still holds does not
// show here.
bool Lzma2Decoder::has_unconsumed_input() const { return state_->stream.z.avail_in != 0; }

}  // namespace zelt
