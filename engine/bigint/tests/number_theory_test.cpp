/*
 * Checks BigInt division, gcd, powers, roots and modular operations against small tables of worked
 * values and against algebraic identities on operands of hundreds to thousands of bits. Table rows
 * hold plain ints, which convert to BigInt for the call and the comparison. Failing inputs go
 * through panic_message, so the exact wording, and which of two bad arguments is reported first,
 * are pinned too.
 */
#include <gtest/gtest.h>

#include "qn_testing.hpp"

#include <atomic>
#include <thread>

#include "bigint/bigint.hpp"
#include "core/interrupt.hpp"

namespace number_theory_test {

namespace {

BigInt pow2(std::uint64_t k) { return BigInt(1) << k; }

using qn_testing::panic_message;

TEST(Division, TruncatedAndFlooredSigns) {
    // tq, tr truncate toward zero, so the remainder takes the dividend's sign; fq, fr round down,
    // so it takes the divisor's. For -7 / 2 that gives -3 rest -1 against -4 rest 1.
    const struct { int a, b, tq, tr, fq, fr; } cases[] = {
        {7, 2, 3, 1, 3, 1},     {-7, 2, -3, -1, -4, 1}, {7, -2, -3, 1, -4, -1},
        {-7, -2, 3, -1, 3, -1}, {6, -3, -2, 0, -2, 0},  {0, -5, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto [tq, tr] = BigInt(c.a).div_rem(BigInt(c.b));
        auto [fq, fr] = BigInt(c.a).div_mod_floor(BigInt(c.b));
        EXPECT_EQ(tq, c.tq) << c.a << "/" << c.b;
        EXPECT_EQ(tr, c.tr) << c.a << "/" << c.b;
        EXPECT_EQ(fq, c.fq) << c.a << "/" << c.b;
        EXPECT_EQ(fr, c.fr) << c.a << "/" << c.b;
    }
    EXPECT_EQ(BigInt(-1).mod_floor(5), 4);
    EXPECT_EQ(BigInt(1).mod_floor(-5), -4);
    EXPECT_EQ(BigInt(-5).mod_floor(5), 0);
    // The unary plus turns each lambda into a plain function pointer; without it the three would
    // have different types and the braced list could not be deduced.
    for (auto f : {+[] { BigInt(1).div_rem(0); }, +[] { BigInt(1).div_mod_floor(0); },
                   +[] { BigInt(1).mod_floor(0); }})
        EXPECT_EQ(panic_message(f), "divisor must not be 0");
}

TEST(NumberTheory, ParityLcmGcd) {
    EXPECT_TRUE(BigInt(-3).is_odd());
    EXPECT_TRUE(BigInt(0).is_even());
    const struct { int a, b, lcm; } cases[] = {{4, 6, 12}, {-4, 6, 12}, {0, 5, 0}, {0, 0, 0}, {-3, -5, 15}};
    for (const auto& c : cases) EXPECT_EQ(BigInt(c.a).lcm(c.b), c.lcm);
    EXPECT_EQ(BigInt(-12).gcd(18), 6);
    EXPECT_EQ(BigInt(0).gcd(0), 0);
}

TEST(NumberTheory, ExtendedGcd) {
    auto z = BigInt(0).extended_gcd(0);
    EXPECT_EQ(z.g, 0);
    EXPECT_EQ(z.x, 1);
    EXPECT_EQ(z.y, 0);
    // Bezout coefficients are not unique, so only g and the identity are compared. In the last row
    // 2^200 + 1 = (2^100 + 1)(2^100 - 1) + 2, so the gcd divides 2, and both numbers are odd.
    const struct { BigInt a, b; int g; } cases[] = {
        {BigInt(-12), BigInt(18), 6}, {BigInt(0), BigInt(-7), 7}, {BigInt(240), BigInt(-46), 2},
        {pow2(200) + 1, -(pow2(100) + 1), 1},
    };
    for (const auto& c : cases) {
        auto e = c.a.extended_gcd(c.b);
        EXPECT_EQ(e.g, c.g);
        EXPECT_EQ(c.a * e.x + c.b * e.y, e.g);
    }
}

TEST(NumberTheory, Powers) {
    const struct { int a; unsigned e; int r; } cases[] = {{-2, 3, -8}, {-2, 0, 1}, {0, 0, 1}, {0, 5, 0}, {12, 2, 144}, {-6, 2, 36}};
    for (const auto& c : cases) EXPECT_EQ(BigInt(c.a).pow(c.e), c.r) << c.a << "^" << c.e;
    // 24 = 3 * 2^3, hence 24^41 = 3^41 * 2^123, and the odd exponent keeps the sign.
    EXPECT_EQ(BigInt(-24).pow(41), -(BigInt(3).pow(41) << 123));
}

TEST(NumberTheory, Roots) {
    // Roots truncate toward zero: the cube root of -9 is -2, where rounding down would give -3.
    const struct { int a; unsigned n; int r; } cases[] = {
        {15, 2, 3}, {16, 2, 4}, {0, 2, 0}, {-9, 3, -2}, {10, 3, 2}, {-7, 1, -7}, {-1, 5, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(BigInt(c.a).nth_root(c.n), c.r) << c.a << " " << c.n;
    EXPECT_EQ(BigInt(15).sqrt(), 3);
    EXPECT_EQ((pow2(200) - 1).sqrt(), pow2(100) - 1);
    EXPECT_EQ(panic_message([] { BigInt(-1).sqrt(); }), "square root of a negative number");
    EXPECT_EQ(panic_message([] { BigInt(-4).nth_root(2); }), "even root of a negative number");
    EXPECT_EQ(panic_message([] { BigInt(-4).nth_root(0); }), "root degree 0");   // degree first
}

TEST(NumberTheory, ModularInverse) {
    // The inverse lies on the modulus's side of zero: 3 * -2 = -6 is 1 modulo -7. Modulo 1 or -1
    // everything is congruent to 0, so even 0 has the inverse 0.
    const struct { int a, m; std::optional<int> r; } cases[] = {
        {3, 7, 5}, {-3, 7, 2}, {3, -7, -2}, {2, 4, std::nullopt}, {0, 7, std::nullopt},
        {5, 1, 0}, {-5, -1, 0}, {5, 0, std::nullopt}, {0, 1, 0},
    };
    for (const auto& c : cases) {
        auto r = BigInt(c.a).modinv(c.m);
        // ASSERT leaves the test on a mismatch, before *c.r could be read from an empty optional.
        ASSERT_EQ(r.has_value(), c.r.has_value()) << c.a << " mod " << c.m;
        if (r) {
            EXPECT_EQ(*r, *c.r) << c.a << " mod " << c.m;
        }
    }
}

TEST(NumberTheory, ModularPower) {
    const struct { int a, e, m, r; } cases[] = {
        {-2, 3, 5, 2}, {2, 3, -5, -2}, {-2, 3, -5, -3}, {0, 0, 7, 1}, {9, 0, 7, 1}, {4, 5, 1, 0}, {4, 5, -1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(BigInt(c.a).modpow(c.e, c.m), c.r);
    EXPECT_EQ(panic_message([] { BigInt(2).modpow(-1, 0); }), "negative exponent");   // exponent first
    EXPECT_EQ(panic_message([] { BigInt(2).modpow(1, 0); }), "zero modulus");
    // Fermat on the Mersenne prime 2^521 - 1.
    const BigInt p = pow2(521) - 1;
    EXPECT_EQ(BigInt(3).modpow(p - 1, p), 1);
}

TEST(NumberTheory, LongModularPowerAgreesAndIsCancellable) {
    // 2000-bit exponent, 5000-bit modulus: the polled loop. Check it against the library's
    // power through a different route: a^e mod m with e = e1 + e2 as a product of two powers.
    const BigInt m = (pow2(5000) - 1) / 3;
    const BigInt e1 = pow2(1999) + 12345, e2 = pow2(1998) + 77;
    const BigInt a = pow2(3000) + 7;
    EXPECT_EQ(a.modpow(e1 + e2, m), (a.modpow(e1, m) * a.modpow(e2, m)).mod_floor(m));

    // Declared after the equality check because the request holds until the end of the scope, and
    // the polled powers above would throw.
    const qn_testing::InterruptRequested flag;
    EXPECT_THROW(a.modpow(e1, m), interrupt::Interrupted);
    // A 4096-bit modulus stays with the library's power, which does not poll.
    const BigInt m4096 = pow2(4096) - 3;
    EXPECT_NO_THROW(a.modpow(e1, m4096));
}

}  // namespace

}  // namespace number_theory_test
