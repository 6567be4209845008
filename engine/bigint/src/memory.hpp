#pragma once

#include <cstdint>

namespace bigint {

// Installs GMP memory functions that throw std::bad_alloc when memory runs out, unless a host
// installed functions of its own; true when ours are in place. Runs once when the library is
// loaded.
bool install_memory_functions();

// Tests only: the count-th GMP allocation from now on, on this thread, fails with
// std::bad_alloc (0: none fails).
void fail_allocation_after(std::uint64_t count);

}  // namespace bigint
