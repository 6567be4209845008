// Integral indecomposability of Newton polygons: known polygons, and seeded point sets
// against a direct search for a Minkowski summand (every sub-multiset of the edge vectors).
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "bigint/xorshift.hpp"
#include "newton_polygon.hpp"

namespace newton_polygon_test {

namespace {

using Points = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Each row gives a point set, the expected verdict and the reason, which is printed when the check
// fails. An edge's length here is the gcd of its coordinate differences: from (300, 1) to (1, 300)
// the difference is (-299, 299), so the length is 299.
TEST(NewtonPolygon, KnownPolygons) {
    const struct {
        Points points;
        bool indecomposable;
        const char* what;
    } cases[] = {
        {{{0, 0}, {300, 1}, {1, 300}}, true, "x^300 y + x y^300 + 1: edge lengths 1, 299, 1"},
        {{{0, 0}, {4, 0}, {0, 6}}, false, "lengths 4, 2, 6 share 2"},
        {{{0, 0}, {3, 0}, {0, 2}}, true, "x^3 + y^2 + 1: lengths 1, 1, 1"},
        {{{0, 0}, {50, 0}, {0, 50}, {1, 1}}, false, "x^50 + y^50 + x y + 1: a triangle of lengths 50"},
        {{{1, 1}, {0, 0}}, true, "x y + 1: a primitive segment"},
        {{{2, 2}, {0, 0}}, false, "x^2 y^2 + 1 = (x y + i)(x y - i) over a field with i"},
        {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, false, "the unit square: two segments"},
        {{{0, 0}, {2, 0}, {3, 1}, {0, 1}}, false, "a trapezoid: the segment (1, 0) plus a triangle"},
        {{{0, 0}, {2, 0}, {3, 2}, {0, 3}}, true, "a quadrilateral with primitive edges"},
        {{{5, 0}, {0, 3}, {5, 0}, {2, 1}, {2, 2}}, true, "a repeated and an inner point; lengths 2, 1, 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(mpoly::newton::indecomposable(c.points), c.indecomposable) << c.what;
}

// The polygon's edge vectors n_i u_i counterclockwise, by gift wrapping from scratch.
std::vector<std::pair<std::int64_t, std::int64_t>> edges(Points pts) {
    // Sorting puts equal points side by side so that unique removes them all. The wrapping below
    // needs distinct points, and at least two of them, because it reads p[1].
    std::sort(pts.begin(), pts.end());
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    std::vector<std::pair<std::int64_t, std::int64_t>> p(pts.begin(), pts.end()), hull;
    auto cross = [](auto o, auto a, auto b) {
        return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
    };
    // The lexicographically smallest point is always a vertex of the hull, so the walk can start
    // there and is finished when it comes back.
    auto start = p.front(), cur = start;
    do {
        hull.push_back(cur);
        // Any point other than the current one will do as the first candidate; the scan then
        // improves on it.
        auto next = p[0] == cur ? p[1] : p[0];
        for (const auto& q : p) {
            if (q == cur) continue;
            const auto c = cross(cur, next, q);
            // The most clockwise point; on a tie the farther one, so collinear points are skipped.
            const auto dist = [&](auto a) { return (a.first - cur.first) * (a.first - cur.first) + (a.second - cur.second) * (a.second - cur.second); };
            // A negative cross product puts q clockwise of the ray from cur to next, so no point
            // is left outside the chosen edge.
            if (c < 0 || (c == 0 && dist(q) > dist(next))) next = q;
        }
        cur = next;
    } while (cur != start && hull.size() <= p.size());
    std::vector<std::pair<std::int64_t, std::int64_t>> e;
    // The index wraps around to close the polygon. A segment has two hull points and gives two
    // opposite edges: (0, 0) and (2, 2) yield (2, 2) and (-2, -2).
    for (std::size_t i = 0; i < hull.size(); ++i) {
        const auto& a = hull[i];
        const auto& b = hull[(i + 1) % hull.size()];
        e.emplace_back(b.first - a.first, b.second - a.second);
    }
    return e;
}

// Whether some 0 <= m_i <= n_i, neither all 0 nor all n_i, gives sum m_i u_i = 0.
bool decomposable_by_search(const Points& pts) {
    const auto e = edges(pts);
    std::vector<std::int64_t> n;
    std::vector<std::pair<std::int64_t, std::int64_t>> u;
    for (const auto& [x, y] : e) {
        // Consecutive hull points differ, so g is positive; both divisions are exact and keep the
        // signs.
        const std::int64_t g = std::gcd(x, y);
        n.push_back(g);
        u.emplace_back(x / g, y / g);
    }
    std::vector<std::int64_t> m(n.size(), 0);
    while (true) {
        // m counts like an odometer whose digit i runs from 0 to n[i]. It is advanced before it is
        // tested, so the all-zero choice is never tried, and running off the end means that no
        // summand exists.
        std::size_t i = 0;
        while (i < m.size() && m[i] == n[i]) m[i++] = 0;
        if (i == m.size()) return false;
        ++m[i];
        // All edges together always sum to zero, which is the polygon itself and proves nothing.
        if (m == n) continue;
        std::int64_t sx = 0, sy = 0;
        for (std::size_t j = 0; j < m.size(); ++j) sx += m[j] * u[j].first, sy += m[j] * u[j].second;
        // The chosen edges close up into a smaller polygon. For the unit square, m = (1, 0, 1, 0)
        // picks (1, 0) and (-1, 0).
        if (sx == 0 && sy == 0) return true;
    }
}

TEST(NewtonPolygon, AgreesWithASearchOfSummands) {
    nmod::Xorshift rng{0x9e57};
    int indecomposable = 0;
    for (int k = 0; k < 300; ++k) {
        Points pts;
        const std::size_t count = 2 + rng() % 6;
        const std::uint64_t box = 2 + rng() % 7;
        for (std::size_t i = 0; i < count; ++i) pts.emplace_back(rng() % box, rng() % box);
        std::sort(pts.begin(), pts.end());
        // Fewer than two distinct points have no edge for the search to work on. Repeats that
        // remain in pts are harmless to the search, since edges() removes them again.
        if (std::unique(pts.begin(), pts.end()) - pts.begin() < 2) continue;
        const bool got = mpoly::newton::indecomposable(pts);
        EXPECT_EQ(got, !decomposable_by_search(pts)) << k;
        indecomposable += got;
    }
    // Guards against a run in which nearly every polygon decomposes and the agreement says little.
    EXPECT_GE(indecomposable, 30);
}

}  // namespace

}  // namespace newton_polygon_test
