// Reaching items deep in a tree through folder handles kept between calls.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zelt/engine.hpp"
#include "engine/platform/platform.hpp"

namespace zelt {

// The handles of the folders from a root folder down to the folder used
// last. Items of one folder in a row, as sorted entries mostly come, are then
// reached with one system call each instead of one per folder above them.
// Every folder is opened through its parent's handle, refusing links.
class FolderChain {
 public:
  // The folder `path` below `root` ("/"-separated components; empty for
  // `root` itself). `root` must be the same folder in every call.
  Result<const platform::Dir*> open(const platform::Dir& root, std::string_view path);
  // Closes every folder it holds.
  void clear() { open_.clear(); }

 private:
  struct OpenFolder {
    std::string name;
    platform::Dir dir;
  };
  std::vector<OpenFolder> open_;
};

}  // namespace zelt
