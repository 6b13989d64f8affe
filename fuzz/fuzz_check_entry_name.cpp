// check_entry_name on arbitrary names: whatever it accepts stays inside the
// folder it is unpacked into and names no path of another form.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "engine/format.hpp"
#include "engine/names.hpp"
#include "engine/text/unicode.hpp"
#include "harness.hpp"

namespace {

bool stays_inside(std::string_view component) {
  if (component.empty() || component == "." || component == "..") return false;
  if (component.back() == '.' || component.back() == ' ') return false;
  for (const char c : component) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '\\' || c == ':') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  // The rule sees valid UTF-8 only: the reader and the walk check that first.
  if (!zelt::is_utf8(name) || !zelt::check_entry_name(name)) return 0;
  if (name.empty() || name.size() > zelt::MAX_NAME_BYTES)
    zelt::fuzz::finding("a name of accepted length");
  if (static_cast<std::size_t>(std::ranges::count(name, '/')) >= zelt::MAX_NAME_COMPONENTS) {
    zelt::fuzz::finding("too many components accepted");
  }
  for (std::size_t start = 0; start <= name.size();) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    if (!stays_inside(name.substr(start, end - start)))
      zelt::fuzz::finding("an accepted component");
    start = end + 1;
  }
  return 0;
}
