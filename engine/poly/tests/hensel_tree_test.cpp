// Lifting on one tree of products gives the unique lift, so it agrees with the pairwise lifting
// of the factoriser's own Hensel routine factor by factor, for every exponent.
#include <gtest/gtest.h>

#include "hensel_tree.hpp"
#include "bigint/xorshift.hpp"
#include "helpers.hpp"
#include "zfactor.hpp"
#include "arith/zpoly_mod.hpp"

namespace poly {
namespace {

using test::Z;

std::vector<UniPolyModP> modular_factors(const UniPolyZ& f, std::uint64_t p) {
    std::vector<UniPolyModP> out;
    std::uint64_t state = p ^ ZASSENHAUS_SEED;
    for (const auto& [g, d] : ddf(nmod_poly::monic(test::reduce(f, p), nmod::Modulus(p)), p)) edf(g, d, p, state, out);
    return out;
}

// Polynomials with a good prime for each.
std::vector<std::pair<UniPolyZ, std::uint64_t>> lifting_cases() {
    std::uint64_t s = 0x7ee;
    const UniPolyZ x105 = [] {
        UniPolyZ f(106, BigInt(0));
        f[0] = BigInt(-1), f[105] = BigInt(1);
        return f;
    }();
    std::vector<std::pair<UniPolyZ, std::uint64_t>> cases{
        {Z({2, -1, -2, 1}), 5},         // three linear factors
        {Z({1, 5, 6}), 5},              // leading coefficient 6
        {Z({1, 0, 0, 0, 1}), 3},        // two quadratics
        {x105, 13},                     // many factors of mixed degrees
    };
    // Random products of degree 30 with leading coefficients up to 50.
    for (int i = 0; i < 4; ++i) {
        UniPolyZ f(31);
        for (auto& c : f) c = BigInt(static_cast<std::int64_t>(nmod::xorshift_next(s) % 2001) - 1000);
        f.back() = BigInt(static_cast<std::int64_t>(1 + nmod::xorshift_next(s) % 50));
        std::uint64_t p = 3;
        for (;; p += 2) {
            bool prime = true;
            for (std::uint64_t d = 3; d * d <= p && prime; d += 2) prime = p % d != 0;
            if (!prime || f.back().abs_mod_u64(p) == 0) continue;
            if (test::squarefree_mod(test::reduce(f, p), p)) break;
        }
        cases.emplace_back(f, p);
    }
    return cases;
}

TEST(HenselTree, AgreesWithPairwiseLifting) {
    for (const auto& [f, p] : lifting_cases()) {
        const auto g = modular_factors(f, p);
        // Up to 33 the steps fit words or end with word-sized corrections; 150 takes the
        // steps on big integers first.
        for (std::uint32_t k : {1u, 2u, 3u, 7u, 16u, 33u, 150u}) {
            const BigInt m = BigInt(p).pow(k);
            EXPECT_EQ(hensel_tree(f, g, p, k), hensel(zpoly::reduce_mod(f, m), g, p, k)) << "p " << p << " k " << k;
        }
    }
    EXPECT_THROW((void)hensel_tree(Z({1, 7}), {{1}}, 7, 2), qn::Panic);
}

// A lift in rounds goes on from where the last call left it (possibly past the exponent asked
// for), by linear steps or, for a tree not made for rounds, quadratic ones; every round gives
// the unique lift at the exponent it reached.
TEST(HenselTree, RoundsGoOnFromTheLastLift) {
    for (const auto& [f, p] : lifting_cases()) {
        const auto g = modular_factors(f, p);
        for (const bool rounds : {false, true}) {
            HenselTree tree(f, g, p, rounds);
            for (std::uint32_t k : {1u, 2u, 9u, 10u, 40u, 61u, 150u}) {
                const std::vector<UniPolyZ> lifted = tree.lift(k);
                const std::uint32_t e = tree.exponent();
                EXPECT_GE(e, k);
                EXPECT_EQ(lifted, hensel_tree(f, g, p, e)) << "p " << p << " k " << k << " rounds " << rounds;
            }
        }
    }
}

}  // namespace
}  // namespace poly
