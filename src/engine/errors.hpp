// Building the engine's errors: the fixed texts and the platform-facility forms.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "zelt/engine.hpp"

namespace zelt {

// A read that ended before the expected number of bytes arrived.
EngineError end_of_data();

// `text` in quotation marks, with a backslash before every backslash and
// quotation mark inside it.
std::string quoted_path(std::string_view text);

// The error for a temporary file or folder that could not be created:
// "<system text> at path <quoted path>", without a cause.
EngineError temporary_creation_error(const EngineError& system, std::string_view path);

// Whether `error` is the engine's out-of-memory failure.
bool is_out_of_memory(const EngineError& error);

// The failure for the exception being handled, where none may pass: the
// out-of-memory text for std::bad_alloc, otherwise "<operation> failed
// unexpectedly", with the exception's own text as its cause. Only inside a
// catch block.
EngineError caught_exception(std::string_view operation) noexcept;

// Runs `body`, which returns a Result, and returns what it returns or, when
// it lets an exception out, that exception's failure. Everything `body` held
// is released on the way out as on any other failure.
template <typename Body>
auto without_exceptions(std::string_view operation, Body&& body) noexcept
    -> decltype(std::forward<Body>(body)()) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return fail(caught_exception(operation));
  }
}

}  // namespace zelt
