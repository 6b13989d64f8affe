// Thin owners of the compression and digest libraries. Every failure is an
// EngineError value; nothing throws.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "engine.hpp"
#include "engine/format.hpp"

namespace zelt {

using Digest = std::array<std::uint8_t, 32>;

// Streaming SHA-256.
class Sha256 {
 public:
  static Result<Sha256> create();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();
  Status update(std::span<const std::uint8_t> bytes);
  Result<Digest> finish();

 private:
  struct State;
  explicit Sha256(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Encoder settings of one compression level.
struct Lzma2Settings {
  std::uint32_t dictionary_size = 0;
  int preset = 6;  // 1, 6 or 9: mode, match finder, nice length and depth
};

// Writes one raw LZMA2 stream (lc 3, lp 0, pb 2) into `sink` through an
// 8 KiB output buffer.
class Lzma2Encoder {
 public:
  static Result<Lzma2Encoder> create(const Lzma2Settings& settings, ByteSink& sink);
  Lzma2Encoder(Lzma2Encoder&&) noexcept;
  Lzma2Encoder& operator=(Lzma2Encoder&&) = delete;
  ~Lzma2Encoder();
  Status write(std::span<const std::uint8_t> bytes);
  // Ends the stream with its end-of-stream byte and flushes the buffer.
  Status finish();

 private:
  struct State;
  explicit Lzma2Encoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Decodes one raw LZMA2 stream read from `input` through an 8 KiB buffer and
// stops exactly at its end-of-stream byte.
class Lzma2Decoder final : public ByteSource {
 public:
  static Result<Lzma2Decoder> create(std::uint32_t dictionary_size, ByteSource& input);
  Lzma2Decoder(Lzma2Decoder&&) noexcept;
  Lzma2Decoder& operator=(Lzma2Decoder&&) = delete;
  ~Lzma2Decoder() override;
  // Decoded bytes; 0 once the end-of-stream byte has been read. Input that
  // ends before it fails with "failed to fill whole buffer". A fault in the
  // data is reported by the read after the one that returns the bytes
  // decoded before it.
  Result<std::size_t> read_some(std::span<std::uint8_t> buffer) override;
  // Whether input was read past the end-of-stream byte into the buffer.
  bool has_unconsumed_input() const;

 private:
  struct State;
  explicit Lzma2Decoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Inflates a raw Deflate stream (no zlib or gzip wrapper) into `output`,
// stopping at the end of the Deflate data or when `output` is full.
// Returns the bytes produced; "corrupt deflate stream" for invalid data,
// "incomplete deflate stream" when the input ends first.
Result<std::size_t> inflate_raw(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);

}  // namespace zelt
