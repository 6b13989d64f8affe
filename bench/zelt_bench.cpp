// The benchmarks' way into the engine: one operation per run, at any of the
// three compression levels (the command line always packs at level 6).
//
//   zelt-bench pack LEVEL OUT INPUT...
//   zelt-bench pack-workers WORKERS LEVEL OUT INPUT...   (the encoder's
//       workers fixed, for the chart of pack time against their number)
//   zelt-bench test ARCHIVE
//   zelt-bench extract ARCHIVE DIR
//
// Prints "content_bytes archive_bytes file_count" on success; on failure the
// error on standard error. Exit status 0, 1 on failure, 2 on misuse.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "zelt/engine.hpp"
#include "engine/write/pack_with_tuning.hpp"

namespace {

std::optional<zelt::CompressionLevel> level_named(std::string_view text) {
  if (text == "1") return zelt::CompressionLevel::Fast;
  if (text == "6") return zelt::CompressionLevel::Balance;
  if (text == "9") return zelt::CompressionLevel::Maximum;
  return std::nullopt;
}

std::optional<zelt::Result<zelt::Report>> run(const std::vector<std::string_view>& args) {
  zelt::SilentObserver silent;
  if (args.size() >= 4 && args[0] == "pack") {
    const auto level = level_named(args[1]);
    if (!level) return std::nullopt;
    const std::vector<zelt::OsPath> inputs(args.begin() + 3, args.end());
    return zelt::pack(inputs, zelt::OsPath(args[2]), *level, silent);
  }
  if (args.size() >= 5 && args[0] == "pack-workers") {
    const auto level = level_named(args[2]);
    zelt::EncoderTuning tuning;
    tuning.workers = static_cast<unsigned>(std::strtoul(std::string(args[1]).c_str(), nullptr, 10));
    if (!level || tuning.workers == 0) return std::nullopt;
    const std::vector<zelt::OsPath> inputs(args.begin() + 4, args.end());
    return zelt::pack(inputs, zelt::OsPath(args[3]), *level, silent, tuning);
  }
  if (args.size() == 2 && args[0] == "test") return zelt::test(zelt::OsPath(args[1]), silent);
  if (args.size() == 3 && args[0] == "extract") {
    return zelt::extract(zelt::OsPath(args[1]), zelt::OsPath(args[2]), silent);
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const auto result = run(args);
  if (!result) {
    std::fputs(
        "usage: zelt-bench pack 1|6|9 OUT INPUT... | pack-workers N 1|6|9 OUT INPUT... | test "
        "ARCHIVE | extract ARCHIVE DIR\n",
        stderr);
    return 2;
  }
  if (!*result) {
    std::fprintf(stderr, "Error: %s\n", result->error().long_rendering().c_str());
    return 1;
  }
  const zelt::Report& report = **result;
  std::printf("%llu %llu %u\n", static_cast<unsigned long long>(report.content_bytes),
              static_cast<unsigned long long>(report.archive_bytes), report.file_count);
  return 0;
}
