/*
 * Checks how test() reads an archive: which damage it refuses and with what text, what its Report
 * holds, and what it tells the progress observer. Most tests describe entries with a Body, turn it
 * into archive bytes with v3_archive or v2_archive, and hand these to run_test, which writes them
 * to a scratch file and calls test() on its path. The outcome comes back as a Result, while
 * progress gathers in a RecordingObserver. The digest pass over the archive comes first and
 * entries are decoded after it, so the expected calls begin with the digest label.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <string>

#include "engine/format.hpp"
#include "support/operation_test.hpp"

namespace zelt {
namespace {

using namespace zelt::testing;
using namespace std::string_literals;

// The limit holds for a single file and for the sum of all files, and is itself still allowed: the
// cases below accept TIB and refuse TIB + 1.
constexpr std::uint64_t TIB = 1ull << 40;
const std::string NOT_AN_ARCHIVE = "Нужен архив ZELT v2 или v3";

// A version-3 archive holding one small file.
std::string small_archive() { return v3_archive(Body(2).folder("d").file("d/a.txt", "hello")); }

// `archive` with the byte at `index` replaced; the seal is not renewed.
std::string with_byte(std::string archive, std::size_t index, char value) {
  // The archive is taken by value, so the caller's string stays intact and can be changed again at
  // another index. The index must lie below the archive's size.
  archive[index] = value;
  return archive;
}

// GoogleTest builds a new fixture for each test, so observer_ starts without calls. Within one
// test it keeps the calls of every run, so a test that compares calls over several runs passes an
// observer of its own.
class ReadArchive : public ::testing::Test {
 protected:
  Result<Report> run_test(const std::string& archive) { return run_test(archive, observer_); }
  // The fixed name a.zelt is what ReportsFilesInStoredOrder expects in report->path.
  Result<Report> run_test(const std::string& archive, ProgressObserver& observer) {
    return test(scratch_.write("a.zelt", archive), observer);
  }
  // Success becomes the text "no error", so accepted and refused archives can share one table and
  // one comparison.
  std::string error_of(const std::string& archive) {
    auto report = run_test(archive);
    return report ? "no error" : report.error().text();
  }

  ScratchDir scratch_;
  RecordingObserver observer_;
};

#ifndef _WIN32  // FIFOs: POSIX only
// Nothing ever opens the pipe for writing, so a plain blocking open for reading would hang here
// instead of failing. The expected text is the one a 43-byte archive gets.
TEST_F(ReadArchive, RefusesAFifoWithoutWaitingForAWriter) {
  const auto pipe = scratch_.path() / "pipe.zelt";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto report = test(pipe, observer_);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().text(), "Слишком короткий архив");
}
#endif

TEST_F(ReadArchive, RefusesMalformedArchives) {
  const std::string name_32768(MAX_NAME_BYTES, 'n');
  // The whole stream of a valid body; one case below drops its last byte, the end-of-stream byte,
  // and nothing else.
  const std::string stream = lzma2_compressed(Body(1).folder("d").bytes());
  // The raw view's first 8192-byte fill ends at offset 8191, and the decoder's
  // first portion is offsets 12 to 8191. One uncompressed chunk (3 bytes) of
  // an 8176-byte body and the end-of-stream byte end exactly there, so a byte
  // after them reaches the raw view but not the decoder's buffer. The body's
  // count, name length, name "f", size and time take 25 bytes.
  const std::string stream_to_8192 =
      lzma2_uncompressed(Body(1).file("f", std::string(8176 - 25, 'x')).bytes());
  // The 12 bytes ahead of the stream and these 8180 make 8192. If the chunk's framing or the
  // entry's header changed size, the two boundary cases would miss the edge they are for, so the
  // size is asserted first.
  ASSERT_EQ(stream_to_8192.size(), 8180u);
  struct Case {
    const char* what;
    std::string archive;
    std::string message;
  };
  // Limits are tested in pairs, the last accepted value and the first refused one. An entry made
  // with header() declares a size but brings no content, so an accepted size shows as "failed to
  // fill whole buffer", the next error on the way. For the sum, "12345" takes 5 bytes: TIB - 5
  // more gives exactly 1 TiB, TIB - 4 one byte too many. The header bytes are changed under a
  // renewed seal, which leaves the changed byte as the only defect.
  const Case cases[] = {
      {"43 bytes", ("ZELT\x03\x0D\x0A\x1A"s + std::string(35, '\0')), "Слишком короткий архив"},
      {"44 bytes reach the seal", ("ZELT\x03\x0D\x0A\x1A"s + std::string(36, '\0')), SEAL_MISMATCH},
      {"version byte 1", resealed(with_byte(small_archive(), 4, 1)), NOT_AN_ARCHIVE},
      {"version byte 4", resealed(with_byte(small_archive(), 4, 4)), NOT_AN_ARCHIVE},
      {"magic tail changed", resealed(with_byte(small_archive(), 7, 0x1B)), NOT_AN_ARCHIVE},
      {"dictionary 4095", v3_archive(Body(1).folder("d"), 4095), "Неверный размер словаря"},
      {"dictionary 67108865", v3_archive(Body(1).folder("d"), 67108865), "Неверный размер словаря"},
      {"entry count 0", v3_archive(Body(0)), "Неверное число объектов"},
      {"entry count 500001", v3_archive(Body(500001).folder("d")), "Неверное число объектов"},
      {"entry count 500000 is accepted; the missing entries fail",
       v3_archive(Body(500000).folder("d")), "failed to fill whole buffer"},
      {"name length 32769, refused before it is read", v3_archive(Body(1).raw(u32(32769))),
       "Превышен лимит имён"},
      {"name of 32768 bytes is accepted", v3_archive(Body(1).folder(name_32768)), "no error"},
      {"name cut inside a character", v3_archive(Body(1).folder("ab\xE2\x82")),
       "incomplete utf-8 byte sequence from index 2"},
      {"name with a bad second byte", v3_archive(Body(1).folder("ab\xE0\x80z")),
       "invalid utf-8 sequence of 1 bytes from index 2"},
      {"name with a bad fourth byte", v3_archive(Body(1).folder("a\xF0\x9F\x98z")),
       "invalid utf-8 sequence of 3 bytes from index 1"},
      {"empty name", v3_archive(Body(1).folder("")), "Недопустимый путь"},
      {"a name climbing out", v3_archive(Body(2).folder("a").file("a/../b", "")),
       "Недопустимое имя файла"},
      {"a device name", v3_archive(Body(1).file("con.txt", "")), "Недопустимое имя файла"},
      {"folders differing in case", v3_archive(Body(2).folder("Docs").folder("docs")),
       "Конфликт имён"},
      {"files differing in non-ASCII case", v3_archive(Body(2).file("Ä.txt", "").file("ä.txt", "")),
       "Конфликт имён"},
      {"a name repeated", v3_archive(Body(2).file("a", "").file("a", "")), "Конфликт имён"},
      {"parent differs in case", v3_archive(Body(2).folder("Docs").file("docs/a.txt", "")),
       "Нет родительской папки"},
      {"a file as parent", v3_archive(Body(2).file("a.txt", "").file("a.txt/b", "")),
       "Нет родительской папки"},
      {"file before its folder", v3_archive(Body(2).file("x/y", "").folder("x")),
       "Нет родительской папки"},
      {"missing grandparent", v3_archive(Body(2).folder("a").folder("a/b/c")),
       "Нет родительской папки"},
      {"a file above 1 TiB", v3_archive(Body(1).header("big", TIB + 1)), "Лимит 1 ТиБ"},
      {"a file of exactly 1 TiB is accepted; its content is missing",
       v3_archive(Body(1).header("big", TIB)), "failed to fill whole buffer"},
      {"files summing above 1 TiB", v3_archive(Body(2).file("a", "12345").header("b", TIB - 4)),
       "Лимит 1 ТиБ"},
      {"files summing to 1 TiB are accepted",
       v3_archive(Body(2).file("a", "12345").header("b", TIB - 5)), "failed to fill whole buffer"},
      {"content cut short", v3_archive(Body(1).header("a", 10).raw("abc")),
       "failed to fill whole buffer"},
      {"fewer entries than counted", v3_archive(Body(2).folder("d")),
       "failed to fill whole buffer"},
      {"corrupt stream", v3_archive_of_stream("\x03\x00\x00"s), "corrupt lzma2 stream"},
      {"stream without its end-of-stream byte",
       v3_archive_of_stream(stream.substr(0, stream.size() - 1)), "failed to fill whole buffer"},
      {"data after the last entry", v3_archive(Body(1).folder("d").raw("x")), "Лишние данные"},
      {"a byte between stream and seal", v3_archive(Body(1).folder("d"), 1 << 20, "x"),
       "Лишние блоки"},
      {"a byte after the decoder's last portion", v3_archive_of_stream(stream_to_8192 + "x"),
       "Лишние блоки"},
      {"stream ending with the decoder's last portion", v3_archive_of_stream(stream_to_8192),
       "no error"},
      {"version 2: data after the last entry", v2_archive(Body(1).folder("d").raw("x")),
       "Лишние данные"},
      {"version 2: block error", v2_archive(Body(1).header("a", 5).raw(block(7, "abcde"))),
       "Неизвестный метод"},
      {"version 2: blocks missing", v2_archive(Body(1).header("a", 5)),
       "failed to fill whole buffer"},
  };
  // EXPECT_EQ rather than ASSERT_EQ lets the remaining cases run after a mismatch, and c.what
  // names the one that failed.
  for (const Case& c : cases) EXPECT_EQ(error_of(c.archive), c.message) << c.what;
}

TEST_F(ReadArchive, LimitsAllNamesTo64MiB) {
  // 2048 names of 32768 bytes reach the limit exactly; one more byte is too many.
  Body body(2049);
  // 2048 * 32768 is 67108864 bytes, 64 MiB. The number in front keeps the names distinct, since
  // the filler 'n' is no digit: 1 gives "1nnn…" and 10 gives "10nn…". Equal names would end in a
  // name conflict before the limit is reached.
  for (int i = 0; i < 2048; ++i) {
    std::string name = std::to_string(i);
    name.resize(MAX_NAME_BYTES, 'n');
    body.file(name, "");
  }
  // This one-byte name is the 2049th entry, as counted in the body, so the limit is the only thing
  // wrong with the archive.
  body.file("x", "");
  EXPECT_EQ(error_of(v2_archive(body)), "Превышен лимит имён");
}

TEST_F(ReadArchive, EverySingleByteChangeFailsBeforeAnyEntry) {
  const std::string archive = small_archive();
  for (std::size_t i = 0; i < archive.size(); ++i) {
    // A new observer for each changed byte keeps the calls of earlier rounds out of the label
    // check.
    RecordingObserver observer;
    // XOR with 1 flips the lowest bit, so the byte differs from the original whatever its value
    // was.
    auto report = run_test(with_byte(archive, i, static_cast<char>(archive[i] ^ 1)), observer);
    ASSERT_FALSE(report.has_value()) << i;
    // Version byte 3 becomes 2: still a valid magic, so the seal decides.
    const bool magic_broken = i < 8 && i != 4;
    // Seven of the first eight bytes break the magic. A change in any later byte, those of the
    // seal included, is found by comparing the seal.
    EXPECT_EQ(report.error().text(), magic_broken ? NOT_AN_ARCHIVE : SEAL_MISMATCH) << i;
    // An entry that had been started would show its own name as a label. The loop also accepts an
    // observer without calls.
    for (const auto& call : observer.calls) EXPECT_EQ(call.label, "Проверка SHA-256") << i;
  }
}

// The names are in neither alphabetical nor folder order, so a report that sorted them would fail.
// Folders count neither as names nor as files: six entries give three files, with 5 + 0 + 2 = 7
// bytes.
TEST_F(ReadArchive, ReportsFilesInStoredOrder) {
  const std::string archive = v3_archive(Body(6)
                                             .folder("b")
                                             .folder("b/c")
                                             .file("b/c/x.txt", "12345")
                                             .file("a.bin", "")
                                             .folder("e")
                                             .file("b/z", "xy"));
  auto report = run_test(archive);
  ASSERT_TRUE(report.has_value()) << report.error().text();
  EXPECT_EQ(report->path, scratch_ / "a.zelt");
  EXPECT_EQ(report->names, (std::vector<std::string>{"b/c/x.txt", "a.bin", "b/z"}));
  EXPECT_EQ(report->file_count, 3u);
  EXPECT_EQ(report->content_bytes, 7u);
  EXPECT_EQ(report->archive_bytes, archive.size());
}

// Only the list of names is capped; file_count goes on to 5001. The body counts 5002 entries, the
// folder and the files d/0 to d/5000, so the last name listed is d/4999.
TEST_F(ReadArchive, ListsTheFirst5000FileNames) {
  Body body(5002);
  body.folder("d");
  for (int i = 0; i < 5001; ++i) body.file("d/" + std::to_string(i), "");
  auto report = run_test(v3_archive(body));
  ASSERT_TRUE(report.has_value()) << report.error().text();
  EXPECT_EQ(report->file_count, 5001u);
  // ASSERT, because front() and back() below are undefined on an empty vector.
  ASSERT_EQ(report->names.size(), 5000u);
  EXPECT_EQ(report->names.front(), "d/0");
  EXPECT_EQ(report->names.back(), "d/4999");
}

TEST_F(ReadArchive, ReportsProgressPerChunkAndForEachEntryWithoutContent) {
  // One byte over 2 MiB forces a third portion. Each call comes with the share done before its
  // portion, so d/big is reported at 0, 1 and 2 MiB: 0.532, then about 0.078 more each time. The
  // end of the last entry brings no call, so the list stops at 0.844 and not at 1.
  const std::uint64_t big = 2 * MIB + 1;
  const std::string archive = v3_archive(Body(5)
                                             .folder("d")
                                             .file("d/empty", "")
                                             .file("d/big", std::string(big, 'b'))
                                             .folder("e")
                                             .file("s", "0123456789"));
  ASSERT_TRUE(run_test(archive).has_value());
  // The entries share 0.22 to 1, 0.156 each; d/big is the third of five,
  // read in portions of 1 MiB, 1 MiB and 1 byte. A folder or an empty file
  // is reported once, as done.
  const std::vector<ProgressCall> expected{
      {0.0f, "Проверка SHA-256"}, {0.376f, "d"},          {0.532f, "d/empty"}, {0.532f, "d/big"},
      {0.60999996f, "d/big"},     {0.68799993f, "d/big"}, {0.844f, "e"},       {0.844f, "s"},
  };
  EXPECT_TRUE(calls_near(observer_.calls, expected));
}

TEST_F(ReadArchive, ReportsTheDigestPassPerMebibyte) {
  // Version 2 is stored as it is, so the archive is as large as its content.
  const std::string content(2 * MIB + MIB / 2, 'c');
  const std::string archive = v2_archive(Body(1).v2_file("f", content));
  // Magic, count, the entry's header and its block's header: 38 bytes
  // before the content, the seal after it.
  ASSERT_EQ(archive.size(), 38 + content.size() + 32);
  ASSERT_TRUE(run_test(archive).has_value());
  // The digest pass covers 0 to 0.22 over the 2621478 bytes before the seal.
  const std::vector<ProgressCall> expected{
      {0.0f, "Проверка SHA-256"},
      {0.08799872f, "Проверка SHA-256"},
      {0.17599745f, "Проверка SHA-256"},
      {0.22f, "f"},
  };
  EXPECT_TRUE(calls_near(observer_.calls, expected));
  // The archive before its seal in both passes; decoding has read at least
  // the header when the entry begins, and never the seal.
  const std::uint64_t before_seal = archive.size() - 32;
  // One element for each of the four calls above: three of the digest pass, at 0, 1 and 2 MiB, and
  // one for the single block of f.
  ASSERT_EQ(observer_.bytes.size(), 4u);
  EXPECT_EQ(observer_.bytes[0], (StageBytes{0, before_seal}));
  EXPECT_EQ(observer_.bytes[1], (StageBytes{MIB, before_seal}));
  EXPECT_EQ(observer_.bytes[2], (StageBytes{2 * MIB, before_seal}));
  // The element is optional, so it is checked before it is dereferenced.
  ASSERT_TRUE(observer_.bytes[3]);
  EXPECT_EQ(observer_.bytes[3]->total, before_seal);
  EXPECT_GE(observer_.bytes[3]->done, 8u);
  EXPECT_LE(observer_.bytes[3]->done, before_seal);
}

TEST_F(ReadArchive, StopsAtTheObserversError) {
  // `stop` returns true for the call at which the observer refuses to go on. `calls` includes that
  // call, as it is recorded too.
  struct Case {
    const char* what;
    std::function<bool(const ProgressCall&)> stop;
    std::size_t calls;
  };
  const Case cases[] = {
      {"first call", [](const ProgressCall&) { return true; }, 1},
      {"in the middle of a file",
       [](const ProgressCall& c) { return c.label == "f" && c.fraction > 0.4f; }, 3},
  };
  // The calls are the digest at 0, f at 0.22, then f at 0.22 + 0.78 / 3 = 0.48 after the first of
  // three MiB. That is the first above 0.4, so the second case stops at its third call.
  const std::string archive = v3_archive(Body(1).file("f", std::string(3 * MIB, 'f')));
  for (const Case& c : cases) {
    RecordingObserver observer(c.stop);
    auto report = run_test(archive, observer);
    ASSERT_FALSE(report.has_value()) << c.what;
    EXPECT_EQ(report.error(), EngineError::message("Операция отменена")) << c.what;
    EXPECT_EQ(observer.calls.size(), c.calls) << c.what;
  }
}

TEST_F(ReadArchive, ReadsVersion2BlocksOfEveryMethod) {
  const std::string a(4 * MIB, 'a');
  const std::string lz_content = "x" + std::string(10, 'x') + "abcabcabca";
  Body body(4);
  // In d/lz each match copies from the output already written: distance 1, length 10 repeats the
  // "x" ten times, and distance 3, length 7 continues "abc" with "abcabca". Both are longer than
  // their distance, so they read bytes that the same match has just produced. The sizes are 11 and
  // 10 bytes, as the header declares.
  body.folder("d")
      .v2_file("d/ten-mib", std::string(10 * MIB, 't'))
      .header("d/two-blocks", 4 * MIB + 1)
      .raw(deflate_block(a) + stored_block("!"))
      .header("d/lz", 11 + 10)
      .raw(block(1, lz_literals("x") + lz_match(1, 10) + lz_literals("abc") + lz_match(3, 7)));
  auto report = run_test(v2_archive(body));
  ASSERT_TRUE(report.has_value()) << report.error().text();
  // 10 MiB from d/ten-mib, 4 MiB + 1 from d/two-blocks and 21 bytes from d/lz.
  EXPECT_EQ(report->content_bytes, 14 * MIB + 1 + 21);
  std::vector<std::string> labels;
  for (const auto& call : observer_.calls) labels.push_back(call.label);
  // One call per block: 4 MiB, 4 MiB and 2 MiB, then 4 MiB and 1 byte.
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "d/ten-mib"), 3);
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "d/two-blocks"), 2);
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "d/lz"), 1);
}

// Both ends of the range and a value between them. 4095 and 67108865, one step outside, are
// refused in RefusesMalformedArchives.
TEST_F(ReadArchive, AcceptsTheWholeDictionaryRange) {
  for (std::uint32_t dictionary : {4096u, 1u << 20, 67108864u}) {
    auto report = run_test(v3_archive(Body(1).file("f", "content"), dictionary));
    EXPECT_TRUE(report.has_value()) << dictionary;
  }
}

TEST_F(ReadArchive, MissingArchiveIsASystemFailure) {
  auto report = test(scratch_ / "none.zelt", observer_);
  ASSERT_FALSE(report.has_value());
  EXPECT_EQ(report.error().text(), testing::missing_item_text());
  // Opening fails before the digest pass makes its first call, so an observer sees nothing of an
  // archive that is not there.
  EXPECT_TRUE(observer_.calls.empty());
}

}  // namespace
}  // namespace zelt
