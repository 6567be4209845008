#include <gtest/gtest.h>

#include "bigint/xorshift.hpp"

#include "qn_testing.hpp"

#include <algorithm>
#include <vector>

#include "arith/crt.hpp"
#include "arith/zmat.hpp"
#include "bigint/nmod.hpp"
#include "core/error.hpp"

namespace crt_test {

namespace {

using nmod::Modulus;

using qn_testing::panic_message;

using nmod::Xorshift;

BigInt pow2(std::uint64_t k) { return BigInt(1) << k; }

BigInt random_big(Xorshift& rng, std::size_t words) {
    std::vector<std::uint64_t> w(words);
    for (auto& x : w) x = rng();
    return BigInt::from_u64_digits(rng() & 1 ? bigint::Sign::Negative : bigint::Sign::Positive, w);
}

std::vector<std::uint64_t> primes_below(std::uint64_t bound, std::size_t k) {
    nmod::Primes it(bound);
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < k; ++i) out.push_back(it.next());
    return out;
}

// The residue of x modulo p by floored big-integer division, independent of mod_u64.
std::uint64_t floor_residue(const BigInt& x, std::uint64_t p) { return *x.mod_floor(BigInt(p)).to_u64(); }

TEST(ModU64, SignsAndWordBoundaries) {
    const Modulus m(1000003), big((std::uint64_t{1} << 62) - 57), top(~std::uint64_t{0});
    EXPECT_EQ(BigInt(-1).mod_u64(m), 1000002u);
    EXPECT_EQ(BigInt(-1000003).mod_u64(m), 0u);
    EXPECT_EQ(BigInt(0).mod_u64(m), 0u);
    const BigInt values[] = {BigInt(INT64_MIN), pow2(63), -pow2(63) - 1, pow2(64) - 1, -pow2(64),
                             pow2(200) + 12345, -(pow2(300) + 7)};
    for (const auto* mod : {&m, &big, &top})
        for (const auto& x : values) EXPECT_EQ(x.mod_u64(*mod), floor_residue(x, mod->n())) << x;
}

TEST(Crt, AddAndSymmetricLift) {
    zmat::Crt c;
    c.add(3, Modulus(7));
    EXPECT_EQ(c.r, 3);
    EXPECT_EQ(c.m, 7);
    c.add(4, Modulus(5));   // 24 = 3 mod 7, 4 mod 5
    EXPECT_EQ(c.r, 24);
    EXPECT_EQ(c.m, 35);
    const struct { int r, m, lifted; } cases[] = {{5, 10, 5}, {6, 10, -4}, {3, 7, 3}, {4, 7, -3}, {0, 1, 0}};
    for (const auto& k : cases) EXPECT_EQ((zmat::Crt{BigInt(k.r), BigInt(k.m)}.lift_signed()), k.lifted);
    EXPECT_EQ(panic_message([] {
                  zmat::Crt d;
                  d.add(1, Modulus(6));
                  d.add(1, Modulus(9));
              }),
              "moduli not coprime");
}

// Random integers in the symmetric range of the product of 1, 2, 3, 4, 5, 8, 9, 16 and 200
// primes, either sign, survive reduction and every reconstruction (the word one wherever
// M < 2^127); with the prime 2 among them the exact half M/2 comes back positive, and so does
// -M/2.
TEST(Crt, RoundTripsAgreeWithTheInteger) {
    Xorshift rng{0x2545f4914f6cdd1d};
    std::vector<std::vector<std::uint64_t>> lists;
    for (std::size_t k : {1, 2, 3, 4, 5, 8, 9, 16, 200}) {
        lists.push_back(primes_below(nmod::BOUND_62, k));
        lists.push_back(primes_below(nmod::BOUND_31, k));
        lists.push_back(primes_below(std::uint64_t{1} << 61, k));   // the largest for Garner's road
    }
    lists.push_back({2});
    lists.push_back({2, 3, 5, 7});
    lists.push_back({31, 29, 3, 2});   // q_0 far above q_1: no four-prime step
    lists.push_back({61, 5, 3});   // a pair whose second prime is far below the first
    // Residues of the first prime at or above the second, as one step past b + p_1 - a.
    lists.push_back({3, 2});
    lists.push_back({13, 7});
    lists.push_back({13, 7, 5});
    lists.push_back({3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61});   // 9 pairs: no pairing
    lists.push_back({~std::uint64_t{0} - 58, 2});
    for (const auto& primes : lists) {
        const crt::MultiCrt ctx(primes);
        const crt::TreeCrt tree(primes);
        BigInt M(1);
        for (auto p : primes) M *= BigInt(p);
        EXPECT_EQ(tree.product(), M);
        // The word road: Garner's form (every prime below 2^61, few words) with M < 2^127.
        const bool garner = std::all_of(primes.begin(), primes.end(), [](std::uint64_t p) { return p < (std::uint64_t{1} << 61); });
        EXPECT_EQ(ctx.fits_i128(), garner && M.bits() <= 127) << primes.size() << " primes";
        // Garner's step held in plain values: two or three primes below 2^31, p_0 < 2 p_1.
        const bool few = std::all_of(primes.begin(), primes.end(), [](std::uint64_t p) { return p < (std::uint64_t{1} << 31); }) &&
                         primes.size() >= 2 && primes[0] < 2 * primes[1];
        EXPECT_EQ(ctx.pair().has_value(), few && primes.size() == 2) << primes.size() << " primes";
        EXPECT_EQ(ctx.triple().has_value(), few && primes.size() == 3) << primes.size() << " primes";
        EXPECT_EQ(ctx.quad().has_value(), few && primes.size() == 4 && primes[2] < 2 * primes[3] &&
                                              primes[0] * primes[1] < 2 * primes[2] * primes[3])
            << primes.size() << " primes";
        const BigInt half = M >> 1;
        std::vector<BigInt> xs = {BigInt(0), BigInt(1), BigInt(-1), half, -half, M - half - 1};
        if (M.is_even()) xs.push_back(-half);   // -M/2 is congruent to M/2
        for (int i = 0; i < 20; ++i) {
            BigInt x = random_big(rng, ctx.product().size() + 1).mod_floor(M);
            if (x > half) x -= M;
            xs.push_back(x);
        }
        for (const auto& x : xs) {
            std::vector<std::uint64_t> res;
            zmat::Crt acc;
            for (auto p : primes) {
                const Modulus m(p);
                res.push_back(x.mod_u64(m));
                acc.add(res.back(), m);
            }
            const BigInt want = (M.is_even() && x == -half) ? half : x;
            EXPECT_EQ(acc.lift_signed(), want) << primes.size() << " primes, x = " << x;
            EXPECT_EQ(ctx.reconstruct(res), want) << primes.size() << " primes, x = " << x;
            EXPECT_EQ(tree.reconstruct(res), want) << primes.size() << " primes, x = " << x;
            if (ctx.fits_i128()) {
                EXPECT_EQ(BigInt(ctx.reconstruct_i128(res)), want) << primes.size() << " primes, x = " << x;
            }
            if (const auto two = ctx.pair()) {
                EXPECT_EQ(BigInt((*two)(res[0], res[1])), want) << "pair, x = " << x;
            }
            if (const auto three = ctx.triple()) {
                EXPECT_EQ(BigInt((*three)(res[0], res[1], res[2])), want) << "triple, x = " << x;
                // ... and from the value for the first two primes alone.
                EXPECT_EQ(BigInt(three->extend(three->two(res[0], res[1]), res[2])), want) << "extension, x = " << x;
            }
            if (const auto four = ctx.quad()) {
                EXPECT_EQ(BigInt((*four)(res[0], res[1], res[2], res[3])), want) << "quad, x = " << x;
            }
        }
    }
}

// One output integer and one scratch reused from value to value, across contexts of
// different sizes and both roads (a prime above 2^63 takes the cofactor sum), give what the
// allocating form gives.
TEST(MultiCrt, ReconstructionIntoReusedSpace) {
    Xorshift rng{0x51afd7ed558ccd};
    BigInt out;
    crt::MultiCrt::Scratch scratch;
    const std::vector<std::vector<std::uint64_t>> lists = {primes_below(nmod::BOUND_62, 8), {5, 7, 11},
                                                           primes_below(nmod::BOUND_31, 12), {~std::uint64_t{0} - 58, 3}};
    for (const auto& primes : lists) {
        const crt::MultiCrt ctx(primes);
        for (int i = 0; i < 20; ++i) {
            std::vector<std::uint64_t> res;
            for (auto p : primes) res.push_back(rng() % p);
            ctx.reconstruct_into(res, out, scratch);
            EXPECT_EQ(out, ctx.reconstruct(res)) << primes.size() << " primes";
        }
    }
}

// The value over the first c primes, extended by the residues of the others, is the value
// over all of them: both signs of the shorter value, one or several further primes, small and
// 61-bit primes, and residues that make the full value small (a multiple of the shorter one).
TEST(MultiCrt, ExtensionByFurtherPrimes) {
    Xorshift rng{0x7a3c11e0b5d2};
    const std::vector<std::vector<std::uint64_t>> lists = {primes_below(nmod::BOUND_31, 10), {5, 7, 11, 13},
                                                           primes_below(std::uint64_t{1} << 61, 8),
                                                           primes_below(nmod::BOUND_31, 4),
                                                           primes_below(std::uint64_t{1} << 61, 2)};
    BigInt out;
    for (const auto& primes : lists) {
        const crt::MultiCrt all(primes);
        ASSERT_TRUE(all.extends());
        for (std::size_t c = 1; c < primes.size(); ++c) {
            const crt::MultiCrt first(std::span<const std::uint64_t>(primes).first(c));
            for (int i = 0; i < 40; ++i) {
                std::vector<std::uint64_t> res;
                if (i % 4 == 0) {
                    // A small value: the extension keeps it.
                    const BigInt x(static_cast<std::int64_t>(rng() % 1000) - 500);
                    for (auto p : primes) res.push_back(x.mod_u64(p));
                } else {
                    for (auto p : primes) res.push_back(rng() % p);
                }
                const BigInt y = first.reconstruct(res);
                const auto [sign, words] = y.to_u64_digits();
                all.extend_into(words, sign == bigint::Sign::Negative, c, res, out);
                EXPECT_EQ(out, all.reconstruct(res)) << primes.size() << " primes from " << c << ", y = " << y;
                if (all.fits_i128()) {
                    EXPECT_EQ(BigInt(all.extend_i128(*y.to_i128(), c, res)), out) << primes.size() << " primes from " << c << ", y = " << y;
                }
            }
        }
    }
    // Off the word road the extension is refused.
    EXPECT_FALSE(crt::MultiCrt(primes_below(nmod::BOUND_31, 20)).extends());
    const crt::MultiCrt three(std::vector<std::uint64_t>{5, 7, 11});
    EXPECT_EQ(panic_message([&] {
                  BigInt o;
                  three.extend_into(std::vector<std::uint64_t>{1}, false, 3, std::vector<std::uint64_t>{1, 1, 1}, o);
              }),
              "extension outside the word road");
}

TEST(MultiCrt, ConstructionAndReconstructionEdges) {
    EXPECT_EQ(panic_message([] { crt::MultiCrt c(std::vector<std::uint64_t>{7, 7}); }), "primes not distinct");
    EXPECT_EQ(panic_message([] { crt::MultiCrt c(std::vector<std::uint64_t>{1}); }), "modulus must be at least 2");
    EXPECT_EQ(panic_message([] { crt::MultiCrt c(std::vector<std::uint64_t>{6, 9}); }), "primes not distinct");
    const crt::MultiCrt empty(std::vector<std::uint64_t>{});
    EXPECT_EQ(empty.product(), std::vector<std::uint64_t>{1});
    EXPECT_EQ(panic_message([&] { empty.reconstruct(std::vector<std::uint64_t>{}); }),
              "reconstruction needs at least one prime");
    const crt::MultiCrt three(std::vector<std::uint64_t>{5, 7, 11});
    EXPECT_EQ(panic_message([&] { three.reconstruct(std::vector<std::uint64_t>{1, 2}); }), "fewer residues than primes");
    // Residues not below their prime are reduced; entries past k are ignored.
    EXPECT_EQ(three.reconstruct(std::vector<std::uint64_t>{5 + 2, 7 + 2, 11 + 2, 99}), 2);
    EXPECT_EQ(three.reconstruct(std::vector<std::uint64_t>{4, 6, 10}), -1);
    // M = 385: (M - 1)/2 = 192 stays, (M + 1)/2 = 193 becomes -192.
    EXPECT_EQ(three.reconstruct(std::vector<std::uint64_t>{192 % 5, 192 % 7, 192 % 11}), 192);
    EXPECT_EQ(three.reconstruct(std::vector<std::uint64_t>{193 % 5, 193 % 7, 193 % 11}), -192);
    const crt::MultiCrt two(std::vector<std::uint64_t>{2});
    EXPECT_EQ(two.reconstruct(std::vector<std::uint64_t>{1}), 1);
}

TEST(TreeCrt, ConstructionAndReconstructionEdges) {
    EXPECT_EQ(panic_message([] { crt::TreeCrt c(std::vector<std::uint64_t>{7, 7}); }), "primes not distinct");
    EXPECT_EQ(panic_message([] { crt::TreeCrt c(std::vector<std::uint64_t>{1}); }), "modulus must be at least 2");
    EXPECT_EQ(panic_message([] { crt::TreeCrt c(std::vector<std::uint64_t>{6, 9}); }), "primes not distinct");
    // Two equal primes in different leaves of the tree.
    auto far = primes_below(nmod::BOUND_31, 20);
    far.push_back(far.front());
    EXPECT_EQ(panic_message([&] { crt::TreeCrt c(far); }), "primes not distinct");
    const crt::TreeCrt empty(std::vector<std::uint64_t>{});
    EXPECT_EQ(empty.product(), 1);
    EXPECT_EQ(panic_message([&] { empty.reconstruct(std::vector<std::uint64_t>{}); }),
              "reconstruction needs at least one prime");
    const crt::TreeCrt three(std::vector<std::uint64_t>{5, 7, 11});
    EXPECT_EQ(panic_message([&] { three.reconstruct(std::vector<std::uint64_t>{1, 2}); }), "fewer residues than primes");
    EXPECT_EQ(three.reconstruct(std::vector<std::uint64_t>{5 + 2, 7 + 2, 11 + 2, 99}), 2);
    EXPECT_EQ(three.reconstruct(std::vector<std::uint64_t>{192 % 5, 192 % 7, 192 % 11}), 192);
    EXPECT_EQ(three.reconstruct(std::vector<std::uint64_t>{193 % 5, 193 % 7, 193 % 11}), -192);
}

TEST(MultiCrt, ResiduesFromPowerTables) {
    const auto primes = primes_below(nmod::BOUND_62, 5);
    const crt::MultiCrt ctx(primes);
    Xorshift rng{99};
    const std::size_t WORDS = 40;
    std::vector<std::vector<std::uint64_t>> tables;
    for (auto p : primes) {
        const Modulus m(p);
        std::vector<std::uint64_t> t{m.reduce(1)};
        const std::uint64_t two64 = m.reduce_wide(1, 0);
        while (t.size() < WORDS) t.push_back(m.mul(t.back(), two64));
        tables.push_back(t);
    }
    EXPECT_EQ(ctx.residues_with(BigInt(0), tables), std::vector<std::uint64_t>(5, 0));
    // Words of all ones make the 128-bit sum carry out many times.
    const BigInt ones = pow2(64 * WORDS) - 1;
    for (const BigInt& x : {ones, -ones, random_big(rng, WORDS), random_big(rng, 3), -BigInt(primes[0]), BigInt(-1)}) {
        const auto r = ctx.residues_with(x, tables);
        ASSERT_EQ(r.size(), 5u);
        for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(r[i], floor_residue(x, primes[i])) << x;
    }
    const std::span<const std::vector<std::uint64_t>> fewer(tables.data(), 2);
    EXPECT_EQ(ctx.residues_with(BigInt(-5), fewer).size(), 2u);
}

TEST(MultiCrt, ToBig) {
    EXPECT_EQ(crt::to_big(std::vector<std::uint64_t>{0, 0}, true), 0);
    EXPECT_FALSE(crt::to_big(std::vector<std::uint64_t>{0, 0}, true).is_negative());
    EXPECT_EQ(crt::to_big(std::vector<std::uint64_t>{5, 1, 0}, true), -(pow2(64) + 5));
    EXPECT_EQ(crt::to_big(std::vector<std::uint64_t>{}, false), 0);
}

}  // namespace

}  // namespace crt_test
