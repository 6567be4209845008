/*
 * Finds a norm bound, at most U, from a number field's degree, real place count, log discriminant
 * and prime ideal norms. Explicit::make turns the norms into sorted weighted points with prefix
 * sums, from which ell evaluates one function of x with a binary search. witness samples ell on an
 * even grid, builds a symmetric matrix from the samples and looks for a vector that makes its
 * quadratic form negative. class_group_bound first finds a power of e with such a witness, then
 * lowers it by bisection over the norms and by refining the grid.
 */
#include "nf/grh.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <utility>

namespace nf::grh {

namespace {

constexpr double PI = 3.141592653589793;
// B_0 .. B_28 with B_1 = -1/2.
constexpr double BERNOULLI[29] = {1.0,
                                  -0.5,
                                  1.0 / 6,
                                  0,
                                  -1.0 / 30,
                                  0,
                                  1.0 / 42,
                                  0,
                                  -1.0 / 30,
                                  0,
                                  5.0 / 66,
                                  0,
                                  -691.0 / 2730,
                                  0,
                                  7.0 / 6,
                                  0,
                                  -3617.0 / 510,
                                  0,
                                  43867.0 / 798,
                                  0,
                                  -174611.0 / 330,
                                  0,
                                  854513.0 / 138,
                                  0,
                                  -236364091.0 / 2730,
                                  0,
                                  8553103.0 / 6,
                                  0,
                                  -23749461029.0 / 870};

// sum B_i u^(i+1) / (i+1)! for u = -ln(1 - w).
double series(double w) {
    const double u = -std::log1p(-w);
    double term = u, sum = 0;
    for (int i = 0; i < 29; ++i) {
        // term holds u^(i+1) / (i+1)! here; multiplying by u / (i + 2) gives the next one without
        // computing a factorial.
        sum += BERNOULLI[i] * term;
        term = term * u / (i + 2);
    }
    return sum;
}

}  // namespace

double li2(double z) {
    if (z <= 0.5) return series(z);
    // The reflection formula keeps the series argument at 0.5 or less, so u stays below ln 2 +
    // rounding and the terms shrink fast: z = 0.9 evaluates the series at 0.1, where u is about
    // 0.105.
    return PI * PI / 6 - std::log(z) * std::log1p(-z) - series(1 - z);
}

// Imaginary part of the dilogarithm at i g: the same Bernoulli series with v = -ln(1 - i g). The
// coefficients are real, so only the imaginary part of each power is summed. For g in (0, 1] the
// modulus of v stays below 0.86.
double ti2(double g) {
    const std::complex<double> u(std::log(std::sqrt(1 + g * g)), std::atan2(-g, 1.0));
    const std::complex<double> v = -u;
    std::complex<double> term = v;
    double sum = 0;
    for (int i = 0; i < 29; ++i) {
        sum += BERNOULLI[i] * term.imag();
        term = term * v / static_cast<double>(i + 2);
    }
    return sum;
}

Explicit Explicit::make(std::span<const std::uint64_t> norms, double n, double r1, double log_disc, double U) {
    const double lu = std::log(U);
    std::vector<std::pair<double, double>> pairs;
    // Prime ideals of one norm come one after another (a prime splitting into several ideals
    // of one degree): their terms are those of the previous norm again.
    std::uint64_t last = 0;
    std::size_t from = 0, to = 0;
    for (const std::uint64_t N : norms) {
        if (N == last) {
            // from and to keep marking the first copy, so a third equal norm adds the terms once
            // more, not twice. Indices stay valid when push_back reallocates.
            for (std::size_t i = from; i < to; ++i) {
                const auto term = pairs[i];
                pairs.push_back(term);
            }
            continue;
        }
        last = N;
        from = to = pairs.size();
        const double ln = std::log(static_cast<double>(N));
        if (!(ln < lu) || ln <= 0) continue;
        // One term per power N^k below U, at x = k ln N with weight ln N / N^(k/2). For N = 2 and
        // U = 10 these are the powers 2, 4 and 8.
        for (int k = 1; k * ln < lu; ++k) pairs.emplace_back(k * ln, ln * std::exp(-k * ln / 2));
        to = pairs.size();
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Explicit e;
    e.n = n;
    e.r1 = r1;
    e.log_disc = log_disc;
    // The leading zero makes sum_w[a] the total of the first a weights, so a = 0 and a = xs.size()
    // are both valid indices.
    e.sum_w.push_back(0);
    e.sum_xw.push_back(0);
    for (const auto& [x, w] : pairs) {
        e.xs.push_back(x);
        e.sum_w.push_back(e.sum_w.back() + w);
        e.sum_xw.push_back(e.sum_xw.back() + x * w);
    }
    return e;
}

double Explicit::ell(double x) const {
    // At x = 0, g would be 1 and li2 would multiply zero by infinity. witness also relies on this
    // value for v[0].
    if (x <= 0) return 0;
    const std::size_t a = static_cast<std::size_t>(std::lower_bound(xs.begin(), xs.end(), x) - xs.begin());
    const double A = sum_w[a], C = sum_xw[a];
    const double g = std::exp(-x / 2);
    // A x - C is the sum of w (x - x_i) over the points below x. make keeps points only below log
    // U, so a larger x would miss terms.
    const double head = (log_disc - 3.801387092430769 * n) * x - 2 * (A * x - C) + n * (li2(g * g) + 4.934802200544679 - 4 * li2(g));
    // Without real places the last term is a zero, which leaves a non-zero head as it is.
    if (r1 == 0 && head != 0) return head;
    return head - r1 * (4 * ti2(g) + PI * x / 2 - 3.663862376708876);
}

std::optional<std::vector<double>> Explicit::witness(std::size_t a, double x) const {
    if (a == 0) return std::nullopt;
    std::vector<double> v(2 * a + 1);
    for (std::size_t k = 0; k <= 2 * a; ++k) v[k] = ell(static_cast<double>(k) * x);
    // Symmetric in i and m. The largest index, at i = m = a - 1, is 2a, the last sample; the
    // conditional keeps the unsigned difference from wrapping.
    const auto M = [&](std::size_t i, std::size_t m) { return v[i + m + 2] - v[i > m ? i - m : m - i]; };
    std::vector<std::vector<double>> L(a, std::vector<double>(a, 0.0));
    std::vector<double> D(a, 0.0);
    // Builds M = L D L^T row by row, with the unit diagonal of L implied, until a pivot is not
    // positive. If all a pivots are positive the form has no negative direction and there is no
    // witness.
    for (std::size_t j = 0; j < a; ++j) {
        for (std::size_t m = 0; m < j; ++m) {
            double s = M(j, m);
            for (std::size_t e = 0; e < m; ++e) s -= L[j][e] * L[m][e] * D[e];
            L[j][m] = s / D[m];
        }
        double b = M(j, j);
        for (std::size_t l = 0; l < j; ++l) b -= L[j][l] * L[j][l] * D[l];
        // A NaN pivot is let through; it turns the later pivots into NaN too, so the loop ends
        // without a witness.
        if (b > 0 || std::isnan(b)) {
            D[j] = b;
            continue;
        }
        if (b == 0) return std::nullopt;
        std::vector<double> z(j + 1, 0.0);
        z[j] = 1;
        // Back substitution for L^T z = e_j, which in exact arithmetic gives z^T M z = b, the
        // negative pivot.
        for (std::size_t i = j; i-- > 0;) {
            double s = 0;
            for (std::size_t k = i + 1; k <= j; ++k) s += L[k][i] * z[k];
            z[i] = -s;
        }
        double Q = 0, S = 0;
        for (std::size_t i = 0; i <= j; ++i)
            for (std::size_t m = 0; m <= j; ++m) {
                const double t = z[i] * z[m] * M(i, m);
                Q += t;
                S += std::abs(t);
            }
        // Q is recomputed from M itself, and must be negative by more than rounding could explain:
        // with S = 1e6 it has to lie below -1e-3.
        if (Q < -1e-9 * std::max(S, 1.0)) return z;
        return std::nullopt;
    }
    return std::nullopt;
}

// Bisection that needs ascending, non-empty candidates and assumes that once one passes, the
// larger ones do too. The last candidate is never tested: it is returned when the others tried
// fail, so the caller must already know it is good.
double Explicit::optimal(std::span<const double> candidates, std::size_t a) const {
    std::size_t lo = 0, hi = candidates.size() - 1;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const double c = candidates[mid];
        const bool good = c > 1 && witness(a, std::log(c) / (2.0 * static_cast<double>(a))).has_value();
        if (good) hi = mid;
        else lo = mid + 1;
    }
    return candidates[hi];
}

double class_group_bound(std::span<const std::uint64_t> norms, std::size_t n, std::size_t r1, double log_disc,
                         double U) {
    const Explicit e = Explicit::make(norms, static_cast<double>(n), static_cast<double>(r1), log_disc, U);
    std::vector<double> distinct;
    for (const std::uint64_t N : norms) {
        const double d = static_cast<double>(N);
        if (d > 1 && d < U) distinct.push_back(d);
    }
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    const auto candidates = [&](double lo, double hi) {
        std::vector<double> c;
        for (const double d : distinct)
            if (d >= lo && d < hi) c.push_back(d);
        // hi goes last, already shown to have a witness by the caller, which also keeps the list
        // non-empty for optimal.
        c.push_back(hi);
        return c;
    };
    double B = 0;
    bool found = false;
    for (int k = 1;; ++k) {
        const double t = k / 16.0 * 16.0;   // t advanced in steps of 1/16, T = exp(16 t) = e^k
        const double T = std::exp(t);
        // t equals k, so the step is k / 16 and the last of the 2 * 8 grid steps lands on log T.
        if (e.witness(8, std::log(T) / 16).has_value()) {
            B = e.optimal(candidates(std::exp(k - 1.0), T), 8);
            found = true;
            break;
        }
        // The next T has to stay below U, where the stored terms end.
        if (std::exp(k + 1.0) >= U) break;
    }
    if (!found) return U;
    // Doubling a halves the step while the grid still ends at log B, since 2 (2a) = 4a. The old
    // grid points are kept and new ones added between them. It stops at size 256, or once B has no
    // witness or does not drop.
    for (std::size_t a = 8; B > 1 && 2 * a <= 256; a *= 2) {
        if (!e.witness(2 * a, std::log(B) / (4.0 * static_cast<double>(a))).has_value()) break;
        const double next = e.optimal(candidates(1, B), 2 * a);
        if (next >= B) break;
        B = next;
    }
    return std::min(B, U);
}

}  // namespace nf::grh
