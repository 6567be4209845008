/*
 * Exercises the signed and unsigned big integers through their public operations: parsing,
 * printing, machine and floating-point conversion, bit queries, arithmetic, comparison, hashing,
 * and the failures that surface as qn::Panic. Inputs come mostly as tables of cases, with expected
 * values written out as literals, built from powers of two or, for the in-place product, computed
 * by GMP. The tests share no state and can run in any order, but many lean on `big` and `pow2`, so
 * a fault in parsing or left shift shows up well beyond its own test.
 */
#include "bigint/bigint.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>
#include <unordered_set>
#include <utility>
#include <vector>

namespace bigint_test {

namespace {

// For literals known to parse: value() is taken without looking at ok() first.
BigInt big(const char* s) { return BigInt::from_str(s).value(); }
BigInt pow2(std::uint64_t k) { return BigInt(1) << k; }

// A leading plus may be followed by one more sign, so "+-7" is -7. Underscores are skipped
// wherever they stand, and a text of underscores alone reads as zero.
TEST(Parse, AcceptedTexts) {
    const struct { const char* text; const char* value; } cases[] = {
        {"0", "0"},     {"-0", "0"},   {"+0", "0"},    {"000", "0"},     {"0_0", "0"},
        {"_", "0"},     {"-_", "0"},   {"1_000", "1000"}, {"+007", "7"}, {"++7", "7"},
        {"+-7", "-7"},  {"-12", "-12"}, {"_1_", "1"},
        {"123456789012345678901234567890", "123456789012345678901234567890"},
    };
    for (const auto& c : cases) {
        auto r = BigInt::from_str(c.text);
        // ASSERT rather than EXPECT, because the next line dereferences the result.
        ASSERT_TRUE(r.ok()) << c.text;
        EXPECT_EQ(r->to_string(), c.value) << c.text;
    }
}

TEST(Parse, RejectedTexts) {
    // A minus admits no further sign and a plus only one, hence "-+1", "--1" and "+++5". A sign
    // alone fails although "_" alone passes.
    for (const char* text : {"", "+", "-", "+-", "-+1", "+++5", "1.0", "1e3", "0x10", " 1", "1 ",
                             "1-", "--1", "12a", "\xc2\xb2"}) {
        auto r = BigInt::from_str(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error(), "ParseBigIntError") << text;
    }
}

TEST(Display, DecimalAndStreamFlags) {
    EXPECT_EQ(BigInt(-1).to_string(), "-1");
    EXPECT_EQ(BigInt(0).to_string(), "0");
    EXPECT_EQ(pow2(64).to_string(), "18446744073709551616");
    // The width counts the sign: -42 takes three characters, so width 6 adds three fills, which
    // `internal` places between sign and digits.
    const struct { BigInt v; int width; char fill; std::ios_base::fmtflags flags; const char* text; } cases[] = {
        {BigInt(-42), 6, ' ', std::ios_base::right, "   -42"},
        {BigInt(-42), 6, '0', std::ios_base::internal, "-00042"},
        {BigInt(42), 5, '*', std::ios_base::left, "42***"},
        {BigInt(42), 0, ' ', std::ios_base::showpos, "+42"},
        {BigInt(0), 3, '0', std::ios_base::internal | std::ios_base::showpos, "+00"},
    };
    for (const auto& c : cases) {
        std::ostringstream os;
        // Replaces the whole flag set, so no base flag is left on and the output must still be
        // decimal.
        os.flags(c.flags);
        // The closing bar also checks that the width is reset after the number; a width left over
        // would pad the bar.
        os << std::setw(c.width) << std::setfill(c.fill) << c.v << "|";
        EXPECT_EQ(os.str(), std::string(c.text) + "|");
    }
}

TEST(Conversion, ToF64RoundsToNearestEven) {
    const double inf = std::numeric_limits<double>::infinity();
    // A double holds 53 significant bits. At 2^200 neighbours lie 2^148 apart, so 2^147 is exactly
    // half, and the lone 1 far below it decides the rounding: the lowest bits may not be dropped
    // unseen.
    const struct { BigInt v; double expect; } cases[] = {
        {pow2(53) + 1, std::ldexp(1.0, 53)},                                  // tie, to even
        {pow2(53) + 3, std::ldexp(1.0, 53) + 4},                              // tie, to even (up)
        {pow2(200) + pow2(147) + 1, std::ldexp(1.0, 200) + std::ldexp(1.0, 148)},  // above half
        {pow2(200) + pow2(147), std::ldexp(1.0, 200)},                        // tie, to even
        {pow2(1024) - 1, inf},                                                // carry into 2^1024
        {pow2(1024) - pow2(971), std::numeric_limits<double>::max()},         // exact
        {pow2(1024) - pow2(970), inf},                                        // tie, to even: carries
        {-pow2(1100), -inf},
        {BigInt(-3), -3.0},
        {BigInt(0), 0.0},
        {(BigInt(1) << 127) + (BigInt(1) << 60) + 1, std::ldexp(1.0, 127)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.v.to_f64(), c.expect) << c.v;
    // -0.0 == 0.0 holds, so the table's comparison with zero could not tell a negative zero.
    EXPECT_FALSE(std::signbit(BigInt(0).to_f64()));
}

TEST(Conversion, MachineIntegerRanges) {
    EXPECT_EQ(BigInt(std::numeric_limits<std::int64_t>::min()).to_i64(), std::numeric_limits<std::int64_t>::min());
    EXPECT_FALSE(pow2(63).to_i64());
    // Only the top bit set, which is -2^127; its complement is therefore the maximum, 2^127 - 1.
    const __int128 min128 = static_cast<__int128>(static_cast<unsigned __int128>(1) << 127);
    EXPECT_TRUE((-pow2(127)).to_i128() == min128);
    EXPECT_FALSE(pow2(127).to_i128());
    EXPECT_TRUE((pow2(127) - 1).to_i128() == ~min128);
    EXPECT_EQ(BigInt(__int128{-5}).to_string(), "-5");
    EXPECT_EQ(BigInt(~static_cast<unsigned __int128>(0)).to_string(), "340282366920938463463374607431768211455");

    EXPECT_EQ(BigInt(300).try_to<std::uint8_t>().error(), "TryFromBigIntError");
    EXPECT_EQ(*BigInt(-128).try_to<std::int8_t>(), -128);
    EXPECT_FALSE(BigInt(-1).try_to<std::uint64_t>().ok());
    EXPECT_EQ(*(pow2(64) - 1).try_to<std::uint64_t>(), ~std::uint64_t{0});
    EXPECT_FALSE(pow2(128).try_to<unsigned __int128>().ok());
}

TEST(Conversion, WordsRoundTrip) {
    auto [s, w] = (-pow2(64)).to_u64_digits();
    EXPECT_EQ(s, bigint::Sign::Negative);
    // Least significant word first: 0 + 1 * 2^64.
    EXPECT_EQ(w, (std::vector<std::uint64_t>{0, 1}));
    auto [s0, w0] = BigInt(0).to_u64_digits();
    EXPECT_EQ(s0, bigint::Sign::Zero);
    EXPECT_TRUE(w0.empty());
    // Zero words at the high end must not affect the value.
    EXPECT_EQ(BigInt::from_u64_digits(bigint::Sign::Negative, {0, 1, 0, 0}), -pow2(64));
    auto n = bigint::to_num(BigInt(0));
    EXPECT_EQ(n.sign, bigint::Sign::Zero);
    EXPECT_EQ(BigInt::from_f64(-1e20), big("-100000000000000000000"));
    for (const auto& [d, text] : std::vector<std::pair<double, const char*>>{
             {0.0, "0"}, {-0.0, "0"}, {1.0, "1"}, {-3.0, "-3"}, {4503599627370496.0, "4503599627370496"},
             {9007199254740994.0, "9007199254740994"}, {0x1.fffffffffffffp+63, "18446744073709549568"},
             {0x1p+200, "1606938044258990275541962092341162602522202993782792835301376"}})
        EXPECT_EQ(BigInt::from_f64(d), big(text)) << text;
    EXPECT_THROW(BigInt::from_f64(0.5), qn::Panic);
    EXPECT_THROW(BigInt::from_f64(std::nan("")), qn::Panic);
}

// Negative numbers read as if sign-extended without end: -2 is ...1110, so bit 0 is clear and
// every higher bit set.
TEST(Bits, TwosComplementView) {
    for (std::uint64_t i : {0, 1, 63, 64, 1000}) EXPECT_TRUE(BigInt(-1).bit(i)) << i;
    EXPECT_FALSE(BigInt(-2).bit(0));
    EXPECT_TRUE(BigInt(-2).bit(1));
    EXPECT_FALSE(BigInt(5).bit(200));
    EXPECT_TRUE(BigInt(-5).bit(200));
    EXPECT_FALSE(BigInt(0).trailing_zeros());
    EXPECT_EQ(BigInt(-8).trailing_zeros(), 3u);
    EXPECT_EQ(BigInt(0).bits(), 0u);
    // The length of the magnitude, not of the two's complement form: 8 is 1000 in binary.
    EXPECT_EQ(BigInt(-8).bits(), 4u);
    // Around word boundaries: 2^k has k + 1 bits, 2^k - 1 has k, for either sign.
    for (std::uint64_t k : {1u, 63u, 64u, 65u, 127u, 128u, 129u, 1000u}) {
        const BigInt p = BigInt(1) << k;
        EXPECT_EQ(p.bits(), k + 1) << k;
        EXPECT_EQ((-p).bits(), k + 1) << k;
        EXPECT_EQ((p - BigInt(1)).bits(), k) << k;
        EXPECT_EQ((BigInt(1) - p).bits(), k) << k;
        EXPECT_EQ(BigUint(p).bits(), k + 1) << k;
    }
    EXPECT_EQ(BigUint(BigInt(0)).bits(), 0u);
    // The shift rounds -3.5 down to -4, whereas division truncates it to -3.
    EXPECT_EQ(BigInt(-7) >> 1, BigInt(-4));   // floor
    EXPECT_EQ(BigInt(-3) << 2, BigInt(-12));
}

TEST(Operators, TruncatedDivisionAndZeroDivisor) {
    EXPECT_EQ(BigInt(7) / BigInt(-2), BigInt(-3));
    EXPECT_EQ(BigInt(-7) / BigInt(2), BigInt(-3));
    EXPECT_EQ(BigInt(-7) / BigInt(-2), BigInt(3));
    // The remainder takes the dividend's sign, keeping a = (a / b) * b + a % b: -7 = -3 * 2 - 1.
    EXPECT_EQ(BigInt(-7) % BigInt(2), BigInt(-1));
    // The unary plus turns both lambdas into plain function pointers; without it their types
    // differ and the list has no common element type.
    for (auto op : {+[] { return BigInt(1) / BigInt(0); }, +[] { return BigInt(1) % BigInt(0); }}) {
        try {
            op();
            FAIL();
        } catch (const qn::Panic& p) {
            EXPECT_STREQ(p.what(), "divisor must not be 0");
        }
    }
}

// The product into a given integer, against GMP's own: one-word factors of either sign on
// either side (the short product), zero, and the destination being either factor.
TEST(Operators, ProductIntoAnyDestination) {
    const std::vector<BigInt> xs = {BigInt(0), BigInt(1), BigInt(-1), BigInt(7), BigInt(-7), BigInt(~std::uint64_t{0}),
                                    -BigInt(~std::uint64_t{0}), pow2(64), -pow2(64) - BigInt(3), big("123456789012345678901234567890123")};
    for (const BigInt& a : xs)
        for (const BigInt& b : xs) {
            mpz_t want;
            mpz_init(want);
            mpz_mul(want, a.raw(), b.raw());
            // The copies x and y are overwritten as destinations, leaving a and b intact for the
            // other calls; r starts non-zero so that a product of zero must really be stored.
            BigInt r(5), x = a, y = b;
            bigint::mul_into(r.raw(), a.raw(), b.raw());
            bigint::mul_into(x.raw(), x.raw(), b.raw());
            bigint::mul_into(y.raw(), a.raw(), y.raw());
            // An ASSERT here would return before mpz_clear and leak `want`.
            for (const BigInt* got : {&r, &x, &y}) EXPECT_EQ(mpz_cmp(got->raw(), want), 0) << a << " * " << b;
            mpz_clear(want);
        }
}

TEST(Operators, ComparisonsAndHashing) {
    EXPECT_LT(BigInt(-5), BigInt(3));
    EXPECT_TRUE(pow2(64) > ~std::uint64_t{0});
    EXPECT_TRUE(pow2(63) == std::uint64_t{1} << 63);
    EXPECT_TRUE(BigInt(-1) < 0);
    EXPECT_EQ(-BigInt(0), BigInt(0));
    // The last literal is 2^100 again, reached by parsing instead of shifting: equal values must
    // hash alike, leaving three elements.
    std::unordered_set<BigInt> set{BigInt(1), pow2(100), BigInt(-1), big("1267650600228229401496703205376")};
    EXPECT_EQ(set.size(), 3u);
}

TEST(Unsigned, SubtractionBelowZeroUnwinds) {
    BigUint a(5u), b(7u);
    EXPECT_THROW(a - b, qn::Panic);
    EXPECT_EQ((b - a).to_string(), "2");
    EXPECT_THROW(BigUint(BigInt(-1)), qn::Panic);
    BigUint x(3u);
    // 3 * 2^63 no longer fits one word, so the product has to carry into a second.
    x *= std::uint64_t{1} << 63;
    EXPECT_EQ(x.to_string(), "27670116110564327424");
    EXPECT_EQ(BigUint(17u).sqrt().to_string(), "4");
    EXPECT_EQ((BigUint(1u) << 130).sqrt(), BigUint(1u) << 65);
}

TEST(Limits, HugeResultsUnwindInsteadOfAborting) {
    EXPECT_THROW(BigInt(1000).pow(4000000000u), qn::Panic);
    // This result alone would need 2^40 bits, or 128 GiB. GMP ends the process when it cannot
    // allocate, which no caller could catch, so the refusal must come as an exception.
    EXPECT_THROW(BigInt(1) << (std::uint64_t{1} << 40), qn::Panic);
    EXPECT_THROW(BigInt(1) << ~std::uint64_t{0}, qn::Panic);
    // Zero stays zero under any shift, so a huge count by itself is no reason to throw.
    EXPECT_EQ(BigInt(0) << ~std::uint64_t{0}, BigInt(0));
}

}  // namespace

}  // namespace bigint_test
