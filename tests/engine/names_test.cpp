#include "engine/names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zelt {
namespace {

constexpr std::string_view BAD_PATH = "Недопустимый путь";
constexpr std::string_view BAD_NAME = "Недопустимое имя файла";

std::string repeated(std::string_view part, std::size_t times, std::string_view separator = "") {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out.append(i ? separator : "").append(part);
  return out;
}

// The refusal text for `name`, or "" when it is accepted.
std::string verdict(std::string_view name) {
  auto checked = check_entry_name(name);
  return checked ? std::string() : checked.error().text();
}

TEST(CheckEntryName, DevicesControlsAndEndings) {
  struct Case {
    std::string name;
    std::string_view expected;
  };
  const Case cases[] = {
      {"a/b/c.txt", ""},
      {".profile", ""},
      {"COM10", ""},
      {"CONSOLE", ""},
      {"ACON", ""},
      {"xCON", ""},
      {"CONx", ""},
      {" CON", ""},  // leading white space is kept
      {"COM", ""},
      {"LPT", ""},
      {"a b", ""},
      {"report.\u00A0", ""},  // only U+0020 and "." count at the end
      {"\u0421ON", ""},       // Cyrillic Es is no Latin C
      {"CON", BAD_NAME},
      {"aux.txt", BAD_NAME},
      {"Nul.tar.gz", BAD_NAME},
      {"conin$", BAD_NAME},
      {"CONOUT$.log", BAD_NAME},
      {"prn", BAD_NAME},
      {"COM0", BAD_NAME},
      {"LPT9.doc", BAD_NAME},
      {"com\u00B3", BAD_NAME},
      {"lpt\u00B9", BAD_NAME},
      {"com1.log", BAD_NAME},
      {"Con .tar.gz", BAD_NAME},  // the stem loses its trailing space
      {"CON\u00A0", BAD_NAME},    // ... and any other trailing white space
      {"CON\u3000.txt", BAD_NAME},
      {"con\u0131n$", BAD_NAME},  // dotless i upper-cases to ASCII I
      {"ok/nul.x", BAD_NAME},
      {"end.", BAD_NAME},
      {"end ", BAD_NAME},
      {".", BAD_NAME},
      {"a/../b", BAD_NAME},
      {"a/b/", BAD_NAME},
      {"a//b", BAD_NAME},
      {"/a", BAD_NAME},
      {"tab\there", BAD_NAME},
      {"line\nfeed", BAD_NAME},
      {"next\u0085line", BAD_NAME},
      {"del\x7F", BAD_NAME},
      {std::string("nul\0byte", 8), BAD_NAME},
      {"a\\b", BAD_NAME},
      {"c:", BAD_NAME},
      {"what?", BAD_NAME},
      {"star*", BAD_NAME},
      {"\"quoted\"", BAD_NAME},
      {"<in>", BAD_NAME},
      {"pipe|", BAD_NAME},
      {"", BAD_PATH},
  };
  for (const Case& c : cases) EXPECT_EQ(verdict(c.name), c.expected) << "name: " << c.name;
}

TEST(CheckEntryName, LengthAndComponentLimits) {
  // 256 components of 127 bytes and the separators: 32767 bytes.
  const std::string deepest = repeated(std::string(127, 'n'), 256, "/");
  ASSERT_EQ(deepest.size(), 32767u);
  struct Case {
    std::string name;
    std::string_view expected;
  };
  const Case cases[] = {
      {deepest + "n", ""},
      {deepest + "nn", BAD_PATH},
      {std::string(32768, 'x'), ""},
      {std::string(32769, 'x'), BAD_PATH},
      {repeated("a", 257, "/"), BAD_PATH},
      // The count is checked before any component, even an empty one.
      {repeated("", 257, "/"), BAD_PATH},
  };
  for (const Case& c : cases) EXPECT_EQ(verdict(c.name), c.expected) << "size " << c.name.size();
}

}  // namespace
}  // namespace zelt
