// Dirichlet characters as exponent tables: construction from generator values, the checks
// of a table, minimal form, conductor, restriction and parity.
#include "dirichlet/character.hpp"

#include <algorithm>
#include <bit>
#include <numeric>
#include <string>

#include "bigint/nmod.hpp"
#include "bigint/ntheory.hpp"
#include "core/interrupt.hpp"

namespace dirichlet {

namespace {

// The checks every table passes: one entry per residue, and exponents exactly on the units.
std::string shape_error(std::uint64_t n, std::uint64_t order, const std::vector<std::uint32_t>& exps) {
    if (order == 0 || exps.size() != n) return "need one exponent per residue mod N";
    ntheory::UnitWalker units(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        interrupt::poll_every(i, 0xFFFF);
        if ((exps[i] == NOT_UNIT) == units.next())
            return "eps(" + std::to_string(i) + ") must be defined exactly on units";
    }
    return {};
}

}  // namespace

std::string Character::modulus_error(std::uint64_t n) {
    if (n <= MAX_MODULUS) return {};
    return "the modulus of a character must be at most 2^" + std::to_string(std::countr_zero(MAX_MODULUS)) + ": " +
           std::to_string(n);
}

qn::Result<Character> Character::from_multiplicative_table(std::uint64_t n, std::uint64_t order,
                                                           std::vector<std::uint32_t> exponents) {
    if (auto e = shape_error(n, order, exponents); !e.empty()) return qn::err(std::move(e));
    return Character{std::move(exponents), n, order};
}

qn::Result<Character> Character::from_exponents(std::uint64_t n, std::uint64_t order,
                                                 std::vector<std::uint32_t> exponents) {
    if (auto e = shape_error(n, order, exponents); !e.empty()) return qn::err(std::move(e));
    // Multiplicativity over every pair of residues: a table from outside has no structure
    // that would let a smaller test prove it.
    const auto& x = exponents;
    const nmod::Modulus mn(std::max<std::uint64_t>(n, 2));   // modulo 1 every product is 0
    for (std::uint64_t j = 0; j < n; ++j) {
        if (x[j] == NOT_UNIT) continue;
        for (std::uint64_t k = 0; k < n; ++k) {
            interrupt::poll_every(k, 0xFFFF);
            if (x[k] == NOT_UNIT) continue;
            const std::uint64_t jk = n == 1 ? 0 : mn.mul(j, k);
            if ((std::uint64_t{x[j]} + x[k]) % order != x[jk] % order)
                return qn::err("not multiplicative at (" + std::to_string(j) + ", " + std::to_string(k) + ")");
        }
    }
    return Character{std::move(exponents), n, order};
}

qn::Result<Character> Character::from_generators(std::uint64_t n, std::uint64_t order,
                                                 std::span<const std::uint64_t> gens,
                                                 std::span<const std::uint64_t> vals) {
    if (n == 0) return qn::err("the level must be a positive integer");
    if (order == 0 || gens.size() != vals.size())
        return qn::err("a character is (order >= 1, gens, vals) with as many vals as gens");
    if (auto e = modulus_error(n); !e.empty()) return qn::err(std::move(e));

    // The values of a character modulo n are t-th roots of unity, t = gcd(order, phi(n));
    // zeta_order^v is one of them exactly when w = order / t divides v.
    const std::uint64_t t = std::gcd(order, ntheory::euler_phi(ntheory::factor(n)));
    const std::uint64_t w = order / t;
    std::vector<std::uint64_t> steps(gens.size());
    for (std::size_t i = 0; i < gens.size(); ++i) {
        const std::uint64_t v = vals[i] % order;
        if (v % w != 0)
            return qn::err("zeta_" + std::to_string(order) + "^" + std::to_string(v) +
                           " is not a value of a character mod " + std::to_string(n));
        steps[i] = v / w;
    }

    // Depth-first walk from 1 along multiplication by the generators, each step adding the
    // generator's exponent. A walk that is consistent on every edge it meets defines a
    // homomorphism on the subgroup the generators span, so the table needs no pairwise test.
    std::vector<std::uint32_t> table(n, NOT_UNIT);
    const std::uint64_t one = 1 % n;
    table[one] = 0;
    std::vector<std::uint32_t> stack{static_cast<std::uint32_t>(one)};
    // Each step multiplies by a fixed generator: Shoup's precomputed quotient of the
    // generator replaces the division (n <= 2^30, so x g < 2^60 and the estimate is off by at
    // most one n), and table[x] + steps[i] < 2t needs one subtraction instead of a remainder.
    std::vector<std::uint64_t> mult(gens.size()), quot(gens.size());
    for (std::size_t i = 0; i < gens.size(); ++i) {
        mult[i] = gens[i] % n;
        quot[i] = nmod::shoup_quotient(mult[i], n);
    }
    std::uint64_t visited = 0;
    while (!stack.empty()) {
        interrupt::poll_every(++visited, 0xFFF);
        const std::uint64_t x = stack.back();
        stack.pop_back();
        for (std::size_t i = 0; i < gens.size(); ++i) {
            const std::uint64_t y = nmod::shoup_mul(x, mult[i], quot[i], n);
            const std::uint64_t e = table[x] + steps[i];
            const auto g = static_cast<std::uint32_t>(e >= t ? e - t : e);
            if (table[y] == NOT_UNIT) {
                table[y] = g;
                stack.push_back(static_cast<std::uint32_t>(y));
            } else if (table[y] != g) {
                return qn::err("inconsistent values at " + std::to_string(y));
            }
        }
    }
    auto chi = from_multiplicative_table(n, t, std::move(table));
    if (!chi) return chi;
    return std::move(chi).value().minimal();
}

Character Character::trivial(std::uint64_t n) {
    if (auto e = modulus_error(n); !e.empty()) qn::panic(e);
    std::vector<std::uint32_t> table(n, NOT_UNIT);
    ntheory::UnitWalker units(n);
    for (std::uint64_t a = 0; a < n; ++a) {
        interrupt::poll_every(a, 0xFFFF);
        if (units.next()) table[a] = 0;
    }
    return Character{std::move(table), n, 1};
}

Character Character::minimal() const& { return Character(*this).minimal(); }

Character Character::minimal() && {
    std::uint64_t d = order;
    bool any = false;
    for (std::uint64_t a = 0; a < exponents.size(); ++a) {
        interrupt::poll_every(a, 0xFFFF);
        const std::uint32_t e = exponents[a];
        if (e == 0 || e == NOT_UNIT) continue;
        d = any ? std::gcd(d, std::uint64_t{e}) : std::gcd(order, std::uint64_t{e});
        any = true;
        if (d == 1) break;
    }
    if (d == 0) d = 1;
    if (d > 1) {
        order /= d;
        for (auto& e : exponents)
            if (e != NOT_UNIT) e = static_cast<std::uint32_t>(e / d);
    }
    return std::move(*this);
}

std::uint64_t Character::conductor() const {
    if (n == 0) return 1;
    // The divisors of n in increasing order; the first that passes is the conductor.
    std::uint64_t step = 0;
    for (const std::uint64_t d : ntheory::divisors(n)) {
        // chi must be 1 on h = 1, 1 + d, ..., 1 + (n/d - 1) d, taken modulo n.
        bool passes = true;
        for (std::uint64_t h = 1; passes && h <= n - d + 1; h += d) {
            interrupt::poll_every(step++, 0xFFFF);
            const std::uint32_t e = exponents[h == n ? 0 : h];
            passes = e == NOT_UNIT || e % order == 0;
        }
        if (passes) return d;
    }
    return 1;
}

Character Character::restrict(std::uint64_t m) const {
    if (m == 0) qn::panic("attempt to calculate the remainder with a divisor of zero");
    if (!(n % m == 0 && m % conductor() == 0))
        qn::panic("assertion failed: self.n % m == 0 && m % self.conductor() == 0");
    // The least lift i + m j of a unit i modulo m that is a unit modulo n: only the primes of
    // n that do not divide m can divide it. chi depends only on the lift modulo m because the
    // conductor divides m.
    std::vector<std::uint64_t> other_primes;
    for (auto [p, e] : ntheory::factor(n))
        if (m % p != 0) other_primes.push_back(p);
    auto coprime = [&](std::uint64_t l) {
        for (auto p : other_primes)
            if (l % p == 0) return false;
        return true;
    };
    std::vector<std::uint32_t> table(m, NOT_UNIT);
    ntheory::UnitWalker units(m);
    for (std::uint64_t i = 0; i < m; ++i) {
        interrupt::poll_every(i, 0xFFF);
        if (!units.next()) continue;
        std::uint64_t l = i;
        if (n > 1) {
            if (l == 0) l = m;   // 0 is a unit only modulo 1, and then its lifts start at 1
            while (l < n && !coprime(l)) l += m;
            if (l >= n) qn::panic("restriction");
        }
        table[i] = exponents[l];
    }
    auto chi = from_multiplicative_table(m, order, std::move(table));
    if (!chi) qn::panic("restriction");
    return std::move(chi).value().minimal();
}

bool Character::is_even() const {
    if (n == 0) return true;
    const std::uint32_t e = exponents[n - 1];
    return e == NOT_UNIT || e % order == 0;
}

}  // namespace dirichlet
