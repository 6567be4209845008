/*
 * Tests permutations on small cases worked out by hand: input checks and their messages, the order
 * of multiplication, powers with extreme exponents, and cycle types. Expected values are mostly
 * written as image lists, so each can be traced point by point.
 */
#include <gtest/gtest.h>

#include "group/perm.hpp"

namespace perm_test {

namespace {

using group::Perm;
using V = std::vector<std::uint32_t>;

Perm P(V v) { return Perm::from_images(std::move(v)).value(); }

TEST(Perm, ConstructorsCheckTheirInput) {
    EXPECT_EQ(Perm::from_images({}).value().degree(), 0u);
    EXPECT_EQ(Perm::from_images({1, 1}).error(), "not a permutation of 0..2: [1, 1]");
    EXPECT_EQ(Perm::from_images({0, 5}).error(), "not a permutation of 0..2: [0, 5]");
    EXPECT_EQ(Perm::from_cycles(4, {{0, 1}, {1, 2}}).error(),
              "the cycles are not disjoint (point 1)");
    EXPECT_EQ(Perm::from_cycles(3, {{0, 3}}).error(), "point 3 is outside 0..3");
    // Empty and one-point cycles are accepted and move nothing.
    EXPECT_EQ(Perm::from_cycles(3, {{}, {1}}).value(), Perm::identity(3));
    // A one-point cycle still claims its point, so 1 may not appear again.
    EXPECT_EQ(Perm::from_cycles(3, {{1}, {1, 2}}).error(),
              "the cycles are not disjoint (point 1)");
    EXPECT_EQ(Perm::from_cycles(5, {{0, 1, 2}, {3, 4}}).value(), P({1, 2, 0, 4, 3}));
}

TEST(Perm, ProductAppliesTheLeftFactorFirst) {
    const Perm a = P({1, 2, 0}), b = P({1, 0, 2});
    // Point 0 goes to 1 under a and then back to 0 under b; the reverse product sends it to 2.
    EXPECT_EQ(a.mul(b), P({0, 2, 1}));
    EXPECT_EQ(b.mul(a), P({2, 1, 0}));
    EXPECT_EQ(P({1, 0, 2}).conj(P({1, 2, 0})), P({0, 2, 1}));
    EXPECT_EQ(a.mul(a.inv()), Perm::identity(3));
    EXPECT_THROW(a.mul(Perm::identity(4)), qn::Panic);
}

TEST(Perm, Powers) {
    const Perm a = P({1, 2, 0});
    EXPECT_EQ(a.pow(0), Perm::identity(3));
    EXPECT_EQ(a.pow(-1), a.inv());
    // a has order 3, so a^5 = a^2.
    EXPECT_EQ(a.pow(5), a.mul(a));
    EXPECT_EQ(a.pow(INT64_MIN), a);  // -2^63 = 1 mod 3
    // The order is 6 and 2^63 = 2 mod 6, so the exponent reduces to -2.
    EXPECT_EQ(P({1, 0, 3, 4, 2}).pow(INT64_MIN), P({1, 0, 3, 4, 2}).pow(-2));
}

TEST(Perm, OrderAndCycleType) {
    EXPECT_EQ(Perm::identity(4).order(), BigInt(1));
    EXPECT_EQ(Perm::identity(0).order(), BigInt(1));
    EXPECT_EQ(P({1, 0, 3, 4, 2}).order(), BigInt(6));
    EXPECT_EQ(Perm::identity(3).cycle_type(), (std::vector<std::size_t>{1, 1, 1}));
    EXPECT_EQ(P({1, 0, 3, 4, 2}).cycle_type(), (std::vector<std::size_t>{3, 2}));
    EXPECT_TRUE(Perm::identity(0).cycle_type().empty());
    // Identities of different degree are different permutations.
    EXPECT_NE(Perm::identity(2), Perm::identity(3));
    // Cycles of the first primes up to 47: an order beyond 64 bits.
    std::vector<std::vector<std::uint32_t>> cycles;
    std::uint32_t next = 0;
    BigInt expect(1);
    for (std::uint32_t p : {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47}) {
        std::vector<std::uint32_t> c;
        // next runs on across the cycles, which keeps them disjoint. Their lengths are distinct
        // primes, so the lcm is the plain product.
        for (std::uint32_t i = 0; i < p; ++i) c.push_back(next++);
        cycles.push_back(c);
        expect = bigint::mul_ibig(expect, BigInt(p));
    }
    EXPECT_EQ(Perm::from_cycles(next, cycles).value().order(), expect);
}

}  // namespace

}  // namespace perm_test
