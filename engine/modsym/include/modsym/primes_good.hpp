#pragma once
// The primes that do not divide a level, ascending from a start value.
#include <cstdint>
#include <optional>

namespace modsym::estimate {

class next_good_prime {
public:
    // Up to `count` primes >= start not dividing n (n >= 1).
    next_good_prime(std::uint64_t n, std::uint64_t start, std::uint64_t count)
        : n_(n), next_(start), remaining_(count) {}

    // The next such prime, or nothing once `count` primes were produced.
    std::optional<std::uint64_t> next();

private:
    std::uint64_t n_, next_, remaining_;
};

}  // namespace modsym::estimate
