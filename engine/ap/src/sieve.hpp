#pragma once
// Segmented odd-only sieve of Eratosthenes: hands the primes <= n to a callback, one
// ascending batch per segment, polling the interrupt flag between segments.
#include <cstdint>
#include <functional>
#include <vector>

namespace ap {

void for_each_prime_batch(std::uint64_t n, const std::function<void(const std::vector<std::uint64_t>&)>& batch);

}  // namespace ap
