// The floating-point side of the quartic search: the real classes of quartics with given
// invariants, their reduction to a position where the quadratic covariant is a multiple of
// X^2 + Y^2 (Julia's reduction, weights 1/|g'(z)| at the roots), and samples on the circle.
#include <algorithm>
#include <array>
#include <cmath>

#include "ap/quartic.hpp"

namespace quartic {

std::vector<double> cubic_real_roots(double p, double q) {
    std::vector<double> roots;
    if (-4 * p * p * p > 27 * q * q) {
        // Three real roots: the trigonometric form.
        const double m = 2 * std::sqrt(p / -3);
        double o = (3 * q) / (p * m);
        o = std::min(1.0, std::max(-1.0, o));
        const double phi = std::acos(o) / 3;
        roots = {m * std::cos(phi), m * std::cos(phi - 2.0943951023931953), m * std::cos(phi - 4.1887902047863905)};
    } else {
        // One real root: Cardano.
        const double u = -0.5 * q;
        const double w = std::sqrt(std::max(0.0, p * p * p / 27 + q * q * 0.25));
        roots = {std::cbrt(u - w) + std::cbrt(u + w)};
    }
    for (double& x : roots)
        for (int step = 0; step < 4; ++step) {
            const double den = 3 * x * x + p;
            if (den == 0) break;
            x = x - (p * x + x * x * x + q) / den;
        }
    std::sort(roots.begin(), roots.end());
    return roots;
}

std::vector<Real> real_types(double I, double J) {
    // The real classes correspond to the intervals where t^3 - 3 I t - J is positive; one
    // point of each gives c = -f/2 of a representative [1, 0, c, d, e].
    const auto roots = cubic_real_roots(-3 * I, -J);
    std::vector<double> fs;
    if (roots.size() == 3) {
        fs = {(roots[0] + roots[1]) * 0.5, roots[2] + std::max(std::fabs(roots[2]), 1.0)};
    } else {
        fs = {roots[0] + std::max(std::fabs(roots[0]), 1.0)};
    }
    std::vector<Real> types;
    for (double f : fs) {
        const double c = -0.5 * f;
        const double d = std::sqrt(std::max(0.0, (-8 * c * c * c + 6 * c * I - J) / 27));
        const double e = (I - c * c) / 12;
        types.push_back({1, 0, c, d, e});
    }
    return types;
}

std::vector<double> pmul(const std::vector<double>& u, const std::vector<double>& v) {
    if (u.empty() || v.empty()) return {};
    std::vector<double> w(u.size() + v.size() - 1, 0.0);
    for (std::size_t i = 0; i < u.size(); ++i)
        for (std::size_t j = 0; j < v.size(); ++j) w[i + j] += u[i] * v[j];
    return w;
}

Real transform(const Real& g, double p, double q, double r, double s) {
    std::vector<std::vector<double>> l1{{1}}, l2{{1}};
    for (int k = 1; k <= 4; ++k) {
        l1.push_back(pmul(l1.back(), {p, q}));
        l2.push_back(pmul(l2.back(), {r, s}));
    }
    Real out{};
    for (int j = 0; j <= 4; ++j) {
        const auto term = pmul(l1[4 - j], l2[j]);
        for (int k = 0; k <= 4; ++k) out[k] += g[j] * term[k];
    }
    return out;
}

namespace {

// Complex numbers with every operation written out, so that each build computes the same
// bits: the products and quotients of the C++ libraries differ in their rounding and in
// their care for infinities, and their moduli call hypot, which C libraries round apart.
struct Cx {
    double re, im;
};
Cx operator+(Cx u, double x) { return {u.re + x, u.im}; }
Cx operator-(Cx u, Cx v) { return {u.re - v.re, u.im - v.im}; }
Cx operator*(double x, Cx u) { return {x * u.re, x * u.im}; }
Cx operator*(Cx u, Cx v) { return {u.re * v.re - u.im * v.im, u.re * v.im + u.im * v.re}; }
// Smith's quotient: the ratio of the smaller part of v to the larger keeps it in range.
Cx operator/(Cx u, Cx v) {
    if (std::fabs(v.re) < std::fabs(v.im)) {
        const double r = v.re / v.im, d = v.re * r + v.im;
        return {(u.re * r + u.im) / d, (u.im * r - u.re) / d};
    }
    const double r = v.im / v.re, d = v.im * r + v.re;
    return {(u.im * r + u.re) / d, (u.im - u.re * r) / d};
}
// |u| from correctly rounded operations only (the larger part scaled to 1).
double modulus(Cx u) {
    const double a = std::fabs(u.re), b = std::fabs(u.im);
    const double m = std::max(a, b);
    if (m == 0 || !std::isfinite(m)) return std::isnan(a) || std::isnan(b) ? std::nan("") : m;
    const double x = a / m, y = b / m;
    return m * std::sqrt(x * x + y * y);
}

// sin t and cos t for |t| <= pi/4 by their Taylor series to t^21 (terms below 2^-60 of
// the result), again from correctly rounded operations only: C libraries round sin and cos
// apart.
constexpr int SERIES_TERMS = 11;
constexpr std::array<double, SERIES_TERMS> series(int first) {
    std::array<double, SERIES_TERMS> c{};
    double f = 1;
    for (int k = 1; k <= first; ++k) f *= k;
    for (int i = 0, k = first; i < SERIES_TERMS; ++i, k += 2) {
        c[i] = (i % 2 == 0 ? 1 : -1) / f;
        f *= (k + 1) * (k + 2);
    }
    return c;
}
constexpr auto SIN_SERIES = series(1), COS_SERIES = series(0);

double horner(const std::array<double, SERIES_TERMS>& c, double t2) {
    double v = 0;
    for (int i = SERIES_TERMS; i-- > 0;) v = v * t2 + c[i];
    return v;
}

// cos and sin of k pi / n, 0 <= k < n, n a multiple of 4: the argument is first brought
// into [0, pi/4] by the symmetries of the quarter turns.
std::pair<double, double> unit_point(int k, int n) {
    const int q = n / 4;
    const auto at = [&](int j) {
        const double t = (j * M_PI) / n, t2 = t * t;
        return std::pair{horner(COS_SERIES, t2), t * horner(SIN_SERIES, t2)};
    };
    if (k <= q) return at(k);
    if (k <= 2 * q) {
        const auto [c, s] = at(2 * q - k);
        return {s, c};
    }
    if (k <= 3 * q) {
        const auto [c, s] = at(k - 2 * q);
        return {-s, c};
    }
    const auto [c, s] = at(n - k);
    return {-c, s};
}

}  // namespace

Real reduce(const Real& g) {
    const double a = g[0];
    const double mon[4] = {g[1] / a, g[2] / a, g[3] / a, g[4] / a};
    double big = 0;
    for (double x : mon) big = std::max(big, std::fabs(x));
    const double B = 1 + big;
    Cx z[4] = {{B, 0}, B * Cx{0.4, 0.9}, B * Cx{-0.65, 0.72}, B * Cx{-0.908, -0.297}};
    // Durand-Kerner (Weierstrass) iteration, updating in place within a sweep.
    for (int sweep = 0; sweep < 1000; ++sweep) {
        double largest = 0;
        for (int i = 0; i < 4; ++i) {
            const Cx x = z[i];
            const Cx px = (((x + mon[0]) * x + mon[1]) * x + mon[2]) * x + mon[3];
            Cx den{1, 0};
            for (int j = 0; j < 4; ++j)
                if (j != i) den = den * (x - z[j]);
            const Cx corr = px / den;
            z[i] = x - corr;
            const double size = modulus(corr);
            if (!std::isnan(size)) largest = std::max(largest, size);
        }
        if (B * 1e-15 > largest) break;
    }
    // The covariant quadratic form sum w_i |x - z_i y|^2 with w_i = 1 / |g'(z_i)|.
    double P = 0, Q = 0, R = 0;
    for (const Cx& x : z) {
        const Cx d = (((4 * a) * x + 3 * g[1]) * x + 2 * g[2]) * x + g[3];
        const double w = 1 / modulus(d);
        const double r = modulus(x);
        P += w;
        Q += -2 * w * x.re;
        R += w * (r * r);
    }
    const double x0 = -Q / (2 * P);
    const double y0 = std::sqrt(std::max(0.0, 4 * P * R - Q * Q)) / (2 * P);
    const double s = std::sqrt(y0);
    return transform(g, s, x0 / s, 0, 1 / s);
}

static_assert(CIRCLE_SAMPLES % 4 == 0);

std::vector<std::pair<double, double>> circle(const Real& T) {
    std::vector<std::pair<double, double>> samples;
    samples.reserve(CIRCLE_SAMPLES);
    for (int k = 0; k < CIRCLE_SAMPLES; ++k) {
        const auto [c, s] = unit_point(k, CIRCLE_SAMPLES);
        const Real U = transform(T, c, -s, s, c);
        samples.emplace_back(U[0], 8 * U[0] * U[2] - 3 * U[1] * U[1]);
    }
    return samples;
}

}  // namespace quartic
