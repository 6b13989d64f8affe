// Packing a small tree that the fuzzed bytes describe, with names drawn from
// pieces rich in case pairs and case variants: whenever pack succeeds, the
// archive must pass the test and extract into every folder, file, size and
// time of the tree; whenever it fails, nothing may be left behind.
//
// The bytes: one byte of flags (bit 0: pack the items inside the tree's top
// folder as separate inputs instead of the folder itself), then one record of
// four bytes per item:
//   kind and parent  bit 0: a folder; the rest: which folder made so far holds it
//   first piece      the name's first piece
//   second piece     below 64: none; otherwise the name's second piece
//   content          bits 0-5: a file's size; bits 6-7: an offset of its time
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "zelt/engine.hpp"
#include "harness.hpp"
#include "support/snapshot.hpp"
#include "support/system.hpp"

namespace fs = std::filesystem;
using zelt::fuzz::finding;

namespace {

constexpr std::size_t MAX_ITEMS = 48;

// Case pairs and what full lower-casing does to them: KELVIN SIGN and
// ANGSTROM SIGN become k and å, capital I with a dot becomes i and a combining
// dot, capital sharp s becomes ß, long s and final sigma stay themselves;
// titlecase digraphs; dots, spaces and reserved device names.
constexpr std::string_view PIECES[] = {
    "a",      "A",       "k",          "K",          "\u212A",  "i",      "I",      "\u0130",
    "\u0131", "i\u0307", "s",          "S",          "\u017F",  "ss",     "SS",     "\u00DF",
    "\u1E9E", "\u03A3",  "\u03C3",     "\u03C2",     "\u00C5",  "\u00E5", "\u212B", "\u01C4",
    "\u01C5", "\u01C6",  ".",          " ",          "\u00A0",  "..",     "con",    "CON",
    "Nul",    "aux",     "com1",       "LPT\u00B9",  "CONOUT$", "readme", "README", ".txt",
    ".TXT",   "~1",      "\u00C4rger", "\u00E4RGER", "-",       "$",
};
constexpr std::size_t PIECE_COUNT = std::size(PIECES);

// 2020-09-13 12:26:40 UTC and a fraction, so every time is after 1970.
constexpr std::uint64_t BASE_TIME_NS = 1'600'000'000'123'456'789ull;

std::string content_of(std::size_t item, std::size_t size) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + (item * 7 + i) % 26);
  return content;
}

// Makes the items the records describe below `top`, skipping those whose name
// is taken or cannot be made (".", "..", or the exact name of an earlier item).
void build_tree(const fs::path& top, const std::uint8_t* data, std::size_t size) {
  std::vector<fs::path> folders{top};
  for (std::size_t item = 0; item < MAX_ITEMS && size >= 4; ++item, data += 4, size -= 4) {
    const bool folder = (data[0] & 1) != 0;
    std::string name(PIECES[data[1] % PIECE_COUNT]);
    if (data[2] >= 64) name += PIECES[data[2] % PIECE_COUNT];
    const fs::path path = folders[(data[0] >> 1) % folders.size()] / name;
    std::error_code error;
    if (name == "." || name == ".." || fs::exists(fs::symlink_status(path, error))) continue;
    if (folder) {
      if (fs::create_directory(path, error)) folders.push_back(path);
      continue;
    }
    std::ofstream(path, std::ios::binary) << content_of(item, data[3] & 0x3F);
    const std::uint64_t days = data[3] >> 6;
    zelt::testing::set_modified_ns(path,
                                   BASE_TIME_NS + item * 1'000'003 + days * 86'400'000'000'000ull);
  }
}

struct Totals {
  std::uint32_t files = 0;
  std::uint64_t bytes = 0;
};

Totals totals_of(const std::map<std::string, std::string>& tree, const fs::path& root) {
  Totals totals;
  for (const auto& [name, item] : tree) {
    if (item == "folder") continue;
    ++totals.files;
    totals.bytes += fs::file_size(root / zelt::testing::utf8_path(name));
  }
  return totals;
}

void check_report(const zelt::Report& report, const Totals& expected, const char* what) {
  if (report.file_count != expected.files || report.content_bytes != expected.bytes) {
    finding(std::string(what) + " counts other files or bytes than the tree holds");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const zelt::testing::ScratchDir folder;
  static const fs::path source = folder.path() / "source";
  static const fs::path top = source / "in";
  static const fs::path out = folder.path() / "out";
  static const fs::path archive = out / "a.zelt";
  static const fs::path target = folder.path() / "T";
  fs::remove_all(source);
  fs::remove_all(out);
  fs::remove_all(target);
  fs::create_directories(top);
  fs::create_directories(out);
  fs::create_directories(target);
  if (size == 0) return 0;

  build_tree(top, data + 1, size - 1);
  const bool inputs_inside = (data[0] & 1) != 0;
  const fs::path packed_root = inputs_inside ? top : source;
  std::vector<zelt::OsPath> inputs;
  if (inputs_inside) {
    for (const auto& item : fs::directory_iterator(top)) inputs.push_back(item.path());
  } else {
    inputs.push_back(top);
  }

  zelt::SilentObserver silent;
  auto packed = zelt::pack(inputs, archive, zelt::CompressionLevel::Fast, silent);
  if (!packed) {
    if (!fs::is_empty(out))
      finding("a refused pack left something: " + packed.error().short_rendering());
    return 0;
  }
  const auto tree = zelt::testing::snapshot(packed_root);
  const Totals expected = totals_of(tree, packed_root);
  check_report(*packed, expected, "pack");

  auto tested = zelt::test(archive, silent);
  if (!tested)
    finding("pack wrote an archive that test refuses: " + tested.error().short_rendering());
  check_report(*tested, expected, "test");

  auto extracted = zelt::extract(archive, target, silent);
  if (!extracted) {
    finding("pack wrote an archive that extract refuses: " + extracted.error().short_rendering());
  }
  check_report(*extracted, expected, "extract");
  if (extracted->path != target / "a_ZELT") finding("extracted into " + extracted->path.string());
  if (zelt::testing::snapshot(extracted->path) != tree) finding("extract did not restore the tree");
  return 0;
}
