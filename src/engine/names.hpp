// The one naming rule for every name packed or read, and the walk that
// collects packing inputs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zelt/engine.hpp"
#include "engine/format.hpp"
#include "engine/name_set.hpp"

namespace zelt {

// Accepts a "/"-separated UTF-8 name that stays inside the folder it is
// unpacked into and names no device; otherwise "Недопустимый путь" or
// "Недопустимое имя файла".
Status check_entry_name(std::string_view name);

// The entry names of one archive, which must differ in more than case: names
// equal under full Unicode lower-casing (README and readme, KELVIN SIGN and
// k) would be one item where names ignore case. Packing and reading compare
// names with this one class, so that what pack writes the reader accepts.
class DistinctNames {
 public:
  // Adds the UTF-8 `name`; false, adding nothing, when a name equal to it in
  // lower case is there already.
  bool insert(std::string_view name);

 private:
  NameSet lowered_;
};

}  // namespace zelt
