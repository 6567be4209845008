/*
 * Hands out, one per call, ascending primes that do not divide n_, until the budget in remaining_
 * is spent.
 */
#include "modsym/primes_good.hpp"

#include "modsym/modsym.hpp"

namespace modsym::estimate {

std::optional<std::uint64_t> next_good_prime::next() {
    if (remaining_ == 0) return std::nullopt;
    --remaining_;
    for (std::uint64_t c = next_;; ++c) {
        if (exact::is_prime(c) && n_ % c != 0) {
            next_ = c + 1;
            return c;
        }
    }
}

}  // namespace modsym::estimate
