/*
 * Checks character tables against hand-worked values, exact error texts and tables reached by
 * another route. Two helpers feed generator values to from_generators and hand back the character
 * or the message, so the cases can list plain inputs and results. Characters numbered by
 * DirichletGroup are rebuilt from their generator values, put through the pairwise test of
 * from_exponents and restricted to smaller moduli. Comparisons with == look at order and exponents
 * as stored, so both sides have to be in minimal form.
 */
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "qn_testing.hpp"
#include "dirichlet/character.hpp"
#include "dirichlet/group.hpp"

using dirichlet::Character;
using dirichlet::NOT_UNIT;

namespace {

constexpr std::uint32_t M = NOT_UNIT;

using qn_testing::panic_message;

Character from_gens(std::uint64_t n, std::uint64_t order, std::vector<std::uint64_t> gens,
                    std::vector<std::uint64_t> vals) {
    return Character::from_generators(n, order, gens, vals).value();
}

// Success becomes the text "ok", so an input that is wrongly accepted shows up as a message
// mismatch.
std::string gens_error(std::uint64_t n, std::uint64_t order, std::vector<std::uint64_t> gens,
                       std::vector<std::uint64_t> vals) {
    auto r = Character::from_generators(n, order, gens, vals);
    return r ? "ok" : r.error();
}

// For n = 5, order 4, val 6: 6 mod 4 = 2 is the step, and the walk 1, 2, 4, 3 collects exponents
// 0, 2, 0, 2. Their gcd with the order is 2, so minimal form has order 2 and the table M, 0, 1, 1,
// 0.
TEST(Character, TablesFromGenerators) {
    // Tables worked out by hand: 2 generates (Z/5)*, 2^1..2^4 = 2, 4, 3, 1.
    const struct {
        std::uint64_t n, order;
        std::vector<std::uint64_t> gens, vals;
        std::vector<std::uint32_t> table;
        std::uint64_t min_order, conductor;
        bool even;
    } cases[] = {
        {1, 1, {}, {}, {0}, 1, 1, true},
        {1, 3, {}, {}, {0}, 1, 1, true},
        {2, 1, {}, {}, {M, 0}, 1, 1, true},
        {5, 4, {2}, {1}, {M, 0, 1, 3, 2}, 4, 5, false},
        {5, 4, {2}, {2}, {M, 0, 1, 1, 0}, 2, 5, true},
        {5, 4, {2}, {6}, {M, 0, 1, 1, 0}, 2, 5, true},        // vals are read modulo the order
        {5, 4, {7}, {1}, {M, 0, 1, 3, 2}, 4, 5, false},       // generators need not be reduced
        {8, 2, {7, 5}, {1, 0}, {M, 0, M, 1, M, 0, M, 1}, 2, 4, false},
        {8, 2, {7, 5}, {0, 1}, {M, 0, M, 1, M, 1, M, 0}, 2, 8, true},
        {8, 2, {7, 5}, {1, 1}, {M, 0, M, 0, M, 1, M, 1}, 2, 8, false},
        {6, 4, {5}, {2}, {M, 0, M, M, M, 1}, 2, 3, false},
    };
    for (const auto& c : cases) {
        const Character chi = from_gens(c.n, c.order, c.gens, c.vals);
        EXPECT_EQ(chi.exponents, c.table) << "n=" << c.n << " order=" << c.order;
        EXPECT_EQ(chi.n, c.n);
        EXPECT_EQ(chi.order, c.min_order) << "n=" << c.n;
        // For n = 8 with vals 1, 0 the divisors 1 and 2 fail at residue 3, which has exponent 1; d
        // = 4 looks at 1 and 5, both 0, and passes.
        EXPECT_EQ(chi.conductor(), c.conductor) << "n=" << c.n;
        EXPECT_EQ(chi.is_even(), c.even) << "n=" << c.n;
    }
}

// The first failing check decides the message, so the order of checks in from_generators matters
// here. With generator 4 modulo 5, val 1 returns to residue 1 with exponent 2 instead of 0, an
// inconsistency; val 2 closes up properly, but the walk never reaches 2, and the unit check
// reports that. Generator 2 modulo 6 walks consistently through 2 and 4, and is refused because 2
// carries an exponent without being a unit.
TEST(Character, GeneratorErrors) {
    const struct {
        std::uint64_t n, order;
        std::vector<std::uint64_t> gens, vals;
        std::string message;
    } cases[] = {
        {0, 1, {}, {}, "the level must be a positive integer"},
        {5, 0, {2}, {1}, "a character is (order >= 1, gens, vals) with as many vals as gens"},
        {5, 4, {2}, {}, "a character is (order >= 1, gens, vals) with as many vals as gens"},
        {6, 4, {5}, {1}, "zeta_4^1 is not a value of a character mod 6"},
        {6, 4, {5}, {5}, "zeta_4^1 is not a value of a character mod 6"},
        {5, 4, {4}, {1}, "inconsistent values at 1"},         // 4 has order 2
        {5, 4, {4}, {2}, "eps(2) must be defined exactly on units"},   // 4 spans {1, 4}
        {15, 2, {2, 4}, {1, 0}, "eps(7) must be defined exactly on units"},
        {6, 2, {2}, {1}, "eps(2) must be defined exactly on units"},    // 2 is not a unit
        {5, 1, {}, {}, "eps(2) must be defined exactly on units"},
        {(1u << 30) + 1, 2, {}, {}, "the modulus of a character must be at most 2^30: 1073741825"},
    };
    for (const auto& c : cases) EXPECT_EQ(gens_error(c.n, c.order, c.gens, c.vals), c.message) << "n=" << c.n;
}

TEST(Character, TrivialAndModulusLimit) {
    EXPECT_EQ(Character::trivial(1).exponents, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(Character::trivial(2).exponents, (std::vector<std::uint32_t>{M, 0}));
    EXPECT_EQ(Character::trivial(6).exponents, (std::vector<std::uint32_t>{M, 0, M, M, M, 0}));
    EXPECT_TRUE(Character::trivial(0).exponents.empty());
    EXPECT_EQ(Character::trivial(12).conductor(), 1u);
    EXPECT_EQ(Character::modulus_error(dirichlet::MAX_MODULUS), "");
    // One past the limit: trivial panics with the text of modulus_error before it allocates a
    // table. The expected text assumes the limit 2^30, not the smaller one for 32-bit memory.
    EXPECT_EQ(panic_message([] { Character::trivial(dirichlet::MAX_MODULUS + 1); }),
              "the modulus of a character must be at most 2^30: 1073741825");
}

// Pairs are scanned in ascending order, so the message names the first bad one. In M, 0, 1, 2, 3
// the row of 1 passes, then 2 * 2 = 4 needs 1 + 1 = 2 but finds 3. The exponents 5 and 7 pass
// because both sides are reduced modulo the order.
TEST(Character, FromExponentsChecksTheWholeTable) {
    const struct {
        std::uint64_t n, order;
        std::vector<std::uint32_t> table;
        std::string message;
    } cases[] = {
        {5, 4, {M, 0, 1, 3, 2}, "ok"},
        {5, 8, {M, 0, 2, 6, 4}, "ok"},                                   // order kept as given
        {5, 4, {M, 0, 5, 7, 2}, "ok"},                                   // compared modulo the order
        {5, 0, {M, 0, 1, 3, 2}, "need one exponent per residue mod N"},
        {5, 4, {M, 0, 1, 3}, "need one exponent per residue mod N"},
        {5, 4, {0, 0, 1, 3, 2}, "eps(0) must be defined exactly on units"},
        {6, 2, {M, 0, M, M, 0, 1}, "eps(4) must be defined exactly on units"},
        {5, 4, {M, 0, 1, 2, 3}, "not multiplicative at (2, 2)"},
        {5, 4, {M, 1, 1, 3, 2}, "not multiplicative at (1, 1)"},
        {1, 2, {1}, "not multiplicative at (0, 0)"},
        {0, 1, {}, "ok"},
    };
    for (const auto& c : cases) {
        auto r = Character::from_exponents(c.n, c.order, c.table);
        EXPECT_EQ(r ? "ok" : r.error(), c.message) << "table of n=" << c.n;
        if (r) {
            EXPECT_EQ(r->order, c.order);
        }
    }
    // The gcd of 8, 2, 6 and 4 is 2, so the order and the exponents are halved.
    const Character chi = Character::from_exponents(5, 8, {M, 0, 2, 6, 4}).value().minimal();
    EXPECT_EQ(chi.order, 4u);
    EXPECT_EQ(chi.exponents, (std::vector<std::uint32_t>{M, 0, 1, 3, 2}));
}

// Tables that skip the pairwise test (generator walk, discrete logarithms) must pass it.
TEST(Character, BuiltTablesAreMultiplicative) {
    for (std::uint64_t n = 1; n <= 64; ++n) {
        const dirichlet::DirichletGroup g(n);
        std::uint64_t count = 1;
        // The product of the generator orders is the number of characters, so i runs through each
        // of them once.
        for (auto o : g.orders) count *= o;
        for (std::uint64_t i = 0; i < count; ++i) {
            const Character chi = g.character(g.vector(i));
            EXPECT_TRUE(Character::from_exponents(n, chi.order, chi.exponents)) << "n=" << n << " #" << i;
            std::vector<std::uint64_t> vals;
            // The exponents of chi count in zeta of chi.order, so that same order must go with
            // these vals below.
            for (auto gen : g.gens) vals.push_back(chi.exponents[gen]);
            const Character again = from_gens(n, chi.order, g.gens, vals);
            EXPECT_EQ(again, chi) << "n=" << n << " #" << i;
            const std::uint64_t f = chi.conductor();
            // Multiples of the conductor that divide n are exactly the moduli restrict accepts;
            // others would panic.
            for (std::uint64_t m = f; m <= n; m += f) {
                if (n % m != 0) continue;
                const Character r = chi.restrict(m);
                EXPECT_TRUE(Character::from_exponents(m, r.order, r.exponents)) << "n=" << n << " #" << i << " m=" << m;
            }
        }
    }
}

TEST(Character, Restrict) {
    // The character mod 15 induced from chi mod 5 with chi(2) = i: 7 = 2 mod 5, 11 = 1 mod 5.
    const Character chi5 = from_gens(5, 4, {2}, {1});
    // 11 is 1 modulo 5 and 2 modulo 3, so its val 0 makes the part modulo 3 trivial and leaves
    // conductor 5.
    const Character chi15 = from_gens(15, 4, {11, 7}, {0, 1});
    EXPECT_EQ(chi15.conductor(), 5u);
    // Residue 3 shares a factor with 15, so its exponent is read at the next lift, 3 + 5 = 8.
    EXPECT_EQ(chi15.restrict(5), chi5);
    EXPECT_EQ(chi15.restrict(15), chi15);
    EXPECT_EQ(Character::trivial(15).restrict(1), Character::trivial(1));
    EXPECT_EQ(Character::trivial(15).restrict(3), Character::trivial(3));
    // mod 8 -> mod 4: the character of conductor 4 keeps chi(3) = chi(7) = -1.
    EXPECT_EQ(from_gens(8, 2, {7, 5}, {1, 0}).restrict(4), from_gens(4, 2, {3}, {1}));
    // The lift of a residue mod 6 to mod 12 goes through the least unit 1 + 6j: 1 -> 1, 5 -> 5.
    const Character chi12 = from_gens(12, 2, {11, 7}, {1, 0});   // chi(-1) = -1, chi(7) = 1
    EXPECT_EQ(chi12.conductor(), 3u);
    EXPECT_EQ(chi12.restrict(6).exponents, (std::vector<std::uint32_t>{M, 0, M, M, M, 1}));

    const std::string bad = "assertion failed: self.n % m == 0 && m % self.conductor() == 0";
    // 3 divides 15 but is no multiple of the conductor 5; 10 below is a multiple of 5 but does not
    // divide 15.
    EXPECT_EQ(panic_message([&] { chi15.restrict(3); }), bad);
    EXPECT_EQ(panic_message([&] { chi15.restrict(10); }), bad);
    // restrict tests for zero before it computes n % m; the wording of that panic is left open
    // here.
    EXPECT_NE(panic_message([&] { chi15.restrict(0); }), "no failure");
}


}  // namespace
