#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "engine/codecs/codecs.hpp"
#include "engine/platform/platform.hpp"
#include "support/lzma2_decode.hpp"
#include "support/scratch.hpp"
#include "support/string_sink.hpp"
#include "support/string_source.hpp"
#include "support/system.hpp"

namespace zelt {
namespace {

using testing::bytes_of;
using testing::decode_lzma2;
using testing::StringSink;
using testing::StringSource;

// Text with repeats and noise, so the encoder emits several chunk kinds.
std::string sample(std::size_t size) {
  std::mt19937 random(7);
  std::string out;
  while (out.size() < size) {
    out += "line " + std::to_string(random() % 1000) + " of the sample;\n";
    if (random() % 8 == 0) out.push_back(static_cast<char>(random()));
  }
  out.resize(size);
  return out;
}

std::string compress(std::string_view data, int preset, std::uint32_t dictionary) {
  StringSink sink;
  auto encoder = Lzma2Encoder::create({dictionary, preset}, sink);
  EXPECT_TRUE(encoder.has_value());
  // Feed in uneven portions, as packing does file by file.
  for (std::size_t at = 0; at < data.size(); at += 70'001) {
    EXPECT_TRUE(encoder->write(bytes_of(data.substr(at, 70'001))).has_value());
  }
  EXPECT_TRUE(encoder->finish().has_value());
  return sink.data;
}

TEST(Lzma2, RoundTripStopsAtEndOfStreamByte) {
  const std::string data = sample(3'000'000);
  const std::string stream = compress(data, 6, 4 << 20);
  ASSERT_EQ(stream.back(), '\0');  // the end-of-stream control byte

  // More trailing bytes than the decoder's 8 KiB input buffer holds: a
  // decoder that read its input to the end would consume all of them.
  const std::string trailing(64 * 1024, 't');
  StringSource source(stream + trailing);
  auto decoder = Lzma2Decoder::create(4 << 20, source);
  ASSERT_TRUE(decoder.has_value());
  std::string decoded(data.size(), '\0');
  ASSERT_TRUE(
      read_exact(*decoder, {reinterpret_cast<std::uint8_t*>(decoded.data()), decoded.size()}));
  EXPECT_EQ(decoded, data);
  EXPECT_EQ(has_more(*decoder).value(), false);
  EXPECT_TRUE(decoder->has_unconsumed_input());
  EXPECT_GE(source.consumed(), stream.size());
  EXPECT_LT(source.consumed(), stream.size() + 8 * 1024);
}

TEST(Lzma2, ExactStreamLeavesNothingUnconsumed) {
  const std::string stream = compress("hello", 1, 1 << 20);
  StringSource source(stream);
  auto decoder = Lzma2Decoder::create(1 << 20, source);
  std::array<std::uint8_t, 16> out{};
  EXPECT_EQ(decoder->read_some(out).value(), 5u);
  EXPECT_EQ(decoder->read_some(out).value(), 0u);
  EXPECT_FALSE(decoder->has_unconsumed_input());
  EXPECT_EQ(source.consumed(), stream.size());
}

TEST(Lzma2, TruncatedAndCorruptStreamsFail) {
  const std::string stream = compress(sample(200'000), 6, 1 << 20);
  for (const std::string& broken :
       {stream.substr(0, stream.size() / 2), std::string("\x01\xFF\xFF\x00", 4)}) {
    StringSource source(broken);
    auto decoder = Lzma2Decoder::create(1 << 20, source);
    std::string out(200'000, '\0');
    EXPECT_FALSE(read_exact(*decoder, {reinterpret_cast<std::uint8_t*>(out.data()), out.size()})
                     .has_value());
  }
}

// A chunk's kind: its control byte without the bits of its size.
unsigned chunk_kind(char control) {
  const auto byte = static_cast<std::uint8_t>(control);
  return byte >= 0x80 ? byte & 0xE0 : byte;
}

// The dictionary of each level in these tests: level 9's 64 MiB would only
// make them slower.
std::uint32_t test_dictionary(int preset) { return preset == 1 ? 1 << 20 : 4 << 20; }

// liblzma decodes every stream, at every level, whatever the input, and the
// first chunk resets the dictionary: an LZMA chunk that states the
// properties (0xE0), or a stored one (0x01) where the input does not shrink.
TEST(Lzma2, LiblzmaDecodesEveryLevelAndInput) {
  struct Input {
    const char* name;
    std::string data;
    unsigned first_control;
  };
  const Input inputs[] = {
      {"empty", "", 0x00},
      {"one byte", "x", 0x01},
      {"tiny", "hello, hello, hello, hello, hello", 0xE0},
      {"text", sample(700'000), 0xE0},
      {"incompressible", testing::random_bytes(300'000), 0x01},
      {"zeros, in chunks of 2 MiB", std::string(5 << 20, '\0'), 0xE0},
  };
  for (int preset : {1, 6, 9}) {
    for (const Input& input : inputs) {
      const std::string stream = compress(input.data, preset, test_dictionary(preset));
      ASSERT_FALSE(stream.empty());
      EXPECT_EQ(chunk_kind(stream[0]), input.first_control) << preset << " " << input.name;
      EXPECT_TRUE(decode_lzma2(stream, test_dictionary(preset), input.data.size()) == input.data)
          << preset << " " << input.name;
    }
  }
}

// A continuation primed with the bytes before its segment continues the
// stream: joined after the first segment (without its end byte) the two
// are one stream, the second opens with a state reset and the properties
// (0xC0) and its copy of the history's tail costs a few matches.
TEST(Lzma2, APrimedSegmentContinuesTheStream) {
  const std::string first = sample(1'500'000);
  const std::string second = first.substr(first.size() - 600'000);
  for (int preset : {1, 6, 9}) {
    const Lzma2Settings settings{test_dictionary(preset), preset};
    StringSink stream;
    auto opening = Lzma2Encoder::create(settings, stream);
    ASSERT_TRUE(opening->write(bytes_of(first)));
    ASSERT_TRUE(opening->finish_segment());
    const std::size_t first_bytes = stream.data.size();

    auto continuation = Lzma2Encoder::create_continuation(settings, stream);
    const std::string history =
        first.substr(first.size() - std::min<std::size_t>(settings.dictionary_size, first.size()));
    for (std::size_t at = 0; at < history.size(); at += 70'001) {
      ASSERT_TRUE(continuation->write_history(bytes_of(history.substr(at, 70'001))));
    }
    EXPECT_EQ(continuation->encoded_bytes(), 0u);
    ASSERT_TRUE(continuation->write(bytes_of(second)));
    ASSERT_TRUE(continuation->finish());
    EXPECT_EQ(continuation->encoded_bytes(), second.size());

    EXPECT_EQ(chunk_kind(stream.data[first_bytes]), 0xC0u) << preset;
    EXPECT_LT(stream.data.size() - first_bytes, 1000u) << preset;
    EXPECT_TRUE(decode_lzma2(stream.data, settings.dictionary_size, first.size() + second.size()) ==
                first + second)
        << preset;
  }
}

// An encoder restarted serves stream after stream, each exactly as a new
// encoder writes it, also after a stream it left unfinished.
TEST(Lzma2, ARestartedEncoderWritesWhatANewOneWrites) {
  const std::string first = sample(900'000);
  const std::string second = testing::random_bytes(100'000) + sample(400'000);
  for (int preset : {1, 6, 9}) {
    const Lzma2Settings settings{test_dictionary(preset), preset};
    const auto encode = [&](Lzma2Encoder& encoder, bool continuation) {
      if (continuation) {
        EXPECT_TRUE(encoder.write_history(bytes_of(first)));
      }
      EXPECT_TRUE(encoder.write(bytes_of(second)));
      EXPECT_TRUE(encoder.finish());
    };
    StringSink fresh_stream;
    StringSink fresh_continuation;
    {
      auto fresh = Lzma2Encoder::create(settings, fresh_stream);
      encode(*fresh, false);
    }
    {
      auto fresh = Lzma2Encoder::create_continuation(settings, fresh_continuation);
      encode(*fresh, true);
    }

    StringSink abandoned;
    StringSink stream;
    StringSink continuation;
    auto reused = Lzma2Encoder::create(settings, abandoned);
    ASSERT_TRUE(reused->write(bytes_of(first)));
    ASSERT_TRUE(reused->restart(continuation, true));
    encode(*reused, true);
    ASSERT_TRUE(reused->restart(stream, false));
    encode(*reused, false);
    EXPECT_TRUE(stream.data == fresh_stream.data) << preset;
    EXPECT_TRUE(continuation.data == fresh_continuation.data) << preset;
  }
}

// The encoder stops where its call between steps refuses, with that
// refusal as the outcome: after the first MiB of priming, before any
// output (with the tree search on threads or not), or after its second
// chunk.
TEST(Lzma2, ARefusalBetweenStepsStopsTheEncoder) {
  const EngineError refused = EngineError::message("Операция отменена");
  const std::string history = sample(5 << 19);
  for (const MatchFinderThreads threads :
       {MatchFinderThreads::where_useful, MatchFinderThreads::none}) {
    for (int preset : {6, 9}) {
      int steps = 0;
      StringSink sink;
      auto encoder = Lzma2Encoder::create_continuation(
          {test_dictionary(preset), preset}, sink,
          [&]() -> Status {
            ++steps;
            return fail(refused);
          },
          threads);
      const Status outcome = encoder->write_history(bytes_of(history));
      ASSERT_FALSE(outcome) << preset;
      EXPECT_EQ(outcome.error(), refused);
      EXPECT_EQ(steps, 1) << preset;
      EXPECT_TRUE(sink.data.empty()) << preset;
    }
  }
  int chunks = 0;
  StringSink sink;
  auto encoder = Lzma2Encoder::create(
      {1 << 20, 1}, sink, [&]() -> Status { return ++chunks == 2 ? fail(refused) : Status{}; });
  const Status outcome = encoder->write(bytes_of(sample(2 << 20)));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), refused);
  EXPECT_EQ(chunks, 2);
  EXPECT_EQ(chunk_kind(sink.data[0]), 0xE0u);
  EXPECT_GT(encoder->encoded_bytes(), 0u);
  EXPECT_LE(encoder->encoded_bytes(), 2u * 256 * 1024);
}

// The tree search of presets 6 and 9 run on the encoding thread writes the
// bytes its two threads write, starting no thread: for every kind of input,
// for a continuation primed with history, and on one encoder restarted for
// each stream after a stream it left unfinished. With a dictionary of 1 MiB
// the input of 6 MiB moves the match finder's window twice.
TEST(Lzma2, TheTreeSearchWithoutThreadsWritesTheSameBytes) {
  if (platform::usable_processors() < 2) GTEST_SKIP() << "the threads would not start here";
  std::ifstream executable("/proc/self/exe", std::ios::binary);
  std::string binary(1'500'000, '\0');
  executable.read(binary.data(), static_cast<std::streamsize>(binary.size()));
  binary.resize(static_cast<std::size_t>(executable.gcount()));
  struct Input {
    const char* name;
    std::string history;  // empty: not a continuation
    std::string data;
  };
  const Input inputs[] = {
      {"empty", "", ""},
      {"tiny", "", "hello, hello, hello, hello, hello"},
      {"text", "", sample(700'000)},
      {"binary", "", binary},
      {"incompressible", "", testing::random_bytes(300'000)},
      {"mixed, 6 MiB", "", sample(3 << 20) + testing::random_bytes(1 << 20) + sample(2 << 20)},
      {"continuation", sample(1'300'000), sample(900'000).substr(200'000)},
      {"continuation of one byte", "x", "xxxxxxxxxxxxxxxx"},
  };
  const auto encode = [](Lzma2Encoder& encoder, const Input& input) {
    for (std::size_t at = 0; at < input.history.size(); at += 70'001) {
      EXPECT_TRUE(
          encoder.write_history(bytes_of(std::string_view(input.history).substr(at, 70'001))));
    }
    for (std::size_t at = 0; at < input.data.size(); at += 70'001) {
      EXPECT_TRUE(encoder.write(bytes_of(std::string_view(input.data).substr(at, 70'001))));
    }
    EXPECT_TRUE(encoder.finish());
  };
  // The threaded encoders' threads are joined as they go, though the system
  // may list them a moment longer: the count is awaited before each check,
  // which is made while the encoders without threads are alive, so that a
  // thread either had started would still be running.
  const std::size_t threads_before = testing::thread_count();
  for (int preset : {6, 9}) {
    const Lzma2Settings settings{1 << 20, preset};
    StringSink abandoned;
    ASSERT_TRUE(testing::threads_return_to(threads_before)) << preset;
    auto reused = Lzma2Encoder::create(settings, abandoned, {}, MatchFinderThreads::none);
    ASSERT_TRUE(reused.has_value());
    ASSERT_TRUE(reused->write(bytes_of(sample(1'000'000))));
    EXPECT_EQ(testing::thread_count(), threads_before) << preset;
    for (const Input& input : inputs) {
      const bool continuation = !input.history.empty();
      const auto create = continuation ? Lzma2Encoder::create_continuation : Lzma2Encoder::create;
      StringSink threaded;
      StringSink alone;
      StringSink restarted;
      {
        auto encoder = create(settings, threaded, {}, MatchFinderThreads::where_useful);
        encode(*encoder, input);
      }
      ASSERT_TRUE(testing::threads_return_to(threads_before)) << preset << " " << input.name;
      auto alone_encoder = create(settings, alone, {}, MatchFinderThreads::none);
      encode(*alone_encoder, input);
      ASSERT_TRUE(reused->restart(restarted, continuation));
      encode(*reused, input);
      EXPECT_EQ(testing::thread_count(), threads_before) << preset << " " << input.name;
      EXPECT_TRUE(alone.data == threaded.data) << preset << " " << input.name;
      EXPECT_TRUE(restarted.data == threaded.data) << preset << " " << input.name;
      if (!continuation) {
        EXPECT_TRUE(decode_lzma2(alone.data, settings.dictionary_size, input.data.size()) ==
                    input.data)
            << preset << " " << input.name;
      }
    }
  }
}

// An encoder dropped between two steps of its priming, or while level 9's
// two match-finder threads wait for more input, ends those threads.
TEST(Lzma2, ADroppedEncoderEndsItsThreads) {
  if (platform::usable_processors() < 2) GTEST_SKIP() << "the threads would not start here";
  const std::string history = sample(5 << 19);
  const std::string segment = sample(7 << 19);
  const std::size_t threads_before = testing::thread_count();
  for (bool encoding : {false, true}) {
    StringSink sink;
    auto encoder = Lzma2Encoder::create_continuation({test_dictionary(9), 9}, sink);
    // 2.5 MiB of history: its first MiB is primed, the rest waits.
    for (std::size_t at = 0; at < history.size(); at += 1 << 19) {
      ASSERT_TRUE(encoder->write_history(bytes_of(history.substr(at, 1 << 19))));
    }
    if (encoding) {
      ASSERT_TRUE(encoder->write(bytes_of(segment)));
      EXPECT_FALSE(sink.data.empty());
    }
    EXPECT_EQ(testing::thread_count(), threads_before + 2) << encoding;
    encoder = fail(EngineError::message("stopped"));
    EXPECT_TRUE(testing::threads_return_to(threads_before)) << encoding;
  }
}

#ifndef _WIN32  // the xz program is the Linux one
TEST(Lzma2, StreamIsStandardRawLzma2) {
  const std::string data = sample(1'500'000);
  testing::ScratchDir dir;
  const auto stream_path = dir.write("stream.lzma2", compress(data, 9, 1 << 20));
  const std::string command = "xz --format=raw --lzma2=dict=1MiB -dc '" + stream_path.string() +
                              "' > '" + (dir / "out").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(testing::read_file(dir / "out"), data);
}
#endif

TEST(Sha256Test, KnownDigestInPieces) {
  auto sha = Sha256::create();
  ASSERT_TRUE(sha->update(bytes_of("ab")));
  ASSERT_TRUE(sha->update(bytes_of("c")));
  const Digest digest = sha->finish().value();
  static constexpr std::uint8_t expected[] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea,
                                              0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
                                              0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c,
                                              0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  EXPECT_TRUE(std::equal(digest.begin(), digest.end(), std::begin(expected)));
}

std::string deflate_raw(std::string_view data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(Inflate, DecodesStopsAtLimitAndReportsBadStreams) {
  const std::string data = sample(100'000);
  const std::string stream = deflate_raw(data);
  std::string out(data.size() + 1, '\0');
  auto target = std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size());

  EXPECT_EQ(inflate_raw(bytes_of(stream + "junk"), target).value(), data.size());
  EXPECT_EQ(out.substr(0, data.size()), data);
  EXPECT_EQ(inflate_raw(bytes_of(stream), target.first(1000)).value(), 1000u);
  EXPECT_EQ(inflate_raw(bytes_of(stream.substr(0, stream.size() / 2)), target).error().text(),
            "incomplete deflate stream");
  EXPECT_EQ(inflate_raw(bytes_of("\xFF\xFF\xFF"), target).error().text(), "corrupt deflate stream");
}

}  // namespace
}  // namespace zelt
