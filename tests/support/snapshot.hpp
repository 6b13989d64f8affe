// Everything below a folder, so that a test can prove that an operation left
// it exactly as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace zelt::testing {

// The item's last-write time in nanoseconds since 1970.
std::uint64_t modified_ns(const std::filesystem::path& path);

// Every item below `folder`, links not followed, by relative name: "folder",
// "link to TARGET", or "file", its last-write time and its content.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder);

}  // namespace zelt::testing
