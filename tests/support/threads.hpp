// How many threads the test process runs, so that tests can prove that an
// operation left none behind.
#pragma once

#include <cstddef>

namespace zelt::testing {

std::size_t running_threads();

// Whether the count comes back to `expected`: a thread that has been joined
// can stay listed for a moment while the system reaps it, so this asks again
// for up to a few seconds before it answers no.
bool threads_return_to(std::size_t expected);

}  // namespace zelt::testing
