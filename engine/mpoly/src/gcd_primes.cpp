#include "mpoly/gcd.hpp"

namespace mpoly::gcd {

namespace {

// The bound of the prime list whose first prime is `start`'s largest prime at or below it:
// the lists below 2^31 and 2^62 are cached process-wide, and 2^62 - 57 is the largest prime
// below 2^62.
std::uint64_t bound_for(std::uint64_t start) {
    if (start == START_62) return nmod::BOUND_62;
    return start == ~std::uint64_t{0} ? start : start + 1;
}

}  // namespace

Primes::Primes(std::uint64_t start) : primes_(bound_for(start)) {}

TermsModP reduce(const ZPoly& z, std::uint64_t p) {
    const ZPoly r = z.reduce_mod(p);
    TermsModP out;
    out.reserve(r.len());
    const auto& c = r.coeffs.small();
    for (std::size_t i = 0; i < r.len(); ++i) out.emplace_back(r.exps[i], static_cast<std::uint64_t>(c[i]));
    return out;
}

}  // namespace mpoly::gcd
