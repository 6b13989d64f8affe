// Forwarding a failure to the caller: the one way the engine passes on an
// error it does not handle. Written where a function returns a Status or a
// Result of any type.
#pragma once

#include <utility>

#include "zelt/engine.hpp"

// Returns the failure of `expr` (a Status or a Result of any type) from the
// enclosing function; on success the value, if any, is dropped.
#define ZELT_TRY(...)                                               \
  do {                                                              \
    if (auto zelt_try_outcome = (__VA_ARGS__); !zelt_try_outcome) { \
      return ::zelt::fail(std::move(zelt_try_outcome).error());     \
    }                                                               \
  } while (false)

// Declares `declaration` (such as `auto file` or `const std::uint32_t
// count`) with the value of the Result `expr`, or returns its failure from
// the enclosing function. A statement of its own, never an if's body.
#define ZELT_ASSIGN_OR_RETURN(declaration, ...) \
  ZELT_ASSIGN_OR_RETURN_AS(ZELT_FORWARD_JOIN(zelt_outcome_, __LINE__), declaration, __VA_ARGS__)

#define ZELT_ASSIGN_OR_RETURN_AS(outcome, declaration, ...)      \
  auto outcome = (__VA_ARGS__);                                  \
  if (!outcome) return ::zelt::fail(std::move(outcome).error()); \
  declaration = std::move(*outcome)

#define ZELT_FORWARD_JOIN(a, b) ZELT_FORWARD_JOIN_EXPANDED(a, b)
#define ZELT_FORWARD_JOIN_EXPANDED(a, b) a##b
