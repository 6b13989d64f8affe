// The entries an extraction writes when it is given names to take out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "zelt/engine.hpp"

namespace zelt {

// Names as the archive stores them; a trailing "/" asks for a folder. A
// selected folder brings everything below it, and the folders above each
// selected entry are written too, so that the tree keeps its shape.
class Selection {
 public:
  // Fails with "Нет в архиве: NAME" for a name that no archive can hold.
  static Result<Selection> of(const std::vector<std::string>& names);

  // Whether the entry, which has passed every check of its name, is to be
  // written. Entries must come in archive order: a folder before what lies
  // in it. Remembers which selected names were found.
  bool takes(std::string_view name, bool folder);
  // True once every selected name has been found and none of them is a
  // folder: no entry further on can be wanted.
  bool complete() const;
  // Fails with "Нет в архиве: NAME" for the first selected name not found.
  Status all_found() const;

 private:
  struct Wanted {
    std::string name;          // without the trailing "/"
    std::string as_given;      // for the message
    std::size_t given_at = 0;  // its place among the names given
    bool folder_only = false;  // given with a trailing "/"
    bool found = false;
  };

  Wanted* find(std::string_view name);
  bool is_above_wanted(std::string_view name) const;
  bool is_below_wanted_folder(std::string_view name);

  std::vector<Wanted> wanted_;      // sorted by name, one per name
  std::vector<std::string> above_;  // the folders above selected names, sorted
  std::size_t found_ = 0;
  bool folder_found_ = false;
};

}  // namespace zelt
