// Building the engine's errors: the fixed texts and the platform-facility forms.
#pragma once

#include <string>
#include <string_view>

#include "engine.hpp"

namespace zelt {

// A read that ended before the expected number of bytes arrived.
EngineError end_of_data();

// `text` in quotation marks, with a backslash before every backslash and
// quotation mark inside it.
std::string quoted_path(std::string_view text);

// The error for a temporary file or folder that could not be created:
// "<system text> at path <quoted path>", without a cause.
EngineError temporary_creation_error(const EngineError& system, std::string_view path);

}  // namespace zelt
