// Binary forms and fixed-point reals.
#include <gtest/gtest.h>

#include "qn_testing.hpp"

#include <cmath>
#include <vector>

#include "bigint/xorshift.hpp"
#include "classgroup/form.hpp"
#include "classgroup/real.hpp"

namespace basics_test {

namespace {

using namespace classgroup;
using qn_testing::panic_message;

BigInt big(const char* s) { return BigInt::from_str(s).value(); }

// Reduction and composition (the identity and order-3 class of D = -23, and the reductions
// that exercise each rule).
TEST(Forms, ReductionAndComposition) {
    using form::Form;
    const BigInt D23(-23);
    EXPECT_EQ(Form::make(1, 1, D23), (Form{1, 1, 6}));
    EXPECT_EQ(Form::make(2, 1, D23), (Form{2, 1, 3}));
    EXPECT_EQ((Form{6, 1, 1}).reduced(), (Form{1, 1, 6}));
    EXPECT_EQ((Form{2, -2, 3}).reduced(), (Form{2, 2, 3}));
    EXPECT_EQ((Form{3, -2, 3}).reduced(), (Form{3, 2, 3}));
    const Form g{2, 1, 3}, g2 = g.compose(g);
    EXPECT_EQ(g2, (Form{2, -1, 3}));
    EXPECT_EQ(g.compose(g2), (Form{1, 1, 6}));
    EXPECT_EQ(g2.compose(g), (Form{1, 1, 6}));
    // The identity composes trivially, for odd and even D, in both orders; word forms agree.
    nmod::Xorshift rng{3};
    for (std::int64_t D : {std::int64_t{-23}, std::int64_t{-56}, std::int64_t{-99999}, std::int64_t{-1000004}}) {
        const Form e = Form::make(1, D % 2 == 0 ? 0 : 1, BigInt(D)).reduced();
        for (int i = 0; i < 20; ++i) {
            // A random form of discriminant D: b with b^2 = D mod 4a.
            const std::int64_t a = 1 + static_cast<std::int64_t>(rng() % 200);
            std::int64_t b = -1;
            for (std::int64_t t = 0; t < 2 * a; ++t)
                if (((t * t - D) % (4 * a)) == 0) b = t;
            if (b < 0) continue;
            const Form f = Form::make(a, b, BigInt(D)).reduced();
            EXPECT_EQ(f.compose(e), f);
            EXPECT_EQ(e.compose(f), f);
            const auto w = form::WordForm::make(a, b, D).reduced();
            EXPECT_EQ(BigInt(w.a), f.a);
            EXPECT_EQ(BigInt(w.b), f.b);
            const auto w2 = w.compose(w);
            const Form f2 = f.compose(f);
            EXPECT_EQ(BigInt(w2.a), f2.a);
            EXPECT_EQ(BigInt(w2.c), f2.c);
        }
    }
}

TEST(Real, DecimalText) {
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
    for (const auto& c : cases) EXPECT_EQ(api::fixed_to_decimal(fx(c.value), 64, c.digits), c.text) << c.value;
    // No limit on the number of digits: 100000 digits of 1/3.
    const std::string third = api::fixed_to_decimal((BigInt(1) << 400000) / BigInt(3), 400000, 100000);
    EXPECT_EQ(third.size(), 100002u);
    EXPECT_EQ(third.substr(0, 6), "0.3333");
}

TEST(Real, ConversionsLogarithmsAndRoots) {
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
    EXPECT_NEAR(certify::ln_big(big("1000000000000000000000000000000")), 69.07755278982137, 1e-12);
    EXPECT_EQ(certify::ln_big(BigInt(1)), 0.0);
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

TEST(Real, LnIsTheTruncatedSeriesBitForBit) {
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

}  // namespace basics_test
