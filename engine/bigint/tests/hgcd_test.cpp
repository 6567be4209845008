// The half-gcd against GMP's mpz_gcd and the identity gcd(F_m, F_n) = F_gcd(m, n).
#include <algorithm>
#include <gmp.h>
#include <gtest/gtest.h>

#include "qn_testing.hpp"
#include "bigint/bigint.hpp"
#include "bigint/hgcd.hpp"
#include "core/interrupt.hpp"

namespace hgcd_test {

namespace {

constexpr std::uint64_t T = hgcd::THRESHOLD_BITS;

BigInt fib(unsigned long n) {
    BigInt f;
    mpz_fib_ui(f.raw(), n);
    return f;
}

BigInt gmp_gcd(const BigInt& a, const BigInt& b) {
    BigInt g;
    mpz_gcd(g.raw(), a.raw(), b.raw());
    return g;
}

class Random {
public:
    Random() {
        gmp_randinit_default(st_);
        gmp_randseed_ui(st_, 0x2545f491);
    }
    ~Random() { gmp_randclear(st_); }
    // A random integer of exactly `bits` bits.
    BigInt bits(std::uint64_t bits) {
        BigInt x;
        mpz_urandomb(x.raw(), st_, bits);
        mpz_setbit(x.raw(), bits - 1);
        return x;
    }

    // A random multiple of g with exactly `bits` bits (bits > bits(g)).
    BigInt with_factor(const BigInt& g, std::uint64_t bits) {
        if (g == 1) return this->bits(bits);
        for (std::uint64_t x = bits - g.bits();; ++x) {
            const BigInt a = g * this->bits(x);
            if (a.bits() == bits) return a;
            if (a.bits() > bits) x -= 2;   // try the shorter cofactor again
        }
    }

private:
    gmp_randstate_t st_;
};

TEST(Gcd, SignsAndZeros) {
    EXPECT_EQ(BigInt(0).gcd(BigInt(0)), 0);
    EXPECT_EQ(BigInt(0).gcd(BigInt(-5)), 5);
    EXPECT_EQ(BigInt(-12).gcd(BigInt(18)), 6);
    EXPECT_EQ(BigUint(0u).gcd(BigUint(0u)), BigUint(0u));
    Random rng;
    const BigInt a = rng.bits(T + 10);
    EXPECT_EQ(hgcd::gcd(a, BigInt(0)), a);
    EXPECT_EQ(hgcd::gcd(a, a), a);   // equal operands above the threshold
}

TEST(Gcd, HalfGcdAgreesWithGmp) {
    Random rng;
    // (bits of the common factor, bits of the two operands): the smaller operand at 2^20
    // bits, equal lengths, a large common factor, and a length gap of more than 64 bits
    // (plain remainder steps first).
    const struct { std::uint64_t g, a, b; } cases[] = {
        {1000, T, T + 40}, {1000, T, T}, {1, T + 7, T + 7}, {T / 2, T + 10, T + 3}, {5000, T + 200000, T},
    };
    for (const auto& c : cases) {
        const BigInt g = rng.bits(c.g);
        const BigInt a = rng.with_factor(g, c.a), b = rng.with_factor(g, c.b);
        ASSERT_EQ(a.bits(), c.a);
        ASSERT_EQ(b.bits(), c.b);
        const BigInt expect = gmp_gcd(a, b);
        EXPECT_EQ(hgcd::gcd(a, b), expect) << c.g << " " << c.a << " " << c.b;
        EXPECT_EQ(hgcd::gcd(b, a), expect) << c.g << " " << c.a << " " << c.b;
    }
    // An operand and a multiple of it.
    const BigInt a = rng.bits(T + 3);
    EXPECT_EQ(hgcd::gcd(a * BigInt(12345), a), a);
}

TEST(Gcd, FibonacciNumbers) {
    // gcd(F_m, F_n) = F_gcd(m, n); every quotient of consecutive ones is 1.
    EXPECT_EQ(hgcd::gcd(fib(1600000), fib(1520000)), fib(80000));
    EXPECT_EQ(hgcd::gcd(fib(1520001), fib(1520000)), 1);
}

TEST(Gcd, HalfGcdMatrixReducesThePair) {
    Random rng;
    for (std::uint64_t n : {100u, 126u, 127u, 3000u, 40000u}) {
        BigInt a = rng.bits(n), b = rng.bits(n - 3);
        const hgcd::Mat m = hgcd::half(a, b);
        hgcd::Mat mm = m;
        const auto [x, y] = mm.normalize(mm.apply_inv(a, b));
        EXPECT_EQ(mm.m00 * x + mm.m01 * y, a) << n;
        EXPECT_EQ(mm.m10 * x + mm.m11 * y, b) << n;
        EXPECT_GE(x, y);
        // The smaller entry keeps about half the bits (the recursion on truncated operands
        // may leave a few more than floor(n / 2) + 1).
        EXPECT_LE(y.bits(), n / 2 + n / 16) << n;
        // bits(b) <= floor(bits(a) / 2) + 1: nothing to reduce.
        const hgcd::Mat id = hgcd::half(a, rng.bits(n / 2 + 1));
        EXPECT_TRUE(id.m00 == 1 && id.m01 == 0 && id.m10 == 0 && id.m11 == 1);
    }
}

TEST(Gcd, LargeGcdIsCancelled) {
    Random rng;
    const BigInt a = rng.bits(2 * T), b = rng.bits(2 * T - 7);
    const qn_testing::InterruptRequested flag;
    EXPECT_THROW(hgcd::gcd(a, b), interrupt::Interrupted);
}

}  // namespace

}  // namespace hgcd_test
