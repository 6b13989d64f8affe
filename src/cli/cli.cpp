#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "cli.hpp"
#include "listing_text.hpp"
#include "progress_line.hpp"
#include "terminal.hpp"
#include "version.hpp"
#include "zelt/text.hpp"

namespace zelt::ui {
namespace {

constexpr const char* USAGE = "pack OUT INPUT... | test ARCHIVE | extract ARCHIVE DIR";

constexpr std::string_view HELP_TEXT =
    "Usage: zelt pack OUT INPUT...     pack files and folders into the new archive OUT\n"
    "       zelt test ARCHIVE          verify every byte of ARCHIVE, writing nothing\n"
    "       zelt list ARCHIVE          verify ARCHIVE, then list what it holds\n"
    "       zelt extract ARCHIVE DIR   unpack ARCHIVE into a new folder inside DIR\n"
    "       zelt extract ARCHIVE DIR NAME...\n"
    "                                  unpack only the entries NAME (as list shows\n"
    "                                  them) and the folders above them\n"
    "       zelt [PATH]                open the window\n"
    "       zelt --job pack PATH... | --job extract ARCHIVE | --job test ARCHIVE\n"
    "       zelt --help | --version\n"
    "\n"
    "pack never replaces an existing file. test, list and extract check the\n"
    "archive's SHA-256 seal before they decode anything; extract creates a fresh\n"
    "folder STEM_ZELT, or \"STEM_ZELT (1)\" and so on, inside DIR every time, and\n"
    "a selected folder brings everything below it. list prints one line per\n"
    "entry: local last-write time, size in bytes (\"-\" for a folder) and name,\n"
    "with \"/\" after a folder's. On success a one-line summary goes to standard\n"
    "output, after list's lines.\n"
    "\n"
    "The --job forms are what the file manager's menu runs: the window packs\n"
    "the PATHs into NAME.zelt beside them, unpacks ARCHIVE into NAME_ZELT\n"
    "beside it or verifies it, showing the progress and the outcome and asking\n"
    "nothing; the exit status is the job's. NAME is the item's name (a file's\n"
    "without its extension), or that of the folder holding several items.\n"
    "\n"
    "Exit status: 0 on success, 1 on any error, 128 + N when stopped by signal N.\n"
    "\n"
    "Example: zelt pack photos.zelt Photos && zelt extract photos.zelt restored\n";

// The command word as text. On Linux arguments are bytes, and bytes that are
// not UTF-8 can never equal a command word, so they pass unchanged. On
// Windows they are UTF-16; every command word is ASCII, so an argument with
// anything else in it narrows to nothing, which matches none.
std::string command_word(const OsPath& argument) {
#ifdef _WIN32
  std::string word;
  for (wchar_t c : argument.native()) {
    if (c > 0x7F) return {};
    word.push_back(static_cast<char>(c));
  }
  return word;
#else
  return argument.native();
#endif
}

std::unexpected<EngineError> usage_error() { return fail(EngineError::message(USAGE)); }

// What a command prints on success: the summary line.
Result<std::string> summary(Result<Report> report) {
  if (!report) return fail(std::move(report.error()));
  return format_report(*report) + "\n";
}

// Stops the operation once an interrupt has come, and keeps the status line
// on the terminal, when standard error is one. Decided once at the start, so
// that output to a file stays exactly what it was.
// `interrupts` must outlive the observer.
class CommandLineObserver final : public ProgressObserver {
 public:
  // `busy_until` as for RemainingTime.
  CommandLineObserver(const cli::InterruptCatcher& interrupts, float busy_until)
      : interrupts_(interrupts),
        on_terminal_(cli::error_terminal_columns().has_value()),
        line_(cli::Clock::now(), busy_until) {}

  Status progress(float fraction, std::string_view label) override {
    return on_event(fraction, label, std::nullopt);
  }
  Status progress_in_bytes(float fraction, std::string_view label, StageBytes bytes) override {
    return on_event(fraction, label, bytes);
  }

  // Erases the status line, so that what follows stands alone.
  void clear() {
    if (drawn_columns_ == 0) return;
    cli::write_to(cli::StandardStream::Error,
                  "\r" + std::string(static_cast<std::size_t>(drawn_columns_), ' ') + "\r");
    drawn_columns_ = 0;
  }

 private:
  Status on_event(float fraction, std::string_view label, std::optional<StageBytes> bytes) {
    if (interrupts_.caught() != 0) return fail(EngineError::message(std::string(CANCELLED_TEXT)));
    const cli::Clock::time_point now = cli::Clock::now();
    if (on_terminal_ && line_.due(now)) draw(line_.compose(now, fraction, label, bytes, columns()));
    return {};
  }

  static int columns() { return cli::error_terminal_columns().value_or(0); }

  // Spaces cover what is left of a longer line drawn before.
  void draw(const std::string& line) {
    const int columns = cli::terminal_columns(line);
    const int cover = std::max(drawn_columns_ - columns, 0);
    cli::write_to(cli::StandardStream::Error,
                  "\r" + line + std::string(static_cast<std::size_t>(cover), ' '));
    drawn_columns_ = columns + cover;
  }

  const cli::InterruptCatcher& interrupts_;
  const bool on_terminal_;
  cli::ProgressLine line_;
  int drawn_columns_ = 0;
};

// The text to print on success: the summary line, after the entries for list.
Result<std::string> dispatch(const std::vector<OsPath>& args, ProgressObserver& observer) {
  const std::string word = command_word(args[0]);
  if (word == "pack") {
    if (args.size() == 2) return usage_error();
    const std::vector<OsPath> inputs(args.begin() + 2, args.end());
    return summary(pack(inputs, args[1], CompressionLevel::Balance, observer));
  }
  if (word == "test") return summary(test(args[1], observer));
  if (word == "list") {
    if (args.size() != 2) return usage_error();
    auto listing = list(args[1], observer);
    if (!listing) return fail(std::move(listing.error()));
    return cli::listing_text(*listing, local_calendar);
  }
  if (word == "extract") {
    if (args.size() < 3) return usage_error();
    // Entry names are UTF-8; an argument that is not can match none.
    std::vector<std::string> names;
    for (auto name = args.begin() + 3; name != args.end(); ++name) {
      names.push_back(display_text(*name));
    }
    return summary(extract(args[1], args[2], names, observer));
  }
  return usage_error();
}

// The text of a failed write to a standard stream, as the system gives it.
std::string write_error_text(std::error_code failure) {
  return os_error_text(failure.message(), failure.value());
}

// Where an error line cannot be written, nothing is left to tell.
void write_error_line(const std::string& text) {
  cli::write_to(cli::StandardStream::Error, text + "\n");
}

// The error in the command line's form. On a terminal, which would act on
// control characters and bidirectional overrides in a name, they are shown
// escaped; a file or a pipe gets the bytes as they are.
std::string error_text(const EngineError& error) {
  if (!cli::error_terminal_columns()) return error.long_rendering();
  const std::string text = cli::escaped_for_terminal(error.text());
  if (!error.cause()) return EngineError::message(text).long_rendering();
  return EngineError::with_cause(text, cli::escaped_for_terminal(*error.cause())).long_rendering();
}

// Writes `text` to standard output and closes it; a failure of any step,
// such as a full disk behind a redirection, is the command's failure.
int finish_with_output(std::string_view text) {
  std::error_code failure = cli::write_to(cli::StandardStream::Output, text);
  errno = 0;
  if (std::fclose(stdout) != 0 && !failure)
    failure = {errno != 0 ? errno : EIO, std::generic_category()};
  if (!failure) return 0;
  write_error_line("Error: " + write_error_text(failure));
  return 1;
}

// "--help", "-h" and "/?" ask for the usage text, "--version" for the version.
std::optional<std::string> answer_to_question(const OsPath& argument) {
  const std::string word = command_word(argument);
  if (word == "--help" || word == "-h" || word == "/?") return std::string(HELP_TEXT);
  if (word == "--version") return "zelt " + std::string(VERSION) + "\n";
  return std::nullopt;
}

}  // namespace

bool is_command_line(const std::vector<OsPath>& args) {
  if (args.size() == 1) return answer_to_question(args[0]).has_value();
  return args.size() >= 2 && command_word(args[0]) != "--job";
}

int run_command_line(const std::vector<OsPath>& args) {
  if (args.size() == 1) {
    if (const std::optional<std::string> answer = answer_to_question(args[0]))
      return finish_with_output(*answer);
  }
  std::optional<Result<std::string>> outcome;
  int interrupted_by = 0;
  {
    cli::InterruptCatcher interrupts;
    CommandLineObserver observer(interrupts,
                                 command_word(args[0]) == "pack" ? PACK_COMPRESSED_UP_TO : 1.0f);
    // The engine lets no exception out; this is the last resort for the
    // command line's own steps, so that the program never aborts.
    try {
      outcome = dispatch(args, observer);
    } catch (const std::bad_alloc&) {
      outcome = fail(EngineError::message("out of memory"));
    } catch (...) {
      outcome = fail(EngineError::message("unexpected failure"));
    }
    observer.clear();
    interrupted_by = interrupts.caught();
  }
  if (!*outcome) {
    write_error_line("Error: " + error_text(outcome->error()));
    return interrupted_by != 0 ? 128 + interrupted_by : 1;
  }
  return finish_with_output(**outcome);
}

}  // namespace zelt::ui
