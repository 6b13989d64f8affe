// format_size and format_report on arbitrary byte counts, checked against
// the value the text stands for.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "zelt/engine.hpp"
#include "zelt/text.hpp"
#include "engine/format.hpp"
#include "harness.hpp"

namespace {

using zelt::fuzz::finding;

constexpr const char* UNITS[] = {"КиБ", "МиБ", "ГиБ", "ТиБ"};

// A text of two decimals and a unit must stand for `n` rounded at its unit.
void check_size_text(std::uint64_t n) {
  const std::string text = zelt::format_size(n);
  if (n < 1024) {
    if (text != std::to_string(n) + " Б") finding(text);
    return;
  }
  if (n >= 1ull << 50) {
    if (text != std::to_string(n)) finding(text);
    return;
  }
  const std::size_t space = text.find(' ');
  const std::size_t point = text.find('.');
  if (space == std::string::npos || point == std::string::npos || space != point + 3) finding(text);
  double scale = 1;
  for (const char* unit : UNITS) {
    scale *= 1024;
    if (text.substr(space + 1) != unit) continue;
    const double value = std::strtod(text.substr(0, space).c_str(), nullptr);
    // The value is shown to two decimals, so it may be off by half a hundredth.
    const double error = std::fabs(value * scale - static_cast<double>(n));
    if (value < 1 || value > 1024 || error > 0.005 * scale * (1 + 1e-9)) finding(text);
    return;
  }
  finding(text);
}

}  // namespace

// Two u64: the first for format_size, both as the sizes of a report.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size != 16) return 0;
  const std::span<const std::uint8_t, 16> input(data, 16);
  const std::uint64_t content = zelt::get_u64(input.first<8>());
  const std::uint64_t archive = zelt::get_u64(input.last<8>());
  check_size_text(content);
  zelt::Report report;
  report.content_bytes = content;
  report.archive_bytes = archive;
  const std::string summary = zelt::format_report(report);
  const std::string sizes =
      zelt::format_size(content) + " → " + zelt::format_size(archive) + "    •    ";
  if (!summary.starts_with(sizes)) finding(summary);
  if ((content == 0) != summary.ends_with("Нет данных")) finding(summary);
  return 0;
}
