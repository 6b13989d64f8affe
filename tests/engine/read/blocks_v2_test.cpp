/*
 * Checks how one version 2 block is decoded: stored, LZ byte code or Deflate, each behind a
 * five-byte header of method and length. Most tests are tables that go through expect_cases to
 * decode, which turns the content or the error into one string, so that good and bad input are
 * compared the same way. The expected size is an input of its own, and a block must decode to
 * precisely that many bytes. The last test reads several blocks from one source, where the
 * position left by one call is where the next begins.
 */
#include "engine/read/blocks_v2.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/archive_builder.hpp"
#include "support/string_source.hpp"

namespace zelt {
namespace {

using namespace zelt::testing;
using namespace std::string_literals;

// The content a block decodes to, or its error text.
std::string decode(const std::string& bytes, std::size_t expected) {
  // Each call gets a fresh source, so bytes left over by a failed or padded block can't leak into
  // the next case.
  StringSource source(bytes);
  auto content = read_block(source, expected);
  if (!content) return "error: " + content.error().text();
  return std::string(content->begin(), content->end());
}

// One row of a table. The expected size is given apart from the block, so that a row can make the
// two disagree.
struct Case {
  const char* what;
  std::string block;
  std::size_t expected;
  std::string result;  // content, or "error: " and the message
};

// EXPECT rather than ASSERT, so one failing row doesn't hide those after it; `what` tells which
// row failed.
void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(decode(c.block, c.expected), c.result) << c.what;
}

TEST(ReadBlock, HeaderAndMethodChecks) {
  // The s suffix on the second row keeps its zero bytes: a plain literal would end at the first
  // one and repeat the empty case. The two rows of method 7 fix the order of the checks: the
  // payload is read before the method is judged, so a short payload wins over an unknown method.
  expect_cases({
      {"nothing to read", "", 5, "error: failed to fill whole buffer"},
      {"stored length cut short", "\x00\x05\x00"s, 5, "error: failed to fill whole buffer"},
      {"payload cut short", block_header(0, 5) + "abc", 5, "error: failed to fill whole buffer"},
      // Nothing follows the headers below: the length is refused before any
      // payload is read, and a 4 GiB length before anything is allocated.
      {"stored length 0", block_header(0, 0), 5, "error: Ошибка размера блока"},
      {"stored length above expected", block_header(0, 6), 5, "error: Ошибка размера блока"},
      {"stored length 4 GiB", block_header(0, 0xFFFFFFFF), 4 << 20, "error: Ошибка размера блока"},
      {"unknown method after its payload", block(7, "abcde"), 5, "error: Неизвестный метод"},
      {"unknown method, payload cut short", block_header(7, 5) + "ab", 5,
       "error: failed to fill whole buffer"},
      {"stored", stored_block("hello"), 5, "hello"},
      {"stored shorter than expected", stored_block("hell"), 5, "error: Неполный блок"},
  });
}

// A match token has its high bit set and carries length - 5 in the low seven bits, then a 24-bit
// distance. So \x83 copies 3 + 5 = 8 bytes, nine with the literal before it, and \xFE copies 126 +
// 5 = 131, which makes 132. A match may overlap its own output: after "abc", distance 3 and length
// 7 append "abcabca".
TEST(ReadBlock, LzByteCode) {
  const std::string a10(10, 'a');
  // The limits are tested one step beyond: distance 4 with three bytes written, a match to 3 + 6 =
  // 9 of 8 bytes, literals to 11 + 2 = 13 of 12. "\x05" and "ab" stand as two literals because a
  // hex escape would take the a and b as further digits.
  expect_cases({
      {"match repeats one byte", block(1, lz_literals("a") + lz_match(1, 10)), 11, "a" + a10},
      {"nine equal bytes", block(1, lz_literals("z") + "\x83" + u24(1)), 9, std::string(9, 'z')},
      {"overlapping match repeats a pattern", block(1, lz_literals("abc") + lz_match(3, 7)), 10,
       "abcabcabca"},
      {"matches from further back",
       block(1, lz_literals("abcdefgh") + lz_match(8, 5) + lz_match(13, 5)), 18,
       "abcdefghabcdeabcde"},
      {"longest short match", block(1, lz_literals("x") + "\xFE" + u24(1)), 132,
       std::string(132, 'x')},
      {"long match to exactly expected", block(1, lz_literals("ab") + lz_long_match(2, 1000)), 1002,
       [] {
         std::string s;
         for (int i = 0; i < 501; ++i) s += "ab";
         return s;
       }()},
      {"128-byte literal run", block(1, lz_literals(std::string(128, 'q')) + lz_match(1, 5)), 133,
       std::string(133, 'q')},
      {"first token a match", block(1, lz_match(1, 5) + lz_literals("abcdef")), 11,
       "error: Ошибка ссылки"},
      {"distance 0", block(1, lz_literals("abc") + lz_match(0, 5)), 8, "error: Ошибка ссылки"},
      {"distance beyond the output", block(1, lz_literals("abc") + lz_match(4, 5)), 8,
       "error: Ошибка ссылки"},
      {"long match of length 4", block(1, lz_literals("abc") + lz_long_match(1, 4)), 11,
       "error: Ошибка ссылки"},
      {"match past expected", block(1, lz_literals("abc") + lz_match(1, 6)), 8,
       "error: Ошибка ссылки"},
      {"literal run past the payload",
       block(1, lz_literals("a") + lz_match(1, 10) +
                    "\x05"
                    "ab"),
       20, "error: Ошибка блока"},
      {"literal run past expected",
       block(1, lz_literals("a") + lz_match(1, 10) + lz_literals("bc")), 12, "error: Ошибка блока"},
      {"match token cut short", block(1, lz_literals("a") + lz_match(1, 10).substr(0, 3)), 11,
       "error: failed to fill whole buffer"},
      {"long match token cut short", block(1, lz_literals("a") + lz_long_match(1, 10).substr(0, 6)),
       11, "error: failed to fill whole buffer"},
      {"output shorter than expected", block(1, lz_literals("a") + lz_match(1, 10)), 12,
       "error: Неполный блок"},
  });
}

// Output that is too short and output that is too long give the same error; damage to the stream
// itself has errors of its own. In \xFF the lowest bit marks the last block and the next two, both
// set, are the block type that Deflate reserves.
TEST(ReadBlock, Deflate) {
  const std::string text = "the quick brown fox jumps over the lazy dog, again and again and again";
  const std::string zeros(1 << 20, '\0');
  // The bare stream, without a block header, so that rows can append to it or cut it and still get
  // a header whose length matches the payload.
  const std::string stream = deflate_raw(text);
  expect_cases({
      {"exact", deflate_block(text), text.size(), text},
      {"bytes after the Deflate data are ignored", block(2, stream + "junk"), text.size(), text},
      {"one byte more than expected", deflate_block(text + "!"), text.size(),
       "error: Неполный блок"},
      {"stops early", deflate_block(text.substr(1)), text.size(), "error: Неполный блок"},
      // A megabyte of zeros in a thousand bytes: inflation stops at expected + 1.
      {"expands far beyond expected", deflate_block(zeros), 2000, "error: Неполный блок"},
      {"reserved block type", block(2, "\xFF\xFF\xFF"), 10, "error: corrupt deflate stream"},
      {"cut short", block(2, stream.substr(0, stream.size() / 2)), text.size(),
       "error: incomplete deflate stream"},
  });
}

TEST(ReadBlock, StopsRightAfterItsPayload) {
  const std::string third(100, '3');
  // One block of each method. The LZ payload is six bytes: two for the literal "x" with its token
  // and four for the match, which decodes to 1 + 5 = 6 bytes.
  StringSource source(stored_block("first") + block(1, lz_literals("x") + lz_match(1, 5)) +
                      deflate_block(third));
  for (std::string_view content :
       {std::string_view("first"), std::string_view("xxxxxx"), std::string_view(third)}) {
    auto block = read_block(source, content.size());
    ASSERT_TRUE(block.has_value()) << block.error().text();
    EXPECT_EQ(std::string(block->begin(), block->end()), content);
  }
  // Three headers of five bytes and payloads of 5, 6 and the Deflate size. A reader that took
  // bytes ahead of its payload would break the next block or this sum.
  EXPECT_EQ(source.consumed(), 5 + 5 + 5 + 6 + 5 + deflate_raw(third).size());
}

}  // namespace
}  // namespace zelt
