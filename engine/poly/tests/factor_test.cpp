#include <gtest/gtest.h>

#include <set>

#include "helpers.hpp"
#include "interrupt/interrupt.hpp"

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
    struct Reset {
        ~Reset() { interrupt::REQUESTED.store(false); }
    } reset;
    interrupt::REQUESTED.store(true);
    EXPECT_THROW((void)factor(Z({4, 0, 0, 0, 1})), interrupt::Interrupted);
    EXPECT_THROW((void)factor_mod(Z({4, 0, 0, 0, 1}), 7), interrupt::Interrupted);
    EXPECT_THROW((void)factor(test::pow(Z({1, 0, 1}), 3)), interrupt::Interrupted);
}

// Order among equal degrees: coefficients from the top, as signed numbers.
TEST(Factor, OrderOfEqualDegreeFactors) {
    const auto r = factor(test::mul(test::mul(Z({1, 3}), Z({1, 2})), test::mul(Z({1, 1}), Z({-1, 1}))));
    ASSERT_EQ(r.factors.size(), 4u);
    EXPECT_EQ(r.factors[0].factor, Z({-1, 1}));
    EXPECT_EQ(r.factors[1].factor, Z({1, 1}));
    EXPECT_EQ(r.factors[2].factor, Z({1, 2}));
    EXPECT_EQ(r.factors[3].factor, Z({1, 3}));
}

// Products of seeded random integer polynomials with random multiplicities: every factor is
// primitive with a positive leading coefficient, none repeats, the content and factors multiply
// back to the input, and there are at least as many factors as distinct primitive pieces (for
// this seed no two pieces share an irreducible factor).
TEST(Factor, RandomProductsFactorCompletely) {
    std::uint64_t s = 0xfac7;
    for (int trial = 0; trial < 40; ++trial) {
        UniPolyZ f{BigInt(static_cast<std::int64_t>(test::xorshift(s) % 7) - 3)};
        if (f[0].is_zero()) f[0] = BigInt(1);
        std::set<UniPolyZ> pieces;
        const int count = 1 + test::xorshift(s) % 4;
        for (int j = 0; j < count; ++j) {
            UniPolyZ g(2 + test::xorshift(s) % 5);
            for (auto& c : g) c = BigInt(static_cast<std::int64_t>(test::xorshift(s) % 41) - 20);
            if (g.back().is_zero()) g.back() = BigInt(1);
            if (g.front().is_zero() && g[1].is_zero()) g.front() = BigInt(1);
            BigInt c(0);
            for (const auto& x : g) c = c.gcd(x);
            if (g.back().is_negative()) c = -c;
            UniPolyZ primitive = g;
            for (auto& x : primitive) x = x / c;
            pieces.insert(primitive);
            f = test::mul(f, test::pow(g, 1 + test::xorshift(s) % 3));
        }
        const auto r = factor(f);
        UniPolyZ back{r.content};
        std::set<UniPolyZ> seen;
        for (const auto& [q, m] : r.factors) {
            ASSERT_GE(q.size(), 2u);
            EXPECT_TRUE(q.back().is_positive());
            BigInt g(0);
            for (const auto& c : q) g = g.gcd(c);
            EXPECT_EQ(g, BigInt(1));
            EXPECT_TRUE(seen.insert(q).second) << "repeated factor";
            back = test::mul(back, test::pow(q, m));
        }
        EXPECT_EQ(back, f) << "trial " << trial;
        EXPECT_GE(r.factors.size(), pieces.size()) << "trial " << trial;
    }
}

}  // namespace
}  // namespace poly
