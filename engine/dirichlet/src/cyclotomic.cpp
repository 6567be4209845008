#include "dirichlet/cyclotomic.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

#include "bigint/ntheory.hpp"
#include "core/interrupt.hpp"

namespace dirichlet {

std::vector<__int128> cyclotomic_poly(std::uint64_t m) {
    if (m == 0) return {1};
    // Phi_m = prod over d | m of (x^d - 1)^mu(m / d), expanded as a power series cut at
    // degree phi(m): dividing by x^d - 1 is multiplying by -(1 + x^d + x^2d + ...).
    const ntheory::FactorList f = ntheory::factor(m);
    const std::uint64_t phi = ntheory::euler_phi(f);
    const std::uint64_t rad_count = f.size();
    std::vector<__int128> c(phi + 1, 0);
    c[0] = 1;
    // The squarefree divisors r of m give d = m / r with mu(r) = (-1)^(number of primes).
    std::vector<std::pair<std::uint64_t, int>> factors;   // (d, mu)
    for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << rad_count); ++mask) {
        std::uint64_t r = 1;
        int mu = 1;
        for (std::uint64_t t = 0; t < rad_count; ++t)
            if (mask >> t & 1) r *= f[t].first, mu = -mu;
        factors.emplace_back(m / r, mu);
    }
    // Power series modulo x^(phi + 1) commute, so the order of the factors does not matter.
    for (const auto& [d, mu] : factors) {
        if (mu == 1) {
            // times (x^d - 1): c[i] = c[i - d] - c[i], top down.
            for (std::uint64_t i = phi + 1; i-- > 0;) {
                interrupt::poll_every(i, 0xFFFF);
                c[i] = (i >= d ? c[i - d] : 0) - c[i];
            }
        } else {
            // divided by (x^d - 1): c = -(c / (1 - x^d)), i.e. running sums with step d, negated.
            for (std::uint64_t i = 0; i <= phi; ++i) {
                interrupt::poll_every(i, 0xFFFF);
                if (i >= d) c[i] += c[i - d];
            }
            for (auto& x : c) x = -x;
        }
    }
    return c;
}

std::vector<std::uint64_t> galois_exponents(std::uint64_t m) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t a = 0; a < std::max<std::uint64_t>(m, 1); ++a) {
        interrupt::poll_every(a, 0xFFFF);
        if (std::gcd(a, m) == 1) out.push_back(a);
    }
    return out;
}

}  // namespace dirichlet
