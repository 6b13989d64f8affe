// The system's fonts, asked for the characters that the window's embedded
// faces lack: fontconfig's fonts on Linux, the font folder on Windows.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "truetype.hpp"

namespace zelt::ui {

class SystemFonts {
 public:
  virtual ~SystemFonts() = default;
  // A face that draws the character, or none. Files are read on the first
  // question that needs them, and kept while they supply a face.
  virtual std::optional<FontFace> face_for(char32_t c) = 0;
};

// This system's fonts; nothing is read before the first question.
std::unique_ptr<SystemFonts> make_system_fonts();

// The font files directly inside one folder: those named in `preferred`
// (in that order, letters in any case) are asked first, the others in name
// order.
std::unique_ptr<SystemFonts> make_folder_fonts(std::filesystem::path folder,
                                               std::vector<std::string> preferred);

}  // namespace zelt::ui
