/*
 * Checks one-word modular arithmetic, primality testing and the descending prime iterators against
 * slower, independent calculations. The arithmetic tests run each operation over a set of edge
 * moduli and compare it with 128-bit division, a Euclid loop or repeated multiplication, on fixed
 * words and on seeded random ones, so a failure can be repeated. Primality is compared with a
 * sieve and with known large values. The iterator tests fix the first primes below several bounds,
 * the panic once none is left, and the agreement between threads that draw from the same sequences
 * at the same time.
 */
#include <gtest/gtest.h>

#include "bigint/xorshift.hpp"

#include "qn_testing.hpp"

#include <limits>
#include <span>
#include <thread>
#include <vector>

#include "bigint/nmod.hpp"
#include "core/error.hpp"

namespace nmod_test {

namespace {

using nmod::Modulus;
using u128 = unsigned __int128;

using qn_testing::panic_message;

using nmod::Xorshift;

constexpr std::uint64_t P2_62 = std::uint64_t{1} << 62;
constexpr std::uint64_t P2_63 = std::uint64_t{1} << 63;
constexpr std::uint64_t MAX64 = ~std::uint64_t{0};

// The edge moduli: the smallest, one with the largest shift, word primes of 32 and 62 bits,
// a power of two with shift 0 and the largest word.
const std::uint64_t EDGE_MODULI[] = {2, 3, (std::uint64_t{1} << 32) - 5, P2_62 - 57, P2_63, MAX64};

// The divisor d is n shifted left by s until its top bit is set, and v is the reciprocal of d
// without its leading 2^64, so that it fits a word. For n = 3 the shift is 62 and d = 3 * 2^62;
// 2^128 / d is 2^66 / 3 = 2^64 + 2^64 / 3, which leaves v = (2^64 - 1) / 3. For n = 2^64 - 1 the
// shift is 0 and the quotient is 2^64 + 1, so v = 1.
TEST(Modulus, ConstructionFieldsAndRejection) {
    // The reciprocals follow from floor((2^128 - 1) / d) - 2^64.
    const struct { std::uint64_t n, d, v; std::uint32_t s; } cases[] = {
        {2, P2_63, MAX64, 62},
        {P2_63, P2_63, MAX64, 0},
        {3, 3 * P2_62, MAX64 / 3, 62},
        {MAX64, MAX64, 1, 0},
    };
    for (const auto& c : cases) {
        const Modulus m(c.n);
        EXPECT_EQ(m.n(), c.n);
        EXPECT_EQ(m.d(), c.d) << c.n;
        EXPECT_EQ(m.v(), c.v) << c.n;
        EXPECT_EQ(m.s(), c.s) << c.n;
    }
    EXPECT_EQ(panic_message([] { Modulus m(0); }), "modulus must be at least 2");
    EXPECT_EQ(panic_message([] { Modulus m(1); }), "modulus must be at least 2");
}

// Every reduction and product against plain 128-bit division, on the words where carries and
// normalisation go wrong first and on a million random pairs per modulus.
TEST(Modulus, AgreesWithWideDivisionOnEdgeModuli) {
    for (std::uint64_t n : EDGE_MODULI) {
        const Modulus m(n);
        const std::uint64_t words[] = {0, 1, 2, n - 1, n / 2, n - 2 < n ? n - 2 : 0, MAX64, MAX64 - 1, P2_63,
                                       P2_63 - 1, n + 1 == 0 ? 0 : n + 1};
        for (std::uint64_t a : words) {
            EXPECT_EQ(m.reduce(a), a % n) << n << " " << a;
            for (std::uint64_t b : words) {
                // The high word a may be n or more, so the quotient can need more than 64 bits;
                // the remainder must still be exact.
                const u128 wide = (u128(a) << 64) | b;
                EXPECT_EQ(m.reduce_wide(a, b), std::uint64_t(wide % n)) << n;
                // The product is tested on operands already reduced below n.
                const std::uint64_t ar = a % n, br = b % n;
                EXPECT_EQ(m.mul(ar, br), std::uint64_t(u128(ar) * br % n)) << n << " " << ar << " " << br;
            }
        }
        Xorshift rng{0x9e3779b97f4a7c15 ^ n};
        // Mismatches are added up and asserted once per modulus, which keeps a million rounds free
        // of assertion overhead.
        std::uint64_t bad = 0;
        for (int i = 0; i < 1000000; ++i) {
            const std::uint64_t a = rng() % n, b = rng() % n, hi = rng(), lo = rng();
            bad += m.mul(a, b) != std::uint64_t(u128(a) * b % n);
            bad += m.reduce_wide(hi, lo) != std::uint64_t(((u128(hi) << 64) | lo) % n);
            bad += m.reduce(hi) != hi % n;
        }
        EXPECT_EQ(bad, 0u) << "modulus " << n;
    }
}

// Signed words by the Barrett step, multi-word values by steps per word and by the table of
// word powers, against 128-bit remainders: moduli from 1 to 2^64 - 1, words at the edges.
TEST(Modulus, SignedWordsAndMultiWordValues) {
    const std::uint64_t moduli[] = {1, 2, 3, 2147483647, (std::uint64_t{1} << 32) + 15, (std::uint64_t{1} << 62) + 135,
                                    ~std::uint64_t{0}};
    const std::int64_t words[] = {0, 1, -1, 2, -2, 2147483646, -2147483647, std::numeric_limits<std::int64_t>::max(),
                                  std::numeric_limits<std::int64_t>::min(), -1234567890123};
    for (const std::uint64_t n : moduli) {
        const nmod::Barrett b(n);
        for (const std::int64_t x : words) {
            // The built-in remainder takes the sign of the dividend, so a negative one is lifted
            // by n: -1 mod 3 gives -1, then 2.
            const auto i = static_cast<__int128>(x) % n;
            EXPECT_EQ(b.reduce_signed(x), static_cast<std::uint64_t>(i < 0 ? i + n : i)) << x << " mod " << n;
        }
        // Barrett accepts the modulus 1, but Modulus panics below 2, so the rest of the loop must
        // skip it.
        if (n < 2) continue;
        const nmod::Modulus m(n);
        const auto pw = nmod::word_powers(m, 3);
        // 2^(64 t) mod n, and a value of one to three words both ways.
        EXPECT_EQ(pw[0], 1 % n);
        EXPECT_EQ(pw[1], static_cast<std::uint64_t>((static_cast<unsigned __int128>(1) << 64) % n));
        const std::uint64_t w[3] = {~std::uint64_t{0} - 5, 0x8000000000000001u, 12345};
        for (std::size_t len = 1; len <= 3; ++len) {
            unsigned __int128 want = 0;   // Horner's rule in 128 bits, reduced at each word
            // The running value stays below n, hence below 2^64, so the shift by 64 cannot
            // overflow 128 bits.
            for (std::size_t t = len; t-- > 0;) want = ((want << 64) % n + w[t]) % n;
            EXPECT_EQ(m.reduce_words(std::span<const std::uint64_t>(w, len)), static_cast<std::uint64_t>(want)) << len << " words mod " << n;
            unsigned __int128 sum = 0;
            // Each term is at most (n - 1)^2 and the sum so far at most n - 1, together n * (n -
            // 1), which fits 128 bits even for n = 2^64 - 1.
            for (std::size_t t = 0; t < len; ++t) sum = (sum + static_cast<unsigned __int128>(w[t] % n) * pw[t]) % n;
            EXPECT_EQ(sum, want);
        }
    }
}

// For moduli above 2^63 the sum a + b can pass 2^64, so the expected values are formed in 128
// bits. The difference adds n before subtracting b, which keeps it from going below zero because b
// < n.
TEST(Modulus, AddSubStayInRange) {
    for (std::uint64_t n : EDGE_MODULI) {
        const Modulus m(n);
        Xorshift rng{n | 1};
        for (int i = 0; i < 10000; ++i) {
            const std::uint64_t a = rng() % n, b = rng() % n;
            ASSERT_EQ(m.add(a, b), std::uint64_t((u128(a) + b) % n));
            ASSERT_EQ(m.sub(a, b), std::uint64_t((u128(a) + n - b) % n));
        }
    }
}

TEST(Modulus, Inverse) {
    // Modulo 12, 5 * 5 = 25 = 1, so 5 is its own inverse, while 4 shares a factor with 12 and has
    // none. A missing inverse is reported as nullopt, not by a panic.
    const Modulus twelve(12);
    EXPECT_EQ(twelve.inv(5), 5u);
    EXPECT_EQ(twelve.inv(4), std::nullopt);
    EXPECT_EQ(twelve.inv(0), std::nullopt);
    EXPECT_EQ(twelve.inv(13), 1u);   // reduced first
    for (std::uint64_t n : EDGE_MODULI) {
        const Modulus m(n);
        EXPECT_EQ(m.inv(0), std::nullopt);
        // For n = 2^64 - 1 the sum n + 1 wraps to 0, which has no inverse; for the other moduli it
        // is congruent to 1.
        if (n + 1 != 0) {
            EXPECT_EQ(m.inv(n + 1), 1u % n) << n;
        }
        Xorshift rng{n};
        for (int i = 0; i < 2000; ++i) {
            const std::uint64_t a = rng();
            const auto x = m.inv(a);
            const std::uint64_t ar = a % n;
            // An inverse exists exactly when gcd(a, n) = 1. A residue of 0 skips the loop and
            // leaves g = n, which is at least 2, so no inverse is expected.
            std::uint64_t g = n, h = ar;
            while (h) g = std::exchange(h, g % h);
            ASSERT_EQ(x.has_value(), g == 1) << n << " " << a;
            if (x) {
                ASSERT_EQ(u128(ar) * *x % n, 1u % n) << n << " " << a;
            }
        }
    }
}

TEST(Modulus, Power) {
    const Modulus m(1000003);
    EXPECT_EQ(m.pow(0, 0), 1u);
    EXPECT_EQ(m.pow(12345, 0), 1u);
    EXPECT_EQ(m.pow(0, 5), 0u);
    // The base is reduced before the power: 1000005 becomes 2, and 2^3 = 8.
    EXPECT_EQ(m.pow(1000003 + 2, 3), 8u);
    EXPECT_EQ(Modulus(2).pow(0, 0), 1u);
    for (std::uint64_t n : EDGE_MODULI) {
        const Modulus md(n);
        Xorshift rng{n ^ 77};
        for (int i = 0; i < 200; ++i) {
            // Exponents stay below 300 because the expected value takes one multiplication per
            // unit of the exponent.
            const std::uint64_t a = rng(), e = rng() % 300;
            std::uint64_t expect = 1 % n;
            for (std::uint64_t k = 0; k < e; ++k) expect = std::uint64_t(u128(expect) * (a % n) % n);
            ASSERT_EQ(md.pow(a, e), expect) << n << " " << a << "^" << e;
        }
    }
    // Fermat: a^(p-1) = 1 for the largest prime below 2^64.
    EXPECT_EQ(Modulus(MAX64 - 58).pow(123456789, MAX64 - 59), 1u);
}

TEST(IsPrime, AgreesWithSieveBelowOneMillion) {
    constexpr std::uint32_t LIMIT = 1000000;
    std::vector<bool> composite(LIMIT, false);
    composite[0] = composite[1] = true;
    // Striking starts at i * i, since a smaller multiple of i has a smaller prime factor and is
    // already marked. With i at most 999, neither i * i nor j + i can overflow 32 bits.
    for (std::uint32_t i = 2; i * i < LIMIT; ++i)
        if (!composite[i])
            for (std::uint32_t j = i * i; j < LIMIT; j += i) composite[j] = true;
    std::uint32_t bad = 0;
    // The table holds the opposite of primality, so equal answers are the mismatches.
    for (std::uint32_t n = 0; n < LIMIT; ++n) bad += nmod::is_prime(n) == composite[n];
    EXPECT_EQ(bad, 0u);
}

TEST(IsPrime, LargeCases) {
    // Expected values from PARI/GP isprime. The composites include strong pseudoprimes to
    // base 2 (2047, 3215031751, 8321 = 53 * 157) and 3825123056546413051, a strong
    // pseudoprime to every prime base up to 37.
    const struct { std::uint64_t n; bool prime; } cases[] = {
        {0, false},
        {1, false},
        {2, true},
        {3, true},
        {4, false},
        {37, true},
        {41, true},
        {1369, false},
        {2047, false},
        {8321, false},
        {3215031751, false},
        {3474749660383, false},
        {341550071728321, false},
        {3825123056546413051, false},
        {4294967291, true},
        {4294967297, false},
        {999999999989, true},
        {998244359987710471, false},        // 1000000007 * 998244353
        {18446743979220271189ull, false},   // (2^32 - 5) * (2^32 - 17)
        {(std::uint64_t{1} << 61) - 1, true},
        {P2_62 - 57, true},
        {P2_63 - 25, true},
        {MAX64 - 58, true},                 // 2^64 - 59, the largest prime below 2^64
        {MAX64 - 82, true},                 // 2^64 - 83
        {MAX64 - 57, false},
        {MAX64, false},
    };
    for (const auto& c : cases) EXPECT_EQ(nmod::is_prime(c.n), c.prime) << c.n;
}

// Draws k primes in order and advances the caller's iterator, so a later call goes on from where
// this one stopped.
std::vector<std::uint64_t> take(nmod::Primes& it, int k) {
    std::vector<std::uint64_t> out;
    for (int i = 0; i < k; ++i) out.push_back(it.next());
    return out;
}

TEST(Primes, FirstPrimesOfTheCachedLists) {
    // Checked with PARI/GP precprime and isprime.
    constexpr std::uint64_t B31 = nmod::BOUND_31, B62 = nmod::BOUND_62, K = std::uint64_t{1} << 30;
    // Primes come in descending order below the bound. Those for BOUND_NTT have the form k * 2^32
    // + 1, here with k = 2^30 - 18, 2^30 - 76 and 2^30 - 96.
    nmod::Primes a(B31), b(B62), c(nmod::BOUND_NTT);
    EXPECT_EQ(take(a, 4), (std::vector<std::uint64_t>{B31 - 1, B31 - 19, B31 - 61, B31 - 69}));
    EXPECT_EQ(take(b, 4), (std::vector<std::uint64_t>{B62 - 57, B62 - 87, B62 - 117, B62 - 143}));
    EXPECT_EQ(take(c, 3), (std::vector<std::uint64_t>{((K - 18) << 32) + 1, ((K - 76) << 32) + 1,
                                                      ((K - 96) << 32) + 1}));
    EXPECT_EQ(c.index, 3u);
    EXPECT_EQ(c.last, ((K - 96) << 32) + 1);
}

TEST(Primes, OtherBoundsAndExhaustion) {
    nmod::Primes a(100);
    EXPECT_EQ(take(a, 4), (std::vector<std::uint64_t>{97, 89, 83, 79}));
    // The bound itself is excluded: starting from the prime 97 gives 89 first.
    nmod::Primes b(97);
    EXPECT_EQ(b.next(), 89u);
    nmod::Primes c(10);
    EXPECT_EQ(take(c, 4), (std::vector<std::uint64_t>{7, 5, 3, 2}));
    EXPECT_EQ(panic_message([&] { c.next(); }), "prime sequence exhausted");
    nmod::Primes d(2);
    EXPECT_EQ(panic_message([&] { d.next(); }), "prime sequence exhausted");
    // A bound with no prime below it can be constructed; the panic comes from the first next().
    nmod::Primes e(0);
    EXPECT_EQ(panic_message([&] { e.next(); }), "prime sequence exhausted");
    nmod::Primes top(MAX64);
    EXPECT_EQ(top.next(), MAX64 - 58);
}

// Iterators on several threads, interleaved in any order, read the same sequence.
TEST(Primes, SharedCacheIsConsistentAcrossThreads) {
    constexpr int COUNT = 40;
    std::vector<std::vector<std::uint64_t>> seen(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            nmod::Primes it(t % 2 ? nmod::BOUND_62 : nmod::BOUND_NTT);
            // Each thread writes its own slot of a vector sized beforehand, so the results need no
            // lock, and they are read after the joins.
            seen[t] = take(it, COUNT);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(seen[0], seen[2]);
    EXPECT_EQ(seen[1], seen[3]);
    // Starting from the bound also checks the gap above the first entry.
    std::uint64_t last = nmod::BOUND_62;
    for (std::uint64_t p : seen[1]) {
        // Without gaps: nothing prime strictly between consecutive entries.
        for (std::uint64_t q = p + 1; q < last; ++q) ASSERT_FALSE(nmod::is_prime(q)) << q;
        last = p;
    }
    // The low 32 bits equal 1, so 2^32 divides p - 1 and roots of unity of order 2^32 exist modulo
    // p.
    for (std::uint64_t p : seen[0]) EXPECT_EQ(p & 0xffffffffu, 1u);
}

}  // namespace

}  // namespace nmod_test
