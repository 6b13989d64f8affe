#include <lzma.h>

#include <array>
#include <optional>

#include "engine/codecs/codecs.hpp"
#include "engine/errors.hpp"
#include "engine/forward.hpp"
#include "engine/texts.hpp"

namespace zelt {
namespace {

// Between the encoder and the file, and between the file and the decoder.
constexpr std::size_t BUFFER_BYTES = 8192;

EngineError lzma_error(lzma_ret status) {
  switch (status) {
    case LZMA_MEM_ERROR: return EngineError::message(texts::OUT_OF_MEMORY);
    case LZMA_OPTIONS_ERROR: return EngineError::message(texts::LZMA2_OPTIONS);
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

// ---- encoder ----

struct Lzma2Encoder::State {
  Stream stream;
  ByteSink* sink = nullptr;
  lzma_options_lzma options{};
  // A continuation encodes its history with other properties and throws
  // that output away; the first write switches to the stream's own.
  bool in_history = false;
  std::array<std::uint8_t, BUFFER_BYTES> out{};

  void reset_output() {
    stream.z.next_out = out.data();
    stream.z.avail_out = out.size();
  }
  // Writes what the encoder produced, leaving out the last `held` bytes.
  Status flush(std::size_t held = 0) {
    const std::size_t produced = out.size() - stream.z.avail_out;
    // liblzma ends a stream in the call that writes its last byte, so the
    // bytes held back are still in the buffer.
    if (held > produced) {
      return fail(EngineError::message("the lzma2 stream ended outside the encoder's buffer"));
    }
    const std::size_t pending = produced - held;
    if (pending != 0 && !in_history) {
      ZELT_TRY(sink->write(std::span(out.data(), pending)));
    }
    reset_output();
    return {};
  }
  // Runs the encoder until it needs input (`action` RUN) or has ended
  // (FINISH, SYNC_FLUSH). An ended stream's output stays in the buffer, so
  // that its last byte can still be left out.
  Status run(lzma_action action) {
    while (true) {
      const lzma_ret status = lzma_code(&stream.z, action);
      if (status != LZMA_OK && status != LZMA_STREAM_END) return fail(lzma_error(status));
      if (status == LZMA_STREAM_END) return {};
      if (stream.z.avail_out == 0) {
        ZELT_TRY(flush());
        continue;
      }
      if (action == LZMA_RUN && stream.z.avail_in == 0) return {};
    }
  }
  // Ends the history: its output is complete and dropped, and the next
  // chunk resets the state and states the stream's properties, while the
  // dictionary keeps the history.
  Status end_history() {
    ZELT_TRY(run(LZMA_SYNC_FLUSH));
    reset_output();
    in_history = false;
    lzma_options_lzma stream_options = options;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &stream_options},
                                   {LZMA_VLI_UNKNOWN, nullptr}};
    if (const lzma_ret status = lzma_filters_update(&stream.z, filters); status != LZMA_OK) {
      return fail(lzma_error(status));
    }
    return {};
  }
  Status end(std::size_t held) {
    if (in_history) {
      ZELT_TRY(end_history());
    }
    stream.z.next_in = nullptr;
    stream.z.avail_in = 0;
    ZELT_TRY(run(LZMA_FINISH));
    return flush(held);
  }
};

Lzma2Encoder::Lzma2Encoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
Lzma2Encoder::Lzma2Encoder(Lzma2Encoder&&) noexcept = default;
Lzma2Encoder::~Lzma2Encoder() = default;

Result<Lzma2Encoder> Lzma2Encoder::start(const Lzma2Settings& settings, ByteSink& sink,
                                         bool continuation) {
  auto state = std::make_unique<State>();
  if (lzma_lzma_preset(&state->options, static_cast<std::uint32_t>(settings.preset))) {
    return fail(lzma_error(LZMA_OPTIONS_ERROR));
  }
  state->options.dict_size = settings.dictionary_size;
  // Any properties other than the stream's make the encoder announce the
  // stream's again, with a state reset, once the history ends.
  lzma_options_lzma history_options = state->options;
  if (continuation) history_options.lc = 0;
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &history_options},
                                 {LZMA_VLI_UNKNOWN, nullptr}};
  state->sink = &sink;
  state->in_history = continuation;
  if (const lzma_ret status = lzma_raw_encoder(&state->stream.z, filters); status != LZMA_OK) {
    return fail(lzma_error(status));
  }
  state->reset_output();
  return Lzma2Encoder(std::move(state));
}

Result<Lzma2Encoder> Lzma2Encoder::create(const Lzma2Settings& settings, ByteSink& sink) {
  return start(settings, sink, false);
}

Result<Lzma2Encoder> Lzma2Encoder::create_continuation(const Lzma2Settings& settings,
                                                       ByteSink& sink) {
  return start(settings, sink, true);
}

Status Lzma2Encoder::write_history(std::span<const std::uint8_t> bytes) {
  state_->stream.z.next_in = bytes.data();
  state_->stream.z.avail_in = bytes.size();
  return state_->run(LZMA_RUN);
}

Status Lzma2Encoder::write(std::span<const std::uint8_t> bytes) {
  if (state_->in_history) {
    ZELT_TRY(state_->end_history());
  }
  state_->stream.z.next_in = bytes.data();
  state_->stream.z.avail_in = bytes.size();
  return state_->run(LZMA_RUN);
}

Status Lzma2Encoder::finish() { return state_->end(0); }

// The end-of-stream byte is the last one the encoder produces.
Status Lzma2Encoder::finish_segment() { return state_->end(1); }

std::uint64_t Lzma2Encoder::memory_bytes(const Lzma2Settings& settings) {
  lzma_options_lzma options{};
  if (lzma_lzma_preset(&options, static_cast<std::uint32_t>(settings.preset))) return 0;
  options.dict_size = settings.dictionary_size;
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  const std::uint64_t bytes = lzma_raw_encoder_memusage(filters);
  return bytes == UINT64_MAX ? 0 : bytes;
}

// ---- decoder ----

struct Lzma2Decoder::State {
  Stream stream;
  ByteSource* input = nullptr;
  std::array<std::uint8_t, BUFFER_BYTES> in{};
  bool input_ended = false;
  bool stream_ended = false;
  std::optional<EngineError> failure;  // reported by the next read

  Status refill() {
    ZELT_ASSIGN_OR_RETURN(auto got, input->read_some(in));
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
  while (s.stream.z.avail_out == buffer.size()) {
    if (s.stream.z.avail_in == 0 && !s.input_ended) {
      ZELT_TRY(s.refill());
    }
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

bool Lzma2Decoder::has_unconsumed_input() const { return state_->stream.z.avail_in != 0; }

}  // namespace zelt
