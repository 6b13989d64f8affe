/*
 * Builds error values and renders them as text. An error is a message with an optional cause; the
 * factories here fill in one or both, and the two renderings join them on one line or as an
 * indented block. Exceptions become the same kind of value in caught_exception, so callers handle
 * one form of failure.
 */
#include "engine/errors.hpp"

#include <algorithm>
#include <exception>
#include <new>

#include "engine/texts.hpp"
#include "zelt/text.hpp"

namespace zelt {

std::string os_error_text(std::string_view reason, std::int64_t code) {
  return std::string(reason) + texts::OS_ERROR_NUMBER + std::to_string(code) + ")";
}

EngineError EngineError::message(std::string text) {
  return EngineError(std::move(text), std::nullopt);
}

EngineError EngineError::named(std::string_view text, std::string_view name) {
  std::string joined;
  joined.reserve(text.size() + name.size());
  joined.append(text).append(name);
  return EngineError(std::move(joined), std::nullopt);
}

EngineError EngineError::with_cause(std::string context, std::string cause) {
  return EngineError(std::move(context), std::move(cause));
}

std::string EngineError::short_rendering() const {
  return cause_ ? message_ + ": " + *cause_ : message_;
}

std::string EngineError::long_rendering() const {
  if (!cause_) return message_;
  // A cause of several lines (the further refusals of a pack) keeps them in line.
  std::string indented;
  // The bound is <= so that an empty last line is kept. For "a\nb" the passes start at 0 and 2,
  // then start becomes 4, past the size of 3, and the loop ends. An empty cause still gives one
  // indented line.
  for (std::size_t start = 0; start <= cause_->size();) {
    const std::size_t end = std::min(cause_->find('\n', start), cause_->size());
    indented += "\n    ";
    indented.append(*cause_, start, end - start);
    start = end + 1;
  }
  return message_ + "\n\nCaused by:" + indented;
}

EngineError end_of_data() { return EngineError::message(texts::END_OF_DATA); }

bool is_out_of_memory(const EngineError& error) {
  // The cause must be absent too, so an error that merely shares the text but wraps another
  // failure does not count.
  return error.text() == texts::OUT_OF_MEMORY && !error.cause();
}

EngineError caught_exception(std::string_view operation) noexcept {
  // Building the text may itself run out of memory; the out-of-memory
  // text fits a string without allocating.
  try {
    try {
      // Rethrowing the current exception lets the handlers below sort it by type. With no
      // exception being handled, this would terminate the program.
      throw;
    } catch (const std::bad_alloc&) {
      return EngineError::message(texts::OUT_OF_MEMORY);
    } catch (const std::exception& caught) {
      return EngineError::with_cause(std::string(operation) + texts::FAILED_UNEXPECTEDLY,
                                     caught.what());
    } catch (...) {
      return EngineError::message(std::string(operation) + texts::FAILED_UNEXPECTEDLY);
    }
  } catch (...) {
    return EngineError::message(texts::OUT_OF_MEMORY);
  }
}

std::string quoted_path(std::string_view text) {
  std::string out;
  // Room for the two outer quotation marks; each escaped character may make the string grow
  // further. The text a"b comes out as "a\"b".
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

EngineError temporary_creation_error(const EngineError& system, std::string_view path) {
  // Only the system error's message is used; a cause it carries is dropped.
  return EngineError::message(system.text() + texts::AT_PATH + quoted_path(path));
}

}  // namespace zelt
