// The integer routines under the factoriser: square-free decomposition, gcd, exact division,
// Hensel lifting and recombination.
#include <gtest/gtest.h>

#include "helpers.hpp"
#include "zfactor.hpp"
#include "arith/zpoly_mod.hpp"

namespace poly {
namespace {

using test::Z;

TEST(Squarefree, Decompositions) {
    const struct {
        UniPolyZ f;
        std::vector<Factor> expected;
    } cases[] = {
        {Z({0, -1, 0, 1}), {{Z({0, -1, 0, 1}), 1}}},   // square-free at p = 5; 3 divides the degree
        {test::mul(test::pow(Z({1, 1}), 2), test::pow(Z({2, 1}), 3)), {{Z({1, 1}), 2}, {Z({2, 1}), 3}}},
        {Z({0, 0, 2}), {{Z({0, 1}), 2}}},                 // the constant 2 is not a part
        {Z({4, 0, 2}), {{Z({4, 0, 2}), 1}}},              // square-free: returned unchanged, content kept
        {test::mul(test::pow(Z({-1, 0, 1}), 4), Z({1, 0, 0, 1})),   // (x^2 - 1)^4 (x^3 + 1)
         {{Z({1, -1, 1}), 1}, {Z({-1, 1}), 4}, {Z({1, 1}), 5}}},
        {Z({7}), {{Z({7}), 1}}},
    };
    for (const auto& c : cases) EXPECT_EQ(squarefree(c.f), c.expected);
    EXPECT_THROW((void)squarefree(UniPolyZ{}), qn::Panic);
}

TEST(IntegerRoutines, PrimitivePartsAndGcds) {
    EXPECT_EQ(zpoly::primitive_part(Z({-4, -2})), Z({2, 1}));
    EXPECT_EQ(zpoly::primitive_part(Z({0, 0})), UniPolyZ{});
    EXPECT_EQ(zpoly::primitive_part(zpoly::gcd(Z({-1, 0, 1}), Z({-2, 2}))), Z({-1, 1}));
    EXPECT_EQ(zpoly::primitive_part(zpoly::gcd(Z({6, 4}), UniPolyZ{})), Z({3, 2}));
    EXPECT_EQ(zpoly::primitive_part(zpoly::gcd(UniPolyZ{}, UniPolyZ{})), UniPolyZ{});
    EXPECT_EQ(zpoly::mul(Z({0, 0}), Z({1, 1})), UniPolyZ{});
    EXPECT_EQ(zpoly::derivative(Z({5})), UniPolyZ{});
}

// Checks f = lc(f) * prod lifted (mod p^k), every lifted factor monic and congruent to its
// modular factor.
void expect_lifting(const UniPolyZ& f, const std::vector<UniPolyModP>& g, std::uint64_t p, std::uint32_t k) {
    const BigInt m = BigInt(p).pow(k);
    const auto lifted = hensel(zpoly::reduce_mod(f, m), g, p, k);
    ASSERT_EQ(lifted.size(), g.size());
    UniPolyZ prod{f.back()};
    for (std::size_t i = 0; i < g.size(); ++i) {
        EXPECT_EQ(lifted[i].back(), BigInt(1));
        EXPECT_EQ(test::reduce(lifted[i], p), g[i]);
        prod = zpoly::mul_mod(prod, lifted[i], m);
    }
    EXPECT_EQ(prod, zpoly::reduce_mod(f, m)) << "k=" << k;
}

TEST(Hensel, LiftsToEveryExponent) {
    // (x - 1)(x + 1)(x - 2) = x^3 - 2x^2 - x + 2 modulo 5, three factors: 1 | 2 split
    const UniPolyZ f = Z({2, -1, -2, 1});
    for (std::uint32_t k : {1u, 2u, 5u, 6u, 13u}) expect_lifting(f, {{4, 1}, {1, 1}, {3, 1}}, 5, k);
    // leading coefficient 6: 6x^2 + 5x + 1 = 6 (x + 1/2)(x + 1/3) modulo 5
    expect_lifting(Z({1, 5, 6}), {{3, 1}, {2, 1}}, 5, 5);
    // x^4 + 1 modulo 3: two irreducible quadratics
    expect_lifting(Z({1, 0, 0, 0, 1}), {{2, 1, 1}, {2, 2, 1}}, 3, 7);
    // a single factor is f made monic modulo p^k
    const auto one = hensel(Z({1, 5, 6}), {{3, 4, 1}}, 7, 2);
    EXPECT_EQ(one, std::vector<UniPolyZ>{zpoly::reduce_mod(Z({41, 205, 246}), BigInt(49))});   // 41 = 6^-1 mod 49
    EXPECT_THROW((void)hensel(Z({1, 7}), {{1}}, 7, 2), qn::Panic);
    try {
        (void)hensel_pair(Z({1, 0, 7}), {0, 1}, {1, 1}, 7, 2);
        ADD_FAILURE();
    } catch (const qn::Panic& e) {
        EXPECT_STREQ(e.what(), "leading coefficient invertible mod p");
    }
}

TEST(Zassenhaus, SquarefreeParts) {
    const struct {
        UniPolyZ f;
        std::vector<UniPolyZ> expected;   // in order of discovery, cofactor last
    } cases[] = {
        {Z({3}), {Z({3})}},
        {Z({1, 2}), {Z({1, 2})}},
        {Z({1, 0, 1}), {Z({1, 0, 1})}},
        {Z({1, 0, 0, 0, 1}), {Z({1, 0, 0, 0, 1})}},
    };
    for (const auto& c : cases) EXPECT_EQ(factor_squarefree(c.f), c.expected);
    // x^2 - 1, 6x^2 + 5x + 1 and x^2 + x (no constant-term test): both linear factors come
    // out, in the order of the modular factors
    for (const auto& [f, a, b] : {std::tuple{Z({-1, 0, 1}), Z({-1, 1}), Z({1, 1})},
                                  std::tuple{Z({0, 1, 1}), Z({0, 1}), Z({1, 1})},
                                  std::tuple{Z({1, 5, 6}), Z({1, 2}), Z({1, 3})}}) {
        const auto r = factor_squarefree(f);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_TRUE((r[0] == a && r[1] == b) || (r[0] == b && r[1] == a));
    }
}

}  // namespace
}  // namespace poly
