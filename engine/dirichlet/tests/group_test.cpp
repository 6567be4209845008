/*
 * Checks the group of characters modulo n: its generators, the numbering of its characters, its
 * logarithm table and its size limit. Small moduli are compared with listed values, and the
 * logarithms are multiplied back to the residue they came from. The last test raises an interrupt
 * around long computations and expects them to throw, which ties the loops here and in Character
 * to the polling calls inside them.
 */
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <numeric>
#include <vector>

#include "qn_testing.hpp"
#include "core/interrupt.hpp"
#include "dirichlet/character.hpp"
#include "dirichlet/group.hpp"

using dirichlet::Character;
using dirichlet::DirichletGroup;
using dirichlet::NOT_UNIT;
using dirichlet::PrimePower;
using V = std::vector<std::uint64_t>;

namespace {

// For 200 = 8 * 25: 151 is 7 modulo 8 and 1 modulo 25, 101 is 5 modulo 8 and 1 modulo 25, and 177
// is 1 modulo 8 and 2 modulo 25. The orders 2, 2 and 20 have lcm 20. The order of the list
// matters, since logarithms and character numbers follow it.
TEST(DirichletGroup, Generators) {
    // Lifts by the Chinese remainder theorem of -1 and 5 (2-part) and of the least primitive
    // root (odd part), each 1 modulo the other prime powers.
    const struct {
        std::uint64_t n;
        V gens, orders;
        std::uint64_t exponent;
    } cases[] = {
        {1, {}, {}, 1},
        {2, {}, {}, 1},
        {3, {2}, {2}, 2},
        {4, {3}, {2}, 2},
        {8, {7, 5}, {2, 2}, 2},
        {9, {2}, {6}, 6},
        {15, {11, 7}, {2, 4}, 4},
        {16, {15, 5}, {2, 4}, 4},
        {21, {8, 10}, {2, 6}, 6},
        {24, {7, 13, 17}, {2, 2, 2}, 2},
        {49, {3}, {42}, 42},               // 2 has order 21 modulo 49
        {40, {31, 21, 17}, {2, 2, 4}, 4},
        {200, {151, 101, 177}, {2, 2, 20}, 20},
    };
    for (const auto& c : cases) {
        const DirichletGroup g(c.n);
        EXPECT_EQ(g.gens, c.gens) << "n=" << c.n;
        EXPECT_EQ(g.orders, c.orders) << "n=" << c.n;
        EXPECT_EQ(g.exponent, c.exponent) << "n=" << c.n;
        EXPECT_EQ(g.n, c.n);
    }
    EXPECT_EQ(DirichletGroup(4).prime_powers, (std::vector<PrimePower>{{2, 2, false}}));
    // Both generators of the 2-part carry the same p and e, so the flag alone tells the lift of 5
    // from the lift of -1.
    EXPECT_EQ(DirichletGroup(8).prime_powers, (std::vector<PrimePower>{{2, 3, false}, {2, 3, true}}));
    EXPECT_EQ(DirichletGroup(24).prime_powers,
              (std::vector<PrimePower>{{2, 3, false}, {2, 3, true}, {3, 1, false}}));
}

TEST(DirichletGroup, Numbering) {
    const DirichletGroup g(15);
    EXPECT_EQ(g.vector(0), (V{0, 0}));
    EXPECT_EQ(g.vector(1), (V{1, 0}));
    // The radices are 2 and 4, first digit least significant: 5 = 1 + 2 * 2 and 7 = 1 + 2 * 3.
    EXPECT_EQ(g.vector(5), (V{1, 2}));
    EXPECT_EQ(g.vector(7), (V{1, 3}));
    EXPECT_EQ(g.vector(8), (V{0, 0}));   // phi(15) wraps round: the last digit is reduced too
    EXPECT_TRUE(DirichletGroup(1).vector(3).empty());

    // Number 5 is -1 at 11 and -1 at 7: a quadratic character, so order 2 in minimal form.
    const Character chi = g.character(g.vector(5));
    // Digit 2 of 4 at generator 7 means zeta_4^2 = -1, so the values are signs and the order drops
    // from 4 to 2.
    EXPECT_EQ(chi.order, 2u);
    EXPECT_EQ(chi.exponents[11], 1u);
    EXPECT_EQ(chi.exponents[7], 1u);
    EXPECT_EQ(chi.exponents[2], 0u);   // 2 = 11 * 7 mod 15
    EXPECT_EQ(chi.conductor(), 15u);

    // Missing digits count as 0 and extra ones are ignored.
    EXPECT_EQ(g.character(V{1}), g.character(V{1, 0}));
    EXPECT_EQ(g.character(V{1, 2, 7}), chi);

    // Index 0 is the trivial character; moduli 1 and 2 have only that one.
    EXPECT_EQ(g.character(g.vector(0)), Character::trivial(15));
    EXPECT_EQ(DirichletGroup(1).character(V{}).exponents, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(DirichletGroup(2).character(V{}).exponents, (std::vector<std::uint32_t>{NOT_UNIT, 0}));
}

TEST(DirichletGroup, DiscreteLogarithms) {
    for (std::uint64_t n = 1; n <= 300; ++n) {
        const DirichletGroup g(n);
        std::uint64_t units = 0;
        for (std::uint64_t a = 0; a < n; ++a) {
            const auto l = g.logs(a);
            const bool unit = n == 1 || std::gcd(a, n) == 1;
            units += unit;
            // Moduli 1 and 2 have units but no generators, so an empty span does not by itself
            // mean a non-unit.
            if (!unit || g.gens.empty()) {
                EXPECT_TRUE(l.empty()) << "n=" << n << " a=" << a;
                continue;
            }
            ASSERT_EQ(l.size(), g.gens.size());
            std::uint64_t prod = 1 % n;
            for (std::size_t j = 0; j < l.size(); ++j) {
                EXPECT_LT(l[j], g.orders[j]);
                for (std::uint64_t e = 0; e < l[j]; ++e) prod = prod * g.gens[j] % n;
            }
            EXPECT_EQ(prod, a) << "n=" << n;
        }
        std::uint64_t order_product = 1;
        for (auto o : g.orders) order_product *= o;
        // With the digits bounded by the orders and each unit recovered from its digits, equal
        // counts make units and digit vectors correspond one to one.
        EXPECT_EQ(order_product, units) << "n=" << n;
    }
}

TEST(DirichletGroup, SizeLimit) {
    EXPECT_EQ(DirichletGroup::create(0).error(), "the level must be a positive integer");
    // 2^30 + 1 = 5^2 13 41 61 1321: five generators, over 2^30 digits.
    EXPECT_EQ(DirichletGroup::create((1u << 30) + 1).error(),
              "the discrete logarithm table mod N would pass 2^30 digits: 1073741825");
    // create reports the refusal as an error value; the constructor expects a bounded modulus and
    // panics instead.
    EXPECT_THROW(DirichletGroup((1u << 30) + 1), qn::Panic);
}

}  // namespace

namespace {

// Every loop whose length grows with the modulus stops at a pending interrupt.
TEST(Cancellation, LongLoopsPoll) {
    // Built before an interrupt is raised, because trivial polls too and would throw here. The
    // lambdas hold chi, gens and vals by reference, so these must outlive the loop.
    const auto chi = Character::trivial(1000);
    const std::vector<std::uint64_t> gens{3}, vals{1};
    std::vector<std::function<void()>> calls = {
        [] { Character::trivial(1u << 20); },
        [&] { (void)Character::from_generators(1u << 20, 2, gens, vals); },
        [&] { (void)Character::from_exponents(1000, 1, chi.exponents); },
        [] { DirichletGroup(1u << 20); },
        [&] { (void)chi.conductor(); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // The flag lives for one round, so each call meets its own pending interrupt. The modulus
        // 1000 is enough for from_exponents and conductor, whose poll counters start at 0.
        const qn_testing::InterruptRequested flag;
        EXPECT_THROW(calls[i](), interrupt::Interrupted) << "call " << i;
    }
}

}  // namespace
