#include "engine/write/entry_order.hpp"
#include "engine/write/pack.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <functional>
#include <regex>

#include "support/pack_decode.hpp"
#include "support/recording_observer.hpp"
#include "support/scratch.hpp"
#include "support/system.hpp"
#include "support/temporary.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using testing::ProgressCall;
using testing::random_bytes;
using testing::RecordingObserver;
using testing::ScratchDir;

constexpr std::uint64_t MiB = 1 << 20;
const EngineError CANCELLED = EngineError::message("Операция отменена");

// An observer that runs `action` once, at the first call labelled `label`.
RecordingObserver act_at(std::string label, std::function<Status()> action) {
  return RecordingObserver([label = std::move(label), action = std::move(action),
                            done = false](const ProgressCall& event) mutable -> Status {
    if (done || event.label != label) return {};
    done = true;
    return action();
  });
}

class PackTest : public ::testing::Test {
 protected:
  Result<Report> pack_inputs(const std::vector<fs::path>& inputs, ProgressObserver& observer,
                             CompressionLevel level = CompressionLevel::Balance) {
    return pack(inputs, output_, level, observer);
  }

  // The names in the archive's folder: the archive itself, or leftovers.
  std::vector<std::string> output_folder() const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(out_))
      names.push_back(item.path().filename().string());
    std::ranges::sort(names);
    return names;
  }

  ScratchDir scratch_;
  fs::path out_ = scratch_.make_dir("out");
  fs::path output_ = out_ / "a.zelt";
};

TEST_F(PackTest, WritesASealedArchiveInSortedOrder) {
  for (auto [name, content] :
       {std::pair{"a.txt", "alpha"}, {"B.TXT", "bravo!"}, {"d.md", "delta"}}) {
    scratch_.write(std::string("x/") + name, content);
  }
  scratch_.make_dir("x/z");
  testing::set_modified_ns(scratch_ / "x/a.txt", 1'700'000'000'123'456'789);
  SilentObserver observer;
  auto report = pack_inputs({scratch_ / "x"}, observer);
  ASSERT_TRUE(report) << report.error().short_rendering();

  EXPECT_EQ(report->path, output_);
  EXPECT_TRUE(report->names.empty());
  EXPECT_EQ(report->content_bytes, 16u);
  EXPECT_EQ(report->file_count, 3u);
  EXPECT_EQ(report->archive_bytes, fs::file_size(output_));
  EXPECT_EQ(output_folder(), std::vector<std::string>{"a.zelt"});

  auto archive = testing::decode_archive(output_);
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_EQ(archive->dictionary, MiB);
  EXPECT_EQ(report->archive_bytes, 12 + archive->payload_bytes + 32);
  std::vector<std::string> names;
  for (const auto& entry : archive->entries) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"x", "x/z", "x/d.md", "x/B.TXT", "x/a.txt"}));
  EXPECT_EQ(archive->entries[1].size, FOLDER_SIZE);
  EXPECT_EQ(archive->entries[3].content, "bravo!");
  EXPECT_EQ(archive->entries[4].size, 5u);
  EXPECT_EQ(archive->entries[4].time, 1'700'000'000'123'456'789u /
                                          testing::FILE_TIME_RESOLUTION_NS *
                                          testing::FILE_TIME_RESOLUTION_NS);
  // The stream opens with a dictionary reset and the properties lc 3, lp 0, pb 2.
  const std::string bytes = testing::read_file(output_);
  EXPECT_EQ(static_cast<unsigned char>(bytes[12]), 0xE0);
  EXPECT_EQ(static_cast<unsigned char>(bytes[17]), 0x5D);
}

TEST(SortEntries, FoldersByDepthThenFilesByExtensionAndName) {
  struct Case {
    std::vector<std::string> collected;  // a trailing "/" marks a folder
    std::vector<std::string> sorted;
  };
  const Case cases[] = {
      {{"x/", "x/a.txt", "x/B.TXT", "x/d.md", "x/z/"},
       {"x/", "x/z/", "x/d.md", "x/B.TXT", "x/a.txt"}},
      // Depth counts across inputs; files are not grouped by folder.
      {{"p/", "p/q/", "p/q/r/", "p/q/r/s/", "p/q/r/s/f.c", "t/", "t/u/", "t/a.c", "t/u/b.a"},
       {"p/", "t/", "p/q/", "t/u/", "p/q/r/", "p/q/r/s/", "t/u/b.a", "p/q/r/s/f.c", "t/a.c"}},
      // No extension sorts first; a leading dot opens no extension; non-ASCII
      // extensions are lower-cased too.
      {{"a/", "a/y.gz", "a/b.\u00C4B", "a/x.tar.GZ", "a/..z", "a/noext", "a/c.\u00E4a",
        "a/.profile"},
       {"a/", "a/.profile", "a/noext", "a/x.tar.GZ", "a/y.gz", "a/..z", "a/c.\u00E4a",
        "a/b.\u00C4B"}},
  };
  for (const Case& c : cases) {
    EntryList entries;
    for (std::string_view name : c.collected) {
      const bool folder = name.ends_with('/');
      entries.add(folder ? name.substr(0, name.size() - 1) : name, folder ? FOLDER_SIZE : 1, {}, 0);
    }
    sort_entries(entries);
    std::vector<std::string> sorted;
    for (const ArchiveEntry& entry : entries)
      sorted.push_back(std::string(entry.name) + (is_folder(entry) ? "/" : ""));
    EXPECT_EQ(sorted, c.sorted);
  }
}

TEST(DictionarySize, SmallestPowerOfTwoCoveringTheDataWithinTheLevelsCap) {
  struct Case {
    CompressionLevel level;
    std::uint64_t file_bytes;
    std::uint32_t dictionary;
  };
  using enum CompressionLevel;
  const Case cases[] = {
      {Fast, 0, MiB},
      {Fast, 3 * MiB, MiB},
      {Fast, 100 * MiB, MiB},
      {Balance, 0, MiB},
      {Balance, 3 * MiB, 4 * MiB},
      {Balance, 100 * MiB, 8 * MiB},
      {Maximum, 0, MiB},
      {Maximum, 3 * MiB, 4 * MiB},
      {Maximum, 100 * MiB, 64 * MiB},
      {Maximum, MiB, MiB},
      {Maximum, MiB + 1, 2 * MiB},
      {Maximum, 64 * MiB, 64 * MiB},
      {Maximum, ~0ull, 64 * MiB},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dictionary_size(c.file_bytes, c.level), c.dictionary)
        << static_cast<int>(c.level) << " " << c.file_bytes;
  }
}

TEST(CountTotals, NamesAndContentsWithinTheirLimits) {
  using Sizes = std::vector<std::pair<std::string_view, std::uint64_t>>;
  const auto list_of = [](const Sizes& sizes) {
    EntryList entries;
    for (const auto& [name, size] : sizes) entries.add(name, size, {}, 0);
    return entries;
  };
  struct Case {
    Sizes entries;
    std::string_view refusal;  // empty when accepted
    std::uint64_t file_bytes = 0;
  };
  const Case cases[] = {
      {{{"d", FOLDER_SIZE}, {"a", 1ull << 39}, {"b", 1ull << 39}}, "", 1ull << 40},
      {{{"a", 1ull << 39}, {"d", FOLDER_SIZE}, {"b", (1ull << 39) + 1}}, "Лимит 1 ТиБ"},
      {{{"a", ~0ull - 1}, {"b", 2}}, "Лимит 1 ТиБ"},
  };
  for (const Case& c : cases) {
    auto totals = count_totals(list_of(c.entries));
    if (c.refusal.empty()) {
      ASSERT_TRUE(totals) << totals.error().text();
      EXPECT_EQ(totals->file_count, 2u);
      EXPECT_EQ(totals->file_bytes, c.file_bytes);
    } else {
      ASSERT_FALSE(totals);
      EXPECT_EQ(totals.error().text(), c.refusal);
    }
  }

  // Names of the longest length up to the limit together, then one byte
  // more, refused before a content over its own limit.
  EntryList entries;
  const std::string longest(MAX_NAME_BYTES, 'n');
  entries.add(longest, FOLDER_SIZE, {}, 0);
  while (entries.size() < MAX_TOTAL_NAME_BYTES / MAX_NAME_BYTES) entries.add(longest, 0, {}, 0);
  auto totals = count_totals(entries);
  ASSERT_TRUE(totals) << totals.error().text();
  EXPECT_EQ(totals->file_count, 2047u);
  entries.add("x", ~0ull - 1, {}, 0);
  totals = count_totals(entries);
  ASSERT_FALSE(totals);
  EXPECT_EQ(totals.error().text(), "Превышен лимит имён");
}

TEST_F(PackTest, RefusesBeforeReadingAnyInput) {
  struct Case {
    std::string_view what;
    std::vector<fs::path> inputs;
    int level;
    std::function<void(const fs::path&)> occupy;
    std::string_view error;
  };
  const auto nothing = [](const fs::path&) {};
  const std::vector<fs::path> missing{"no-such-input"};
  const Case cases[] = {
      {"no inputs", {}, 6, nothing, "Выберите файлы"},
      {"unknown level", missing, 5, nothing, "Выберите файлы"},
      {"target is a file", missing, 6, [](const fs::path& p) { std::ofstream(p) << "old"; },
       "Архив с таким именем уже существует"},
      {"target is an empty folder", missing, 6, [](const fs::path& p) { fs::create_directory(p); },
       "Архив с таким именем уже существует"},
#ifndef _WIN32  // links: Windows' own table
      {"target is a dangling link", missing, 6,
       [](const fs::path& p) { fs::create_symlink("nowhere", p); },
       "Архив с таким именем уже существует"},
#endif
  };
  for (const Case& c : cases) {
    c.occupy(output_);
    const std::vector<std::string> before = output_folder();
    RecordingObserver observer;
    auto report = pack(c.inputs, output_, static_cast<CompressionLevel>(c.level), observer);
    ASSERT_FALSE(report) << c.what;
    EXPECT_EQ(report.error(), EngineError::message(std::string(c.error))) << c.what;
    EXPECT_TRUE(observer.calls.empty()) << c.what;
    EXPECT_EQ(output_folder(), before) << c.what;
    fs::remove(output_);
  }
}

// Such a path would fail only at the final move, after all the work.
TEST_F(PackTest, RefusesAnOutputThatNamesNoFile) {
  scratch_.write("x", "data");
  for (const fs::path& output : {fs::path(), out_ / "", out_ / ".", out_ / ".."}) {
    RecordingObserver observer;
    auto report = pack({scratch_ / "x"}, output, CompressionLevel::Balance, observer);
    ASSERT_FALSE(report) << output;
    EXPECT_EQ(report.error(), EngineError::message("Нет имени")) << output;
    EXPECT_TRUE(observer.calls.empty()) << output;
    EXPECT_TRUE(output_folder().empty()) << output;
  }
}

TEST_F(PackTest, RefusesInputsWithoutAUsableOrUniqueName) {
  scratch_.write("d1/Report", "1");
  scratch_.write("d2/REPORT", "2");
  scratch_.make_dir("d1/\u00C4rger");
  scratch_.write("d2/\u00E4RGER", "");
  struct Case {
    std::vector<fs::path> inputs;
    std::string error;
  };
  const std::string no_name = "Выберите папку внутри диска";
  const Case cases[] = {
      {{"/"}, no_name},
      {{"."}, no_name},
      {{scratch_ / "d1/.."}, no_name},
#ifdef _WIN32
      {{scratch_ / "d1", scratch_.path() / L"bad\xD800"}, no_name},  // an unpaired surrogate
#else
      {{scratch_ / "d1", scratch_ / "bad\xFF"}, no_name},
#endif
      {{scratch_ / "d1/Report", scratch_ / "d2/REPORT"}, "Повтор имени: REPORT"},
      {{scratch_ / "d1/Report", scratch_ / "d2/aux.txt"},
       "Недопустимое имя файла: " + testing::utf8_of(scratch_ / "d2/aux.txt")},
      {{scratch_ / "d1/Report", scratch_ / "d1/\u00C4rger/", scratch_ / "d2/\u00E4RGER"},
       "Повтор имени: \u00E4RGER"},
  };
  for (const Case& c : cases) {
    SilentObserver observer;
    auto report = pack_inputs(c.inputs, observer);
    ASSERT_FALSE(report) << c.error;
    EXPECT_EQ(report.error(), EngineError::message(c.error));
    EXPECT_TRUE(output_folder().empty());
  }
}

#ifndef _WIN32  // names equal but for case cannot lie side by side there
// Names equal in lower case would make every reading of the archive fail:
// they are refused while collecting, naming the one of the pair that the
// folder lists second and then the other, and nothing is written.
TEST_F(PackTest, RefusesNamesEqualInLowerCase) {
  struct Case {
    std::string_view what;
    std::vector<std::string> files;  // below the input x, parents made as needed
    std::array<std::string, 2> pair;
  };
  const Case cases[] = {
      {"ASCII case in one folder", {"README", "readme", "other"}, {"README", "readme"}},
      {"KELVIN SIGN and k", {"\u212A", "k"}, {"\u212A", "k"}},
      {"capital I with a dot and i with a combining dot",
       {"\u0130.txt", "i\u0307.txt"},
       {"\u0130.txt", "i\u0307.txt"}},
      {"capital sharp s and sharp s", {"\u1E9E", "\u00DF"}, {"\u1E9E", "\u00DF"}},
      {"a folder and a file", {"Docs/a.txt", "DOCS"}, {"Docs", "DOCS"}},
      {"deep inside only",
       {"a/b/c/Notes.txt", "a/b/c/NOTES.txt", "a/b/d/notes.txt", "A.txt"},
       {"a/b/c/Notes.txt", "a/b/c/NOTES.txt"}},
  };
  for (const Case& c : cases) {
    for (const std::string& file : c.files) scratch_.write("x/" + file, "1");
    SilentObserver observer;
    auto report = pack_inputs({scratch_ / "x"}, observer);
    ASSERT_FALSE(report) << c.what;
    // The item found second first, in the order the system lists them.
    const auto conflict = [&](const std::string& name, const std::string& earlier) {
      return EngineError::message("Конфликт имён: " + (scratch_ / ("x/" + name)).string() + " — " +
                                  (scratch_ / ("x/" + earlier)).string());
    };
    EXPECT_TRUE(report.error() == conflict(c.pair[0], c.pair[1]) ||
                report.error() == conflict(c.pair[1], c.pair[0]))
        << c.what << ": " << report.error().short_rendering();
    EXPECT_TRUE(output_folder().empty()) << c.what;
    fs::remove_all(scratch_ / "x");
  }
}

// Every refused item is found in one attempt: the first stands as the error,
// the others follow in its cause. A failure that stops the walk comes after
// the refusals before it; a cancel stands alone.
TEST_F(PackTest, NamesEveryRefusalAtOnce) {
  scratch_.write("x/sub/ok.txt", "ok");
  fs::create_symlink(scratch_ / "x", scratch_ / "link");
  ::mkfifo((scratch_ / "x/sub/pipe").c_str(), 0600);
  scratch_.write("x/con.txt", "");
  scratch_.write("other/x", "");
  const auto at = [&](const std::string& name) { return (scratch_ / name).string(); };
  struct Case {
    const char* what;
    std::vector<fs::path> inputs;
    EngineError error;
  };
  const Case cases[] = {
      {"one refusal stands as before",
       {scratch_ / "link"},
       EngineError::message("Ссылка: " + at("link"))},
      {"refusals in three inputs",
       {scratch_ / "link", scratch_ / "x/sub", scratch_ / "x/con.txt", scratch_ / "other/x"},
       EngineError::with_cause("Ссылка: " + at("link"),
                               "Ещё проблем: 2\n"
                               "Не файл и не папка: " +
                                   at("x/sub/pipe") +
                                   "\n"
                                   "Недопустимое имя файла: " +
                                   at("x/con.txt"))},
      {"a refusal, then one inside a folder, a name repeated and an input missing",
       {scratch_ / "link", scratch_ / "x", scratch_ / "other/x", scratch_ / "gone"},
       EngineError::with_cause("Ссылка: " + at("link"),
                               "Ещё проблем: 4\n"
                               "Недопустимое имя файла: " +
                                   at("x/con.txt") + "\nНе файл и не папка: " + at("x/sub/pipe") +
                                   "\nПовтор имени: x\n" + at("gone") + ": " +
                                   testing::missing_item_text())},
  };
  for (const Case& c : cases) {
    SilentObserver observer;
    auto report = pack_inputs(c.inputs, observer);
    ASSERT_FALSE(report) << c.what;
    EngineError expected = c.error;
    // The two refusals inside x come in the order the system lists them.
    if (report.error().cause() && expected.cause() &&
        report.error().cause()->find("pipe") < report.error().cause()->find("con.txt")) {
      std::string cause = *expected.cause();
      const std::string con = "Недопустимое имя файла: " + at("x/con.txt") + "\n";
      const std::string pipe = "Не файл и не папка: " + at("x/sub/pipe") + "\n";
      if (const auto both = cause.find(con + pipe); both != std::string::npos) {
        cause.replace(both, con.size() + pipe.size(), pipe + con);
        expected = EngineError::with_cause(expected.text(), cause);
      }
    }
    EXPECT_EQ(report.error(), expected) << c.what << ": " << report.error().long_rendering();
    EXPECT_TRUE(output_folder().empty()) << c.what;
  }

  RecordingObserver cancelling([](const ProgressCall&) { return true; });
  auto cancelled = pack_inputs({scratch_ / "link", scratch_ / "x"}, cancelling);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), EngineError::message("Операция отменена"));
}

// Past 20 further refusals only their number grows.
TEST_F(PackTest, ListsTwentyFurtherRefusals) {
  scratch_.make_dir("x");
  for (int n = 0; n < 30; ++n) {
    fs::create_symlink(scratch_ / "x", scratch_ / ("x/l" + std::to_string(n)));
  }
  SilentObserver observer;
  auto report = pack_inputs({scratch_ / "x"}, observer);
  ASSERT_FALSE(report);
  EXPECT_TRUE(report.error().text().starts_with("Ссылка: " + (scratch_ / "x/l").string()));
  ASSERT_TRUE(report.error().cause());
  const std::string& cause = *report.error().cause();
  EXPECT_TRUE(cause.starts_with("Ещё проблем: 29\nСсылка: ")) << cause;
  EXPECT_EQ(std::ranges::count(cause, '\n'), 20) << cause;
  EXPECT_TRUE(output_folder().empty());
}

// What the reader tells apart, pack keeps: these differ in lower case.
TEST_F(PackTest, KeepsNamesThatDifferInLowerCase) {
  for (std::string_view file : {"\u017F", "s", "\u00DF", "ss", "\u0130", "i", "\u03A3", "\u03C2"}) {
    scratch_.write("x/" + std::string(file), "1");
  }
  SilentObserver observer;
  auto report = pack_inputs({scratch_ / "x"}, observer);
  ASSERT_TRUE(report) << report.error().short_rendering();
  auto tested = test(output_, observer);
  ASSERT_TRUE(tested) << tested.error().short_rendering();
  EXPECT_EQ(tested->file_count, 8u);
}
#endif

TEST_F(PackTest, RefusesFilesThatChangeWhilePacked) {
  const fs::path a = scratch_ / "x/a.bin";
  const fs::path b = scratch_ / "x/b.txt";
  const fs::path sub = scratch_ / "x/sub";
  const fs::path y = scratch_ / "y.txt";
  const fs::path empty = scratch_ / "x/e.zz";  // after every other file
#ifndef _WIN32
  const auto replace_by_fifo = [](const fs::path& file) {
    fs::remove(file);
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  };
#endif
  struct Case {
    std::string_view what;
    std::function<void()> change;  // at the first portion of a
    EngineError error;
  };
  const Case cases[] = {
      {"rewritten", [&] { fs::last_write_time(a, fs::last_write_time(a) + std::chrono::hours(1)); },
       EngineError::message("Файл изменился: x/a.bin")},
      {"grown", [&] { std::ofstream(a, std::ios::app) << "+"; },
       EngineError::message("Файл изменился: x/a.bin")},
      {"shrunk", [&] { fs::resize_file(a, 1); },
       EngineError::message("failed to fill whole buffer")},
#ifndef _WIN32  // links: Windows' own table
      {"swapped for a link",
       [&] {
         fs::remove(b);
         fs::create_symlink(a, b);
       },
       EngineError::with_cause("x/b.txt", "Too many levels of symbolic links (os error 40)")},
#endif
      {"swapped for a folder",
       [&] {
         fs::remove(b);
         fs::create_directory(b);
       },
       EngineError::message("Файл изменился: x/b.txt")},
#ifndef _WIN32  // FIFOs and links: Windows' own table
      // Opening a FIFO for reading would wait for a writer for ever.
      {"swapped for a FIFO", [&] { replace_by_fifo(b); },
       EngineError::message("Файл изменился: x/b.txt")},
      {"a top-level file swapped for a FIFO", [&] { replace_by_fifo(y); },
       EngineError::message("Файл изменился: y.txt")},
      {"a top-level file swapped for a link",
       [&] {
         fs::remove(y);
         fs::create_symlink(a, y);
       },
       EngineError::with_cause("y.txt", "Too many levels of symbolic links (os error 40)")},
      {"a folder on the way swapped for a link",
       [&] {
         fs::rename(sub, scratch_ / "elsewhere");
         fs::create_directory_symlink(scratch_ / "elsewhere", sub);
       },
       EngineError::with_cause("x/sub/c.txt", "Not a directory (os error 20)")},
#endif
      {"removed", [&] { fs::remove(b); },
       EngineError::with_cause("x/b.txt", testing::missing_item_text())},
      // An empty file is not read beyond the look for a byte left.
      {"an empty file grown", [&] { std::ofstream(empty, std::ios::app) << "+"; },
       EngineError::message("Файл изменился: x/e.zz")},
      {"an empty file rewritten",
       [&] { fs::last_write_time(empty, fs::last_write_time(empty) + std::chrono::hours(1)); },
       EngineError::message("Файл изменился: x/e.zz")},
  };
  for (const Case& c : cases) {
    scratch_.write("x/a.bin", "abc");
    scratch_.write("x/b.txt", "bee");
    scratch_.write("x/sub/c.txt", "sea");
    scratch_.write("y.txt", "why");
    scratch_.write("x/e.zz", "");
    RecordingObserver observer = act_at("x/a.bin", [&] {
      c.change();
      return Status{};
    });
    auto report = pack_inputs({scratch_ / "x", y}, observer);
    ASSERT_FALSE(report) << c.what;
    EXPECT_EQ(report.error(), c.error) << c.what << ": " << report.error().short_rendering();
    EXPECT_TRUE(output_folder().empty()) << c.what;
    for (const char* item : {"x", "y.txt", "elsewhere"}) fs::remove_all(scratch_ / item);
  }
}

#ifndef _WIN32
// Files of /proc report no length and have content: each is read to be
// sure, and the first is refused as changed instead of being kept empty.
TEST_F(PackTest, RefusesAFileThatReportsNoLengthButHasContent) {
  RecordingObserver observer;
  auto report = pack_inputs({"/proc/sys/kernel/random"}, observer);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), EngineError::message("Файл изменился: random/boot_id"));
  EXPECT_TRUE(output_folder().empty());
}
#endif

TEST_F(PackTest, CancellingAtAnyStageLeavesNothingBehind) {
  scratch_.write("x/a.bin", "abc");
  const std::regex temporary_name(R"(\.tmp[A-Za-z0-9]{6})");
  for (const bool named : {true, false}) {
    if (!named && !testing::makes_nameless_files(out_)) continue;
    std::optional<testing::NamedTemporaryFiles> naming;
    if (named) naming.emplace();
    for (std::string_view stage :
         {"Подсчёт файлов", "x", "x/a.bin", "Завершение сжатия", "Проверка SHA-256"}) {
      std::vector<std::string> at_cancel;
      RecordingObserver observer = act_at(std::string(stage), [&] {
        at_cancel = output_folder();
        return Status(fail(CANCELLED));
      });
      auto report = pack_inputs({scratch_ / "x"}, observer);
      ASSERT_FALSE(report) << stage;
      EXPECT_EQ(report.error(), CANCELLED) << stage;
      EXPECT_EQ(observer.calls.back().label, stage) << "no call after the refusal";
      // A named temporary file lies beside the target while it is written.
      const std::size_t expected_temporaries = named && stage != "Подсчёт файлов" ? 1 : 0;
      ASSERT_EQ(at_cancel.size(), expected_temporaries) << stage;
      if (expected_temporaries) {
        EXPECT_TRUE(std::regex_match(at_cancel[0], temporary_name)) << at_cancel[0];
      }
      EXPECT_TRUE(output_folder().empty()) << stage;
    }
  }
}

TEST_F(PackTest, ReportsProgressInOrder) {
  const std::size_t big = MiB + MiB / 2;
  scratch_.write("x/big.bin", random_bytes(big));
  scratch_.write("x/empty.txt", "");
  scratch_.write("x/small.txt", "abc");
  RecordingObserver observer;
  auto report = pack_inputs({scratch_ / "x"}, observer, CompressionLevel::Fast);
  ASSERT_TRUE(report) << report.error().short_rendering();

  const float sealed = static_cast<float>(report->archive_bytes - 32);
  const float second_seal = static_cast<float>(report->archive_bytes - 32 - MiB);
  ASSERT_GT(report->archive_bytes, MiB + 32) << "random content must not shrink below one portion";
  ASSERT_LT(report->archive_bytes, 2 * MiB);
  // The calls while compressing, before each portion of 1 MiB or less and
  // before finishing, report the body's bytes encoded: the entry count, the
  // 4 entries' headers (20 bytes and the name each) and 1572867 content
  // bytes; the fraction is their share of 0.95. The encoder holds back what
  // it has not yet encoded, less than 768 KiB, until it finishes.
  const std::vector<std::string> labels{
      "Подсчёт файлов",  "x",           "x/big.bin",         "x/big.bin",
      "x/empty.txt",     "x/small.txt", "Завершение сжатия", "Проверка SHA-256",
      "Проверка SHA-256"};
  ASSERT_EQ(observer.calls.size(), labels.size());
  const std::uint64_t body = 4 + 4 * 20 + 1 + 9 + 11 + 11 + big + 3;
  std::uint64_t done_before = 0;
  for (std::size_t call = 1; call <= 6; ++call) {
    EXPECT_EQ(observer.calls[call].label, labels[call]) << call;
    ASSERT_TRUE(observer.bytes[call].has_value()) << call;
    const StageBytes bytes = *observer.bytes[call];
    EXPECT_EQ(bytes.total, body) << call;
    EXPECT_GE(bytes.done, done_before) << call;
    done_before = bytes.done;
    EXPECT_EQ(observer.calls[call].fraction,
              static_cast<float>(bytes.done) * 0.95f / static_cast<float>(body))
        << call;
  }
  EXPECT_EQ(observer.bytes[1]->done, 0u);
  EXPECT_EQ(observer.bytes[2]->done, 0u);
  // After the first MiB, what exceeds the 768 KiB held back is encoded.
  EXPECT_GT(observer.bytes[3]->done, 0u);
  EXPECT_LE(observer.bytes[3]->done, MiB);
  EXPECT_LT(body - observer.bytes[6]->done, 768u << 10);
  // The seal pass: the archive before its seal, its second call depending
  // on the archive's size, which the encoder decides.
  const std::uint64_t before_seal = report->archive_bytes - 32;
  EXPECT_EQ(observer.calls[7], (ProgressCall{0.96f, "Проверка SHA-256"}));
  EXPECT_NEAR(observer.calls[8].fraction, (1.0f - second_seal / sealed) * 0.04f + 0.96f, 1e-6f);
  EXPECT_EQ(observer.bytes[7], (StageBytes{0, before_seal}));
  EXPECT_EQ(observer.bytes[8], (StageBytes{MiB, before_seal}));
  EXPECT_EQ(observer.calls[0], (ProgressCall{0.0f, "Подсчёт файлов"}));
}

// Each level's settings reach the header and the encoder. Just over 8 MiB,
// so that the three dictionaries differ, and mostly zeros, so that packing
// is quick: Fast's 1 MiB cannot reach back to the first copy of a random
// block 1.75 MiB before its second, Balance's 8 MiB can.
TEST_F(PackTest, EachLevelReachesTheEncoder) {
  const std::string block = random_bytes(256 << 10);
  std::string content = block + std::string(3 * MiB / 2, '\0') + block;
  content.resize(8 * MiB + 1, '\0');
  scratch_.write("x/sparse.bin", content);
  struct Case {
    CompressionLevel level;
    std::uint32_t dictionary;
  };
  const Case cases[] = {
      {CompressionLevel::Fast, 1 << 20},
      {CompressionLevel::Balance, 8 << 20},
      {CompressionLevel::Maximum, 16 << 20},
  };
  std::vector<std::uint64_t> archive_bytes;
  for (const Case& c : cases) {
    fs::remove(output_);
    SilentObserver observer;
    auto report = pack_inputs({scratch_ / "x"}, observer, c.level);
    ASSERT_TRUE(report) << report.error().short_rendering();
    auto archive = testing::decode_archive(output_);
    ASSERT_TRUE(archive) << archive.error();
    EXPECT_EQ(archive->dictionary, c.dictionary) << static_cast<int>(c.level);
    ASSERT_EQ(archive->entries.size(), 2u);
    EXPECT_TRUE(archive->entries[1].content == content);
    archive_bytes.push_back(report->archive_bytes);
  }
  // Random bytes do not shrink: Fast stores both copies of the block,
  // Balance one.
  EXPECT_GT(archive_bytes[0], 512u << 10);
  EXPECT_LT(archive_bytes[1], 384u << 10);
}

TEST_F(PackTest, AnEmptyFileAloneIsReportedOnceBeforeFinishing) {
  scratch_.write("e", "");
  RecordingObserver observer;
  auto report = pack_inputs({scratch_ / "e"}, observer, CompressionLevel::Maximum);
  ASSERT_TRUE(report) << report.error().short_rendering();
  // Nothing of the body is encoded before the encoder finishes it. A slow
  // finish may repeat its label while the caller waits: the first call of
  // each label is the one that tells.
  std::vector<ProgressCall> firsts;
  for (const ProgressCall& call : observer.calls)
    if (firsts.empty() || firsts.back().label != call.label) firsts.push_back(call);
  const std::vector<ProgressCall> expected{{0.0f, "Подсчёт файлов"},
                                           {0.0f, "e"},
                                           {0.0f, "Завершение сжатия"},
                                           {0.96f, "Проверка SHA-256"}};
  EXPECT_EQ(firsts, expected);
  auto archive = testing::decode_archive(output_);
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_EQ(archive->dictionary, MiB);
  ASSERT_EQ(archive->entries.size(), 1u);
  EXPECT_EQ(archive->entries[0].name, "e");
  EXPECT_EQ(archive->entries[0].size, 0u);
}

TEST_F(PackTest, NeverReplacesATargetThatAppearsMeanwhile) {
  scratch_.write("x", "data");
  RecordingObserver observer = act_at("Проверка SHA-256", [&] {
    std::ofstream(output_) << "theirs";
    return Status{};
  });
  auto report = pack_inputs({scratch_ / "x"}, observer);
  ASSERT_FALSE(report);
  const std::string exists = testing::name_taken_text();
  EXPECT_EQ(report.error(),
            EngineError::with_cause("failed to persist temporary file: " + exists, exists));
  EXPECT_EQ(output_folder(), std::vector<std::string>{"a.zelt"});
  EXPECT_EQ(testing::read_file(output_), "theirs");
}

#ifndef _WIN32  // links: Windows' own table
// While the archive is sealed, its folder is moved away and a link to
// another folder takes its place: the archive still goes into the folder the
// pack started in, and whatever happens, no temporary file is left there.
TEST_F(PackTest, KeepsToTheOutputFolderItStartedIn) {
  scratch_.write("x", "data");
  struct Case {
    const char* what;
    bool name_taken_in_moved_folder;
    std::string error;  // short rendering, empty for success
  };
  const std::string exists = testing::name_taken_text();
  const Case cases[] = {
      {"moved", false, ""},
      {"moved, and the name taken there meanwhile", true,
       "failed to persist temporary file: " + exists + ": " + exists},
  };
  for (const Case& c : cases) {
    ScratchDir place;
    const fs::path out = place.make_dir("out");
    const fs::path decoy = place.make_dir("decoy");
    RecordingObserver observer = act_at("Проверка SHA-256", [&] {
      fs::rename(out, place / "moved");
      fs::create_directory_symlink(decoy, out);
      if (c.name_taken_in_moved_folder) std::ofstream(place / "moved" / "a.zelt") << "theirs";
      return Status{};
    });
    auto report = pack({scratch_ / "x"}, out / "a.zelt", CompressionLevel::Fast, observer);
    EXPECT_EQ(report ? "" : report.error().short_rendering(), c.error) << c.what;
    std::vector<std::string> moved;
    for (const auto& item : fs::directory_iterator(place / "moved"))
      moved.push_back(item.path().filename());
    EXPECT_EQ(moved, std::vector<std::string>{"a.zelt"}) << c.what;
    if (c.name_taken_in_moved_folder) {
      EXPECT_EQ(testing::read_file(place / "moved" / "a.zelt"), "theirs");
    } else {
      EXPECT_TRUE(testing::decode_archive(place / "moved" / "a.zelt")) << c.what;
    }
    EXPECT_TRUE(fs::is_empty(decoy)) << c.what;
  }
}
#endif

#ifndef _WIN32  // Windows renames the file held, whatever has its name
// Another file takes the temporary file's name while the archive is sealed
// ("mv .tmpX stolen; echo EVIL > .tmpX"): the pack fails, the target stays
// free and the other file is left as it is. A file without a name has no
// name to take.
TEST_F(PackTest, AFileInTheTemporaryNameIsNeverTheArchive) {
  scratch_.write("x", "data");
  {
    const testing::NamedTemporaryFiles naming;
    std::string name;
    RecordingObserver observer = act_at("Проверка SHA-256", [&] {
      name = output_folder()[0];
      fs::rename(out_ / name, scratch_ / "stolen");
      std::ofstream(out_ / name) << "EVIL";
      return Status{};
    });
    auto report = pack_inputs({scratch_ / "x"}, observer);
    ASSERT_FALSE(report);
    const std::string replaced =
        "the temporary item was replaced by another at path \"" + (out_ / name).string() + "\"";
    EXPECT_EQ(report.error(),
              EngineError::with_cause("failed to persist temporary file: " + replaced, replaced));
    EXPECT_EQ(output_folder(), std::vector<std::string>{name});
    EXPECT_EQ(testing::read_file(out_ / name), "EVIL");
    fs::remove(out_ / name);
  }
  if (!testing::makes_nameless_files(out_)) return;
  std::vector<std::string> while_sealing{"not looked at"};
  RecordingObserver observer = act_at("Проверка SHA-256", [&] {
    while_sealing = output_folder();
    return Status{};
  });
  auto report = pack_inputs({scratch_ / "x"}, observer);
  ASSERT_TRUE(report) << report.error().short_rendering();
  EXPECT_EQ(while_sealing, std::vector<std::string>{});
  EXPECT_TRUE(testing::decode_archive(output_));
}

// The name under which a process shows a file it holds without a name in
// `folder`, "FOLDER/#NUMBER (deleted)"; empty when it holds none.
std::string nameless_file_held(pid_t process, const fs::path& folder) {
  std::error_code failure;
  const fs::path real_folder = fs::canonical(folder);
  for (const auto& item :
       fs::directory_iterator("/proc/" + std::to_string(process) + "/fd", failure)) {
    const fs::path target = fs::read_symlink(item.path(), failure);
    if (!failure && target.parent_path() == real_folder &&
        target.filename().string().starts_with("#"))
      return target.filename().string();
  }
  return "";
}

// Killed while it compresses, a pack whose file has no name leaves nothing.
TEST_F(PackTest, AKilledPackLeavesNothing) {
  if (!testing::makes_nameless_files(out_)) GTEST_SKIP() << "no files without a name here";
  scratch_.write("x/big.bin", random_bytes(4 * MiB));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    // Two mebibytes into the content, it says so and waits to be killed.
    RecordingObserver observer([&, portions = 0](const ProgressCall& call) mutable -> Status {
      if (call.label == "x/big.bin" && ++portions == 3) {
        if (write(ready[1], "k", 1) != 1) _exit(2);
        for (;;) pause();
      }
      return {};
    });
    (void)pack_inputs({scratch_ / "x"}, observer);
    _exit(1);
  }
  close(ready[1]);
  char byte = 0;
  const bool compressing = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  const std::string held = compressing ? nameless_file_held(child, out_) : "";
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(compressing) << "the pack ended before it compressed";
  EXPECT_FALSE(held.empty()) << "the pack held no file in the output folder";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(output_folder(), std::vector<std::string>{});
}
#endif

TEST_F(PackTest, TargetWithoutAFolderIsWrittenInTheCurrentFolder) {
  const testing::NamedTemporaryFiles naming;
  scratch_.write("x", "data");
  const fs::path before = fs::current_path();
  fs::current_path(out_);
  std::vector<std::string> while_sealing;
  RecordingObserver observer = act_at("Проверка SHA-256", [&] {
    while_sealing = output_folder();
    return Status{};
  });
  auto report = pack({scratch_ / "x"}, "b.zelt", CompressionLevel::Balance, observer);
  fs::current_path(before);
  ASSERT_TRUE(report) << report.error().short_rendering();
  EXPECT_EQ(report->path, fs::path("b.zelt"));
  ASSERT_EQ(while_sealing.size(), 1u);
  EXPECT_TRUE(while_sealing[0].starts_with(".tmp"));
  EXPECT_EQ(output_folder(), std::vector<std::string>{"b.zelt"});
}

#ifndef _WIN32
// Linux only: Windows' own table extracts a 32768-byte name.
// Builds `depth` nested folders of long names below `root` through folder
// handles, as no single path to the bottom fits a system call; puts a file
// at the bottom and returns the archive name of that file under "deep".
std::string make_deep_tree(const fs::path& root, int depth, const std::string& component) {
  std::string name = "deep";
  int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < depth; ++level, name += "/" + component) {
    EXPECT_EQ(::mkdirat(dir, component.c_str(), 0755), 0);
    const int below = ::openat(dir, component.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(dir);
    dir = below;
  }
  const int file = ::openat(dir, "leaf.txt", O_WRONLY | O_CREAT | O_EXCL, 0644);
  EXPECT_EQ(::write(file, "bottom", 6), 6);
  ::close(file);
  ::close(dir);
  return name + "/leaf.txt";
}

TEST_F(PackTest, PacksTreesDeeperThanTheSystemPathLimit) {
  const fs::path deep = scratch_.make_dir("deep");
  const std::string leaf = make_deep_tree(deep, 30, std::string(200, 'd'));
  ASSERT_GT(leaf.size(), 6000u);
  SilentObserver observer;
  auto report = pack_inputs({deep}, observer);
  ASSERT_TRUE(report) << report.error().short_rendering();
  auto archive = testing::decode_archive(output_);
  ASSERT_TRUE(archive) << archive.error();
  ASSERT_EQ(archive->entries.size(), 32u);
  EXPECT_EQ(archive->entries.back().name, leaf);
  EXPECT_EQ(archive->entries.back().content, "bottom");
}
#endif

}  // namespace
}  // namespace zelt
