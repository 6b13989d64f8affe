/*
 * Walks a path component by component, reusing open handles while the names match and opening the
 * rest. After "a/b", a call for "a/c" keeps a, closes b and opens c. The returned pointer may
 * dangle after the next open() or clear().
 */
#include "engine/folder_chain.hpp"
#include "engine/forward.hpp"

#include <algorithm>

namespace zelt {

Result<const platform::Dir*> FolderChain::open(const platform::Dir& root, std::string_view path) {
  const platform::Dir* folder = &root;
  std::size_t depth = 0;
  for (std::size_t start = 0; start < path.size(); ++depth) {
    const auto end = std::min(path.find('/', start), path.size());
    const std::string_view component = path.substr(start, end - start);
    start = end + 1;
    if (depth < open_.size() && open_[depth].name == component) {
      folder = &open_[depth].dir;
      continue;
    }
    // From the first mismatch on, the kept handles belong to another branch and must go before the
    // new folder takes this depth.
    open_.resize(depth);
    ZELT_ASSIGN_OR_RETURN(auto opened, folder->open_dir(std::string(component)));
    open_.push_back({std::string(component), std::move(opened)});
    folder = &open_.back().dir;
  }
  open_.resize(depth);
  return folder;
}

}  // namespace zelt
