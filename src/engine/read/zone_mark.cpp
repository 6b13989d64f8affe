/*
 * Rebuilds a small Zone.Identifier text from the archive's own instead of copying it. The stream
 * is first brought to UTF-8, then read line by line for three known keys, and the result is
 * written anew from their values, so other sections and keys are dropped. The system's read and
 * write functions are handed out as a pair.
 */
#include "engine/read/zone_mark.hpp"

#include <vector>

#include "engine/text/utf16.hpp"
#include "zelt/text.hpp"

namespace zelt {
namespace {

constexpr std::string_view UTF16_BOM = "\xFF\xFE";
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

std::string_view trimmed(std::string_view text) {
  // Lines are split at LF alone, so the CR of a CR LF ending is removed here.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string as_utf8(std::string_view stream) {
  if (!stream.starts_with(UTF16_BOM)) {
    // Left in place, the mark would hide the "[" that opens the first line.
    if (stream.starts_with(UTF8_BOM)) stream.remove_prefix(UTF8_BOM.size());
    return std::string(stream);
  }
  stream.remove_prefix(UTF16_BOM.size());
  // The division drops an odd last byte, so the loop below never reads past the end.
  std::u16string units(stream.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    // The low byte comes first: 5B 00 gives U+005B, "[". The casts keep bytes from 0x80 up from
    // being sign-extended into the other half.
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(stream[2 * i]) |
                                     static_cast<unsigned char>(stream[2 * i + 1]) << 8);
  }
  return utf16_to_utf8(units, Unpaired::Replace);
}

}  // namespace

std::optional<std::string> zone_mark_to_copy(std::string_view stream) {
  const std::string text = as_utf8(stream);
  std::optional<std::string> zone;
  std::optional<std::string> referrer;
  std::optional<std::string> host;
  bool in_zone_transfer = false;
  // With no LF left, end is the text's size and start becomes one more, which ends the loop; the
  // last line needs no line ending.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = trimmed(std::string_view(text).substr(start, end - start));
    start = end + 1;
    if (line.starts_with('[')) {
      // Any other section header switches this off again, so its keys are ignored.
      in_zone_transfer = equal_ignoring_ascii_case(line, "[ZoneTransfer]");
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!in_zone_transfer || equals == std::string_view::npos) continue;
    const std::string_view key = trimmed(line.substr(0, equals));
    // Only the first "=" divides: "HostUrl=a=b" gives the value "a=b".
    const std::string value(trimmed(line.substr(equals + 1)));
    // When a key is repeated, the last value wins.
    if (equal_ignoring_ascii_case(key, "ZoneId")) zone = value;
    if (equal_ignoring_ascii_case(key, "ReferrerUrl")) referrer = value;
    if (equal_ignoring_ascii_case(key, "HostUrl")) host = value;
  }
  // An absent zone differs from both strings and ends here too, so *zone below has a value. The
  // comparison is textual: "03" is not accepted.
  if (zone != "3" && zone != "4") return std::nullopt;
  std::string mark = "[ZoneTransfer]\r\nZoneId=" + *zone + "\r\n";
  if (referrer) mark += "ReferrerUrl=" + *referrer + "\r\n";
  if (host) mark += "HostUrl=" + *host + "\r\n";
  return mark;
}

ZoneStreams system_zone_streams() {
  return {platform::read_zone_identifier, [](platform::File& file, std::string_view text) {
            return file.write_zone_identifier(text);
          }};
}

}  // namespace zelt
