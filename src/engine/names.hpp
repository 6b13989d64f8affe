// The one naming rule for every name packed or read, and the walk that
// collects packing inputs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine.hpp"
#include "engine/format.hpp"

namespace zelt {

// Accepts a "/"-separated UTF-8 name that stays inside the folder it is
// unpacked into and names no device; otherwise "Недопустимый путь" or
// "Недопустимое имя файла".
Status check_entry_name(std::string_view name);

}  // namespace zelt
