// The fonts of a folder, as Windows keeps them: no index of characters to
// ask, so each file is read and its character map looked at.
#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <system_error>

#include "zelt/engine.hpp"
#include "zelt/text.hpp"
#include "system_fonts.hpp"

namespace zelt::ui {
namespace {

// The comparison ignores ASCII case, so "A.TTF" counts as well as "a.ttf". A name without an
// extension gives an empty string and matches none of the four.
bool font_file_name(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  return std::ranges::any_of(std::array{".ttf", ".ttc", ".otf", ".otc"},
                             [&](std::string_view font_extension) {
                               return equal_ignoring_ascii_case(extension, font_extension);
                             });
}

std::vector<std::filesystem::path> font_files(const std::filesystem::path& folder,
                                              const std::vector<std::string>& preferred) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // The error code keeps a missing or unreadable folder from throwing: the loop then does not run
  // and the list stays empty. An error partway ends the loop and keeps the files found so far.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (font_file_name(it->path())) files.push_back(it->path());
  }
  // The rank is the place in the preferred list, and a name not in it gets the list's size. With
  // two preferred names the ranks are 0 and 1, and every other file has 2 and comes after them.
  const auto rank = [&](const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    const auto found = std::find_if(preferred.begin(), preferred.end(), [&](const std::string& p) {
      return equal_ignoring_ascii_case(p, name);
    });
    return found - preferred.begin();
  };
  // The file name breaks ties between equal ranks, so the order does not depend on how the
  // directory lists its entries.
  std::ranges::sort(files, [&](const std::filesystem::path& a, const std::filesystem::path& b) {
    return std::pair(rank(a), a.filename()) < std::pair(rank(b), b.filename());
  });
  return files;
}

// Gives the first face of the file that has the character, as a collection can hold several. The
// bytes are dereferenced at once, so they must not be null.
std::optional<int> face_drawing(const FontBytes& bytes, char32_t c) {
  for (int face = 0; face < face_count(*bytes); ++face) {
    if (face_draws(*bytes, face, c)) return face;
  }
  return std::nullopt;
}

class FolderFonts final : public SystemFonts {
 public:
  FolderFonts(std::filesystem::path folder, std::vector<std::string> preferred)
      : folder_(std::move(folder)), preferred_(std::move(preferred)) {}

  std::optional<FontFace> face_for(char32_t c) override {
    // The folder is listed once, at the first question. Files that appear in it later are not
    // seen.
    if (!listed_) {
      files_ = font_files(folder_, preferred_);
      listed_ = true;
    }
    // The files already in use first, so that one script's characters do
    // not read the whole folder again each.
    for (const auto& [file, bytes] : kept_) {
      if (std::optional<int> face = face_drawing(bytes, c)) return FontFace{bytes, *face};
    }
    for (const std::filesystem::path& file : files_) {
      // These files were searched just above without a match.
      if (kept_.contains(file)) continue;
      const FontBytes bytes = read_font_file(file);
      if (!bytes) continue;
      if (std::optional<int> face = face_drawing(bytes, c)) {
        // Only a file that supplied a character is kept. One read in vain is read again by the
        // next search that gets this far.
        kept_.emplace(file, bytes);
        return FontFace{bytes, *face};
      }
    }
    return std::nullopt;
  }

 private:
  std::filesystem::path folder_;
  std::vector<std::string> preferred_;
  bool listed_ = false;
  std::vector<std::filesystem::path> files_;
  std::map<std::filesystem::path, FontBytes> kept_;
};

}  // namespace

std::unique_ptr<SystemFonts> make_folder_fonts(std::filesystem::path folder,
                                               std::vector<std::string> preferred) {
  return std::make_unique<FolderFonts>(std::move(folder), std::move(preferred));
}

}  // namespace zelt::ui
