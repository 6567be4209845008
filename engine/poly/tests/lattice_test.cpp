// Recombination by lattice reduction, on polynomials whose factorisations are known from
// mathematics: Swinnerton-Dyer polynomials (irreducible, yet split into linear and quadratic
// factors modulo every prime), cyclotomic products, and products of Eisenstein polynomials.
#include <gtest/gtest.h>

#include <algorithm>

#include "bigint/xorshift.hpp"
#include "helpers.hpp"
#include "lattice.hpp"
#include "zfactor.hpp"
#include "arith/zpoly_mod.hpp"

namespace poly {
namespace {

using test::Z;

// prod (x +- sqrt 2 +- sqrt 3 +- ... ) over the first k primes: S(x + r) S(x - r) = A^2 - q B^2
// with S(x + r) = A + r B.
UniPolyZ swinnerton_dyer(int k) {
    static const std::int64_t primes[] = {2, 3, 5, 7, 11};
    UniPolyZ s{BigInt(0), BigInt(1)};
    for (int j = 0; j < k; ++j) {
        const std::size_t n = s.size();
        UniPolyZ A(n, BigInt(0)), B(n, BigInt(0));
        for (std::size_t i = 0; i < n; ++i) {
            BigInt binom(1), qpow(1);   // C(i, t) and q^floor(t / 2)
            for (std::size_t t = 0; t <= i; ++t) {
                if (t > 0) {
                    binom = binom * BigInt(static_cast<std::uint64_t>(i - t + 1)) / BigInt(static_cast<std::uint64_t>(t));
                    if (t % 2 == 0) qpow *= BigInt(primes[j]);
                }
                (t % 2 == 0 ? A : B)[i - t] += s[i] * binom * qpow;
            }
        }
        UniPolyZ a2 = test::mul(A, A);
        const UniPolyZ b2 = test::mul(B, B);
        for (std::size_t i = 0; i < b2.size(); ++i) a2[i] -= b2[i] * BigInt(primes[j]);
        while (a2.back().is_zero()) a2.pop_back();
        s = a2;
    }
    return s;
}

// The cyclotomic polynomials Phi_d for the divisors d of n, by exact division.
std::vector<UniPolyZ> cyclotomic_factors(std::size_t n) {
    std::vector<UniPolyZ> phi(n + 1);
    std::vector<UniPolyZ> out;
    for (std::size_t d = 1; d <= n; ++d) {
        if (n % d) continue;
        UniPolyZ x(d + 1, BigInt(0));
        x[0] = BigInt(-1), x[d] = BigInt(1);
        for (std::size_t e = 1; e < d; ++e)
            if (d % e == 0) x = *zpoly::divexact(x, phi[e]);
        phi[d] = x;
        out.push_back(x);
    }
    return out;
}

// The monic factors of f modulo p lifted to p^k, from the first prime of good reduction
// at or above `from`.
std::pair<std::vector<UniPolyZ>, BigInt> lifted(const UniPolyZ& f, std::uint64_t from, std::uint32_t k) {
    for (std::uint64_t p = from;; ++p) {
        bool prime = p > 2;
        for (std::uint64_t d = 2; d * d <= p && prime; ++d) prime = p % d != 0;
        if (!prime || f.back().abs_mod_u64(p) == 0) continue;
        const UniPolyModP fp = test::reduce(f, p);
        if (!test::squarefree_mod(fp, p)) continue;
        std::vector<UniPolyModP> modular;
        std::uint64_t state = p ^ ZASSENHAUS_SEED;
        for (const auto& [g, d] : ddf(nmod_poly::monic(fp, nmod::Modulus(p)), p)) edf(g, d, p, state, modular);
        const BigInt P = BigInt(p).pow(k);
        return {hensel(zpoly::reduce_mod(f, P), modular, p, k), P};
    }
}

std::vector<UniPolyZ> sorted(std::vector<UniPolyZ> v) {
    std::sort(v.begin(), v.end(), [](const UniPolyZ& a, const UniPolyZ& b) {
        return a.size() != b.size() ? a.size() < b.size() : std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
    });
    return v;
}

TEST(Lattice, SwinnertonDyerIsIrreducible) {
    const UniPolyZ f = swinnerton_dyer(5);
    const auto [factors, P] = lifted(f, 3, 40);
    ASSERT_GE(factors.size(), 16u);
    const auto r = recombine_lattice(f, factors, P);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, std::vector<UniPolyZ>{f});
}

TEST(Lattice, CyclotomicProducts) {
    for (std::size_t n : {60u, 105u, 120u}) {
        UniPolyZ f(n + 1, BigInt(0));
        f[0] = BigInt(-1), f[n] = BigInt(1);
        const auto [factors, P] = lifted(f, 11, 60);
        const auto r = recombine_lattice(f, factors, P);
        ASSERT_TRUE(r.has_value()) << n;
        EXPECT_EQ(sorted(*r), sorted(cyclotomic_factors(n))) << n;
    }
}

// Eisenstein at 2 (odd leading coefficient, every other coefficient even, the constant term
// 2 mod 4), so irreducible; products of five with random coefficients, factors of degree 4
// to 9, leading coefficients 1, 3 and 5.
TEST(Lattice, EisensteinProducts) {
    std::uint64_t s = 0xe15e;
    for (int trial = 0; trial < 6; ++trial) {
        std::vector<UniPolyZ> parts;
        UniPolyZ f{BigInt(1)};
        for (int i = 0; i < 5; ++i) {
            UniPolyZ g(5 + nmod::xorshift_next(s) % 6);
            for (auto& c : g) c = BigInt(2 * (static_cast<std::int64_t>(nmod::xorshift_next(s) % 41) - 20));
            g[0] = BigInt(static_cast<std::int64_t>(4 * (nmod::xorshift_next(s) % 9)) - 18);   // 2 mod 4
            g.back() = BigInt(static_cast<std::int64_t>(1 + 2 * (nmod::xorshift_next(s) % 3)));
            g = zpoly::primitive_part(g);
            parts.push_back(g);
            f = test::mul(f, g);
        }
        const auto [factors, P] = lifted(f, 3, 200);
        const auto r = recombine_lattice(f, factors, P);
        ASSERT_TRUE(r.has_value()) << trial;
        EXPECT_EQ(sorted(*r), sorted(parts)) << trial;
    }
}

// The factoriser's entry on inputs with many modular factors, where the lattice decides: the
// answers are known from mathematics.
TEST(Lattice, FactorEntry) {
    // prod (x - i), i = 1..24: every modular factor is a true factor.
    UniPolyZ lin{BigInt(1)};
    std::vector<Factor> linear;
    for (std::int64_t i = 24; i >= 1; --i) {
        lin = test::mul(lin, Z({-i, 1}));
        linear.insert(linear.begin(), {Z({-i, 1}), 1});
    }
    std::reverse(linear.begin(), linear.end());
    EXPECT_EQ(factor(lin).factors, linear);
    // Swinnerton-Dyer polynomials stay whole.
    for (int k : {4, 5}) {
        const UniPolyZ s = swinnerton_dyer(k);
        EXPECT_EQ(factor(s).factors, (std::vector<Factor>{{s, 1}})) << k;
    }
    // x^n - 1: the cyclotomic polynomials of the divisors of n.
    for (std::size_t n : {84u, 105u, 210u}) {
        UniPolyZ f(n + 1, BigInt(0));
        f[0] = BigInt(-1), f[n] = BigInt(1);
        std::vector<UniPolyZ> got;
        for (const auto& [g, m] : factor(f).factors) {
            EXPECT_EQ(m, 1u);
            got.push_back(g);
        }
        EXPECT_EQ(sorted(got), sorted(cyclotomic_factors(n))) << n;
    }
}

TEST(Lattice, TooLittlePrecisionIsReported) {
    // x^60 - 1 modulo 11^8 (28 bits): the power sums have no room above their bounds.
    UniPolyZ f(61, BigInt(0));
    f[0] = BigInt(-1), f[60] = BigInt(1);
    const auto [factors, P] = lifted(f, 11, 8);
    EXPECT_FALSE(recombine_lattice(f, factors, P).has_value());
}

}  // namespace
}  // namespace poly
