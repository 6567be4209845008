// Small number theory on words. Factorisations, phi, divisor counts and primitive roots from
// PARI/GP (factor, eulerphi, numdiv, divisors, znprimroot).
#include <gtest/gtest.h>
#include <algorithm>
#include <numeric>
#include <optional>
#include <tuple>

#include "qn_testing.hpp"
#include "bigint/bigint.hpp"
#include "bigint/nmod.hpp"
#include "bigint/ntheory.hpp"
#include "bigint/xorshift.hpp"
#include "core/interrupt.hpp"

namespace ntheory_test {

namespace {

using ntheory::FactorList;

// The factor list holds (prime, exponent) pairs with the primes ascending, and equality depends on
// that order. The phi and divisor counts are then computed from the list, not from n: 2^32 *
// 4294967291 has (32 + 1) * (1 + 1) = 66 divisors. For n = 1 the list is empty and both functions
// give the empty product, 1.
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
    // 0 yields the same empty list as 1, so a caller that must tell them apart has to look at n
    // itself.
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
    // The coefficient is multiplicative: a prime to the first power contributes -2, a square 1 and
    // a cube 0, like the coefficients of (1 - x)^2. So 15 gives (-2) * (-2) = 4, and 75 = 3 * 5^2
    // gives -2 * 1 = -2.
    for (auto [n, beta] : {std::pair<std::uint64_t, std::int64_t>{1, 1}, {5, -2}, {25, 1}, {125, 0}, {15, 4}, {75, -2}})
        EXPECT_EQ(ntheory::new_coefficient(ntheory::factor(n)), beta) << n;
    EXPECT_EQ(ntheory::valuation(96, 2), 5u);
    EXPECT_EQ(ntheory::valuation(96, 5), 0u);
    // The root of 2^64 - 1 must round down to 2^32 - 1. Converted to a double, the argument
    // becomes 2^64, whose root 2^32 would be one too large.
    EXPECT_EQ(ntheory::isqrt(18446744073709551615ull), 4294967295ull);
    EXPECT_EQ(ntheory::isqrt(99), 9u);
    // The expected root is the least one. Modulo 7, 2 has order 3 because 2^3 = 8 = 1, so the
    // answer is 3.
    for (auto [p, e, r] : {std::tuple<std::uint64_t, std::uint32_t, std::uint64_t>{7, 1, 3}, {23, 1, 5}, {7, 2, 3},
                           {2147483647, 1, 7}, {3, 7, 2}, {2, 1, 1}, {2, 2, 3}})
        EXPECT_EQ(ntheory::primitive_root(p, e), r) << p << "^" << e;
    // The units modulo 8 are not cyclic, since each odd number squares to 1, so 2^3 has no
    // generator and the call panics.
    EXPECT_EQ(qn_testing::panic_message([] { ntheory::primitive_root(2, 3); }), "no primitive root");
}

TEST(Sieves, AgreeWithFactorisation) {
    // Both tables are indexed by the integer itself and include the limit 5000. The first entry of
    // a factor list is its smallest prime, which is what spf must hold.
    const auto spf = ntheory::smallest_factors(5000);
    const auto tau = ntheory::divisor_counts(5000);
    ntheory::UnitWalker units(360);
    for (std::uint64_t i = 2; i <= 5000; ++i) {
        const FactorList f = ntheory::factor(i);
        ASSERT_EQ(spf[i], f.front().first) << i;
        ASSERT_EQ(tau[i], ntheory::divisor_count(f)) << i;
    }
    // The walker takes no argument: its successive answers belong to 0, 1, 2 and so on. Going to
    // 720 covers two periods of 360 and so checks the wrap back to residue 0.
    for (std::uint64_t a = 0; a < 720; ++a) ASSERT_EQ(units.next(), std::gcd(a, std::uint64_t{360}) == 1) << a;
    EXPECT_EQ(ntheory::primes_up_to(30), (std::vector<std::uint64_t>{2, 3, 5, 7, 11, 13, 17, 19, 23, 29}));
    EXPECT_TRUE(ntheory::primes_up_to(1).empty());
    // pi(10^7) = 664579 crosses many segments.
    std::uint64_t count = 0, last = 0;
    // Batches arrive in ascending order, so the last element of the final one is the largest prime
    // up to the limit. Reading back() relies on no batch being empty.
    ntheory::for_each_prime_batch(10000000, [&](std::span<const std::uint64_t> b) {
        count += b.size();
        last = b.back();
    });
    EXPECT_EQ(count, 664579u);
    EXPECT_EQ(last, 9999991u);
}

// With an interrupt pending, the sieves and the factorisation must throw instead of returning a
// result.
TEST(Sieves, PollTheInterruptFlag) {
    const qn_testing::InterruptRequested flag;
    EXPECT_THROW(ntheory::primes_up_to(1000000), interrupt::Interrupted);
    EXPECT_THROW(ntheory::smallest_factors(1000000), interrupt::Interrupted);
    // Both factors are large primes, so removing small divisors cannot finish this factorisation
    // early.
    EXPECT_THROW(ntheory::factor(std::uint64_t{4294967291} * 2147483647), interrupt::Interrupted);
}

// Euler's criterion decides the symbol; every residue gets a root, by both branches (p = 3
// mod 4, and Tonelli-Shanks up to p = 1 mod 2^30); composite moduli multiply their factors.
TEST(Residues, JacobiSymbolsAndSquareRoots) {
    nmod::Xorshift rng{7};
    // 1000003 and 2147483647 are 3 mod 4; the others are 1 mod 4. Tonelli-Shanks works harder the
    // more often 2 divides p - 1: once removed twice for 5, sixteen times for 65537, thirty times
    // for 3221225473 = 3 * 2^30 + 1.
    for (std::uint64_t p : {5ull, 17ull, 97ull, 65537ull, 1000003ull, 2147483647ull, 3221225473ull}) {
        const nmod::Modulus m(p);
        for (int i = 0; i < 50; ++i) {
            const std::uint64_t a = rng() % p;
            const std::uint64_t e = m.pow(a, (p - 1) / 2);
            // For nonzero a the power is 1 or p - 1, and p - 1 stands for -1.
            const int chi = a == 0 ? 0 : (e == 1 ? 1 : -1);
            EXPECT_EQ(ntheory::jacobi(a, p), chi) << a << " " << p;
            // Non-residues are left out because sqrt_mod panics on them.
            if (chi >= 0) {
                const std::uint64_t r = ntheory::sqrt_mod(a, p);
                EXPECT_EQ(m.mul(r, r), a) << a << " " << p;
            }
        }
    }
    // The symbol is the product over the prime factors of the modulus. Here it is (-1) * (-1) = 1
    // although 2 is no square modulo 15, so for a composite modulus a symbol of 1 does not promise
    // a root.
    EXPECT_EQ(ntheory::jacobi(2, 15), ntheory::jacobi(2, 3) * ntheory::jacobi(2, 5));
    EXPECT_EQ(ntheory::jacobi(5, 21), ntheory::jacobi(5, 3) * ntheory::jacobi(5, 7));
    // A common factor, here 3, makes the symbol 0.
    EXPECT_EQ(ntheory::jacobi(6, 9), 0);
    EXPECT_EQ(ntheory::sqrt_mod(1, 2), 1u);
    // The argument is reduced first: 26 = 0 (mod 13), whose root is 0.
    EXPECT_EQ(ntheory::sqrt_mod(26, 13), 0u);
    EXPECT_EQ(qn_testing::panic_message([] { ntheory::jacobi(3, 8); }), "the Jacobi symbol needs an odd modulus");
    // The squares modulo 5 are 0, 1 and 4.
    EXPECT_EQ(qn_testing::panic_message([] { ntheory::sqrt_mod(2, 5); }), "sqrt_mod of a non-residue");
}

// The floored residue of a signed big integer modulo a word, by a plain word and through a
// precomputed modulus, across one-word and multi-word magnitudes of both signs.
TEST(WordResidue, FlooredForBothSigns) {
    const auto big = [](const char* s) { return BigInt::from_str(s).value(); };
    // Floored residues lie in [0, m): -7 = -2 * 4 + 1 gives 1, where the built-in remainder would
    // give -3. An exact multiple such as -8 mod 8 must give 0, not the modulus, which is what
    // subtracting a zero remainder from m would produce.
    EXPECT_EQ(BigInt(-7).mod_u64(4), 1u);
    EXPECT_EQ(BigInt(-8).mod_u64(8), 0u);
    EXPECT_EQ(big("-100000000000000000000000000003").mod_u64(1000003), 900024u);   // PARI/GP
    EXPECT_EQ(big("-100000000000000000000000000003").mod_u64(nmod::Modulus(1000003)), 900024u);
    EXPECT_EQ(BigInt(-1).mod_u64(~std::uint64_t{0}), ~std::uint64_t{0} - 1);
    EXPECT_EQ(qn_testing::panic_message([] { (void)BigInt(5).mod_u64(0); }), "divisor must not be 0");
    // Two-word values at the edges: top word above the modulus, exact multiples, both signs.
    for (const char* xs : {"340282366920938463463374607431768211455", "-340282366920938463463374607431768211455",
                           "18446744073709551616", "-18446744073709551616", "36893488147419103114"})
        for (const std::uint64_t m : {std::uint64_t{3}, std::uint64_t{18446744073709551557u},
                                      std::uint64_t{18446744073709551615u}, std::uint64_t{1} << 32}) {
            // 36893488147419103114 is twice 18446744073709551557, and 2^128 - 1 is a multiple of
            // both 3 and 2^64 - 1, so these pairs must give 0 for either sign.
            const BigInt x = big(xs);
            EXPECT_EQ(x.mod_u64(nmod::Modulus(m)), *x.mod_floor(BigInt(m)).to_u64()) << x << " mod " << m;
        }
    nmod::Xorshift rng{0x51};
    for (int i = 0; i < 500; ++i) {
        BigInt x(static_cast<std::int64_t>(rng()));
        // Up to four words mostly; every fifth value up to 18 words, past the word count where
        // the remainder goes from steps per word to GMP's division.
        if (i % 2 == 0) x = x * (BigInt(1) << (rng() % (i % 5 == 0 ? 1100 : 200))) + BigInt(rng());
        // Setting bit 1 or adding 2 keeps m at 2 or more, as Modulus requires.
        const std::uint64_t m = i % 3 == 0 ? rng() | 2 : rng() % 100000 + 2;
        const std::uint64_t want = *x.mod_floor(BigInt(m)).to_u64();
        EXPECT_EQ(x.mod_u64(m), want) << x << " mod " << m;
        EXPECT_EQ(x.mod_u64(nmod::Modulus(m)), want) << x << " mod " << m;
        // The word residue agrees wherever x fits its type.
        if (auto w = x.to_i64()) {
            // The 64-bit form is compared for moduli that fit a signed word; the 128-bit form
            // below is compared for each m drawn.
            if (m < (std::uint64_t{1} << 63)) {
                EXPECT_EQ(ntheory::residue(*w, m), want) << x;
            }
            const std::uint64_t want3 = *(x * BigInt(3)).mod_floor(BigInt(m)).to_u64();
            // Three times a signed word can need 66 bits, so the value is widened before the
            // multiplication.
            EXPECT_EQ(ntheory::residue(static_cast<__int128>(*w) * 3, m), want3) << x;
        }
    }
    // 2^127 does not fit a signed 128-bit integer, so the minimum is reached by negating 2^126
    // first and doubling afterwards.
    const __int128 minus_2_127 = -(static_cast<__int128>(1) << 126) * 2;
    EXPECT_EQ(ntheory::residue(minus_2_127, 1000003), 998490u);   // PARI/GP: (-2^127) % 1000003
    // Hence -2^127 = -2^63 * 2^64 is congruent to -2^63, and adding the modulus gives 2^63 - 1.
    EXPECT_EQ(ntheory::residue(minus_2_127, ~std::uint64_t{0}), (std::uint64_t{1} << 63) - 1);   // 2^64 = 1 (mod 2^64 - 1)
    EXPECT_EQ(ntheory::residue(std::int64_t{-7}, 4), 1u);
}

// Bezout coefficients in both word widths: the identity, the gcd, and for non-negative
// inputs the classical bounds |x| <= b / 2g, |y| <= a / 2g.
TEST(WordXgcd, BezoutIdentity) {
    // The gcd is non-negative, and a negative input passes its sign to its own coefficient: 240 *
    // (-9) + 46 * 47 = 2 becomes (-240) * 9 + 46 * 47 = 2. The rows also fix conventions for cases
    // with several valid answers, such as (1, 0) for two zeros and (0, 1) for 1 and 1.
    const struct {
        std::int64_t a, b, g, x, y;
    } cases[] = {
        {240, 46, 2, -9, 47}, {46, 240, 2, 47, -9}, {-240, 46, 2, 9, 47}, {240, -46, 2, -9, -47},
        {0, 0, 0, 1, 0},      {0, -5, 5, 0, -1},    {7, 0, 7, 1, 0},      {1, 1, 1, 0, 1},
    };
    for (const auto& c : cases) {
        const auto e = ntheory::xgcd(c.a, c.b);
        EXPECT_EQ(std::tie(e.g, e.x, e.y), std::tie(c.g, c.x, c.y)) << c.a << ", " << c.b;
    }
    nmod::Xorshift rng{0x77};
    for (int i = 0; i < 1000; ++i) {
        const auto a = static_cast<__int128>(rng() >> 2) << 40, b = static_cast<__int128>(rng() >> 1) + 1;
        const auto e = ntheory::xgcd(a, b);
        EXPECT_EQ(a * e.x + b * e.y, e.g);
        // One Euclidean step by hand brings a below b, so both arguments fit a word and std::gcd
        // can give the expected value.
        EXPECT_EQ(static_cast<std::uint64_t>(std::gcd(static_cast<std::uint64_t>(b), static_cast<std::uint64_t>(a % b))),
                  static_cast<std::uint64_t>(e.g));
        // The bounds are multiplied out to avoid a rounded division. For 240 and 46 they read 2 *
        // 2 * 9 = 36 <= 46 and 2 * 2 * 47 = 188 <= 240.
        EXPECT_LE(2 * e.g * (e.x < 0 ? -e.x : e.x), b);
        EXPECT_LE(2 * e.g * (e.y < 0 ? -e.y : e.y), a);
    }
}

// The rows sit on both sides of the 64-bit limit: 3^40 fits and 3^41 does not, (2^32 - 1)^2 fits
// and (2^32)^2 = 2^64 is the first value too large. Overflow gives nullopt instead of a wrapped
// result, and 0^0 counts as 1. The row 1^(2^64 - 1) needs a method that does not multiply once per
// unit of the exponent.
TEST(WordPower, CheckedAgainstOverflow) {
    const std::uint64_t top = ~std::uint64_t{0};
    const struct {
        std::uint64_t p, e;
        std::optional<std::uint64_t> r;
    } cases[] = {
        {2, 63, std::uint64_t{1} << 63}, {2, 64, std::nullopt},       {3, 40, 12157665459056928801ull},
        {3, 41, std::nullopt},           {top, 1, top},               {top, 2, std::nullopt},
        {4294967296ull, 2, std::nullopt}, {4294967295ull, 2, 18446744065119617025ull},
        {0, 0, 1},                       {0, 7, 0},                   {1, top, 1},
        {7, 0, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(ntheory::checked_pow(c.p, c.e), c.r) << c.p << "^" << c.e;
}

TEST(WordBarrett, ReducesEveryWord) {
    nmod::Xorshift rng{0x99};
    for (const std::uint64_t n : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{3}, std::uint64_t{1} << 31,
                                  std::uint64_t{2147483647}, ~std::uint64_t{0}, (std::uint64_t{1} << 63) + 1}) {
        const nmod::Barrett b(n);
        // These words lie next to a multiple of n or at the top of the range, where a quotient
        // estimate that is off by one would show.
        for (const std::uint64_t x : {std::uint64_t{0}, n - 1, n, ~std::uint64_t{0}, ~std::uint64_t{0} - n})
            EXPECT_EQ(b.reduce(x), x % n) << x << " mod " << n;
        for (int i = 0; i < 200; ++i) {
            const std::uint64_t x = rng();
            EXPECT_EQ(b.reduce(x), x % n) << x << " mod " << n;
        }
    }
    // Unlike Modulus, Barrett allows the modulus 1, for which each residue is 0; 0 is refused.
    EXPECT_EQ(qn_testing::panic_message([] { nmod::Barrett b(0); }), "modulus must be at least 1");
}

// The square roots chosen (the one Tonelli-Shanks reaches from the least non-residue) and
// the prime counts below 2^17 (pi(131072) = 12251).
TEST(WordRoots, ChosenRootsAndPrimeCounts) {
    // Both 3 and 4 square to 2 modulo 7, and both 6 and 7 square to 10 modulo 13. These checks pin
    // which root is returned, so a change that picks the other one fails here although it is still
    // a square root.
    EXPECT_EQ(ntheory::sqrt_mod(2, 7), 4u);
    EXPECT_EQ(ntheory::sqrt_mod(10, 13), 7u);
    EXPECT_EQ(ntheory::sqrt_mod(0, 1000003), 0u);
    const auto p = ntheory::primes_up_to(131072);
    EXPECT_EQ(p.size(), 12251u);
    // 131071 = 2^17 - 1 is itself prime, so it must be the last entry below 2^17.
    EXPECT_EQ(p.back(), 131071u);
    EXPECT_EQ(ntheory::primes_up_to(2), std::vector<std::uint64_t>{2});
}

TEST(PrimeSieve, SmallBounds) {
    using V = std::vector<std::uint64_t>;
    EXPECT_EQ(ntheory::primes_up_to(0), V{});
    EXPECT_EQ(ntheory::primes_up_to(1), V{});
    EXPECT_EQ(ntheory::primes_up_to(2), V{2});
    EXPECT_EQ(ntheory::primes_up_to(3), (V{2, 3}));
    EXPECT_EQ(ntheory::primes_up_to(4), (V{2, 3}));
    // 9 = 3 * 3 is the smallest odd composite and here also the limit, so it has to be struck at
    // the very end of the range.
    EXPECT_EQ(ntheory::primes_up_to(9), (V{2, 3, 5, 7}));
    EXPECT_EQ(ntheory::primes_up_to(30), (V{2, 3, 5, 7, 11, 13, 17, 19, 23, 29}));
}

TEST(PrimeSieve, CountsAcrossSegments) {
    // pi(x) from the standard tables; 2^20 and 10^7 cross many sieve segments.
    const struct { std::uint64_t n, pi; } cases[] = {
        {100, 25}, {1000, 168}, {524287, 43390}, {524288, 43390}, {1048576, 82025}, {10000000, 664579},
    };
    // The limit is inclusive: 524287 = 2^19 - 1 is prime and already counted, so going on to
    // 524288 adds nothing.
    for (const auto& c : cases) EXPECT_EQ(ntheory::primes_up_to(c.n).size(), c.pi) << c.n;
    const auto v = ntheory::primes_up_to(2000000);
    // A correct count does not show the order, so the list is also checked to be ascending across
    // segment borders.
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    EXPECT_EQ(v.back(), 1999993u);
}

}  // namespace

}  // namespace ntheory_test
