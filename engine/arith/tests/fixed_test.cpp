// Fixed-point reals: decimal text, conversions, logarithms and square roots (values from
// PARI/GP at the stated precisions), and the logarithm bit for bit against its definition.
#include "arith/fixed.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bigint/xorshift.hpp"
#include "qn_testing.hpp"

namespace fixed_test {

namespace {

using qn_testing::panic_message;

BigInt big(const char* s) { return BigInt::from_str(s).value(); }

TEST(FixedReal, DecimalText) {
    auto fx = [](double v) { return BigInt::from_f64(std::round(std::ldexp(v, 64))); };
    const struct {
        double value;
        std::size_t digits;
        const char* text;
    } cases[] = {
        {3.14159265358979, 4, "3.142"}, {9.99996, 4, "10.00"}, {123456.7, 4, "123456.7"}, {99.96, 3, "100.0"},
        {0.5, 4, "0.5000"},   {0.5, 0, "0.5"},     {0.0999, 2, "0.10"},  {0.00012, 2, "0.00012"},
        {0.000012345, 3, "1.23e-5"}, {0.000012345, 1, "1.0e-5"}, {0.99996, 4, "1.000"}, {0.99996, 1, "1.0"},
        {-2.5, 3, "-2.50"},   {1, 3, "1.00"},      {0, 5, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(real::fixed_to_decimal(fx(c.value), 64, c.digits), c.text) << c.value;
    // No limit on the number of digits: 100000 digits of 1/3.
    const std::string third = real::fixed_to_decimal((BigInt(1) << 400000) / BigInt(3), 400000, 100000);
    EXPECT_EQ(third.size(), 100002u);
    EXPECT_EQ(third.substr(0, 6), "0.3333");
}

TEST(FixedReal, ConversionsLogarithmsAndRoots) {
    EXPECT_EQ(real::to_f64(BigInt(3), 1), 1.5);
    EXPECT_EQ(real::to_f64(BigInt(-3), 0), -3.0);
    EXPECT_EQ(real::to_f64(BigInt(1) << 1200, 0), INFINITY);
    EXPECT_EQ(real::to_f64(-(BigInt(1) << 1200), 0), -INFINITY);
    EXPECT_EQ(real::to_f64(BigInt(1), 1300), 0.0);
    EXPECT_TRUE(std::signbit(real::to_f64(BigInt(-1), 1300)));
    EXPECT_EQ(real::to_f64(BigInt(1) << 2000, 2010), std::ldexp(1.0, -10));
    // floor(ln(x) 2^200) and floor(sqrt(2) 2^64) from PARI/GP at 134 digits; the truncated
    // series and tables stay within a few units of the last place.
    const struct {
        BigInt x;
        std::uint32_t bits;
        BigInt expected;
    } logs[] = {
        {BigInt(3) << 200, 200, big("1765401882551225452024058339263501782567892822779819501416509")},
        {big("100000000000000000001") << 200, 200, big("74002231721515140456333180357606850587777669717937301857424387")},
        {(BigInt(1) << 200) / BigInt(7), 200, big("-3126957049226665415996906870468932464156229218068051429161647")},
        {BigInt(1) << 101, 100, big("878668439483319573618263538048")},
    };
    for (const auto& c : logs) {
        const BigInt err = real::ln_fixed(c.x, c.bits) - c.expected;
        EXPECT_LE(err.abs(), BigInt(64)) << c.expected;
    }
    EXPECT_EQ(real::ln_fixed(BigInt(1) << 77, 77), BigInt(0));
    // A lower precision after a higher one reuses the caches, shifted.
    (void)real::ln_fixed(BigInt(5) << 500, 500);
    EXPECT_LE((real::ln_fixed(BigInt(3) << 200, 200) - logs[0].expected).abs(), BigInt(64));
    EXPECT_EQ(panic_message([] { real::ln_fixed(BigInt(0), 10); }), "assertion failed: x.is_positive()");
    EXPECT_EQ(real::sqrt_fixed(BigInt(2), 64), big("26087635650665564424"));
    EXPECT_EQ(real::sqrt_fixed(BigInt(0), 10), BigInt(0));
    EXPECT_NEAR(real::ln_big(big("1000000000000000000000000000000")), 69.07755278982137, 1e-12);
    EXPECT_EQ(real::ln_big(BigInt(1)), 0.0);
}

// The logarithm as defined, step by step: two tables built 16 bits above bits + 24, a power of
// two, the table steps at 1/256 and 1/65536, then the truncated atanh series; every shift and
// quotient rounds down.
BigInt ln_by_definition(const BigInt& x, std::uint32_t bits) {
    const std::uint32_t Q = bits + 24, P = bits + 40;
    const BigInt one = BigInt(1) << P;
    const auto series = [](const BigInt& t, std::uint32_t p) {
        const BigInt t2 = (t * t) >> p;
        BigInt term = t, sum(0);
        for (long k = 1; !term.is_zero(); k += 2) {
            sum += term / BigInt(k);
            term = (term * t2) >> p;
        }
        return sum * BigInt(2);
    };
    const std::int64_t k = static_cast<std::int64_t>(x.bits()) - bits - 1;
    BigInt m = k >= 0 ? (x << 24) >> static_cast<std::uint64_t>(k) : x << static_cast<std::uint64_t>(24 - k);
    BigInt acc(0);
    const std::int64_t i1 = *(m >> (bits + 16)).to_i64() - 256;
    if (i1 != 0) {
        const BigInt v = one + ((BigInt(i1) << P) >> 8);
        const BigInt r = ((((v << P).sqrt()) << P).sqrt());
        acc = (series(((r - one) << P) / (r + one), P) * BigInt(4)) >> 16;
        m = (m << 8) / BigInt(256 + i1);
    }
    const std::int64_t i2 = *(m >> (bits + 8)).to_i64() - 65536;
    if (i2 != 0) {
        acc += series((BigInt(i2) << P) / BigInt(i2 + 131072), P) >> 16;
        m = (m << 16) / BigInt(65536 + i2);
    }
    const BigInt u = BigInt(1) << Q;
    const BigInt s = series(((m - u) << Q) / (m + u), Q) + acc;
    BigInt y = (BigInt(1) << Q) / BigInt(3), l2(0);
    for (long j = 1; !y.is_zero(); j += 2) {
        l2 += y / BigInt(j);
        y = y / BigInt(9);
    }
    return BigInt(k) * (((l2 >> 16) * BigInt(2)) >> 8) + (s >> 24);
}

TEST(FixedReal, LnIsTheTruncatedSeriesBitForBit) {
    // Long logarithms take a faster route with a proven error; its result must be the defined
    // one to the last bit, also where the faster value lies too near a rounding boundary to
    // decide (the two long arguments below, found by a search) and around 1 and 2. Short ones
    // (76 and 300 bits) run the series itself on scratch integers.
    std::vector<std::pair<BigInt, std::uint32_t>> cases = {
        {big(
             "150868354437921575136400790067447602622012351921100063450840813993778074021438459867412602"
             "326478078155439739454608559710364387413496754498575099710844715370710550904709326051742015"
             "5870895629513652179874331648087243949960414317901179506"),
         700},
        {big(
             "410894261449710226151069299482648264839446749360651940693430673029064850327454297656353930"
             "880413776487185594172420025751204270055338206168682491147234777478445318654331557560929861"
             "988948364306866838807899187642053132489047829420625863945371414694107143151781460028408877"
             "818620533965764655393225866803595786719662855869423196542319475923555529471172253260462894"
             "550511454711149665848081384966347240739351154370781294584797676903492435192285680438649263"
             "02329224386097955730959455704874573976614938313670057256"),
         1600},
    };
    nmod::Xorshift rng{0x1f2e3d4c};
    for (const std::uint32_t bits : {76u, 300u, 700u, 1600u}) {
        const BigInt one = BigInt(1) << bits;
        for (const BigInt& x : {one, one + BigInt(1), one - BigInt(1), one << 1, (one << 1) - BigInt(1), BigInt(1),
                                BigInt(3) << (3 * bits)})
            cases.emplace_back(x, bits);
        for (int i = 0; i < 150; ++i) {
            BigInt x(0);
            const std::uint64_t length = 1 + rng() % (bits + 200);
            while (x.bits() < length) x = (x << 64) + BigInt(rng());
            cases.emplace_back((x >> (x.bits() - length)) + BigInt(1), bits);
        }
    }
    for (const auto& [x, bits] : cases) EXPECT_EQ(real::ln_fixed(x, bits), ln_by_definition(x, bits)) << bits << " " << x;
}

}  // namespace

}  // namespace fixed_test
