// Linux: fontconfig's fonts, in the order it ranks them for a sans-serif
// text with the character; colour bitmap faces are passed over, as the
// rasteriser draws outlines only.
#include <fontconfig/fontconfig.h>

#include <map>
#include <string>

#include "system_fonts.hpp"

namespace zelt::ui {
namespace {

struct ConfigDestroyer {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct PatternDestroyer {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct CharSetDestroyer {
  void operator()(FcCharSet* set) const { FcCharSetDestroy(set); }
};
struct FontSetDestroyer {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};

// The fonts fontconfig ranks for a sans-serif text holding `c`, best first;
// of one family, the face nearest the window's light text comes first, so
// that a name is not drawn bold where the system has a lighter face.
std::unique_ptr<FcFontSet, FontSetDestroyer> ranked_fonts(FcConfig* config, char32_t c) {
  const std::unique_ptr<FcPattern, PatternDestroyer> pattern(FcPatternCreate());
  const std::unique_ptr<FcCharSet, CharSetDestroyer> wanted(FcCharSetCreate());
  if (!pattern || !wanted) return nullptr;
  FcCharSetAddChar(wanted.get(), c);
  FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted.get());
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_LIGHT);
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  return std::unique_ptr<FcFontSet, FontSetDestroyer>(
      FcFontSort(config, pattern.get(), FcFalse, nullptr, &result));
}

bool has_char(FcPattern* font, char32_t c) {
  FcCharSet* set = nullptr;
  return FcPatternGetCharSet(font, FC_CHARSET, 0, &set) == FcResultMatch &&
         FcCharSetHasChar(set, c) == FcTrue;
}

bool colour_only(FcPattern* font) {
  FcBool colour = FcFalse;
  FcBool outline = FcTrue;
  FcPatternGetBool(font, FC_COLOR, 0, &colour);
  FcPatternGetBool(font, FC_OUTLINE, 0, &outline);
  return colour == FcTrue || outline == FcFalse;
}

class FontconfigFonts final : public SystemFonts {
 public:
  std::optional<FontFace> face_for(char32_t c) override {
    if (!config_) config_.reset(FcInitLoadConfigAndFonts());
    if (!config_) return std::nullopt;
    const auto fonts = ranked_fonts(config_.get(), c);
    if (!fonts) return std::nullopt;
    for (int i = 0; i < fonts->nfont; ++i) {
      FcPattern* font = fonts->fonts[i];
      FcChar8* file = nullptr;
      int index = 0;
      if (!has_char(font, c) || colour_only(font) ||
          FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) {
        continue;
      }
      FcPatternGetInteger(font, FC_INDEX, 0, &index);
      const FontBytes bytes = read(reinterpret_cast<const char*>(file));
      const int face = index & 0xFFFF;  // the upper bits name a variable font's instance
      if (bytes && face_draws(*bytes, face, c)) return FontFace{bytes, face};
    }
    return std::nullopt;
  }

 private:
  FontBytes read(const std::string& file) {
    auto [at, added] = read_.try_emplace(file);
    if (added) at->second = read_font_file(file);
    return at->second;
  }

  std::unique_ptr<FcConfig, ConfigDestroyer> config_;
  std::map<std::string, FontBytes> read_;  // every file read so far, none for unreadable ones
};

}  // namespace

std::unique_ptr<SystemFonts> make_system_fonts() { return std::make_unique<FontconfigFonts>(); }

}  // namespace zelt::ui
