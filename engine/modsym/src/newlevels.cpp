// Old and new levels of a newspace: for every level M with cond(chi) | M | N, the restricted
// character, the Eisenstein series of weight k and character chi_M^a with their Hecke
// eigenvalue data, and the lower levels whose newforms recur at M (once per divisor of the
// index), so that the new part of M can be peeled off a characteristic polynomial.
#include <algorithm>
#include <numeric>

#include "bigint/ntheory.hpp"
#include "core/interrupt.hpp"
#include "modsym/dims.hpp"
#include "modsym/level.hpp"
#include "modsym/newspace.hpp"

namespace modsym::newspace {

namespace {

std::uint64_t divisor_count(std::uint64_t n) { return ntheory::divisor_count(ntheory::factor(n)); }

}  // namespace

// Divisors are walked in ascending order, which the code needs: each level's old part refers by
// index to smaller levels already in out, and n itself comes last, where the caller looks for it.
// The result is empty when n is 0 or the conductor does not divide n.
qn::Result<std::vector<Level>> levels(std::uint64_t n, std::uint64_t k, const Character& chi,
                                      const std::vector<std::uint64_t>& exponents,
                                      const std::vector<std::uint64_t>& primes) {
    std::vector<Level> out;
    if (n == 0) return out;
    const std::uint64_t t = chi.conductor();
    if (n % t != 0) return out;
    for (std::uint64_t m : ntheory::divisors(n)) {
        if (m % t != 0) continue;
        interrupt::poll();
        Level L{chi.restrict(m).minimal(), DirichletGroup(m), {}, {}, m, 0, 0};
        const DirichletGroup& g = L.group;
        const std::size_t ng = g.gens.size();
        std::uint64_t count = 1;
        for (std::uint64_t o : g.orders) count *= o;

        // Conductors of all characters modulo M, walking the digits in mixed radix.
        std::vector<std::uint64_t> cond(count);
        {
            std::vector<std::uint64_t> x(ng, 0);
            for (std::uint64_t i = 0; i < count; ++i) {
                interrupt::poll_every(i, 0xFFF);
                cond[i] = g.conductor(x);
                // Advances the digits with the first one running fastest. For orders (2, 4),
                // digits (1, 0) have index 1 and the step leads to (0, 1), index 2.
                for (std::size_t j = 0; j < ng && ++x[j] == g.orders[j]; ++j) x[j] = 0;
            }
        }
        // Coordinates of chi_M on the generators.
        std::vector<std::uint64_t> y(ng);
        for (std::size_t j = 0; j < ng; ++j) {
            const std::uint64_t s = L.chi.exponents[g.gens[j]];
            qn::check(s != NOT_UNIT, "character without an exponent at a generator");
            // Turns a value written in units of 1/order of chi into units of 1/orders[j]: with chi
            // of order 2, s = 1 and a generator of order 6 this gives 3. The division is exact,
            // since the value's order divides the generator's.
            y[j] = static_cast<std::uint64_t>(static_cast<unsigned __int128>(s) * g.orders[j] / L.chi.order) % g.orders[j];
        }
        // Discrete logarithms of the primes, once per level.
        const std::uint64_t e_group = g.exponent;
        std::vector<std::vector<std::uint64_t>> prime_logs;
        for (std::uint64_t q : primes) {
            // Modulo 1 there are no logarithms; the empty entry keeps the index aligned with
            // primes.
            if (m == 1) {
                prime_logs.emplace_back();
                continue;
            }
            auto lg = g.logs(q % m);
            qn::check(std::gcd(q, m) == 1 && lg.size() == ng, "a Hecke prime shares a factor with the level");
            prime_logs.emplace_back(lg.begin(), lg.end());
        }
        // Character values at the primes, as exponents of a root of unity of order e_group. For
        // orders (2, 4), digits (1, 1) and logs (1, 3) the exponent is 1*2 + 3*1 = 5, that is 1
        // modulo 4.
        auto values = [&](const std::vector<std::uint64_t>& u) {
            std::vector<std::uint64_t> v(primes.size(), 0);
            if (m == 1) return v;
            for (std::size_t s = 0; s < primes.size(); ++s) {
                std::uint64_t acc = 0;
                for (std::size_t j = 0; j < ng; ++j)
                    acc = (acc + static_cast<std::uint64_t>(static_cast<unsigned __int128>(u[j]) * prime_logs[s][j] %
                                                            g.orders[j]) * (e_group / g.orders[j])) % e_group;
                v[s] = acc;
            }
            return v;
        };

        std::uint64_t total = 0;
        for (std::uint64_t a : exponents) {
            auto& entry = L.eis_values.emplace_back();
            std::vector<std::uint64_t> target(ng), x(ng, 0), z(ng);
            for (std::size_t j = 0; j < ng; ++j)
                target[j] = static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * y[j] % g.orders[j]);
            for (std::uint64_t i = 0; i < count; ++i) {
                interrupt::poll_every(i, 0xFFF);
                std::uint64_t r = 0;
                for (std::size_t j = ng; j-- > 0;) {
                    // x runs over the characters psi, and z is the digit vector of phi with psi
                    // phi = chi_M^a. Building r from the last digit down gives the same numbering
                    // as cond uses.
                    z[j] = (target[j] + g.orders[j] - x[j]) % g.orders[j];
                    r = r * g.orders[j] + z[j];
                }
                const std::uint64_t c1 = cond[i], c2 = cond[r];
                if (m % c1 == 0 && (m / c1) % c2 == 0) {
                    std::uint64_t series = divisor_count(m / (c1 * c2));
                    // In weight 2 the trivial pair loses one series, because E_2 itself is not
                    // modular: at M = 11 two divisors leave one.
                    if (k == 2 && c1 == 1 && c2 == 1) --series;
                    if (series > 0) {
                        const auto pv = values(x), fv = values(z);
                        // The copies for different divisors share their eigenvalues at primes not
                        // dividing M, so the same pair is stored each time.
                        for (std::uint64_t s = 0; s < series; ++s) entry.emplace_back(pv, fv);
                        total += series;
                    }
                }
                for (std::size_t j = 0; j < ng && ++x[j] == g.orders[j]; ++j) x[j] = 0;
            }
        }
        const std::uint64_t expected = dims::dim_eisenstein(L.chi, k) * exponents.size();
        if (total != expected)
            return qn::err("Eisenstein series at level " + std::to_string(m) + ": enumerated " + std::to_string(total) +
                           ", dim E_k gives " + std::to_string(expected));
        L.dim_cusp = dims::dim_cusp_forms(L.chi, k);
        std::uint64_t old_dim = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (m % out[i].level != 0) continue;
            // An index of 4 gives multiplicity 3, so a new dimension of 2 at the smaller level
            // adds 6.
            const auto mult = static_cast<std::uint32_t>(divisor_count(m / out[i].level));
            L.old.emplace_back(i, mult);
            old_dim += mult * out[i].dim_new;
        }
        // Checked before the subtraction, which is unsigned and would wrap.
        if (old_dim > L.dim_cusp)
            return qn::err("old dimension " + std::to_string(old_dim) + " exceeds dim S = " + std::to_string(L.dim_cusp) +
                           " at level " + std::to_string(m));
        L.dim_new = L.dim_cusp - old_dim;
        out.push_back(std::move(L));
    }
    return out;
}

}  // namespace modsym::newspace
