#include <gtest/gtest.h>

#include "bigint/rational.hpp"
#include "bigint/xorshift.hpp"
#include "qn_testing.hpp"

namespace rational_test {

using bigint::Rational;

TEST(Rational, LowestTermsAndArithmetic) {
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
    const std::int64_t primes[] = {2, 3, 5, 7, 2, 3};
    const auto random_rational = [&] {
        BigInt d(1), n(static_cast<std::int64_t>(rng() % 2000001) - 1000000);
        for (int i = 0; i < 6; ++i)
            if (rng() % 3 == 0) d *= BigInt(primes[rng() % 6]);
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

}  // namespace rational_test
