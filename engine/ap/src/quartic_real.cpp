// The floating-point side of the quartic search: the real classes of quartics with given
// invariants, their reduction to a position where the quadratic covariant is a multiple of
// X^2 + Y^2 (Julia's reduction, weights 1/|g'(z)| at the roots), and samples on the circle.
#include <algorithm>
#include <cmath>
#include <complex>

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

Real reduce(const Real& g) {
    using C = std::complex<double>;
    const double a = g[0];
    const double mon[4] = {g[1] / a, g[2] / a, g[3] / a, g[4] / a};
    double big = 0;
    for (double x : mon) big = std::max(big, std::fabs(x));
    const double B = 1 + big;
    C z[4] = {C(B, 0), B * C(0.4, 0.9), B * C(-0.65, 0.72), B * C(-0.908, -0.297)};
    // Durand-Kerner (Weierstrass) iteration, updating in place within a sweep.
    for (int sweep = 0; sweep < 1000; ++sweep) {
        double largest = 0;
        for (int i = 0; i < 4; ++i) {
            const C x = z[i];
            const C px = (((x + mon[0]) * x + mon[1]) * x + mon[2]) * x + mon[3];
            C den = 1;
            for (int j = 0; j < 4; ++j)
                if (j != i) den *= x - z[j];
            const C corr = px / den;
            z[i] = x - corr;
            const double size = std::abs(corr);
            if (!std::isnan(size)) largest = std::max(largest, size);
        }
        if (B * 1e-15 > largest) break;
    }
    // The covariant quadratic form sum w_i |x - z_i y|^2 with w_i = 1 / |g'(z_i)|.
    double P = 0, Q = 0, R = 0;
    for (const C& x : z) {
        const C d = ((4 * a * x + 3 * g[1]) * x + 2 * g[2]) * x + g[3];
        const double w = 1 / std::abs(d);
        P += w;
        Q += -2 * w * x.real();
        R += w * std::norm(x);
    }
    const double x0 = -Q / (2 * P);
    const double y0 = std::sqrt(std::max(0.0, 4 * P * R - Q * Q)) / (2 * P);
    const double s = std::sqrt(y0);
    return transform(g, s, x0 / s, 0, 1 / s);
}

std::vector<std::pair<double, double>> circle(const Real& T) {
    std::vector<std::pair<double, double>> samples;
    samples.reserve(CIRCLE_SAMPLES);
    for (int k = 0; k < CIRCLE_SAMPLES; ++k) {
        const double theta = (k * M_PI) / CIRCLE_SAMPLES;
        const double c = std::cos(theta), s = std::sin(theta);
        const Real U = transform(T, c, -s, s, c);
        samples.emplace_back(U[0], 8 * U[0] * U[2] - 3 * U[1] * U[1]);
    }
    return samples;
}

}  // namespace quartic
