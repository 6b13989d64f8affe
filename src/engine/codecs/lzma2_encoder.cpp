// The LZMA2 encoder: the LZMA SDK's LZMA encoder and match finders, cut into
// LZMA2 chunks here. The SDK's encoder pulls its input through a read
// callback; this encoder is given its input by write calls. Written bytes
// wait in `Input` until the match finder reads them, and a chunk is
// encoded only once enough of them wait that the match finder can never
// read past what has been written before the stream ends. Chunks take at
// most CHUNK_INPUT_MAX, so that little input waits: what waits is encoded
// by finish, and the caller hears of no progress meanwhile.
//
// A continuation is first given the bytes before its segment: they pass
// through the match finder alone in steps of PRIME_STEP, never through the
// encoder, and the chunks then start at their length, so positions, and the
// literal and position contexts with them, are those of the whole stream.
#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

#include "engine/codecs/codecs.hpp"
#include "engine/codecs/lzma_sdk.h"
#include "engine/forward.hpp"
#include "engine/platform/platform.hpp"
#include "engine/texts.hpp"

namespace zelt {
namespace {

constexpr std::uint32_t MiB = 1 << 20;

// An LZMA2 chunk holds at most 2 MiB of input and 64 KiB of output; a
// stored chunk at most 64 KiB of either. Chunks here take at most 256 KiB
// of input, which costs a chunk's header and the range coder's flush (about
// 10 bytes) per 256 KiB only where the input shrinks more than fourfold.
constexpr std::uint32_t CHUNK_INPUT_MAX = 256 * 1024;
constexpr std::uint32_t CHUNK_OUTPUT_MAX = 1 << 16;
constexpr std::uint32_t STORED_CHUNK_MAX = 1 << 16;
// Room for an LZMA chunk's header and its output, as the SDK's own LZMA2
// encoder allows it.
constexpr std::size_t CHUNK_BUFFER_BYTES = 6 + CHUNK_OUTPUT_MAX + 16;

// How far past the position it has reached the match finder may read: its
// own look-ahead (at most 273 + 274 bytes), with the two-thread finder the
// block its hashing thread prepares and the 128 KiB it keeps beyond it
// (2 × 128 KiB), and what the optimal parser looks ahead (4096 positions),
// with a margin.
constexpr std::uint64_t READ_AHEAD = 512 * 1024;
// History passes through the match finder in steps of this size; between
// steps the caller can stop. The tree's search makes a step at preset 6 or
// 9 cost about as much as encoding a quarter of it, so a stop waits for at
// most a few milliseconds of priming; the steps' sizes do not change what
// the match finder holds afterwards.
constexpr std::uint32_t PRIME_STEP = 64 * 1024;
// Input is taken into `Input` in pieces of at most this size, so that it
// never holds much more than one chunk's input and READ_AHEAD.
constexpr std::size_t WRITE_PIECE = 256 * 1024;

constexpr std::uint8_t CONTROL_LZMA = 0x80;
constexpr std::uint8_t CONTROL_STORED_DICTIONARY_RESET = 0x01;
constexpr std::uint8_t CONTROL_STORED = 0x02;
constexpr std::uint8_t CONTROL_END = 0x00;

EngineError sdk_error(SRes result) {
  switch (result) {
    case SZ_ERROR_MEM: return EngineError::message(texts::OUT_OF_MEMORY);
    case SZ_ERROR_PARAM: return EngineError::message(texts::LZMA2_OPTIONS);
    case SZ_ERROR_THREAD: return EngineError::message(texts::LZMA2_THREAD);
    default: return EngineError::message(texts::LZMA2_ENCODER);
  }
}

void* allocate(ISzAllocPtr, std::size_t bytes) { return std::malloc(bytes); }
void release(ISzAllocPtr, void* address) { std::free(address); }
constexpr ISzAlloc ALLOCATOR{allocate, release};

// The properties of a level: those of xz's presets 1, 6 and 9 (the fast
// mode with a hash chain of 4-byte hashes, nice length 128 and depth 8; the
// normal mode with a binary tree, nice length 64 and depth 48). The binary
// tree is searched by the SDK's two-thread match finder, on two threads of
// its own where they start and more than one processor is usable, on the
// encoding thread otherwise: the stream's bytes are the same, and the two
// threads together take less processor time than the encoding thread alone
// would (on 64 MB of mixed files at preset 6, 13.6 s against 22.8 s), the
// tree's search and the encoding no longer sharing one core's caches.
CLzmaEncProps properties(const Lzma2Settings& settings) {
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = settings.preset;
  props.dictSize = settings.dictionary_size;
  props.lc = 3;
  props.lp = 0;
  props.pb = 2;
  props.numHashBytes = 4;
  if (settings.preset <= 3) {
    props.algo = 0;
    props.btMode = 0;
    props.fb = 128;
    props.mc = 8;
    props.numThreads = 1;
  } else {
    props.algo = 1;
    props.btMode = 1;
    props.fb = 64;
    props.mc = 48;
    props.numThreads = 2;
  }
  LzmaEncProps_Normalize(&props);
  return props;
}

// The bytes written and not yet read by the match finder. A match finder
// that reads on the encoding thread reads inside the encoder's calls, where
// bytes are always waiting; one that reads on a hashing thread of its own
// waits here for more until the input is closed.
struct Input {
  // What the match finder is given: the callback, and beside it the input
  // it reads from.
  struct Stream {
    ISeqInStream vtable;
    Input* input;
  };
  Stream stream{{read}, this};
  std::mutex mutex;
  bool may_wait = false;  // guarded by `mutex`
  std::condition_variable more;
  std::vector<std::uint8_t> bytes;  // guarded by `mutex`, with the two below
  std::size_t taken = 0;
  bool closed = false;

  void append(std::span<const std::uint8_t> piece) {
    {
      std::lock_guard lock(mutex);
      if (taken == bytes.size()) {
        bytes.clear();
        taken = 0;
      }
      bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    more.notify_all();
  }
  void close() {
    {
      std::lock_guard lock(mutex);
      closed = true;
    }
    more.notify_all();
  }
  // Only while no match finder thread reads.
  void reopen() {
    std::lock_guard lock(mutex);
    bytes.clear();
    taken = 0;
    closed = false;
  }

  // Reads at most *size bytes; none only at the end.
  static SRes read(ISeqInStreamPtr stream, void* buffer, std::size_t* size) {
    Input& input = *reinterpret_cast<const Stream*>(stream)->input;
    try {
      std::unique_lock lock(input.mutex);
      const auto ready = [&] { return input.taken != input.bytes.size() || input.closed; };
      if (!ready()) {
        if (!input.may_wait) return SZ_ERROR_READ;
        input.more.wait(lock, ready);
      }
      const std::size_t count = std::min(*size, input.bytes.size() - input.taken);
      std::memcpy(buffer, input.bytes.data() + input.taken, count);
      input.taken += count;
      *size = count;
      return SZ_OK;
    } catch (...) {
      return SZ_ERROR_READ;
    }
  }
};
static_assert(std::is_standard_layout_v<Input::Stream>);

}  // namespace

struct Lzma2Encoder::State {
  // Declared before the encoder, so that it outlives the match finder's
  // threads, which read it.
  Input input;
  struct Destroy {
    void operator()(CLzmaEnc* encoder) const { LzmaEnc_Destroy(encoder, &ALLOCATOR, &ALLOCATOR); }
  };
  std::unique_ptr<CLzmaEnc, Destroy> encoder;
  bool threads_may_run = false;      // LzmaEnc_Finish ends them
  bool match_finder_threads = true;  // wanted, where they help
  std::uint32_t window_allocated = 0;
  ByteSink* sink = nullptr;
  StepCall between_steps;
  std::uint8_t properties_byte = 0;

  std::uint64_t written = 0;  // given to `input`, history included
  std::uint64_t history_bytes = 0;
  bool in_history = false;
  std::uint64_t primed = 0;
  std::uint64_t encoded = 0;  // history included, once primed

  // What the next chunk must announce.
  bool dictionary_reset = true;
  bool state_reset = true;
  bool properties = true;
  std::array<std::uint8_t, CHUNK_BUFFER_BYTES> chunk{};

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { end_encoder(); }

  void end_encoder() {
    input.close();
    if (threads_may_run) LzmaEnc_Finish(encoder.get());
    threads_may_run = false;
  }

  // Readies the encoder for a new stream or continuation: its allocations
  // and its match finder's threads are kept, everything else starts anew.
  SRes begin(bool continuation, bool match_finder_threads) {
    end_encoder();
    input.reopen();
    written = history_bytes = primed = encoded = 0;
    in_history = continuation;
    // A continuation keeps the decoder's dictionary but resets its state
    // and states the properties.
    dictionary_reset = !continuation;
    state_reset = properties = true;
    // The window keeps a whole chunk's input behind the position, for the
    // stored chunks copied out of it.
    const SRes result = ZeltLzmaEnc_PrepareForLzma2(
        encoder.get(), &input.stream.vtable, CHUNK_INPUT_MAX, &ALLOCATOR, &ALLOCATOR,
        match_finder_threads ? 1 : 0, &window_allocated);
    if (result == SZ_OK) {
      std::lock_guard lock(input.mutex);
      input.may_wait = !ZeltLzmaEnc_ReadsOnCallingThread(encoder.get());
    }
    return result;
  }

  Status take(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      const std::span<const std::uint8_t> piece = bytes.first(std::min(bytes.size(), WRITE_PIECE));
      try {
        input.append(piece);
      } catch (const std::bad_alloc&) {
        return fail(sdk_error(SZ_ERROR_MEM));
      }
      written += piece.size();
      bytes = bytes.subspan(piece.size());
      ZELT_TRY(advance(false));
    }
    return {};
  }

  // Primes and encodes as far as the bytes written allow; at the end, all.
  Status advance(bool ending) {
    while (primed < history_bytes) {
      const std::uint32_t step =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(PRIME_STEP, history_bytes - primed));
      if (!ending && written < primed + step + READ_AHEAD) return {};
      threads_may_run = true;
      if (const SRes result = ZeltLzmaEnc_Prime(encoder.get(), step); result != SZ_OK) {
        return fail(sdk_error(result));
      }
      primed += step;
      ZELT_TRY(step_done());
    }
    encoded = std::max(encoded, primed);
    if (in_history) return {};
    while (ending ? encoded < written : written - encoded >= CHUNK_INPUT_MAX + READ_AHEAD) {
      ZELT_ASSIGN_OR_RETURN(const std::uint32_t taken, encode_chunk());
      if (taken == 0) break;
      ZELT_TRY(step_done());
    }
    return {};
  }

  Status step_done() {
    if (!between_steps) return {};
    return between_steps();
  }

  // Encodes the next chunk and writes it; returns the input it took, which
  // is 0 only at the end of the input. Chunks are cut as the SDK's own
  // LZMA2 encoder cuts them: input that does not shrink goes into stored
  // chunks, after which the LZMA state is the one before that input, as
  // the decoder keeps it.
  Result<std::uint32_t> encode_chunk() {
    CLzmaEnc* lzma = encoder.get();
    const std::size_t header_bytes = properties ? 6 : 5;
    std::size_t packed = chunk.size() - header_bytes;
    std::uint32_t unpacked = CHUNK_INPUT_MAX;
    threads_may_run = true;
    LzmaEnc_SaveState(lzma);
    SRes result =
        ZeltLzmaEnc_CodeOneMemBlock(lzma, state_reset ? 1 : 0, chunk.data() + header_bytes, &packed,
                                    CHUNK_OUTPUT_MAX, &unpacked);
    if (unpacked == 0) {
      if (result != SZ_OK) return fail(sdk_error(result));
      return 0;
    }
    if (result != SZ_OK && result != SZ_ERROR_OUTPUT_EOF) return fail(sdk_error(result));
    encoded += unpacked;
    if (result == SZ_ERROR_OUTPUT_EOF || packed + 2 >= unpacked || packed > CHUNK_OUTPUT_MAX) {
      ZELT_TRY(write_stored(LzmaEnc_GetCurBuf(lzma) - unpacked, unpacked));
      LzmaEnc_RestoreState(lzma);
      return unpacked;
    }
    const std::uint32_t mode = dictionary_reset ? 3 : state_reset ? (properties ? 2 : 1) : 0;
    const std::uint32_t u = unpacked - 1;
    const auto p = static_cast<std::uint32_t>(packed - 1);
    chunk[0] = static_cast<std::uint8_t>(CONTROL_LZMA | (mode << 5) | ((u >> 16) & 0x1F));
    chunk[1] = static_cast<std::uint8_t>(u >> 8);
    chunk[2] = static_cast<std::uint8_t>(u);
    chunk[3] = static_cast<std::uint8_t>(p >> 8);
    chunk[4] = static_cast<std::uint8_t>(p);
    if (properties) chunk[5] = properties_byte;
    dictionary_reset = state_reset = properties = false;
    ZELT_TRY(sink->write(std::span(chunk.data(), header_bytes + packed)));
    return unpacked;
  }

  Status write_stored(const std::uint8_t* bytes, std::uint32_t count) {
    while (count != 0) {
      const std::uint32_t size = std::min(count, STORED_CHUNK_MAX);
      const std::uint8_t header[] = {
          dictionary_reset ? CONTROL_STORED_DICTIONARY_RESET : CONTROL_STORED,
          static_cast<std::uint8_t>((size - 1) >> 8), static_cast<std::uint8_t>(size - 1)};
      dictionary_reset = false;
      ZELT_TRY(sink->write(header));
      ZELT_TRY(sink->write(std::span(bytes, size)));
      bytes += size;
      count -= size;
    }
    return {};
  }

  Status end(bool end_of_stream) {
    in_history = false;
    input.close();
    ZELT_TRY(advance(true));
    end_encoder();
    if (!end_of_stream) return {};
    static constexpr std::uint8_t END[] = {CONTROL_END};
    return sink->write(END);
  }
};

Lzma2Encoder::Lzma2Encoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
Lzma2Encoder::Lzma2Encoder(Lzma2Encoder&&) noexcept = default;
Lzma2Encoder::~Lzma2Encoder() = default;

Result<Lzma2Encoder> Lzma2Encoder::start(const Lzma2Settings& settings, ByteSink& sink,
                                         StepCall between_steps, bool continuation,
                                         MatchFinderThreads threads) {
  // Two threads on one processor would only take turns with the encoding
  // thread, and switch between them.
  const bool match_finder_threads =
      threads == MatchFinderThreads::where_useful && platform::usable_processors() > 1;
  ZELT_ASSIGN_OR_RETURN(auto state, prepare(settings, continuation, match_finder_threads));
  state->between_steps = std::move(between_steps);
  state->sink = &sink;
  return Lzma2Encoder(std::move(state));
}

// An encoder with these settings, its match finder on threads of its own
// if `match_finder_threads`, the level searches a tree and they start.
Result<std::unique_ptr<Lzma2Encoder::State>> Lzma2Encoder::prepare(const Lzma2Settings& settings,
                                                                   bool continuation,
                                                                   bool match_finder_threads) {
  std::unique_ptr<State> state;
  try {
    state = std::make_unique<State>();
  } catch (const std::bad_alloc&) {
    return fail(sdk_error(SZ_ERROR_MEM));
  }
  const CLzmaEncProps props = properties(settings);
  state->match_finder_threads = match_finder_threads;
  state->encoder.reset(LzmaEnc_Create(&ALLOCATOR));
  if (!state->encoder) return fail(sdk_error(SZ_ERROR_MEM));
  if (const SRes result = LzmaEnc_SetProps(state->encoder.get(), &props); result != SZ_OK) {
    return fail(sdk_error(result));
  }
  std::array<Byte, LZMA_PROPS_SIZE> encoded{};
  SizeT encoded_size = encoded.size();
  if (const SRes result =
          LzmaEnc_WriteProperties(state->encoder.get(), encoded.data(), &encoded_size);
      result != SZ_OK) {
    return fail(sdk_error(result));
  }
  state->properties_byte = encoded[0];
  if (const SRes result = state->begin(continuation, match_finder_threads); result != SZ_OK) {
    return fail(sdk_error(result));
  }
  return state;
}

Result<Lzma2Encoder> Lzma2Encoder::create(const Lzma2Settings& settings, ByteSink& sink,
                                          StepCall between_steps, MatchFinderThreads threads) {
  return start(settings, sink, std::move(between_steps), false, threads);
}

Result<Lzma2Encoder> Lzma2Encoder::create_continuation(const Lzma2Settings& settings,
                                                       ByteSink& sink, StepCall between_steps,
                                                       MatchFinderThreads threads) {
  return start(settings, sink, std::move(between_steps), true, threads);
}

Status Lzma2Encoder::restart(ByteSink& sink, bool continuation) {
  state_->sink = &sink;
  if (const SRes result = state_->begin(continuation, state_->match_finder_threads);
      result != SZ_OK) {
    return fail(sdk_error(result));
  }
  return {};
}

Status Lzma2Encoder::write_history(std::span<const std::uint8_t> bytes) {
  state_->history_bytes += bytes.size();
  return state_->take(bytes);
}

Status Lzma2Encoder::write(std::span<const std::uint8_t> bytes) {
  state_->in_history = false;
  return state_->take(bytes);
}

Status Lzma2Encoder::finish() { return state_->end(true); }

Status Lzma2Encoder::finish_segment() { return state_->end(false); }

std::uint64_t Lzma2Encoder::encoded_bytes() const {
  const State& s = *state_;
  return s.encoded > s.history_bytes ? s.encoded - s.history_bytes : 0;
}

// What the SDK allocates for these settings: the match finder's window
// (the dictionary and a chunk's input behind the position, half as much
// again as reserve), its hash table (the dictionary's size rounded up to a
// power of two, halved, and halved again past 16 Mi entries) and its tree
// or chain, with the two-thread finder's buffers, and what is held here.
std::uint64_t Lzma2Encoder::memory_bytes(const Lzma2Settings& settings) {
  const CLzmaEncProps props = properties(settings);
  const std::uint64_t dictionary = props.dictSize;
  const bool two_threads = props.numThreads > 1;
  const std::uint64_t thread_buffers = two_threads ? (5u << 18) : 0;  // entries
  const std::uint64_t kept = std::max<std::uint64_t>(dictionary + 4096, CHUNK_INPUT_MAX) +
                             thread_buffers + 2 * 273 + (two_threads ? (1u << 17) : 0);
  const std::uint64_t window = kept + std::min<std::uint64_t>(kept / 2, ZELT_WINDOW_ROOM);
  std::uint64_t hash = std::bit_ceil(std::max<std::uint64_t>(dictionary, 1 << 16)) / 2;
  if (hash > (1u << 24)) hash /= 2;
  hash = std::max<std::uint64_t>(hash, 1 << 16) + (1 << 10) + (1 << 16);
  const std::uint64_t sons = (dictionary + 1) * (props.btMode ? 2 : 1);
  const std::uint64_t held = CHUNK_INPUT_MAX + READ_AHEAD + WRITE_PIECE + 2 * CHUNK_BUFFER_BYTES;
  return window + 4 * (hash + sons + thread_buffers) + held + MiB;
}

}  // namespace zelt
