// Transform convolutions against schoolbook convolutions, and the three-prime product
// against GMP's mpz_mul.
#include <gtest/gtest.h>
#include <gmp.h>

#include <vector>

#include "bigint/bigint.hpp"
#include "bigint/ntt.hpp"
#include "bigint/xorshift.hpp"
#include "core/interrupt.hpp"
#include "qn_testing.hpp"

namespace ntt_test {

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;
using Words = std::vector<u64>;

Words random_words(nmod::Xorshift& rng, std::size_t n, u64 bound = 0) {
    Words w(n);
    for (auto& x : w) x = bound == 0 ? rng() : rng() % bound;
    return w;
}

Words schoolbook(const Words& a, const Words& b, u64 n) {
    Words c(a.size() + b.size() - 1, 0);
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j)
            c[i + j] = static_cast<u64>((c[i + j] + static_cast<u128>(a[i] % n) * (b[j] % n)) % n);
    return c;
}

TEST(Ntt, ConvolutionsAgreeWithSchoolbook) {
    nmod::Xorshift rng{0x2545f4914f6cdd1dull};
    // (la, lb): one point, odd sizes, and transforms of 4096 (iterative) and 8192 (recursive).
    const std::pair<std::size_t, std::size_t> sizes[] = {{1, 1}, {1, 7}, {13, 5}, {2048, 2049}, {2049, 2048}, {4000, 1}};
    for (int index = 0; index < 3; ++index)
        for (auto [la, lb] : sizes) {
            const Words a = random_words(rng, la), b = random_words(rng, lb);   // inputs above p too
            EXPECT_EQ(ntt::conv_prime(a, b, index), schoolbook(a, b, ntt::PRIMES[index]))
                << "index " << index << " sizes " << la << " " << lb;
        }
}

TEST(Ntt, SquaringMatchesProductOfCopies) {
    nmod::Xorshift rng{7};
    const Words a = random_words(rng, 5000);
    const Words copy = a;
    EXPECT_EQ(ntt::conv_prime(a, a, 1), ntt::conv_prime(a, copy, 1));
    // A shorter view of the same memory is a different slice.
    const std::span<const u64> head(a.data(), 100);
    EXPECT_EQ(ntt::conv_prime(head, a, 2), schoolbook(Words(a.begin(), a.begin() + 100), a, ntt::P2));
}

TEST(Ntt, AnyPrimeNeedsEnoughRootsOfUnity) {
    // 97 - 1 = 2^5 * 3: transforms of up to 32 points.
    nmod::Xorshift rng{97};
    const Words a = random_words(rng, 16), b = random_words(rng, 17), c = random_words(rng, 18);
    EXPECT_EQ(ntt::conv_ntt_prime(a, b, 97), schoolbook(a, b, 97));
    EXPECT_EQ(ntt::conv_ntt_prime(a, a, 97), schoolbook(a, a, 97));
    EXPECT_EQ(qn_testing::panic_message([&] { ntt::conv_ntt_prime(a, c, 97); }),
              "no 2^6 root of unity modulo 97");
    // A prime found by its own primitive root search: (2^30 - 18) * 2^32 + 1.
    const u64 p = ((u64{1} << 30) - 18) * (u64{1} << 32) + 1;
    const Words d = random_words(rng, 300), e = random_words(rng, 301);
    EXPECT_EQ(ntt::conv_ntt_prime(d, e, p), schoolbook(d, e, p));
}

TEST(Ntt, TablesAreSharedAndGrow) {
    // 998244353 = 119 * 2^23 + 1, a prime no other case here uses.
    const std::uint64_t p = 998244353;
    const auto small = ntt::table_for(p, 3);
    EXPECT_EQ(small->m, 8u);   // never fewer than 2^8 points when the prime allows it
    EXPECT_EQ(ntt::table_for(p, 5).get(), small.get());
    const auto big = ntt::table_for(p, 12);
    EXPECT_EQ(big->m, 12u);
    EXPECT_EQ(ntt::table_for(p, 9).get(), big.get());
    EXPECT_EQ(small->roots.size(), 256u);   // the replaced table stays valid for its holders
    // roots[h + j] is a primitive 2h-th root of unity to the j-th power.
    const nmod::Modulus m(p);
    EXPECT_EQ(m.pow(big->roots[2048 + 1], 4096), 1u);
    EXPECT_NE(m.pow(big->roots[2048 + 1], 2048), 1u);
    EXPECT_EQ(big->roots[512 + 3], big->roots[1024 + 6]);
    EXPECT_EQ(m.mul(big->roots[2048 + 5], big->iroots[2048 + 5]), 1u);
}

TEST(Ntt, PrimitiveRootsAndCacheEviction) {
    EXPECT_EQ(ntt::root_cached(97), 5u);
    EXPECT_EQ(ntt::root_cached(998244353), 3u);
    // 65 primes k * 2^32 + 1: 64 tables fill the cache, a hit moves a table to the most
    // recently used end, and the 65th prime evicts the least recently used one.
    nmod::Primes primes(nmod::BOUND_NTT);
    std::vector<std::uint64_t> q(65);
    for (auto& x : q) x = primes.next();
    std::vector<std::shared_ptr<const ntt::Table>> held;
    for (int i = 0; i < 64; ++i) held.push_back(ntt::table_for(q[i], 0));
    EXPECT_EQ(ntt::table_for(q[0], 0).get(), held[0].get());
    ntt::table_for(q[64], 0);
    EXPECT_NE(ntt::table_for(q[1], 0).get(), held[1].get());   // evicted, built anew
    EXPECT_EQ(ntt::table_for(q[0], 0).get(), held[0].get());
    EXPECT_EQ(ntt::table_for(q[63], 0).get(), held[63].get());
}

BigInt from_words(const Words& w) { return BigInt::from_u64_digits(bigint::Sign::Positive, w); }

TEST(Ntt, WordProductsAgreeWithGmp) {
    EXPECT_EQ(ntt::mul_words(Words{}, Words{1, 2, 3}), Words(3, 0));
    EXPECT_EQ(ntt::mul_words(Words{~u64{0}}, Words{~u64{0}}), (Words{1, ~u64{0} - 1}));
    nmod::Xorshift rng{11};
    const Words ones(4096, ~u64{0});   // the largest coefficients, 4096 * (2^64 - 1)^2
    const std::pair<Words, Words> cases[] = {
        {ones, ones}, {random_words(rng, 3), random_words(rng, 9000)}, {random_words(rng, 5000), random_words(rng, 4321)}};
    for (const auto& [a, b] : cases) {
        BigInt expect;
        mpz_mul(expect.raw(), from_words(a).raw(), from_words(b).raw());
        const Words w = ntt::mul_words(a, b);
        ASSERT_EQ(w.size(), a.size() + b.size());
        EXPECT_EQ(from_words(w), expect) << a.size() << " x " << b.size();
    }
    EXPECT_EQ(from_words(ntt::mul_words(ones, ones)), from_words(ntt::mul_words(ones, Words(ones))));
}

TEST(Ntt, ModularProductsOverEveryPath) {
    const u64 ntt_prime = ((u64{1} << 30) - 18) * (u64{1} << 32) + 1;
    // (modulus, la, lb): the modulus's own transform, 2^61 - 1 (one transform only for length
    // <= 2), composite 2^32 + 1, one fixed prime (small n), two at n = 2^31 - 1, and three.
    const struct { u64 n; std::size_t la, lb; } cases[] = {
        {ntt_prime, 40, 70}, {(u64{1} << 61) - 1, 1, 2}, {(u64{1} << 61) - 1, 30, 20},
        {(u64{1} << 32) + 1, 50, 60}, {65537, 1000, 900}, {(u64{1} << 31) - 1, 1, 50},
        {(u64{1} << 31) - 1, 300, 200}, {(u64{1} << 62) - 57, 100, 101}, {~u64{0} - 58, 64, 3},
        {2, 100, 100}};
    nmod::Xorshift rng{0x9e3779b97f4a7c15ull};
    for (const auto& c : cases) {
        const nmod::Modulus m(c.n);
        Words a = random_words(rng, c.la, c.n), b = random_words(rng, c.lb, c.n);
        if (c.n > 1000) a[0] = b.back() = c.n - 1;   // the largest residues
        EXPECT_EQ(ntt::mul_mod(a, b, m), schoolbook(a, b, c.n)) << c.n << " " << c.la << " " << c.lb;
        EXPECT_EQ(ntt::mul_mod(a, a, m), schoolbook(a, a, c.n)) << c.n << " squared";
    }
}

TEST(Ntt, ModularProductsAtTheBordersOfThePrimeCounts) {
    // With one operand of length 1 the bound is (n - 1)^2: the largest n with a bound below
    // P0 (one prime) and the next one (two), the same around P0 * P1 (two, then three).
    // Operands of all n - 1 reach the bound exactly.
    const u64 r0 = BigInt(ntt::P0 - 1).sqrt().to_u64().value();
    const u64 r01 = (BigInt(static_cast<u128>(ntt::P0) * ntt::P1) - BigInt(1)).sqrt().to_u64().value();
    nmod::Xorshift rng{3};
    for (u64 n : {r0 + 1, r0 + 2, r01 + 1, r01 + 2}) {
        const nmod::Modulus m(n);
        const Words a{n - 1}, top(50, n - 1), b = random_words(rng, 50, n);
        EXPECT_EQ(ntt::mul_mod(a, top, m), schoolbook(a, top, n)) << n;
        EXPECT_EQ(ntt::mul_mod(top, a, m), schoolbook(top, a, n)) << n;
        EXPECT_EQ(ntt::mul_mod(a, b, m), schoolbook(a, b, n)) << n;
    }
}

TEST(Ntt, LongTransformsAreCancelled) {
    nmod::Xorshift rng{5};
    const Words a = random_words(rng, 3000), b = random_words(rng, 3000);
    {
        const qn_testing::InterruptRequested flag;
        EXPECT_THROW(ntt::conv_prime(a, b, 0), interrupt::Interrupted);
        EXPECT_THROW(ntt::mul_words(a, b), interrupt::Interrupted);
    }
    EXPECT_EQ(ntt::conv_prime(a, b, 0), schoolbook(a, b, ntt::P0));
}

// The transform product of word vectors against GMP around 4096 words, unbalanced sizes and
// a square.
TEST(FastProducts, MulWordsAgreesWithGmp) {
    gmp_randstate_t st;
    gmp_randinit_default(st);
    gmp_randseed_ui(st, 20261216);
    auto random = [&](std::size_t words) {
        BigInt x;
        mpz_urandomb(x.raw(), st, words * 64);
        mpz_setbit(x.raw(), words * 64 - 1);   // exactly `words` words
        return x;
    };
    auto own = [](const BigInt& a, const BigInt& b) {
        const auto wa = a.to_u64_digits().second, wb = b.to_u64_digits().second;
        return BigInt::from_u64_digits(bigint::Sign::Positive, ntt::mul_words(wa, wb));
    };
    const std::pair<std::size_t, std::size_t> sizes[] = {{4095, 4095}, {4095, 9000}, {4096, 4096},
                                                         {4096, 4097}, {9000, 4096}, {5000, 20000}};
    for (auto [la, lb] : sizes) {
        const BigInt a = random(la), b = random(lb);
        BigInt expect;
        mpz_mul(expect.raw(), a.raw(), b.raw());
        EXPECT_EQ(own(a, b), expect) << la << " x " << lb;
    }
    const BigInt big = random(4096);
    BigInt square;
    mpz_mul(square.raw(), big.raw(), big.raw());
    EXPECT_EQ(own(big, big), square);
    gmp_randclear(st);
}

}  // namespace

}  // namespace ntt_test
