#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "bigint/xorshift.hpp"
#include "helpers.hpp"
#include "qn_testing.hpp"
#include "zfactor.hpp"
#include "core/interrupt.hpp"

namespace poly {
namespace {

using test::Z;

// Factorisations over the integers (PARI/GP factor), in this library's order.
TEST(Factor, KnownFactorisations) {
    const UniPolyZ s3 = Z({576, 0, -960, 0, 352, 0, -40, 0, 1});   // Swinnerton-Dyer, sqrt 2, 3, 5
    const struct {
        UniPolyZ f;
        std::int64_t content;
        std::vector<Factor> expected;
    } cases[] = {
        {Z({4, 0, 0, 0, 1}), 1, {{Z({2, -2, 1}), 1}, {Z({2, 2, 1}), 1}}},
        {Z({-1, 0, 0, 0, 0, 0, 1}), 1, {{Z({-1, 1}), 1}, {Z({1, 1}), 1}, {Z({1, -1, 1}), 1}, {Z({1, 1, 1}), 1}}},
        {Z({2, 0, -2}), -2, {{Z({-1, 1}), 1}, {Z({1, 1}), 1}}},
        {Z({1, 2, 1}), 1, {{Z({1, 1}), 2}}},
        {Z({1, 0, 0, 0, 1}), 1, {{Z({1, 0, 0, 0, 1}), 1}}},
        {s3, 1, {{s3, 1}}},
        {Z({-6}), -6, {}},
        {Z({1, 1, 0}), 1, {{Z({1, 1}), 1}}},
        {Z({-1, -1}), -1, {{Z({1, 1}), 1}}},
        {Z({1, 5, 6}), 1, {{Z({1, 2}), 1}, {Z({1, 3}), 1}}},
        {test::mul(test::pow(Z({1, 1}), 2), test::pow(Z({2, 1}), 3)), 1, {{Z({1, 1}), 2}, {Z({2, 1}), 3}}},
        {Z({0, 0, 0, 6, 6}), 6, {{Z({0, 1}), 3}, {Z({1, 1}), 1}}},
    };
    for (const auto& c : cases) {
        const auto r = factor(c.f);
        EXPECT_EQ(r.content, BigInt(c.content));
        EXPECT_EQ(r.factors, c.expected);
    }
}

TEST(Factor, ZeroPolynomialUnwinds) {
    for (const auto& f : {UniPolyZ{}, Z({0, 0})}) {
        try {
            (void)factor(f);
            ADD_FAILURE();
        } catch (const qn::Panic& e) {
            EXPECT_STREQ(e.what(), "factor(0)");
        }
        EXPECT_THROW((void)is_irreducible(f), qn::Panic);
    }
}

TEST(Factor, Irreducibility) {
    EXPECT_TRUE(is_irreducible(Z({1, 0, 0, 0, 1})));
    EXPECT_TRUE(is_irreducible(Z({-1, -1})));
    EXPECT_FALSE(is_irreducible(Z({2, 2})));
    EXPECT_FALSE(is_irreducible(Z({1})));
    EXPECT_FALSE(is_irreducible(Z({-5})));
    EXPECT_FALSE(is_irreducible(Z({1, 2, 1})));
}

// A set flag ends the prime search, the splitting and the lifting with Interrupted.
TEST(Factor, CancellationUnwinds) {
    const qn_testing::InterruptRequested flag;
    EXPECT_THROW((void)factor(Z({4, 0, 0, 0, 1})), interrupt::Interrupted);
    EXPECT_THROW((void)factor_mod(Z({4, 0, 0, 0, 1}), 7), interrupt::Interrupted);
    EXPECT_THROW((void)factor(test::pow(Z({1, 0, 1}), 3)), interrupt::Interrupted);
}

// Order among equal degrees: coefficients from the top, as signed numbers.
// x^n - 1 and x^n + 1 split into cyclotomic polynomials, one per divisor of n (of 2n not
// dividing n): the same factors, in the same order, as the modular factorisation finds
// (factor_squarefree, sorted as factor sorts), and multiplying back to the binomial.
TEST(Factor, Binomials) {
    auto sorted = [](std::vector<UniPolyZ> v) {
        std::stable_sort(v.begin(), v.end(), [](const UniPolyZ& a, const UniPolyZ& b) {
            if (a.size() != b.size()) return a.size() < b.size();
            for (std::size_t i = a.size(); i-- > 0;)
                if (a[i] != b[i]) return a[i] < b[i];
            return false;
        });
        return v;
    };
    for (std::int64_t n : {2, 3, 4, 6, 12, 15, 16, 30, 36, 60, 105}) {
        for (std::int64_t sign : {-1, 1}) {
            UniPolyZ f(static_cast<std::size_t>(n) + 1, BigInt(0));
            f[0] = sign;
            f.back() = 1;
            const auto r = factor(f);
            EXPECT_EQ(r.content, BigInt(1));
            std::vector<UniPolyZ> got;
            UniPolyZ prod = Z({1});
            for (const auto& [q, m] : r.factors) {
                EXPECT_EQ(m, 1u);
                got.push_back(q);
                prod = test::mul(prod, q);
            }
            EXPECT_EQ(prod, f) << n;
            std::size_t divisors = 0;
            for (std::int64_t d = 1; d <= 2 * n; ++d)
                if ((sign < 0 && n % d == 0) || (sign > 0 && (2 * n) % d == 0 && n % d != 0)) ++divisors;
            EXPECT_EQ(got.size(), divisors) << n;
            EXPECT_EQ(got, sorted(factor_squarefree(f))) << "x^" << n << (sign < 0 ? " - 1" : " + 1");
        }
    }
    // with a power of x and a content: 3 x^2 (x^6 - 1)
    const auto r = factor(Z({0, 0, -3, 0, 0, 0, 0, 0, 3}));
    EXPECT_EQ(r.content, BigInt(3));
    const std::vector<Factor> want{
        {Z({-1, 1}), 1}, {Z({0, 1}), 2}, {Z({1, 1}), 1}, {Z({1, -1, 1}), 1}, {Z({1, 1, 1}), 1}};
    EXPECT_EQ(r.factors, want);
}

TEST(Factor, OrderOfEqualDegreeFactors) {
    const auto r = factor(test::mul(test::mul(Z({1, 3}), Z({1, 2})), test::mul(Z({1, 1}), Z({-1, 1}))));
    ASSERT_EQ(r.factors.size(), 4u);
    EXPECT_EQ(r.factors[0].factor, Z({-1, 1}));
    EXPECT_EQ(r.factors[1].factor, Z({1, 1}));
    EXPECT_EQ(r.factors[2].factor, Z({1, 2}));
    EXPECT_EQ(r.factors[3].factor, Z({1, 3}));
}

// Products of seeded random primitive polynomials, each certified irreducible by an
// irreducible reduction modulo 5 of the same degree, with random multiplicities and content:
// the factorisation is known in advance. Every factor must also be primitive with a positive
// leading coefficient, none may repeat, and content times factors must give the input back.
TEST(Factor, RandomProductsOfCertifiedIrreducibles) {
    std::uint64_t s = 0xfac7;
    auto random_irreducible = [&s]() {
        for (;;) {
            UniPolyZ g(2 + nmod::xorshift_next(s) % 6);
            for (auto& c : g) c = BigInt(static_cast<std::int64_t>(nmod::xorshift_next(s) % 41) - 20);
            g.back() = BigInt(static_cast<std::int64_t>(1 + nmod::xorshift_next(s) % 20));
            BigInt content(0);
            for (const auto& c : g) content = content.gcd(c);
            if (!content.is_one() || g.back().abs_mod_u64(5) == 0) continue;
            const auto mod5 = factor_mod(g, 5);
            if (mod5.size() == 1 && mod5[0].multiplicity == 1 && mod5[0].factor.size() == g.size()) return g;
        }
    };
    for (int trial = 0; trial < 40; ++trial) {
        std::int64_t c = static_cast<std::int64_t>(nmod::xorshift_next(s) % 13) - 6;
        if (c == 0) c = 1;
        UniPolyZ f{BigInt(c)};
        std::map<UniPolyZ, std::uint32_t> expected;
        const int count = 1 + nmod::xorshift_next(s) % 5;
        for (int j = 0; j < count; ++j) {
            const UniPolyZ g = random_irreducible();
            const std::uint32_t e = 1 + nmod::xorshift_next(s) % 3;
            expected[g] += e;
            f = test::mul(f, test::pow(g, e));
        }
        const auto r = factor(f);
        EXPECT_EQ(r.content, BigInt(c));   // a product of primitive polynomials is primitive (Gauss)
        UniPolyZ back{r.content};
        std::map<UniPolyZ, std::uint32_t> got;
        for (const auto& [q, m] : r.factors) {
            ASSERT_GE(q.size(), 2u);
            EXPECT_TRUE(q.back().is_positive());
            BigInt g(0);
            for (const auto& x : q) g = g.gcd(x);
            EXPECT_EQ(g, BigInt(1));
            EXPECT_TRUE(got.emplace(q, m).second) << "repeated factor";
            back = test::mul(back, test::pow(q, m));
        }
        EXPECT_EQ(back, f) << "trial " << trial;
        EXPECT_EQ(got, expected) << "trial " << trial;
    }
}

// x^n + c x + c.
UniPolyZ trinomial(std::size_t n, std::int64_t c) {
    UniPolyZ f(n + 1, BigInt(0));
    f[0] = BigInt(c);
    f[1] = BigInt(c);
    f[n] = BigInt(1);
    return f;
}

// Selmer's trinomials (Selmer 1956): x^n - x - 1 is irreducible for every n, x^n + x + 1 for
// n not 2 modulo 3, and for n = 2 modulo 3 it is x^2 + x + 1 times an irreducible cofactor.
// Their splits modulo small primes leave a few degrees that only later primes rule out, so
// the search proves them irreducible part-way through a split; products of two must still
// come apart.
TEST(Factor, SelmerTrinomials) {
    const std::pair<std::size_t, std::int64_t> irreducible[] = {{150, 1}, {263, -1}, {410, -1}};
    for (const auto& [n, c] : irreducible) {
        const UniPolyZ f = trinomial(n, c);
        const auto r = factor(f);
        ASSERT_EQ(r.factors.size(), 1u) << n;
        EXPECT_EQ(r.factors[0].factor, f) << n;
    }
    const UniPolyZ g = trinomial(200, 1);
    auto r = factor(g);
    ASSERT_EQ(r.factors.size(), 2u);
    EXPECT_EQ(r.factors[0].factor, Z({1, 1, 1}));
    EXPECT_EQ(r.factors[1].factor.size(), 199u);
    EXPECT_EQ(test::mul(r.factors[0].factor, r.factors[1].factor), g);
    const UniPolyZ a = trinomial(97, -1), b = trinomial(88, 1);
    r = factor(test::mul(a, b));
    ASSERT_EQ(r.factors.size(), 2u);
    EXPECT_EQ(r.factors[0].factor, b);
    EXPECT_EQ(r.factors[1].factor, a);
}

// Products of degree 128 and more whose factors are known irreducible (Selmer's trinomials
// x^n - x - 1, x^n + x + 1 with n not 2 modulo 3, and linear factors): the search may prove a
// large polynomial irreducible from its first prime's split and the constant terms of the
// lifted factors, and must never do so for these. The cases put the true factor's share of
// the modular factors at one, at exactly half and in between, with leading coefficients and
// constant terms other than 1.
TEST(Factor, LargeProductsComeApart) {
    const std::vector<std::vector<UniPolyZ>> cases = {
        {Z({-2, 1}), trinomial(150, 1)},
        {Z({1, 3}), trinomial(263, -1)},
        {Z({5, -7}), Z({-1, 1}), trinomial(131, -1)},
        {trinomial(130, -1), trinomial(131, -1)},
        {Z({-1, -1, 0, 1}), trinomial(64, -1), trinomial(65, -1)},
        {trinomial(129, 1), trinomial(130, 1)},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        UniPolyZ f{BigInt(1)};
        std::vector<UniPolyZ> expected;
        for (UniPolyZ g : cases[i]) {
            f = test::mul(f, g);
            if (g.back().is_negative())
                for (auto& c : g) c = -c;
            expected.push_back(g);
        }
        std::sort(expected.begin(), expected.end(), [](const UniPolyZ& a, const UniPolyZ& b) {
            if (a.size() != b.size()) return a.size() < b.size();
            return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
        });
        const auto r = factor(f);
        std::vector<UniPolyZ> got;
        for (const auto& [q, m] : r.factors) {
            EXPECT_EQ(m, 1u) << i;
            got.push_back(q);
        }
        EXPECT_EQ(got, expected) << "case " << i;
    }
}

}  // namespace
}  // namespace poly
