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
    // Straight into the list: no reduced copy of z in between.
    qn::check(p != 0, "attempt to calculate the remainder with a divisor of zero");
    TermsModP out;
    out.reserve(z.len());
    if (z.coeffs.is_big()) {
        const auto& c = z.coeffs.big();
        for (std::size_t i = 0; i < z.len(); ++i)
            if (const std::uint64_t r = c[i].mod_u64(p); r != 0) out.emplace_back(z.exps[i], r);
        return out;
    }
    const auto& c = z.coeffs.small();
    for (std::size_t i = 0; i < z.len(); ++i) {
        const std::uint64_t mag = (c[i] < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(c[i]) : static_cast<std::uint64_t>(c[i])) % p;
        if (mag != 0) out.emplace_back(z.exps[i], c[i] < 0 ? p - mag : mag);
    }
    return out;
}

}  // namespace mpoly::gcd
