#include <gtest/gtest.h>

#include "bigint/rational.hpp"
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

}  // namespace rational_test
