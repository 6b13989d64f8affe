#include "engine/write/collection.hpp"

#include "engine/forward.hpp"
#include "engine/names.hpp"
#include "engine/platform/platform.hpp"
#include "engine/texts.hpp"
#include "engine/watched_observer.hpp"
#include "engine/text/unicode.hpp"

namespace zelt {
namespace {

constexpr std::size_t PROGRESS_PERIOD = 100;

// One input's walk. Folders are reached through the handle of the folder
// that holds them, so no system call ever sees a path longer than the input
// path itself, however deep the tree. The input path, the collection and
// the observer must outlive the walk.
class Walk {
 public:
  Walk(const OsPath& input_path, std::uint32_t input, Collection& collection,
       ProgressObserver& observer)
      : input_path_(input_path), input_(input), collection_(collection), observer_(observer) {}

  // `parent` holds the item `item`; the top-level item has no parent.
  Status visit(std::string name, const platform::Dir* parent, const std::string& item) {
    ZELT_ASSIGN_OR_RETURN(auto admitted, admit(name));
    if (!admitted) return {};
    auto info = parent ? parent->stat(item) : platform::stat_path(input_path_);
    if (!info) return fail(EngineError::with_cause(shown_path(name), info.error().text()));
    switch (info->kind) {
      case platform::ItemKind::Link:
        return refuse(EngineError::named(texts::LINK, shown_path(name)));
      case platform::ItemKind::Other:
        // A FIFO, socket or device would block the reader or never end.
        return refuse(EngineError::named(texts::NEITHER_FILE_NOR_FOLDER, shown_path(name)));
      case platform::ItemKind::File:
        collection_.entries.add(name, info->size, info->modified, input_);
        return {};
      case platform::ItemKind::Folder: break;
    }
    collection_.entries.add(name, FOLDER_SIZE, info->modified, input_);
    ZELT_ASSIGN_OR_RETURN(auto folder, parent ? parent->open_dir(item)
                                              : platform::Dir::open_no_follow(input_path_));
    return visit_children(folder, name + '/');
  }

 private:
  // The checks every item passes before its attributes are read: false
  // when the item is refused.
  Result<bool> admit(std::string_view name) {
    if (auto checked = check_entry_name(name); !checked) {
      ZELT_TRY(refuse(naming(checked.error().text(), name)));
      return false;
    }
    // Counted before the name is kept: the name set has room for no more.
    collection_.name_bytes += name.size();
    if (collection_.name_bytes > MAX_TOTAL_NAME_BYTES)
      return fail(EngineError::message(texts::NAME_LIMIT));
    if (!collection_.names.insert(name)) {
      ZELT_TRY(refuse(conflict(name)));
      return false;
    }
    if (collection_.entries.size() % PROGRESS_PERIOD == 0) {
      ZELT_TRY(observer_.progress(0.0f, texts::COUNTING_LABEL));
    }
    if (collection_.entries.size() >= MAX_ENTRIES)
      return fail(EngineError::message(texts::TOO_MANY_ITEMS));
    return true;
  }

  Status visit_children(const platform::Dir& folder, const std::string& prefix) {
    ZELT_ASSIGN_OR_RETURN(auto items, folder.list());
    for (const std::string& item : items) {
      std::string name = prefix + item;
      if (!is_utf8(item)) {
        ZELT_TRY(refuse(naming(texts::NAME_NOT_UTF8, name)));
        continue;
      }
      ZELT_TRY(visit(std::move(name), &folder, item));
    }
    return {};
  }

  Status refuse(EngineError refusal) {
    collection_.refusals.add(std::move(refusal));
    return {};
  }

  // "Конфликт имён: PATH — EARLIER PATH". Names conflict only within one
  // input, as the inputs' own names differ in lower case. The earlier item
  // is looked for only while refusals are still listed: the search goes
  // through every entry.
  EngineError conflict(std::string_view name) const {
    EngineError plain = naming(texts::NAME_CONFLICT, name);
    if (!collection_.refusals.lists_next()) return plain;
    const std::string lowered = to_lower(name);
    for (const ArchiveEntry& entry : collection_.entries) {
      if (entry.input == input_ && to_lower(entry.name) == lowered) {
        return EngineError::message(plain.text() + texts::CONFLICTS_WITH + shown_path(entry.name));
      }
    }
    return plain;
  }

  std::string shown_path(std::string_view name) const {
    return platform::display(source_path(input_path_, name));
  }

  // An error about the item `name`, which tells which of many it is.
  EngineError naming(std::string_view error, std::string_view name) const {
    return EngineError::named(std::string(error) + ": ", shown_path(name));
  }

  const OsPath& input_path_;
  std::uint32_t input_;
  Collection& collection_;
  ProgressObserver& observer_;
};

}  // namespace

void Refusals::add(EngineError refusal) {
  if (!first_) {
    first_ = std::move(refusal);
    return;
  }
  ++further_;
  if (listed_.size() < LISTED) listed_.push_back(refusal.short_rendering());
}

bool Refusals::lists_next() const { return !first_ || listed_.size() < LISTED; }

EngineError Refusals::error(const std::optional<EngineError>& stopped_by) const {
  std::uint64_t further = further_;
  std::vector<std::string> listed = listed_;
  if (stopped_by) {
    ++further;
    if (listed.size() < LISTED) listed.push_back(stopped_by->short_rendering());
  }
  if (further == 0) return *first_;
  std::string cause = texts::FURTHER_PROBLEMS + std::to_string(further);
  for (const std::string& line : listed) cause += "\n" + line;
  return EngineError::with_cause(first_->short_rendering(), std::move(cause));
}

Status collect_input(const OsPath& path, std::uint32_t input, std::string name,
                     Collection& collection, ProgressObserver& observer) {
  return Walk(path, input, collection, observer).visit(std::move(name), nullptr, {});
}

std::vector<std::string_view> components_below(std::string_view name) {
  std::vector<std::string_view> below;
  std::size_t slash = name.find('/');
  while (slash != std::string_view::npos) {
    const std::size_t next = name.find('/', slash + 1);
    below.push_back(
        name.substr(slash + 1, next == std::string_view::npos ? next : next - slash - 1));
    slash = next;
  }
  return below;
}

OsPath source_path(const OsPath& input_path, std::string_view name) {
  OsPath path = input_path;
  for (std::string_view component : components_below(name))
    path /= platform::path_from_utf8(component);
  return path;
}

// Each input is collected under its own final component; two inputs whose
// names differ only in case would collide in the archive.
// Refused items fail the packing once every input has been walked; a
// failure that stops the walk before then follows the refusals so far, and
// a stop by the observer stands alone, as the observer's error.
Result<EntryList> collect_inputs(const std::vector<OsPath>& inputs, ProgressObserver& observer) {
  Collection collection;
  DistinctNames top_level_names;
  WatchedObserver watched(observer);
  for (std::uint32_t input = 0; input < inputs.size(); ++input) {
    std::optional<std::string> name = platform::final_component(inputs[input]);
    if (!name || !is_utf8(*name)) return fail(EngineError::message(texts::NOT_ON_A_DRIVE));
    if (!top_level_names.insert(*name)) {
      collection.refusals.add(EngineError::named(texts::REPEATED_NAME, *name));
      continue;
    }
    auto collected = collect_input(inputs[input], input, std::move(*name), collection, watched);
    if (!collected) {
      if (watched.stopped() || !collection.refusals.any()) return fail(collected.error());
      return fail(collection.refusals.error(collected.error()));
    }
  }
  if (collection.refusals.any()) return fail(collection.refusals.error());
  return std::move(collection.entries);
}

}  // namespace zelt
