#include <cstdio>
#include <optional>
#include <string>

#include "ui.hpp"

namespace zelt::ui {
namespace {

constexpr const char* USAGE = "pack OUT INPUT... | test ARCHIVE | extract ARCHIVE DIR";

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

Result<Report> usage_error() { return fail(EngineError::message(USAGE)); }

Result<Report> dispatch(const std::vector<OsPath>& args) {
  SilentObserver silent;
  const std::string word = command_word(args[0]);
  if (word == "pack") {
    if (args.size() == 2) return usage_error();
    const std::vector<OsPath> inputs(args.begin() + 2, args.end());
    return pack(inputs, args[1], CompressionLevel::Balance, silent);
  }
  if (word == "test") return test(args[1], silent);
  if (word == "extract") {
    if (args.size() != 3) return usage_error();
    return extract(args[1], args[2], silent);
  }
  return usage_error();
}

void write_line(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace

int run_command_line(const std::vector<OsPath>& args) {
  if (args.size() < 2) {
    run_window(args);
    return 0;
  }
  const Result<Report> outcome = dispatch(args);
  if (!outcome) {
    write_line(stderr, "Error: " + outcome.error().long_rendering());
    return 1;
  }
  write_line(stdout, format_report(*outcome));
  return 0;
}

}  // namespace zelt::ui
