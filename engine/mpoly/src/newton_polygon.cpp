// Integral indecomposability of the Newton polygon of a bivariate polynomial. With the hull's
// edges written e_i = n_i u_i (u_i primitive, n_i the lattice length), the polygon is a sum
// of two lattice polygons of positive dimension exactly when some 0 <= m_i <= n_i, neither
// all 0 nor all n_i, has sum m_i u_i = 0 (the edges of one summand). Such an m exists if
// and only if the edges other than e_0 have a zero sum with some m_i > 0, or reach -m_0 u_0
// for some 0 < m_0 < n_0 (swap m with n - m when m_0 = n_0): a search of the partial sums
// reachable edge by edge.
#include "newton_polygon.hpp"

#include <algorithm>
#include <numeric>

#include "core/interrupt.hpp"

namespace mpoly::newton {

namespace {

using Point = std::pair<std::int64_t, std::int64_t>;

constexpr std::int64_t OFFSET = std::int64_t{1} << 31;

__int128 cross(const Point& o, const Point& a, const Point& b) {
    return static_cast<__int128>(a.first - o.first) * (b.second - o.second) -
           static_cast<__int128>(a.second - o.second) * (b.first - o.first);
}

// The hull's vertices counterclockwise, without points inside an edge (Andrew's chain).
std::vector<Point> hull(std::vector<Point> pts) {
    std::sort(pts.begin(), pts.end());
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    if (pts.size() <= 2) return pts;
    std::vector<Point> h(2 * pts.size());
    std::size_t k = 0;
    for (const auto& q : pts) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], q) <= 0) --k;
        h[k++] = q;
    }
    for (std::size_t i = pts.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(h[k - 2], h[k - 1], pts[i]) <= 0) --k;
        h[k++] = pts[i];
    }
    h.resize(k - 1);
    return h;
}

// A set of lattice points as sorted, distinct packed words (coordinates offset by 2^31).
using Set = std::vector<std::uint64_t>;

std::uint64_t key(std::int64_t x, std::int64_t y) {
    return (static_cast<std::uint64_t>(x + OFFSET) << 32) | static_cast<std::uint64_t>(y + OFFSET);
}

// The points s + m u for s in `set` and lo <= m <= n, appended to `out` (not yet sorted).
void shifted(const Set& set, std::int64_t ux, std::int64_t uy, std::int64_t lo, std::int64_t n, Set& out) {
    for (const std::uint64_t k : set) {
        const std::int64_t x = static_cast<std::int64_t>(k >> 32) - OFFSET, y = static_cast<std::int64_t>(k & 0xFFFFFFFFu) - OFFSET;
        for (std::int64_t m = lo; m <= n; ++m) out.push_back(key(x + m * ux, y + m * uy));
    }
}

void settle(Set& s) {
    std::sort(s.begin(), s.end());
    s.erase(std::unique(s.begin(), s.end()), s.end());
}

}  // namespace

bool indecomposable(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& points) {
    std::vector<Point> pts;
    for (const auto& [a, b] : points) {
        if (a >> 62 || b >> 62) return false;
        pts.emplace_back(static_cast<std::int64_t>(a), static_cast<std::int64_t>(b));
    }
    const std::vector<Point> h = hull(std::move(pts));
    if (h.size() < 2) return false;
    std::int64_t x0 = h[0].first, x1 = x0, y0 = h[0].second, y1 = y0;
    for (const auto& [x, y] : h) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    // Partial sums stay within [-W, W] x [-H, H]: coordinates below 2^31 pack into a word.
    if (x1 - x0 >= OFFSET || y1 - y0 >= OFFSET) return false;
    struct Edge {
        std::int64_t ux, uy, n;
    };
    std::vector<Edge> edges;
    for (std::size_t i = 0; i < h.size(); ++i) {
        const Point& a = h[i];
        const Point& b = h[(i + 1) % h.size()];
        const std::int64_t dx = b.first - a.first, dy = b.second - a.second;
        const std::int64_t n = std::gcd(dx, dy);
        edges.push_back({dx / n, dy / n, n});
    }
    // A segment n u is a sum exactly when n > 1. A triangle's three edge directions have one
    // relation, sum n_i u_i = 0, so every m is a multiple t n with 0 <= t <= 1: a proper one
    // exists exactly when the lattice lengths have a common factor.
    if (edges.size() == 2) return edges[0].n == 1;
    if (edges.size() == 3) return std::gcd(std::gcd(edges[0].n, edges[1].n), edges[2].n) == 1;
    // The sums reachable by edges 1, 2, ... with any multiplicities, and with some positive.
    Set any{key(0, 0)}, nonzero;
    for (std::size_t i = 1; i < edges.size(); ++i) {
        interrupt::poll();
        const Edge& e = edges[i];
        if (static_cast<unsigned __int128>(any.size() + nonzero.size()) * static_cast<std::uint64_t>(e.n + 1) > MAX_POINTS)
            return false;
        Set any2, nonzero2;
        shifted(any, e.ux, e.uy, 0, e.n, any2);
        shifted(any, e.ux, e.uy, 1, e.n, nonzero2);
        shifted(nonzero, e.ux, e.uy, 0, e.n, nonzero2);
        settle(any2);
        settle(nonzero2);
        any = std::move(any2);
        nonzero = std::move(nonzero2);
    }
    if (std::binary_search(nonzero.begin(), nonzero.end(), key(0, 0))) return false;
    for (std::int64_t m = 1; m < edges[0].n; ++m)
        if (std::binary_search(any.begin(), any.end(), key(-m * edges[0].ux, -m * edges[0].uy))) return false;
    return true;
}

}  // namespace mpoly::newton
