// Binary quartics with given invariants: the real-root analysis and reduction in floating
// point, the exact square test, and the search with its examples, errors and invariants.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

#include "ap/quartic.hpp"
#include "bigint/bigint.hpp"
#include "core/text.hpp"
#include "qn_testing.hpp"

namespace {

using quartic::i128;
using quartic::u128;

double inv_I(const quartic::Real& g) { return 12 * g[0] * g[4] - 3 * g[1] * g[3] + g[2] * g[2]; }
double inv_J(const quartic::Real& g) {
    const auto [a, b, c, d, e] = g;
    return 72 * a * c * e + 9 * b * c * d - 27 * a * d * d - 27 * e * b * b - 2 * c * c * c;
}

TEST(QuarticReal, CubicRootsAndTypes) {
    const auto three = quartic::cubic_real_roots(-3, 0);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_NEAR(three[0], -std::sqrt(3.0), 1e-12);
    EXPECT_NEAR(three[1], 0, 1e-12);
    EXPECT_NEAR(three[2], std::sqrt(3.0), 1e-12);
    const auto one = quartic::cubic_real_roots(3, 0);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NEAR(one[0], 0, 1e-12);

    // t^3 - 144 t has roots -12, 0, 12: f = -6 and f = 24.
    const auto types = quartic::real_types(48, 0);
    ASSERT_EQ(types.size(), 2u);
    const quartic::Real want[2] = {{1, 0, 3, std::sqrt(24.0), 3.25}, {1, 0, -12, std::sqrt(384.0), -8}};
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 5; ++k) EXPECT_NEAR(types[t][k], want[t][k], 1e-9) << t << " " << k;
}

TEST(QuarticReal, ReduceKeepsInvariantsAndCentresTheCovariant) {
    for (const auto& [I, J] : std::vector<std::pair<double, double>>{{48, 0}, {496, 40016}, {48, -432}, {-7, 100}}) {
        for (const auto& type : quartic::real_types(I, J)) {
            const auto T = quartic::reduce(type);
            EXPECT_NEAR(inv_I(T), I, 1e-7 * (std::fabs(I) + 1)) << I << " " << J;
            EXPECT_NEAR(inv_J(T), J, 1e-7 * (std::fabs(J) + 1)) << I << " " << J;
            // Reducing again leaves it where it is: the covariant is already centred.
            const auto T2 = quartic::reduce(T);
            for (int k = 0; k < 5; ++k) EXPECT_NEAR(T2[k], T[k], 1e-6 * (std::fabs(T[k]) + 1)) << I << " " << J;
        }
    }
    // For I = 48, J = 0 the first reduced type lies between 1 and 2 on the circle.
    const auto samples = quartic::circle(quartic::reduce(quartic::real_types(48, 0)[0]));
    ASSERT_EQ(samples.size(), 3000u);
    double lo = 1e300, hi = -1e300;
    for (const auto& [g, h] : samples) lo = std::min(lo, g), hi = std::max(hi, g);
    EXPECT_GE(lo, 1 - 1e-9);
    EXPECT_LE(hi, 2 + 1e-9);
}

TEST(QuarticReal, Transform) {
    const quartic::Real g{1, -2, 3, 5, -7};
    EXPECT_EQ(quartic::transform(g, 1, 0, 0, 1), g);
    EXPECT_EQ(quartic::transform(g, 0, 1, 1, 0), (quartic::Real{-7, 5, 3, -2, 1}));
    EXPECT_EQ(quartic::pmul({1, 1}, {1, -1}), (std::vector<double>{1, 0, -1}));
}

TEST(Quartic, IsSquare) {
    const u128 two61 = u128{1} << 61, two122 = u128{1} << 122;
    EXPECT_EQ(quartic::is_square(0), u128{0});
    EXPECT_EQ(quartic::is_square(1), u128{1});
    EXPECT_EQ(quartic::is_square(two122), two61);
    EXPECT_FALSE(quartic::is_square(two122 - 1));
    EXPECT_FALSE(quartic::is_square(two122 + 1));
    EXPECT_FALSE(quartic::is_square(45));
    const u128 r = (u128{1} << 62) - 57;
    EXPECT_EQ(quartic::is_square(r * r), r);
    EXPECT_FALSE(quartic::is_square(r * r - 1));
    EXPECT_FALSE(quartic::is_square(r * r + 1));
}

std::string show(const std::vector<std::array<i128, 5>>& qs) {
    std::string s;
    for (const auto& q : qs) {
        s += "[";
        for (int k = 0; k < 5; ++k) s += BigInt(q[k]).to_string() + (k < 4 ? "," : "]");
    }
    return s;
}

TEST(Quartic, SearchExamples) {
    const auto r = quartic::search(48, 0, quartic::DEFAULT_MAX_COST);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(show(r->quartics), "[1,0,0,0,4][1,0,6,0,1][1,0,-6,0,1]");
    EXPECT_EQ(r->amax, 3u);
    EXPECT_LE(r->cost, quartic::DEFAULT_MAX_COST);
    // X^4 + Y^4 has I = 12, J = 0, but its residues (1, 0, 0, 0, 1) are not kept.
    const auto none = quartic::search(12, 0, quartic::DEFAULT_MAX_COST);
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(show(none->quartics), "");
}

TEST(Quartic, SearchErrors) {
    for (const auto& [I, J] : std::vector<std::pair<i128, i128>>{{0, 0}, {1, 2}, {4, 16}}) {
        const auto r = quartic::search(I, J, 100);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "the invariants are singular (4 I^3 = J^2)");
    }
    const auto zero = quartic::search(48, 0, 0);
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(zero.error().rfind("the quartic search is too large: ", 0), 0u) << zero.error();
    EXPECT_EQ(zero.error().substr(zero.error().size() - 26), " candidates (limit 0.00e0)") << zero.error();
    // Any limit is capped, so a huge max_cost cannot make the search run without end.
    const i128 big = static_cast<i128>(1) << 100;
    const auto wide = quartic::search(big, 0, ~std::uint64_t{0});
    ASSERT_FALSE(wide.ok());
    EXPECT_NE(wide.error().find("the quartic search"), std::string::npos) << wide.error();
    EXPECT_EQ(qn::exponent_shortest(3.5e12), "3.5e12");
    EXPECT_EQ(qn::exponent_shortest(1e-5), "1e-5");
    EXPECT_EQ(qn::exponent_form(1.5e11), "1.50e11");
    EXPECT_EQ(qn::exponent_form(0.001), "1.00e-3");
    EXPECT_EQ(qn::exponent_form(0), "0.00e0");
}

// Every quartic found has the invariants asked for (recomputed in big integers), a != 0,
// 0 <= b <= 2|a| even, d even, and a kept residue pattern. The pairs are the (I, J) = (c4, 2 c6)
// of 11a1, 37a1, 389a1 and 5077a1, and a few more.
TEST(Quartic, SearchResultsHaveTheirInvariants) {
    const std::pair<long long, long long> cases[] = {{48, 0}, {496, 40016}, {48, -432}, {256, -3040},
                                                     {336, -12528}, {-15, 34}, {9, 1}};
    int total = 0;
    for (const auto& [I, J] : cases) {
        const auto r = quartic::search(I, J, quartic::DEFAULT_MAX_COST);
        ASSERT_TRUE(r.ok()) << I << " " << J << ": " << r.error();
        for (const auto& q : r->quartics) {
            BigInt a(static_cast<std::int64_t>(q[0])), b(static_cast<std::int64_t>(q[1])),
                c(static_cast<std::int64_t>(q[2])), d(static_cast<std::int64_t>(q[3])),
                e(static_cast<std::int64_t>(q[4]));
            const BigInt gi = BigInt(12) * a * e - BigInt(3) * b * d + c * c;
            const BigInt gj = BigInt(72) * a * c * e + BigInt(9) * b * c * d - BigInt(27) * a * d * d -
                              BigInt(27) * e * b * b - BigInt(2) * c * c * c;
            EXPECT_EQ(gi, BigInt(I)) << show({q});
            EXPECT_EQ(gj, BigInt(J)) << show({q});
            EXPECT_NE(q[0], 0);
            EXPECT_TRUE(q[1] >= 0 && q[1] % 2 == 0 && q[1] <= 2 * (q[0] < 0 ? -q[0] : q[0])) << show({q});
            EXPECT_EQ(q[3] % 2, 0) << show({q});
            ++total;
        }
    }
    EXPECT_GT(total, 0);
}

}  // namespace

namespace {

// The fixture made by scripts/oracles/ap_quartics.gp: by brute force, every quartic with the
// search's normalisation (b even in [0, 2|a|], d even, kept residues) in the box 1 <= |a| <= 4,
// |c| <= 60, |d| <= 60. Every quartic the search finds inside that box must be among them.
TEST(Quartic, SearchAgreesWithBruteForce) {
    int pairs = 0;
    for (const std::string& line : qn_testing::fixture_lines("engine/ap/tests/data/quartics.txt")) {
        std::istringstream is(line);
        long long I, J;
        is >> I >> J;
        std::set<std::array<long long, 5>> brute;
        for (std::array<long long, 5> q; is >> q[0] >> q[1] >> q[2] >> q[3] >> q[4];) brute.insert(q);
        const auto r = quartic::search(I, J, quartic::DEFAULT_MAX_COST);
        ASSERT_TRUE(r.ok()) << line;
        int inside = 0;
        for (const auto& q : r->quartics) {
            const std::array<long long, 5> v{static_cast<long long>(q[0]), static_cast<long long>(q[1]),
                                             static_cast<long long>(q[2]), static_cast<long long>(q[3]),
                                             static_cast<long long>(q[4])};
            if (std::llabs(v[0]) > 4 || std::llabs(v[2]) > 60 || std::llabs(v[3]) > 60) continue;
            EXPECT_TRUE(brute.count(v)) << I << " " << J << ": " << show({q});
            ++inside;
        }
        // Every class in the box is found up to equivalence; at least as many as the search
        // kept are listed by brute force.
        EXPECT_LE(inside, static_cast<int>(brute.size())) << line;
        ++pairs;
    }
    EXPECT_EQ(pairs, 7);
}

}  // namespace
