// The curve model and a_p of single primes, against PARI/GP's ellap
// (fixtures written by scripts/oracles/ap_gp.gp).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ap/ap.hpp"
#include "ap/curve.hpp"
#include "bigint/ntheory.hpp"
#include "qn_testing.hpp"

namespace {

using ap::EllipticCurve;
using Coeffs = std::array<std::int64_t, 5>;

// For models known to be valid; a test of refusals calls create itself to see the error.
EllipticCurve curve(const Coeffs& a) { return EllipticCurve::create(a).value(); }

std::vector<std::string> data_lines(const std::string& name) {
    return qn_testing::fixture_lines("engine/ap/tests/data/" + name);
}

// Decimal text of a 128-bit integer, which std::to_string does not cover. Zero is handled apart
// because the digit loop would leave the string empty.
std::string text(__int128 x) {
    if (x == 0) return "0";
    const bool neg = x < 0;
    // Negating after the cast to unsigned is defined even for -2^127, whose magnitude does not fit
    // the signed type.
    unsigned __int128 u = neg ? -static_cast<unsigned __int128>(x) : static_cast<unsigned __int128>(x);
    std::string s;
    while (u) s.insert(s.begin(), char('0' + int(u % 10))), u /= 10;
    return neg ? "-" + s : s;
}

// The last two models sit near the top of the 128-bit range: for y^2 = x^3 + a4 x the discriminant
// is -64 a4^3, so a4 = 2^40 gives -2^126.
TEST(Curve, Invariants) {
    // c4, c6 and the discriminant from the standard formulas (Cremona's tables).
    const struct { Coeffs a; const char *c4, *c6, *disc; } cases[] = {
        {{0, 0, 1, -1, 0}, "48", "-216", "37"},
        {{0, -1, 1, -10, -20}, "496", "20008", "-161051"},
        {{1, -1, 1, -1, 1}, "33", "-945", "-496"},
        {{0, 0, 0, -1, 0}, "48", "0", "64"},
        {{0, 0, 0, std::int64_t{1} << 40, 0}, "-52776558133248", "0", "-85070591730234615865843651857942052864"},
        {{0, 0, 0, -(std::int64_t{1} << 40), 0}, "52776558133248", "0", "85070591730234615865843651857942052864"},
    };
    for (const auto& c : cases) {
        const EllipticCurve E = curve(c.a);
        EXPECT_EQ(text(E.c4()), c.c4) << E.to_string();
        EXPECT_EQ(text(E.c6()), c.c6) << E.to_string();
        EXPECT_EQ(text(E.disc()), c.disc) << E.to_string();
        EXPECT_EQ(E.a(), c.a);
    }
}

// The case a4 = 2^41 is the next power of two after the largest in the Invariants test: its
// discriminant would be -2^129, beyond a signed 128-bit integer.
TEST(Curve, Messages) {
    const std::int64_t big = std::int64_t{1} << 62, min = INT64_MIN;
    const struct { Coeffs a; const char* message; } cases[] = {
        {{0, 0, 0, 0, 0}, "[0, 0, 0, 0, 0] is singular"},
        {{1, 0, 0, 0, 0}, "[1, 0, 0, 0, 0] is singular"},
        {{0, 1, 0, 0, 0}, "[0, 1, 0, 0, 0] is singular"},
        {{0, 0, 0, std::int64_t{1} << 41, 0}, "coefficients of [0, 0, 0, 2199023255552, 0] are too large"},
        {{0, 0, 0, 0, big}, "coefficients of [0, 0, 0, 0, 4611686018427387904] are too large"},
        {{0, 0, 0, 0, min}, "coefficients of [0, 0, 0, 0, -9223372036854775808] are too large"},
        {{INT64_MAX, 0, 0, 0, 0}, "coefficients of [9223372036854775807, 0, 0, 0, 0] are too large"},
        // Singular in truth, but an intermediate overflows first.
        {{0, 0, 0, 0, min}, "coefficients of [0, 0, 0, 0, -9223372036854775808] are too large"},
    };
    for (const auto& c : cases) {
        const auto r = EllipticCurve::create(c.a);
        // ASSERT rather than EXPECT, so that error() is not read from a result that holds a curve.
        ASSERT_FALSE(r.ok()) << c.message;
        EXPECT_EQ(r.error(), c.message);
    }
    // Coefficients up to 2^17 never overflow.
    const std::int64_t s = std::int64_t{1} << 17;
    // In the standard formulas b2 is about 2^34 and b8 about 2^51 in size here, so the
    // discriminant's term b2^2 b8 stays near 2^119.
    EXPECT_TRUE(EllipticCurve::create({s, -s, s, -s, s}).ok());
    EXPECT_TRUE(EllipticCurve::create({-s, -s, -s, -s, -s}).ok());
}

// The prime 4611686018427387847 is 2^62 - 57, just below the limit on p. Its trace 2941206886 no
// longer fits in 32 signed bits, so a narrowed intermediate would show.
TEST(Ap, SmallAndMediumPrimes) {
    // PARI/GP ellap; none at the primes dividing the discriminant.
    const struct { Coeffs a; std::uint64_t p; std::optional<std::int64_t> ap; } cases[] = {
        {{0, -1, 1, -10, -20}, 2, -2}, {{0, -1, 1, -10, -20}, 3, -1}, {{0, -1, 1, -10, -20}, 5, 1},
        {{0, -1, 1, -10, -20}, 7, -2}, {{0, -1, 1, -10, -20}, 11, std::nullopt}, {{0, -1, 1, -10, -20}, 13, 4},
        {{0, -1, 1, -10, -20}, 997, 38}, {{0, -1, 1, -10, -20}, 1009, -10}, {{0, -1, 1, -10, -20}, 1013, 39},
        {{0, -1, 1, -10, -20}, 10007, 18},
        {{0, 0, 1, -1, 0}, 2, -2}, {{0, 0, 1, -1, 0}, 3, -3}, {{0, 0, 1, -1, 0}, 5, -2},
        {{0, 0, 1, -1, 0}, 7, -1}, {{0, 0, 1, -1, 0}, 11, -5}, {{0, 0, 1, -1, 0}, 37, std::nullopt},
        {{0, 0, 1, -1, 0}, 997, -42}, {{0, 0, 1, -1, 0}, 1009, -47}, {{0, 0, 1, -1, 0}, 1013, 36},
        {{0, 0, 1, -1, 0}, 10007, 66}, {{0, 0, 1, -1, 0}, 4611686018427387847ull, 2941206886},
        // A model with 2 in its discriminant has no a_2, though [0,0,0,-1,0] has conductor 32 anyway.
        {{0, 0, 0, -1, 0}, 2, std::nullopt}, {{0, 0, 0, -1, 0}, 3, 0},
    };
    // Both sides are optionals: an expected nullopt matches only a missing a_p, not a trace of 0.
    for (const auto& c : cases) EXPECT_EQ(curve(c.a).ap(c.p), c.ap) << curve(c.a).to_string() << " p=" << c.p;
}

TEST(Ap, NaiveAndSearchAgreeNearTheSwitch) {
    for (const Coeffs& a : {Coeffs{0, -1, 1, -10, -20}, Coeffs{0, 0, 0, -1, 0}, Coeffs{0, 0, 1, 0, -7}}) {
        const EllipticCurve E = curve(a);
        for (std::uint64_t p : ntheory::primes_up_to(3000)) {
            // Primes dividing the discriminant are left out because ap gives no value there. The
            // remainder may be negative, but only its being zero matters.
            if (p < 1000 || E.disc() % p == 0) continue;
            EXPECT_EQ(E.ap(p), E.ap_naive(p)) << E.to_string() << " p=" << p;
        }
    }
}

// One line of ap_curves.txt: the model, a 0/1 flag, then what the a_p below 10^5 must add up to.
struct FixtureCurve {
    Coeffs a;
    bool cm;
    // Number of primes that have an a_p; the sums and the hash run over the same primes.
    std::uint64_t good;
    std::int64_t sum, sum2;
    std::uint64_t hash;
};

// Keeps the file's order, since ap_large.txt refers to curves by their position in this list.
std::vector<FixtureCurve> fixture_curves() {
    std::vector<FixtureCurve> out;
    for (const std::string& line : data_lines("ap_curves.txt")) {
        std::istringstream in(line);
        FixtureCurve c;
        // A line that does not parse in full is dropped without a message; the check for 20 curves
        // in TwentyCurvesBelow1e5 notices the loss.
        if (in >> c.a[0] >> c.a[1] >> c.a[2] >> c.a[3] >> c.a[4] >> c.cm >> c.good >> c.sum >> c.sum2 >> c.hash)
            out.push_back(c);
    }
    return out;
}

TEST(Ap, TwentyCurvesBelow1e5) {
    // Counts, sums and a polynomial hash of a_p over the good primes below 10^5 (PARI/GP).
    const auto curves = fixture_curves();
    ASSERT_EQ(curves.size(), 20u);
    int cm = 0;
    for (const auto& c : curves) {
        cm += c.cm;
        const EllipticCurve E = curve(c.a);
        const auto list = ap::aplist(E, 100000).value();
        std::uint64_t good = 0, hash = 0;
        std::int64_t sum = 0, sum2 = 0;
        // The modulus 2^61 - 1 must be the one used for the fixture, or no hash would match.
        const std::uint64_t M = (std::uint64_t{1} << 61) - 1;
        for (const auto& [p, a] : list) {
            if (!a) continue;
            ++good, sum += *a, sum2 += *a * *a;
            // Unlike the sums, the hash depends on order, so two swapped values change it. Adding
            // 1000000 keeps each term positive, as |a_p| is at most 632 below 10^5. The product
            // can reach about 2^81, hence the 128-bit step. For 11a1, a_2 = -2 gives 999998, and
            // a_3 = -1 then gives 999998 * 1000003 + 999999 = 1000001999993.
            hash = static_cast<std::uint64_t>((static_cast<unsigned __int128>(hash) * 1000003 + static_cast<std::uint64_t>(*a + 1000000)) % M);
        }
        EXPECT_EQ(good, c.good) << E.to_string();
        EXPECT_EQ(sum, c.sum) << E.to_string();
        EXPECT_EQ(sum2, c.sum2) << E.to_string();
        EXPECT_EQ(hash, c.hash) << E.to_string();
    }
    // Keeps the fixture from losing its flagged curves unnoticed.
    EXPECT_GE(cm, 8);
}

TEST(Ap, FullListsOf11a1And37a1) {
    const auto lines = data_lines("ap_full.txt");
    // Must stay in the order of the lines in ap_full.txt, as model m is compared with line m.
    const Coeffs models[] = {{0, -1, 1, -10, -20}, {0, 0, 1, -1, 0}};
    ASSERT_EQ(lines.size(), 2u);
    const auto primes = ntheory::primes_up_to(100000);
    for (std::size_t m = 0; m < 2; ++m) {
        const Coeffs& a = models[m];
        std::stringstream ss(lines[m]);
        const EllipticCurve E = curve(a);
        std::size_t i = 0;
        // Items carry no prime of their own: the i-th one belongs to the i-th prime, and bad
        // primes hold their place with an "x". One item lost would shift all later comparisons.
        for (std::string item; std::getline(ss, item, ','); ++i) {
            ASSERT_LT(i, primes.size());
            const auto got = E.ap(primes[i]);
            if (item == "x")
                EXPECT_FALSE(got) << "p=" << primes[i];
            else
                EXPECT_EQ(got, std::stoll(item)) << E.to_string() << " p=" << primes[i];
        }
        // Catches a line that ends early, which the bound check inside the loop cannot see.
        EXPECT_EQ(i, primes.size());
    }
}

TEST(Ap, RandomLargePrimes) {
    // 200 primes of 10 to 62 bits, each with one of the twenty curves (PARI/GP, SEA).
    const auto curves = fixture_curves();
    // n counts the lines compared, so that an empty or shortened fixture fails instead of passing
    // with nothing tested.
    std::size_t index, n = 0;
    std::uint64_t p;
    std::int64_t a;
    for (const std::string& line : data_lines("ap_large.txt")) {
        std::istringstream in(line);
        ASSERT_TRUE(in >> index >> p >> a) << line;
        // Stops the test before a bad index reads past the curve list.
        ASSERT_LT(index, curves.size());
        const EllipticCurve E = curve(curves[index].a);
        // A missing a_p also fails here, so each prime in the file has to be good for its curve.
        EXPECT_EQ(E.ap(p), a) << E.to_string() << " p=" << p;
        ++n;
    }
    EXPECT_EQ(n, 200u);
}

}  // namespace
