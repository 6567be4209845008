/*
 * Rewrites a Gram matrix as weighted squares, then searches a tree of integer coordinates for
 * vectors whose form value stays within a bound. cholesky_form has to run first, since
 * short_vectors reads its output. Each recursion level fixes one coordinate and hands the unspent
 * part of the bound down, while the result list and step budget are shared by reference across the
 * whole tree.
 */
#include "short_vectors.hpp"

#include <cmath>
#include <limits>

#include "core/interrupt.hpp"

namespace nf::lattice {

namespace {

// Clamps before the cast, because converting an out-of-range double to an integer is undefined
// behaviour.
std::int64_t to_i64(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (x <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

void enumerate(std::size_t k, const Matrix& q, std::vector<std::int64_t>& x, std::vector<std::vector<std::int64_t>>& found,
               double c, std::size_t limit, std::size_t& steps) {
    if (found.size() >= limit) return;
    const std::size_t n = x.size();
    double b = -0.0;
    for (std::size_t j = k + 1; j < n; ++j) b += static_cast<double>(x[j]) * q[k][j];
    const double ratio = c / q[k][k];
    // The 1e-9 tolerance below can pass down a slightly negative c; r = 0 then avoids a NaN.
    const double r = ratio > 0 ? std::sqrt(ratio) : 0;
    // Solves (t + b)^2 q[k][k] <= c: for c = 5, q[k][k] = 2, b = 0.5, r is about 1.58 and t runs
    // from -2 to 1.
    const std::int64_t lo = to_i64(std::ceil(-b - r)), hi = to_i64(std::floor(r - b));
    for (std::int64_t t = lo; t <= hi; ++t) {
        interrupt::poll();
        if (steps == 0) return;
        --steps;
        x[k] = t;
        const double d = static_cast<double>(t) + b;
        const double l = d * d * q[k][k];
        if (l <= c + 1e-9) {
            if (k > 0) {
                enumerate(k - 1, q, x, found, c - l, limit, steps);
            } else {
                bool nonzero = false;
                for (const auto v : x) nonzero = nonzero || v != 0;
                if (nonzero) found.push_back(x);
            }
            if (found.size() >= limit) break;
        }
        if (t == hi) break;   // hi may be the largest word
    }
    x[k] = 0;
}

}  // namespace

void cholesky_form(Matrix& q) {
    const std::size_t n = q.size();
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            // Keeps the undivided entry for the update below: {{2, 1}, {1, 2}} gives q[0][1] = 0.5
            // and q[1][1] = 2 - 1 * 0.5 = 1.5.
            q[j][i] = q[i][j];
            q[i][j] /= q[i][i];
        }
        for (std::size_t k = i + 1; k < n; ++k)
            for (std::size_t l = k; l < n; ++l) q[k][l] -= q[k][i] * q[i][l];
    }
}

std::vector<std::vector<std::int64_t>> short_vectors(const Matrix& q, double c, std::size_t limit, std::size_t steps) {
    std::vector<std::vector<std::int64_t>> found;
    if (q.empty()) return found;
    std::vector<std::int64_t> x(q.size(), 0);
    enumerate(q.size() - 1, q, x, found, c, limit, steps);
    return found;
}

}  // namespace nf::lattice
