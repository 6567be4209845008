// Small number theory on words. Factorisations, phi, divisor counts and primitive roots from
// PARI/GP (factor, eulerphi, numdiv, divisors, znprimroot).
#include <gtest/gtest.h>
#include <numeric>
#include <tuple>

#include "qn_testing.hpp"
#include "bigint/nmod.hpp"
#include "bigint/ntheory.hpp"
#include "bigint/xorshift.hpp"
#include "core/interrupt.hpp"

namespace ntheory_test {

namespace {

using ntheory::FactorList;

TEST(Factor, AgreesWithPari) {
    const struct {
        std::uint64_t n;
        FactorList f;
        std::uint64_t phi, divisors;
    } cases[] = {
        {18446744073709551615ull, {{3, 1}, {5, 1}, {17, 1}, {257, 1}, {641, 1}, {65537, 1}, {6700417, 1}},
         9208981628670443520ull, 128},
        {18446744073709551557ull, {{18446744073709551557ull, 1}}, 18446744073709551556ull, 2},
        {9223372021822390277ull, {{2147483647, 1}, {4294967291ull, 1}}, 9223372015379939340ull, 4},
        {18446744030759878681ull, {{4294967291ull, 2}}, 18446744026464911390ull, 3},
        {600851475143ull, {{71, 1}, {839, 1}, {1471, 1}, {6857, 1}}, 591194251200ull, 16},
        {9223372036854775808ull, {{2, 63}}, 4611686018427387904ull, 64},
        {12157665459056928801ull, {{3, 40}}, 8105110306037952534ull, 41},
        {3215031751ull, {{151, 1}, {751, 1}, {28351, 1}}, 3189375000ull, 8},
        {998244359987710471ull, {{998244353, 1}, {1000000007, 1}}, 998244357989466112ull, 4},
        {18446744052234715136ull, {{2, 32}, {4294967291ull, 1}}, 9223372023969873920ull, 66},
        {760231058654565217ull, {{97, 9}}, 752393625060188256ull, 10},
        {18446744073709551555ull, {{3, 2}, {5, 1}, {97, 1}, {197, 1}, {325957, 1}, {65812583, 1}},
         9687382667746172928ull, 96},
        {2, {{2, 1}}, 1, 2},
        {1, {}, 1, 1},
    };
    for (const auto& c : cases) {
        const FactorList f = ntheory::factor(c.n);
        EXPECT_EQ(f, c.f) << c.n;
        EXPECT_EQ(ntheory::euler_phi(f), c.phi) << c.n;
        EXPECT_EQ(ntheory::divisor_count(f), c.divisors) << c.n;
    }
    EXPECT_TRUE(ntheory::factor(0).empty());
    // Every n below 10^5 against trial division.
    for (std::uint64_t n = 2; n < 100000; ++n) {
        std::uint64_t back = 1;
        for (auto [p, e] : ntheory::factor(n)) back *= ntheory::ipow(p, e);
        ASSERT_EQ(back, n);
    }
}

TEST(Factor, DerivedFunctions) {
    EXPECT_EQ(ntheory::divisors(360),
              (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 8, 9, 10, 12, 15, 18, 20, 24, 30, 36, 40, 45, 60, 72,
                                          90, 120, 180, 360}));
    EXPECT_EQ(ntheory::divisors(1), (std::vector<std::uint64_t>{1}));
    const std::uint64_t phi[] = {1, 1, 2, 2, 4, 2, 6, 4, 6, 4, 10, 4};
    for (std::uint64_t n = 1; n <= 12; ++n) EXPECT_EQ(ntheory::euler_phi(n), phi[n - 1]) << n;
    // psi(N) = [SL2(Z) : Gamma0(N)]: 1, 12 for 11, 96 for 64, 180 for 100.
    for (auto [n, psi] : {std::pair<std::uint64_t, std::uint64_t>{1, 1}, {11, 12}, {64, 96}, {100, 180}})
        EXPECT_EQ(static_cast<std::uint64_t>(ntheory::dedekind_psi(n, ntheory::factor(n))), psi) << n;
    // lambda: exponent of (Z/n)^*.
    for (auto [n, l] : {std::pair<std::uint64_t, std::uint64_t>{1, 1}, {8, 2}, {15, 4}, {16, 4}, {63, 6}, {1000, 100}})
        EXPECT_EQ(ntheory::carmichael_lambda(ntheory::factor(n)), l) << n;
    for (auto [n, beta] : {std::pair<std::uint64_t, std::int64_t>{1, 1}, {5, -2}, {25, 1}, {125, 0}, {15, 4}, {75, -2}})
        EXPECT_EQ(ntheory::new_coefficient(ntheory::factor(n)), beta) << n;
    EXPECT_EQ(ntheory::valuation(96, 2), 5u);
    EXPECT_EQ(ntheory::valuation(96, 5), 0u);
    EXPECT_EQ(ntheory::isqrt(18446744073709551615ull), 4294967295ull);
    EXPECT_EQ(ntheory::isqrt(99), 9u);
    for (auto [p, e, r] : {std::tuple<std::uint64_t, std::uint32_t, std::uint64_t>{7, 1, 3}, {23, 1, 5}, {7, 2, 3},
                           {2147483647, 1, 7}, {3, 7, 2}, {2, 1, 1}, {2, 2, 3}})
        EXPECT_EQ(ntheory::primitive_root(p, e), r) << p << "^" << e;
    EXPECT_EQ(qn_testing::panic_message([] { ntheory::primitive_root(2, 3); }), "no primitive root");
}

TEST(Sieves, AgreeWithFactorisation) {
    const auto spf = ntheory::smallest_factors(5000);
    const auto tau = ntheory::divisor_counts(5000);
    ntheory::UnitWalker units(360);
    for (std::uint64_t i = 2; i <= 5000; ++i) {
        const FactorList f = ntheory::factor(i);
        ASSERT_EQ(spf[i], f.front().first) << i;
        ASSERT_EQ(tau[i], ntheory::divisor_count(f)) << i;
    }
    for (std::uint64_t a = 0; a < 720; ++a) ASSERT_EQ(units.next(), std::gcd(a, std::uint64_t{360}) == 1) << a;
    EXPECT_EQ(ntheory::primes_up_to(30), (std::vector<std::uint64_t>{2, 3, 5, 7, 11, 13, 17, 19, 23, 29}));
    EXPECT_TRUE(ntheory::primes_up_to(1).empty());
    // pi(10^7) = 664579 crosses many segments.
    std::uint64_t count = 0, last = 0;
    ntheory::for_each_prime_batch(10000000, [&](std::span<const std::uint64_t> b) {
        count += b.size();
        last = b.back();
    });
    EXPECT_EQ(count, 664579u);
    EXPECT_EQ(last, 9999991u);
}

TEST(Sieves, PollTheInterruptFlag) {
    const qn_testing::InterruptRequested flag;
    EXPECT_THROW(ntheory::primes_up_to(1000000), interrupt::Interrupted);
    EXPECT_THROW(ntheory::smallest_factors(1000000), interrupt::Interrupted);
    EXPECT_THROW(ntheory::factor(std::uint64_t{4294967291} * 2147483647), interrupt::Interrupted);
}

// Euler's criterion decides the symbol; every residue gets a root, by both branches (p = 3
// mod 4, and Tonelli-Shanks up to p = 1 mod 2^30); composite moduli multiply their factors.
TEST(Residues, JacobiSymbolsAndSquareRoots) {
    nmod::Xorshift rng{7};
    for (std::uint64_t p : {5ull, 17ull, 97ull, 65537ull, 1000003ull, 2147483647ull, 3221225473ull}) {
        const nmod::Modulus m(p);
        for (int i = 0; i < 50; ++i) {
            const std::uint64_t a = rng() % p;
            const std::uint64_t e = m.pow(a, (p - 1) / 2);
            const int chi = a == 0 ? 0 : (e == 1 ? 1 : -1);
            EXPECT_EQ(ntheory::jacobi(a, p), chi) << a << " " << p;
            if (chi >= 0) {
                const std::uint64_t r = ntheory::sqrt_mod(a, p);
                EXPECT_EQ(m.mul(r, r), a) << a << " " << p;
            }
        }
    }
    EXPECT_EQ(ntheory::jacobi(2, 15), ntheory::jacobi(2, 3) * ntheory::jacobi(2, 5));
    EXPECT_EQ(ntheory::jacobi(5, 21), ntheory::jacobi(5, 3) * ntheory::jacobi(5, 7));
    EXPECT_EQ(ntheory::jacobi(6, 9), 0);
    EXPECT_EQ(ntheory::sqrt_mod(1, 2), 1u);
    EXPECT_EQ(ntheory::sqrt_mod(26, 13), 0u);
    EXPECT_EQ(qn_testing::panic_message([] { ntheory::jacobi(3, 8); }), "the Jacobi symbol needs an odd modulus");
    EXPECT_EQ(qn_testing::panic_message([] { ntheory::sqrt_mod(2, 5); }), "sqrt_mod of a non-residue");
}

}  // namespace

}  // namespace ntheory_test
