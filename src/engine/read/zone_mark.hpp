// The Mark of the Web carried over by an extraction: a file downloaded from
// the Internet (zone 3) or a restricted site (zone 4) has a Zone.Identifier
// stream, which Windows' protections read. Every file extracted from such an
// archive gets the same stream, so that the archive is no way around them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "zelt/engine.hpp"
#include "engine/platform/platform.hpp"

namespace zelt {

// The Zone.Identifier text to give the extracted files, from the archive's
// own (UTF-8, or UTF-16 after its byte order mark): the [ZoneTransfer]
// section's ZoneId, ReferrerUrl and HostUrl in that order, lines ending in
// CR LF. None unless the ZoneId is 3 or 4.
std::optional<std::string> zone_mark_to_copy(std::string_view stream);

// How an extraction reads the archive's stream and writes its files':
// through the platform layer, or a test's stand-in where the file system
// keeps no streams.
struct ZoneStreams {
  std::function<Result<std::optional<std::string>>(const OsPath& archive)> read;
  std::function<Status(platform::File& file, std::string_view text)> write;
};
ZoneStreams system_zone_streams();

}  // namespace zelt
