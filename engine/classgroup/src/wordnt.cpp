/*
 * Forwards word-sized number theory to the bigint library and adds one thing of its own: a
 * remainder of a signed BigInt that lies in [0, m).
 */
#include "classgroup/wordnt.hpp"

#include "bigint/nmod.hpp"
#include "bigint/ntheory.hpp"
#include "core/error.hpp"

namespace classgroup::arith {

std::vector<std::uint64_t> primes_up_to(std::uint64_t n) { return ntheory::primes_up_to(n); }

std::uint64_t bigmod(const BigInt& x, std::uint64_t m) {
    qn::check(m != 0, "attempt to calculate the remainder with a divisor of zero");
    const std::uint64_t r = x.abs_mod_u64(m);
    // abs_mod_u64 works on |x|: -7 mod 5 gives 2, then 5 - 2 = 3. A zero remainder must stay 0,
    // not m.
    return (x.is_negative() && r != 0) ? m - r : r;
}

std::uint64_t sqrt_mod(std::uint64_t a, std::uint64_t p) { return ntheory::sqrt_mod(a, p); }

int jacobi(std::uint64_t a, std::uint64_t m) { return ntheory::jacobi(a, m); }

}  // namespace classgroup::arith

namespace classgroup::relations {

bool is_prime_u64(std::uint64_t n) { return nmod::is_prime(n); }

}  // namespace classgroup::relations
