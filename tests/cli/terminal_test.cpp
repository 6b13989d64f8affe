// The program on a terminal and under signals, run as a child process. On a
// pseudo-terminal it keeps a status line while it works and leaves only its
// outcome on the screen; a signal cancels the operation, which cleans up.
#ifndef _WIN32
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "zelt/engine.hpp"
#include "zelt/text.hpp"
#include "support/archive_builder.hpp"
#include "support/process.hpp"
#include "support/scratch.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using testing::Ending;
using testing::listing;
using testing::RunningProgram;
using testing::ScratchDir;

constexpr int COLUMNS = 60;
constexpr std::size_t MiB = 1 << 20;

// A pseudo-terminal COLUMNS wide that collects what the program writes.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = COLUMNS;
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
  }
  ~PseudoTerminal() {
    close_slave();
    if (master_ >= 0) close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int slave() const { return slave_; }
  // Once the program has it, the test's own copy would keep the terminal
  // open after the program ends.
  void close_slave() {
    if (slave_ >= 0) close(slave_);
    slave_ = -1;
  }

  // Collects what arrives within `wait_ms`; false once every writer is gone.
  bool collect(int wait_ms) {
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, wait_ms) <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  void collect_to_end() {
    while (collect(1000)) {
    }
  }
  const std::string& output() const { return output_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string output_;
};

std::size_t code_points(std::string_view text) {
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](char c) { return (c & 0xC0) != 0x80; }));
}

// What a terminal shows after `output`: lines of characters, a carriage
// return going back to the start of the line. Trailing blanks are dropped.
std::vector<std::string> screen_after(std::string_view output) {
  std::vector<std::vector<std::string>> rows(1);
  std::size_t column = 0;
  for (std::size_t at = 0; at < output.size();) {
    const char c = output[at];
    if (c == '\r' || c == '\n') {
      if (c == '\n') rows.emplace_back();
      column = 0;
      ++at;
      continue;
    }
    std::size_t end = at + 1;
    while (end < output.size() && (output[end] & 0xC0) == 0x80) ++end;
    std::vector<std::string>& row = rows.back();
    if (row.size() <= column) row.resize(column + 1, " ");
    row[column++] = std::string(output.substr(at, end - at));
    at = end;
  }
  std::vector<std::string> screen;
  for (const auto& row : rows) {
    std::string line;
    for (const std::string& cell : row) line += cell;
    screen.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  }
  while (!screen.empty() && screen.back().empty()) screen.pop_back();
  return screen;
}

// The status lines drawn: the pieces between carriage returns that start
// with a percentage.
std::vector<std::string> status_lines(const std::string& output) {
  static const std::regex status(R"(^ *[0-9]{1,3}%.*)");
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= output.size()) {
    const std::size_t end = std::min(output.find_first_of("\r\n", start), output.size());
    std::string piece = output.substr(start, end - start);
    if (std::regex_match(piece, status))
      lines.push_back(piece.substr(0, piece.find_last_not_of(' ') + 1));
    start = end + 1;
  }
  return lines;
}

std::string summary(std::uint64_t content, const fs::path& archive) {
  Report report;
  report.content_bytes = content;
  report.archive_bytes = fs::file_size(archive);
  return format_report(report);
}

// Whether the program has made its temporary item in `folder`: one named
// ".tmp..." there, or a file without a name that it holds open, which the
// system shows as "FOLDER/#NUMBER (deleted)".
bool holds_temporary(const RunningProgram& program, const fs::path& folder) {
  for (const auto& item : fs::directory_iterator(folder)) {
    if (item.path().filename().string().starts_with(".tmp")) return true;
  }
  std::error_code failure;
  const fs::path real_folder = fs::canonical(folder);
  const fs::path descriptors = "/proc/" + std::to_string(program.pid()) + "/fd";
  for (const auto& item : fs::directory_iterator(descriptors, failure)) {
    const fs::path target = fs::read_symlink(item.path(), failure);
    if (!failure && target.parent_path() == real_folder &&
        target.filename().string().starts_with("#"))
      return true;
  }
  return false;
}

// A descriptor of a new file for a program's output, closed with the owner.
class OutputFile {
 public:
  explicit OutputFile(const fs::path& path)
      : path_(path), fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)) {}
  ~OutputFile() { close(fd_); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  int fd() const { return fd_; }
  std::string text() const { return testing::read_file(path_); }

 private:
  fs::path path_;
  int fd_;
};

class Terminal : public ::testing::Test {
 protected:
  std::string path(std::string_view name) const { return (dir / name).string(); }

  // Runs zelt with both streams on a new terminal, or standard error into
  // `err` when given, and collects the terminal's output to the end.
  Ending run_on_terminal(const std::vector<std::string>& args, PseudoTerminal& terminal,
                         const OutputFile* err = nullptr) {
    RunningProgram program(ZELT_BINARY, args, terminal.slave(), err ? err->fd() : terminal.slave());
    terminal.close_slave();
    terminal.collect_to_end();
    return program.wait();
  }

  ScratchDir dir;
};

// The name is longer than the terminal, so the line must cut it.
constexpr std::string_view LONG_NAME =
    "in/a-file-whose-name-is-far-too-long-for-a-narrow-terminal-to-show.bin";

TEST_F(Terminal, ShowsAStatusLineAndLeavesOnlyTheSummary) {
  // Packing 24 MiB that do not compress keeps the file's name up for many
  // redraws, on every core the pool spreads its segments over.
  dir.write(LONG_NAME, testing::random_bytes(24 * MiB));
  const std::string archive = path("in.zelt");
  PseudoTerminal packing;
  ASSERT_EQ(run_on_terminal({"pack", archive, path("in")}, packing), (Ending{0, 0}));
  const std::vector<std::string> lines = status_lines(packing.output());
  ASSERT_GE(lines.size(), 2u) << packing.output();
  bool cut_name_shown = false;
  for (const std::string& line : lines) {
    EXPECT_LE(code_points(line), COLUMNS - 1u) << line;
    cut_name_shown |= line.find("  in/a-file-") != std::string::npos &&
                      line.find("…") != std::string::npos &&
                      line.find("-to-show.bin  ") != std::string::npos &&
                      line.find(" / 24.00 МиБ") != std::string::npos;
  }
  EXPECT_TRUE(cut_name_shown) << packing.output();
  EXPECT_EQ(screen_after(packing.output()), std::vector<std::string>{summary(24 * MiB, archive)});

  dir.make_dir("out");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"test", archive},
        std::vector<std::string>{"extract", archive, path("out")}}) {
    PseudoTerminal reading;
    ASSERT_EQ(run_on_terminal(args, reading), (Ending{0, 0})) << args[0];
    EXPECT_GE(status_lines(reading.output()).size(), 1u) << args[0];
    EXPECT_EQ(screen_after(reading.output()), std::vector<std::string>{summary(24 * MiB, archive)})
        << args[0];
  }
  EXPECT_EQ(testing::read_file(dir / "out/in_ZELT" / LONG_NAME), testing::random_bytes(24 * MiB));
}

TEST_F(Terminal, ErrorsToAFileKeepTheBytesOfBefore) {
  dir.write("in/data.bin", testing::random_bytes(3 * MiB));
  const std::string archive = path("in.zelt");
  {
    PseudoTerminal terminal;
    const OutputFile err(dir / "err");
    ASSERT_EQ(run_on_terminal({"pack", archive, path("in")}, terminal, &err), (Ending{0, 0}));
    EXPECT_EQ(terminal.output(), summary(3 * MiB, archive) + "\r\n");
    EXPECT_EQ(err.text(), "");
  }
  {
    PseudoTerminal terminal;
    const OutputFile err(dir / "err");
    ASSERT_EQ(run_on_terminal({"pack", archive, path("in")}, terminal, &err), (Ending{1, 0}));
    EXPECT_EQ(terminal.output(), "");
    EXPECT_EQ(err.text(), "Error: Архив с таким именем уже существует\n");
  }
  {
    const OutputFile out(dir / "out");
    const OutputFile err(dir / "err");
    RunningProgram program(ZELT_BINARY, {"test", archive}, out.fd(), err.fd());
    ASSERT_EQ(program.wait(), (Ending{0, 0}));
    EXPECT_EQ(out.text(), summary(3 * MiB, archive) + "\n");
    EXPECT_EQ(err.text(), "");
  }
}

// A name holding what a terminal would act on: in an error on the terminal
// it is shown escaped, the lines of the error kept; in an error to a file
// it is its bytes.
TEST_F(Terminal, ErrorsOnATerminalShowControlCharactersEscaped) {
  const std::string invalid = "Error: Недопустимое имя файла: ";
  const std::string missing = "\n\nCaused by:\n    No such file or directory (os error 2)";
  struct Case {
    std::string name;
    std::vector<std::string> screen;
    std::string in_file;
  };
  const Case cases[] = {
      {"a\x1b[2Jb", {invalid + path("a\\x1b[2Jb")}, invalid + path("a\x1b[2Jb") + "\n"},
      {"a\nb", {invalid + path("a\\nb")}, invalid + path("a\nb") + "\n"},
      {"a\u202Eb",
       {"Error: " + path("a\\u202eb"), "",
        "Caused by:", "    No such file or directory (os error 2)"},
       "Error: " + path("a\u202Eb") + missing + "\n"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> args{"pack", path("out.zelt"), path(c.name)};
    PseudoTerminal terminal;
    ASSERT_EQ(run_on_terminal(args, terminal), (Ending{1, 0})) << c.name;
    EXPECT_EQ(screen_after(terminal.output()), c.screen) << c.name;
    EXPECT_EQ(terminal.output().find_first_of("\x1b"), std::string::npos) << c.name;
    EXPECT_EQ(terminal.output().find("\u202E"), std::string::npos) << c.name;

    PseudoTerminal beside;
    const OutputFile err(dir / "err");
    ASSERT_EQ(run_on_terminal(args, beside, &err), (Ending{1, 0})) << c.name;
    EXPECT_EQ(err.text(), c.in_file) << c.name;
  }
}

// Waits until the running program has made its temporary item in `folder`;
// false if it ended first.
bool wait_for_temporary(RunningProgram& program, const fs::path& folder) {
  while (!holds_temporary(program, folder)) {
    if (program.ended()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class Interrupts : public Terminal {
 protected:
  Interrupts() {
    // Pack compresses 8 MiB that do not compress for seconds; extract writes
    // 30000 files, one progress event each, or as many folders and empty
    // files, which have no content to report but are entries all the same.
    dir.write("in/data.bin", testing::random_bytes(8 * MiB));
    testing::Body body(30001);
    testing::Body empty(30001);
    body.folder("d");
    empty.folder("d");
    for (int i = 0; i < 30000; ++i) {
      const std::string name = "d/" + std::to_string(i);
      body.file(name, "x");
      if (i % 2 == 0) {
        empty.folder(name);
      } else {
        empty.file(name, "");
      }
    }
    dir.write("many.zelt", testing::v3_archive(body));
    dir.write("empty.zelt", testing::v3_archive(empty));
    dir.make_dir("packed");
    dir.make_dir("extracted");
  }

  struct Operation {
    std::string name;
    std::vector<std::string> args;
    fs::path folder;  // where its temporary item appears
  };
  std::vector<Operation> operations() const {
    return {
        {"pack", {"pack", path("packed/in.zelt"), path("in")}, dir / "packed"},
        {"extract", {"extract", path("many.zelt"), path("extracted")}, dir / "extracted"},
        {"extract of empty entries",
         {"extract", path("empty.zelt"), path("extracted")},
         dir / "extracted"},
    };
  }
};

TEST_F(Interrupts, CancelTheOperationWhichLeavesNothing) {
  for (const Operation& operation : operations()) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      const OutputFile out(dir / "out");
      const OutputFile err(dir / "err");
      RunningProgram program(ZELT_BINARY, operation.args, out.fd(), err.fd());
      ASSERT_TRUE(wait_for_temporary(program, operation.folder))
          << operation.name << " ended too soon";
      program.send(signal);
      EXPECT_EQ(program.wait(), (Ending{128 + signal, 0})) << operation.name << " " << signal;
      EXPECT_EQ(err.text(), "Error: Операция отменена\n") << operation.name << " " << signal;
      EXPECT_EQ(out.text(), "");
      EXPECT_EQ(listing(operation.folder), std::vector<std::string>{})
          << operation.name << " " << signal;
    }
  }
}

TEST_F(Interrupts, OnATerminalTheErrorStandsAlone) {
  PseudoTerminal terminal;
  const Operation pack = operations()[0];
  RunningProgram program(ZELT_BINARY, pack.args, terminal.slave(), terminal.slave());
  terminal.close_slave();
  while (status_lines(terminal.output()).empty()) ASSERT_TRUE(terminal.collect(1000));
  ASSERT_TRUE(wait_for_temporary(program, pack.folder));
  program.send(SIGINT);
  terminal.collect_to_end();
  EXPECT_EQ(program.wait(), (Ending{130, 0}));
  EXPECT_EQ(screen_after(terminal.output()), std::vector<std::string>{"Error: Операция отменена"});
  EXPECT_EQ(listing(pack.folder), std::vector<std::string>{});
}

TEST_F(Interrupts, ASecondSignalEndsTheProgramAtOnce) {
  const OutputFile out(dir / "out");
  const OutputFile err(dir / "err");
  const Operation pack = operations()[0];
  RunningProgram program(ZELT_BINARY, pack.args, out.fd(), err.fd());
  ASSERT_TRUE(wait_for_temporary(program, pack.folder));
  // Both are pending together when the stopped program goes on, however
  // late the test itself gets the processor; whichever comes second ends
  // the program by its default action.
  program.send(SIGSTOP);
  program.send(SIGTERM);
  program.send(SIGINT);
  program.send(SIGCONT);
  const Ending ending = program.wait();
  EXPECT_EQ(ending.exit_status, -1);
  EXPECT_TRUE(ending.signal == SIGINT || ending.signal == SIGTERM) << ending.signal;
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(listing(pack.folder), std::vector<std::string>{}) << "the temporary file removed";
}

TEST_F(Interrupts, ASignalIgnoredFromTheStartStaysIgnored) {
  const OutputFile out(dir / "out");
  const OutputFile err(dir / "err");
  const Operation pack = operations()[0];
  RunningProgram program(ZELT_BINARY, pack.args, out.fd(), err.fd(), {SIGHUP});
  ASSERT_TRUE(wait_for_temporary(program, pack.folder));
  // Had the hang-up been caught, the interrupt would be a second signal.
  program.send(SIGHUP);
  program.send(SIGINT);
  EXPECT_EQ(program.wait(), (Ending{130, 0}));
  EXPECT_EQ(err.text(), "Error: Операция отменена\n");
  EXPECT_EQ(listing(pack.folder), std::vector<std::string>{});
}

}  // namespace
}  // namespace zelt
#endif
