// Temporary: accepts every name until the naming rule lands.
#include "engine/names.hpp"

namespace zelt {

Status check_entry_name(std::string_view) { return {}; }

}  // namespace zelt
