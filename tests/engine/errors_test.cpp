/*
 * Pins the exact wording of engine errors: a table pairs each error with its short and long
 * renderings, and a second test covers how paths are quoted inside messages.
 */
#include <gtest/gtest.h>

#include "engine/errors.hpp"
#include "engine/platform/platform.hpp"

namespace zelt {
namespace {

// The two texts differ only for an error with a cause: the short form joins it after a colon and a
// space, the long form sets it under "Caused by:".
struct RenderCase {
  EngineError error;
  const char* short_text;
  const char* long_text;
};

TEST(EngineErrorTest, RendersEveryForm) {
  const RenderCase cases[] = {
      {EngineError::message("Недопустимое имя файла"), "Недопустимое имя файла",
       "Недопустимое имя файла"},
      {EngineError::named("Повтор имени: ", "REPORT"), "Повтор имени: REPORT",
       "Повтор имени: REPORT"},
#ifndef _WIN32  // Windows' texts depend on its language: its own table
      {platform::os_error(2), "No such file or directory (os error 2)",
       "No such file or directory (os error 2)"},
#endif
      {EngineError::with_cause("docs/a.txt", "Permission denied (os error 13)"),
       "docs/a.txt: Permission denied (os error 13)",
       "docs/a.txt\n\nCaused by:\n    Permission denied (os error 13)"},
      {end_of_data(), "failed to fill whole buffer", "failed to fill whole buffer"},
      // A cause of several lines keeps them in line.
      {EngineError::with_cause("Ссылка: a/l1", "Ещё проблем: 2\nСсылка: a/l2\nСсылка: a/l3"),
       "Ссылка: a/l1: Ещё проблем: 2\nСсылка: a/l2\nСсылка: a/l3",
       "Ссылка: a/l1\n\nCaused by:\n    Ещё проблем: 2\n    Ссылка: a/l2\n    Ссылка: a/l3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.short_rendering(), c.short_text);
    // Line breaks inside a cause pass unchanged into the short form, while here every line of the
    // cause gets four spaces of indent.
    EXPECT_EQ(c.error.long_rendering(), c.long_text);
  }
}

TEST(EngineErrorTest, QuotesPathsWithEscapes) {
  // Raw strings show the real characters: "b"\c becomes \"b\"\\c, and the whole path gains outer
  // quotes.
  EXPECT_EQ(quoted_path(R"(/tmp/a "b"\c)"), R"("/tmp/a \"b\"\\c")");
  EXPECT_EQ(temporary_creation_error(EngineError::message("No such file or directory (os error 2)"),
                                     "/x/.tmpAbC123")
                .text(),
            "No such file or directory (os error 2) at path \"/x/.tmpAbC123\"");
}

}  // namespace
}  // namespace zelt
