// The x-coordinate point search: the points PARI/GP's ellratpoints finds in the same box,
// the order and limit of the result, the range guard and the refusal of unbounded work.
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "qn_testing.hpp"
#include "ap/point_search.hpp"
#include "ap/quartic.hpp"
#include "bigint/xorshift.hpp"
#include "core/interrupt.hpp"

namespace {

using search::i128;
using Pairs = std::vector<std::pair<i128, std::uint64_t>>;

Pairs run(i128 b2, i128 b4, i128 b6, std::uint64_t rmax, std::uint64_t smax, std::uint64_t limit = 100000) {
    auto r = search::x_coordinates(b2, b4, b6, rmax, smax, limit);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? *r : Pairs{};
}

std::string text(const Pairs& ps) {
    std::string s;
    for (const auto& [r, q] : ps) s += " " + std::to_string(static_cast<long long>(r)) + " " + std::to_string(q);
    return s;
}

// The fixture made by scripts/oracles/ap_point_search.gp: for each curve and height h, every
// x = r/s^2 of a rational point with |r| <= h and s^2 <= h, by s and then r.
TEST(PointSearch, AgreesWithPariEllratpoints) {
    int curves = 0;
    for (const std::string& line : qn_testing::fixture_lines("engine/ap/tests/data/point_search.txt")) {
        std::istringstream is(line);
        long long a1, a2, a3, a4, a6, h;
        is >> a1 >> a2 >> a3 >> a4 >> a6 >> h;
        std::string expected;
        for (std::string w; is >> w;) expected += " " + w;
        const i128 b2 = a1 * a1 + 4 * a2, b4 = a1 * a3 + 2 * a4, b6 = a3 * a3 + 4 * a6;
        std::uint64_t smax = 0;
        while ((smax + 1) * (smax + 1) <= static_cast<std::uint64_t>(h)) ++smax;
        EXPECT_EQ(text(run(b2, b4, b6, h, smax)), expected) << line.substr(0, 30);
        ++curves;
    }
    EXPECT_EQ(curves, 10);
}

TEST(PointSearch, SmallCases) {
    // y^2 = x^3 + 1: the points with x = -1, 0, 2; s = 2 adds nothing.
    EXPECT_EQ(text(run(0, 0, 4, 5, 2)), " -1 1 0 1 2 1");
    // 37a1 with the bounds of a table of its points.
    EXPECT_EQ(text(run(0, -2, 1, 25, 7)), " -1 1 0 1 1 1 2 1 6 1 1 2 -5 3 21 5 -20 7");
    // smax = 0: nothing, but the guard still looks at rmax.
    EXPECT_EQ(text(run(0, 0, 4, 5, 0)), "");
    EXPECT_FALSE(search::x_coordinates(0, 0, 0, std::uint64_t{1} << 62, 0, 10).ok());
    // rmax = 0 tests r = 0 only: found exactly when b6 is a square.
    EXPECT_EQ(text(run(0, 0, 4, 0, 3)), " 0 1");
    EXPECT_EQ(text(run(0, 0, 0, 0, 3)), " 0 1");
    EXPECT_EQ(text(run(5, 0, 3, 0, 3)), "");
    // r = +-rmax and both sides of a block boundary: x^3 + 1 over the cubes x = -1 .. 21.
    EXPECT_EQ(text(run(0, 0, 0, 5005, 1)).substr(0, 12), " 0 1 1 1 4 1");
    const auto cusp = run(0, 0, 0, 5005, 1);   // 4 r^3 is a square exactly when r is
    EXPECT_EQ(cusp.size(), 71u);               // r = 0^2 .. 70^2 <= 5005
    EXPECT_EQ(cusp.back().first, 4900);
    EXPECT_EQ(text(run(0, 0, 0, 4900, 1)).substr(text(run(0, 0, 0, 4900, 1)).size() - 7), " 4900 1");
    EXPECT_EQ(run(4 * 5007, 0, 0, 5006, 1).front().first, -5006) << "4 r^2 (r + 5007) at r = -5006";
}

TEST(PointSearch, LimitAndGcd) {
    const auto all = run(0, -2, 1, 25, 7);
    for (std::uint64_t limit : {0u, 1u, 4u, 9u, 20u}) {
        const auto got = run(0, -2, 1, 25, 7, limit);
        const std::size_t n = std::min<std::size_t>(std::max<std::uint64_t>(limit, 1), all.size());
        EXPECT_EQ(got, Pairs(all.begin(), all.begin() + n)) << limit;
    }
    // y^2 = x^3: every x = u^2 / s^2 is a point; (4, 2) repeats x = 1 and is left out.
    for (const auto& [r, s] : run(0, 0, 0, 100, 10)) {
        const auto ar = static_cast<std::uint64_t>(r < 0 ? -r : r);
        EXPECT_EQ(std::gcd(ar, s), 1u) << static_cast<long long>(r) << " " << s;
    }
}

// The definition itself, by brute force: every (r, s) in the box with gcd(r, s) = 1 and
// F(r, s) a square, by s and then r. Random invariants (fixed seed), each curve made to pass
// through a chosen point with s = 1, or with b4 = b6 = 0 (F = r^2 (4 r + b2 s^2), many
// points), some with a cubic of three real roots well inside the box, so that the search's
// intervals of non-negative F and the sieve's word and run boundaries all come into play.
TEST(PointSearch, AgreesWithBruteForce) {
    nmod::Xorshift rng{0x9e3779b97f4a7c15ull};
    auto pick = [&](std::int64_t lo, std::int64_t hi) {
        return lo + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(hi - lo + 1));
    };
    std::size_t points = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const std::int64_t scale = trial % 3 == 0 ? 2000 : 60;
        const auto rmax = static_cast<std::uint64_t>(pick(0, trial % 2 == 0 ? 3000 : 200));
        const auto smax = static_cast<std::uint64_t>(pick(1, 9));
        i128 b2 = pick(-scale, scale), b4 = pick(-scale * scale, scale * scale), b6 = 0;
        if (trial % 5 == 4) {
            b4 = 0;
        } else {
            const i128 r0 = pick(-static_cast<std::int64_t>(rmax), static_cast<std::int64_t>(rmax)), y0 = pick(0, 1000);
            b6 = y0 * y0 - 4 * r0 * r0 * r0 - b2 * r0 * r0 - 2 * b4 * r0;
        }
        Pairs expected;
        for (std::uint64_t s = 1; s <= smax; ++s) {
            const i128 s2 = static_cast<i128>(s) * s;
            for (auto r = -static_cast<std::int64_t>(rmax); r <= static_cast<std::int64_t>(rmax); ++r) {
                if (std::gcd(static_cast<std::uint64_t>(r < 0 ? -r : r), s) != 1) continue;
                const i128 v = 4 * static_cast<i128>(r) * r * r + b2 * r * r * s2 + 2 * b4 * r * s2 * s2 + b6 * s2 * s2 * s2;
                if (v < 0) continue;
                auto y = static_cast<i128>(std::sqrt(static_cast<long double>(v)));
                while (y * y > v) --y;
                while ((y + 1) * (y + 1) <= v) ++y;
                if (y * y == v) expected.emplace_back(r, s);
            }
        }
        points += expected.size();
        EXPECT_EQ(text(run(b2, b4, b6, rmax, smax, 1u << 20)), text(expected))
            << "b = " << static_cast<long long>(b2) << " " << static_cast<long long>(b4) << " "
            << static_cast<long long>(b6) << ", rmax " << rmax << ", smax " << smax;
    }
    EXPECT_GT(points, 300u);
}

TEST(PointSearch, Guards) {
    // The guard's edge (smax = 1, b = 0): only its verdict is checked, the search is not run.
    const auto over = search::x_coordinates(0, 0, 0, 1357208808298, 1, 1);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), "the point search needs numbers beyond 128 bits");
    // b = 0 passes the guard for any smax: the work is refused instead of running for ever.
    const auto huge = search::x_coordinates(0, 0, 0, 0, ~std::uint64_t{0}, 1);
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error(), "the point search is too large: 9.23e22 candidates (limit 1.76e13)");
    // Invariants near 2^127 with small bounds: residues are formed modulo each prime, and a
    // point with r = 0 is found exactly.
    const i128 big = (static_cast<i128>(1) << 120);   // b6 = 2^120 = (2^60)^2
    EXPECT_EQ(text(run(0, 0, big, 0, 1)), " 0 1");
}

}  // namespace

namespace {

// Both searches poll the interrupt flag and unwind with Interrupted once it is set.
TEST(PointSearch, InterruptUnwinds) {
    {
        const qn_testing::InterruptRequested flag;
        EXPECT_THROW((void)search::x_coordinates(0, -2, 1, 25, 7, 10), interrupt::Interrupted);
        EXPECT_THROW((void)quartic::search(48, 0, quartic::DEFAULT_MAX_COST), interrupt::Interrupted);
    }
    EXPECT_TRUE(search::x_coordinates(0, -2, 1, 25, 7, 10).ok());
}

}  // namespace
