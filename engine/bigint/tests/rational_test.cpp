#include "bigint/rational.hpp"

#include <gtest/gtest.h>

#include "qn_testing.hpp"

namespace {

Rational q(std::int64_t n, std::int64_t d) { return Rational(BigInt(n), BigInt(d)); }

TEST(Rational, LowestTermsWithPositiveDenominator) {
    const struct { std::int64_t n, d; const char* text; } cases[] = {
        {6, 4, "3/2"}, {-6, 4, "-3/2"}, {6, -4, "-3/2"}, {-6, -4, "3/2"}, {0, -5, "0"}, {10, 5, "2"},
    };
    for (const auto& c : cases) {
        const Rational r = q(c.n, c.d);
        EXPECT_EQ(r.to_string(), c.text) << c.n << "/" << c.d;
        EXPECT_TRUE(r.den().is_positive());
    }
    EXPECT_EQ(q(0, 7).den(), BigInt(1));
}

TEST(Rational, Arithmetic) {
    EXPECT_EQ(q(1, 2) + q(1, 3), q(5, 6));
    EXPECT_EQ(q(1, 2) - q(1, 2), Rational(0));
    EXPECT_EQ(q(2, 3) * q(9, 4), q(3, 2));
    EXPECT_EQ(q(2, 3) / q(-4, 9), q(-3, 2));
    EXPECT_EQ(q(-2, 7).inv(), q(-7, 2));
    EXPECT_EQ(-q(1, 2), q(-1, 2));
    EXPECT_LT(q(1, 3), q(1, 2));
    EXPECT_TRUE(q(4, 2).is_integer());
}

TEST(Rational, ZeroDivisorsUnwind) {
    using qn_testing::panic_message;
    EXPECT_EQ(panic_message([] { (void)q(1, 0); }), "division by zero");
    EXPECT_EQ(panic_message([] { (void)Rational(0).inv(); }), "division by zero");
    EXPECT_EQ(panic_message([] { (void)(q(1, 2) / Rational(0)); }), "division by zero");
}

}  // namespace
