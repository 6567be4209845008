// The x-coordinate point search: the points PARI/GP's ellratpoints finds in the same box,
// the order and limit of the result, the range guard and the refusal of unbounded work.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "ap/point_search.hpp"
#include "ap/quartic.hpp"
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
    std::ifstream in(std::string(QN_SOURCE_DIR) + "/engine/ap/tests/data/point_search.txt");
    ASSERT_TRUE(in) << "missing point_search.txt";
    std::string line;
    int curves = 0;
    while (std::getline(in, line)) {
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
    interrupt::REQUESTED.store(true);
    EXPECT_THROW((void)search::x_coordinates(0, -2, 1, 25, 7, 10), interrupt::Interrupted);
    EXPECT_THROW((void)quartic::search(48, 0, quartic::DEFAULT_MAX_COST), interrupt::Interrupted);
    interrupt::REQUESTED.store(false);
    EXPECT_TRUE(search::x_coordinates(0, -2, 1, 25, 7, 10).ok());
}

}  // namespace
