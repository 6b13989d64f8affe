// Writes the seed corpora of the fuzz targets, one folder per target, from
// the test-only archive writer: valid version-3 and version-2 archives with
// folders, empty and non-empty files and every block method.
//   make_seeds OUTPUT_FOLDER
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/archive_builder.hpp"
#include "zelt/text.hpp"

namespace fs = std::filesystem;
using namespace zelt::testing;

namespace {

void write_seeds(const fs::path& folder, const std::vector<std::string>& seeds) {
  fs::create_directories(folder);
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream(folder / ("seed-" + std::to_string(i)), std::ios::binary)
        .write(seeds[i].data(), static_cast<std::streamsize>(seeds[i].size()));
  }
}

// Text that compresses, with a little variety.
std::string lines(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "line " + std::to_string(i * 7919 % 1000) + "\n";
  return out;
}

std::vector<std::string> archives() {
  const std::string text = lines(40);
  const std::string lz =
      lz_literals("abc") + lz_match(3, 7) + lz_literals("xyz") + lz_long_match(1, 200);
  return {
      v3_archive(Body(1).folder("d")),
      v3_archive(Body(6)
                     .folder("docs")
                     .folder("docs/old")
                     .file("docs/empty.txt", "", 1'700'000'000'000'000'000)
                     .file("docs/notes.txt", text, 1'700'000'000'123'456'789)
                     .file("docs/old/\u00C4rger.md", "# Ärger\n")
                     .file("top.bin", std::string("\x00\x01\x02\xFF", 4))),
      // Uncompressed LZMA2 chunks, at the smallest dictionary the reader takes.
      v3_archive_of_stream(lzma2_uncompressed(Body(2).folder("u").file("u/raw", text).bytes()),
                           4096),
      v2_archive(Body(5)
                     .folder("v2")
                     .v2_file("v2/stored", text, 638'000'000'000'000'000)
                     .header("v2/lz", 3 + 7 + 3 + 200)
                     .raw(block(1, lz))
                     .header("v2/deflate", text.size())
                     .raw(deflate_block(text))
                     .v2_file("v2/empty", "")),
  };
}

std::vector<std::string> blocks() {
  const std::string text = lines(20);
  const auto with_expected = [](std::size_t expected, const std::string& block) {
    return u32(static_cast<std::uint32_t>(expected - 1)) + block;
  };
  return {
      with_expected(5, stored_block("hello")),
      with_expected(11, block(1, lz_literals("a") + lz_match(1, 10))),
      with_expected(1002, block(1, lz_literals("ab") + lz_long_match(2, 1000))),
      with_expected(text.size(), deflate_block(text)),
  };
}

std::vector<std::string> names() {
  return {"a/b/c.txt",
          ".profile",
          "COM10",
          "Con .tar.gz",
          "docs/\u00C4rger/\u00E4rger.md",
          "lpt\u00B9",
          "report.\u00A0",
          "x/CON\u00A0",
          std::string(300, 'n') + "/" + std::string(300, 'm')};
}

// Trees for the pack target: a byte of flags, then four bytes an item (kind
// and parent folder, first piece, second piece or below 64 none, content);
// the pieces are numbered as in fuzz_pack.cpp, and 92 + p is piece p second.
std::vector<std::string> trees() {
  const auto tree = [](std::initializer_list<int> bytes) {
    std::string out;
    for (int byte : bytes) out.push_back(static_cast<char>(byte));
    return out;
  };
  return {
      // Ärger/readme.txt, k and s: packs.
      tree({0, 1, 42, 0, 0, 2, 37, 92 + 39, 5, 0, 2, 0, 10, 0, 10, 0, 0x45}),
      tree({0, 0, 38, 0, 3, 0, 37, 0, 4}),  // README and readme
      tree({0, 0, 4, 0, 1, 0, 2, 0, 1}),    // KELVIN SIGN and k
      // As separate inputs: long s and s, sharp s and ss, capital I with a dot and i.
      tree({1, 0, 12, 0, 1, 0, 10, 0, 2, 0, 15, 0, 3, 0, 13, 0, 4, 0, 7, 0, 5, 0, 5, 0, 6}),
      tree({0, 1, 1, 0, 0, 2, 0, 0, 3, 0, 0, 0, 2}),  // folder A holding a, and a file a
      // con.txt, "a." and "a ".
      tree({0, 0, 30, 92 + 39, 1, 0, 0, 92 + 26, 0, 0, 0, 92 + 27, 0}),
      // a/s/ holding capital and small sigma.
      tree({0, 1, 0, 0, 0, 3, 10, 0, 0, 4, 17, 0, 2, 4, 18, 0, 2}),
  };
}

std::vector<std::string> sizes() {
  const std::uint64_t values[][2] = {{0, 56},
                                     {1023, 1024},
                                     {1152, 1536},
                                     {1048575, 1048576},
                                     {10485760, 2621440},
                                     {1ull << 40, 100},
                                     {1ull << 50, 1},
                                     {~0ull, (1ull << 50) - 1}};
  std::vector<std::string> seeds;
  for (const auto& [content, archive] : values) seeds.push_back(u64(content) + u64(archive));
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds OUTPUT_FOLDER\n");
    return 2;
  }
  const fs::path out = argv[1];
  write_seeds(out / "read_block", blocks());
  write_seeds(out / "test", archives());
  write_seeds(out / "extract", archives());
  write_seeds(out / "check_entry_name", names());
  write_seeds(out / "format_size", sizes());
  write_seeds(out / "pack", trees());
  return 0;
}
