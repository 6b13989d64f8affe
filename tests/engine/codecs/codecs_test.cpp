#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "engine/codecs/codecs.hpp"
#include "support/scratch.hpp"
#include "support/string_sink.hpp"
#include "support/string_source.hpp"

namespace zelt {
namespace {

using testing::bytes_of;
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
