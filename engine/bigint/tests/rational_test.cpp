/*
 * Checks the normal form of Rational, its arithmetic and its conversion to double. The first test
 * establishes that the constructor reduces fractions; the second then uses that constructor as the
 * reference for sums and differences. Conversion is compared with exact boundary cases and with
 * hardware division. The generators have fixed seeds, so a failing random case comes back on the
 * next run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bigint/rational.hpp"
#include "bigint/xorshift.hpp"
#include "qn_testing.hpp"

namespace rational_test {

using bigint::Rational;

TEST(Rational, LowestTermsAndArithmetic) {
    // The sign moves to the numerator and the denominator stays positive: 6/-4 becomes -3/2, and
    // zero is held as 0/1.
    const Rational a(BigInt(6), BigInt(-4));
    EXPECT_EQ(a.num(), BigInt(-3));
    EXPECT_EQ(a.den(), BigInt(2));
    EXPECT_EQ(Rational(BigInt(0), BigInt(-7)).den(), BigInt(1));
    EXPECT_EQ((Rational::ratio(1, 2) + Rational::ratio(1, 3)).to_string(), "5/6");
    EXPECT_EQ((Rational::ratio(1, 2) - Rational::ratio(1, 2)).to_string(), "0");
    EXPECT_EQ((Rational::ratio(2, 3) * Rational::ratio(9, 4)).to_string(), "3/2");
    EXPECT_EQ((Rational::ratio(2, 3) / Rational::ratio(-4, 9)).to_string(), "-3/2");
    EXPECT_EQ(Rational::ratio(-7, 2).floor(), BigInt(-4));
    EXPECT_EQ(Rational::ratio(-7, 2).ceil(), BigInt(-3));
    EXPECT_LT(Rational::ratio(1, 3), Rational::ratio(1, 2));
    EXPECT_LT(Rational::ratio(-1, 2), Rational::ratio(-1, 3));
    EXPECT_EQ(qn_testing::panic_message([] { (void)Rational(BigInt(1), BigInt(0)); }), "rational with zero denominator");
    EXPECT_EQ(qn_testing::panic_message([] { (void)(Rational(1) / Rational(0)); }), "rational with zero denominator");
}

TEST(Rational, SumsAreInLowestTerms) {
    // Sums and differences against n1 d2 + n2 d1 over d1 d2 reduced by one full gcd:
    // denominators built from a few small primes share factors often, and cancellations
    // (1/6 + 1/3 = 1/2, 1/6 - 1/6 + integers) reach every branch.
    nmod::Xorshift rng{0x7a7a7a7a};
    // 2 and 3 are listed twice so that they are drawn more often, which makes common factors
    // between two denominators more frequent.
    const std::int64_t primes[] = {2, 3, 5, 7, 2, 3};
    const auto random_rational = [&] {
        BigInt d(1), n(static_cast<std::int64_t>(rng() % 2000001) - 1000000);
        // Each of six rounds adds a factor with chance 1/3, so the denominator stays 1 in about 9%
        // of draws and never exceeds 7^6 = 117649.
        for (int i = 0; i < 6; ++i)
            if (rng() % 3 == 0) d *= BigInt(primes[rng() % 6]);
        // A quarter of the numerators are scaled by 2^200, so operands far wider than a machine
        // word are summed as well.
        if (rng() % 4 == 0) n = n * (BigInt(1) << 200) + BigInt(rng());
        return Rational(n, d);
    };
    for (int i = 0; i < 3000; ++i) {
        const Rational a = random_rational(), b = random_rational();
        EXPECT_EQ(a + b, Rational(a.num() * b.den() + b.num() * a.den(), a.den() * b.den()))
            << a.to_string() << " + " << b.to_string();
        EXPECT_EQ(a - b, Rational(a.num() * b.den() - b.num() * a.den(), a.den() * b.den()))
            << a.to_string() << " - " << b.to_string();
    }
    EXPECT_EQ((Rational::ratio(1, 6) + Rational::ratio(1, 3)).to_string(), "1/2");
    EXPECT_EQ((Rational::ratio(5, 6) + Rational::ratio(1, 6)).to_string(), "1");
    EXPECT_EQ((Rational::ratio(1, 6) - Rational::ratio(1, 6) + Rational(3)).to_string(), "3");
    EXPECT_EQ((Rational(2) - Rational::ratio(1, 4)).to_string(), "7/4");
}

// The nearest double, ties to even: quotients far inside the range, operands beyond it, the
// halfway cases, the subnormals and the overflow (values by exact arithmetic on the binary
// expansions).
TEST(Rational, NearestDouble) {
    const auto pow2 = [](std::uint64_t e) { return BigInt(1) << e; };
    const auto ten = [](std::uint32_t e) { return BigInt(10).pow(e); };
    const double inf = std::numeric_limits<double>::infinity();
    // Converting numerator and denominator separately would fail here: 10^400 exceeds the double
    // range, and infinity over infinity is NaN. For the ties, (2^53 + 1) / 2 = 2^52 + 0.5 lies
    // midway between neighbours 1 apart and goes down to the even 2^52, while (2^53 + 3) / 2 =
    // 2^52 + 1.5 goes up to 2^52 + 2.
    const struct {
        Rational x;
        double d;
    } cases[] = {
        {Rational::ratio(1, 3), 1.0 / 3.0},
        {Rational::ratio(-2, 3), -2.0 / 3.0},
        {Rational::ratio(1, 10), 0.1},
        {Rational(ten(400) + BigInt(1), BigInt(3) * ten(400)), 1.0 / 3.0},
        {Rational(BigInt(1), ten(400)), 0.0},
        {Rational(ten(308) * BigInt(17), BigInt(10)), 1.7e308},
        {Rational(BigInt(7), ten(320)), 7e-320},                                    // subnormal
        {Rational(pow2(53) + BigInt(1), BigInt(2)), 4503599627370496.0},            // tie: even
        {Rational(pow2(53) + BigInt(3), BigInt(2)), 4503599627370498.0},            // tie: even
        {Rational(pow2(54) + BigInt(1), BigInt(4)), 4503599627370496.0},            // below the tie
        {Rational(BigInt(1), pow2(1074)), std::numeric_limits<double>::denorm_min()},
        {Rational(BigInt(3), pow2(1075)), 2 * std::numeric_limits<double>::denorm_min()},   // tie: even
        {Rational(BigInt(1), pow2(1075)), 0.0},                                             // tie: even
        {Rational(BigInt(1), pow2(1075) - BigInt(1)), std::numeric_limits<double>::denorm_min()},
        {Rational(BigInt(1), pow2(1022)), std::numeric_limits<double>::min()},
        {Rational(pow2(1024) - BigInt(1), BigInt(1) << 1), std::ldexp(1.0, 1023)},
        {Rational(pow2(1025) - BigInt(1), BigInt(2)), inf},
        {Rational(-pow2(2000), BigInt(3)), -inf},
    };
    // The comparison is exact, with no tolerance, so a result one unit off in the last place
    // fails.
    for (const auto& c : cases) EXPECT_EQ(c.x.to_f64(), c.d) << c.x.to_string();
    // Against the quotient of two exact doubles, which is correctly rounded.
    nmod::Xorshift rng{41};
    for (int i = 0; i < 2000; ++i) {
        // The shift leaves 53 bits, so n runs from -2^52 to 2^52 - 1. Integers of this size
        // convert to double without loss, which leaves the division as the only rounding step.
        const std::int64_t n = static_cast<std::int64_t>(rng() >> 11) - (std::int64_t{1} << 52);
        // Adding 1 keeps the divisor in 1 to 2^52, never zero.
        const std::int64_t d = static_cast<std::int64_t>(rng() >> 12) + 1;
        EXPECT_EQ(Rational::ratio(n, d).to_f64(), static_cast<double>(n) / static_cast<double>(d)) << n << "/" << d;
    }
}

}  // namespace rational_test
