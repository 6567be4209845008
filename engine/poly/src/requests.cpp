#include "poly/requests.hpp"

#include <algorithm>
#include <cmath>

#include "arith/requests.hpp"
#include "bigint/nmod.hpp"
#include "core/interrupt.hpp"

namespace poly::requests {

qn::Result<Factorisation> factor(UniPolyZ f) {
    if (std::all_of(f.begin(), f.end(), [](const BigInt& c) { return c.is_zero(); }))
        return qn::err("factor of the zero polynomial");
    // Hensel lifting keeps n + 1 coefficients below the Mignotte-type bound 2^n (n+1) |f| lc,
    // and the remainder sequence of the square-free split may reach n coefficients of about
    // 2n (w + log2 n) bits (the subresultant bound); 2 (n + 1)^2 (w + log2(n + 1) + 2) bits
    // cover both.
    while (f.back().is_zero()) f.pop_back();
    const double n1 = static_cast<double>(f.size());
    const double w = static_cast<double>(arith::requests::max_bits(f));
    if (f.size() > 1)
        if (auto e = arith::requests::check_work("factor", 2 * n1 * n1 * (w + std::log2(n1) + 2))) return qn::err(*e);
    return poly::factor(f);
}

namespace {

std::optional<std::string> check_word_prime(std::uint64_t p) {
    // The factoriser works on word residues with products below 2^64.
    constexpr std::uint64_t WORD_PRIME_LIMIT = std::uint64_t{1} << 32;
    if (p >= 2 && p < WORD_PRIME_LIMIT && nmod::is_prime(p)) return std::nullopt;
    return "factor_mod needs a prime p < 2^32, not " + std::to_string(p);
}

}  // namespace

// No size limit: working space and result are a few polynomials of the input's degree in
// words, less than the request's own values.
qn::Result<std::vector<FactorModP>> factor_mod(const UniPolyZ& f, std::uint64_t p) {
    if (auto e = check_word_prime(p)) return qn::err(*e);
    bool zero = true;
    for (std::size_t i = 0; i < f.size() && zero; ++i) {
        interrupt::poll_every(i, 4095);
        zero = f[i].abs_mod_u64(p) == 0;
    }
    if (zero) return qn::err("factor of the zero polynomial (modulo p)");
    return poly::factor_mod(f, p);
}

}  // namespace poly::requests
