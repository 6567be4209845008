#include "nf/roots.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <tuple>
#include <utility>

#include "arith/zpoly.hpp"
#include "core/interrupt.hpp"
#include "horner_limbs.hpp"
#include "roots_steps.hpp"

namespace nf::roots {

namespace {

// The first round sweeps until the largest step is at most 2^24 units: the last 24 bits of the
// working precision are never iterated to convergence.
constexpr std::uint64_t STEP_BITS = 24;
constexpr std::size_t LATER_SWEEPS = 60;
constexpr int ROUNDS = 10;
// A point whose radius exceeds 2^(P - 20) units is pushed off by (i + 1) 2^(P - 20).
constexpr std::uint64_t PUSH_BITS = 20;
// Double-precision pre-iteration: at most 500 sweeps, until the relative step is below 1e-15.
constexpr int DOUBLE_SWEEPS = 500;
constexpr double DOUBLE_TOLERANCE = 1e-15;
constexpr std::size_t ISOLATE_SWEEPS = 500;
constexpr std::size_t REFINE_SWEEPS = 40;
// Start precision H + 96; the driver's floor t + 2 floor(log2 n) + 16; the refinement guard 64.
constexpr std::uint64_t START_GUARD = 96;
constexpr std::uint64_t TARGET_GUARD = 16;
constexpr std::uint64_t REFINE_GUARD = 64;
constexpr std::uint32_t MIN_TARGET = 32;
constexpr double TWO_PI = 6.283185307179586;
// The driver's working set, (points + 8) numbers of up to 6 P bits, stays below 8 GiB; a round
// that would need more ends the isolation with its failure message.
constexpr std::uint64_t MAX_WORKING_BITS = std::uint64_t{1} << 36;

std::uint64_t floor_log2(std::uint64_t n) { return 63 - static_cast<std::uint64_t>(__builtin_clzll(n)); }

std::uint64_t max_bits(const Poly& a) {
    std::uint64_t h = 0;
    for (const BigInt& c : a) h = std::max(h, c.bits());
    return h;
}

BigInt pow2(std::uint64_t e) { return BigInt(1) << e; }

// max(|a.re - b.re|, |a.im - b.im|)
BigInt chebyshev(const Complex& a, const Complex& b) {
    BigInt x = (a.re - b.re).abs(), y = (a.im - b.im).abs();
    return x >= y ? x : y;
}

}  // namespace

std::vector<Complex> Isolated::centers(std::uint32_t b) const {
    const std::uint64_t s = b >= bits ? 0 : bits - b;
    std::vector<Complex> out;
    out.reserve(roots.size());
    for (const Root& r : roots) out.push_back({r.re >> s, r.im >> s});
    return out;
}

namespace {

// The fixed-point kernels on reused GMP temporaries: the iteration makes millions of these
// small operations, and allocation would dominate them.
class Work {
public:
    // r = a b at `bits`; r must not be a or b.
    void mul(Complex& r, const Complex& a, const Complex& b, std::uint64_t bits) {
        bigint::mul_into(t0_.raw(), a.re.raw(), b.re.raw());
        bigint::mul_into(t1_.raw(), a.im.raw(), b.im.raw());
        mpz_sub(r.re.raw(), t0_.raw(), t1_.raw());
        mpz_fdiv_q_2exp(r.re.raw(), r.re.raw(), bits);
        bigint::mul_into(t0_.raw(), a.re.raw(), b.im.raw());
        bigint::mul_into(t1_.raw(), a.im.raw(), b.re.raw());
        mpz_add(r.im.raw(), t0_.raw(), t1_.raw());
        mpz_fdiv_q_2exp(r.im.raw(), r.im.raw(), bits);
    }

    // r = a / b at `bits` (truncating); false for b = 0. r must not be a or b.
    bool div(Complex& r, const Complex& a, const Complex& b, std::uint64_t bits) {
        bigint::mul_into(d_.raw(), b.re.raw(), b.re.raw());
        mpz_addmul(d_.raw(), b.im.raw(), b.im.raw());
        if (mpz_sgn(d_.raw()) == 0) return false;
        bigint::mul_into(t0_.raw(), a.re.raw(), b.re.raw());
        mpz_addmul(t0_.raw(), a.im.raw(), b.im.raw());
        mpz_mul_2exp(t0_.raw(), t0_.raw(), bits);
        mpz_tdiv_q(r.re.raw(), t0_.raw(), d_.raw());
        bigint::mul_into(t0_.raw(), a.im.raw(), b.re.raw());
        mpz_submul(t0_.raw(), a.re.raw(), b.im.raw());
        mpz_mul_2exp(t0_.raw(), t0_.raw(), bits);
        mpz_tdiv_q(r.im.raw(), t0_.raw(), d_.raw());
        return true;
    }

    // s += 1 / (x - y) at `bits`, that is the quotient of (2^bits, 0) by x - y; nothing when
    // x = y. ((2^bits re) << bits = re << 2 bits, and the imaginary part is its negative.)
    void add_reciprocal(Complex& s, const Complex& x, const Complex& y, std::uint64_t bits) {
        mpz_sub(t2_.raw(), x.re.raw(), y.re.raw());
        mpz_sub(t3_.raw(), x.im.raw(), y.im.raw());
        bigint::mul_into(d_.raw(), t2_.raw(), t2_.raw());
        mpz_addmul(d_.raw(), t3_.raw(), t3_.raw());
        if (mpz_sgn(d_.raw()) == 0) return;
        mpz_mul_2exp(t0_.raw(), t2_.raw(), 2 * bits);
        mpz_tdiv_q(t0_.raw(), t0_.raw(), d_.raw());
        mpz_add(s.re.raw(), s.re.raw(), t0_.raw());
        mpz_mul_2exp(t0_.raw(), t3_.raw(), 2 * bits);
        mpz_tdiv_q(t0_.raw(), t0_.raw(), d_.raw());
        mpz_sub(s.im.raw(), s.im.raw(), t0_.raw());
    }

    // (p, q) = (f(z), f'(z)): q = q z + p, then p = p z + (a_k << bits), from the top. While
    // every value fits, the steps run on the stack with the same floors; the rest goes on in
    // GMP integers.
    void horner(const Poly& a, const Complex& z, std::uint64_t bits, Complex& p, Complex& q) {
        using namespace limbs;
        std::size_t k = a.size();
        const std::size_t zn = std::max(mpz_size(z.re.raw()), mpz_size(z.im.raw()));
        const std::size_t w = static_cast<std::size_t>(bits / 64);
        if (zn < HORNER_LIMBS / 2 && w + 2 < HORNER_LIMBS) {
            HornerInt pr, pi, qr, qi, zr, zi, t, u, x;
            horner_load(zr, z.re.raw());
            horner_load(zi, z.im.raw());
            pr.n = pi.n = qr.n = qi.n = 0;
            pr.neg = pi.neg = qr.neg = qi.neg = false;
            // (r, i) = floor((r + i sqrt(-1)) z / 2^bits), exactly as mul() rounds.
            const auto times_z = [&](HornerInt& r, HornerInt& i) { horner_times_z(r, i, zr, zi, bits, t, u, x); };
            for (; k > 0; --k) {
                const std::size_t n = std::max(std::max(pr.n, pi.n), std::max(qr.n, qi.n));
                const std::size_t cn = mpz_size(a[k - 1].raw());
                if (n + zn + 2 >= HORNER_LIMBS || cn + w + 2 >= HORNER_LIMBS) break;
                times_z(qr, qi);
                horner_add(qr, pr, false);
                horner_add(qi, pi, false);
                times_z(pr, pi);
                horner_add_shifted(pr, a[k - 1].raw(), bits);
            }
            horner_store(p.re.raw(), pr);
            horner_store(p.im.raw(), pi);
            horner_store(q.re.raw(), qr);
            horner_store(q.im.raw(), qi);
        } else {
            mpz_set_ui(p.re.raw(), 0);
            mpz_set_ui(p.im.raw(), 0);
            mpz_set_ui(q.re.raw(), 0);
            mpz_set_ui(q.im.raw(), 0);
        }
        for (; k-- > 0;) {
            mul(tq_, q, z, bits);
            mpz_add(q.re.raw(), tq_.re.raw(), p.re.raw());
            mpz_add(q.im.raw(), tq_.im.raw(), p.im.raw());
            mul(tq_, p, z, bits);
            mpz_mul_2exp(t0_.raw(), a[k].raw(), bits);
            mpz_add(p.re.raw(), tq_.re.raw(), t0_.raw());
            mpz_swap(p.im.raw(), tq_.im.raw());
        }
    }

private:
    BigInt t0_, t1_, t2_, t3_, d_;
    Complex tq_;
};

}  // namespace

Complex cmul(const Complex& a, const Complex& b, std::uint64_t bits) {
    Work w;
    Complex r;
    w.mul(r, a, b, bits);
    return r;
}

std::optional<Complex> cdiv(const Complex& a, const Complex& b, std::uint64_t bits) {
    Work w;
    Complex r;
    if (!w.div(r, a, b, bits)) return std::nullopt;
    return r;
}

std::pair<Complex, Complex> horner(const Poly& a, const Complex& z, std::uint64_t bits) {
    Work w;
    Complex p, q;
    w.horner(a, z, bits, p, q);
    return {std::move(p), std::move(q)};
}

std::optional<std::vector<BigInt>> radii(const Poly& a, const std::vector<Complex>& z, std::uint64_t bits) {
    const std::size_t n = z.size();
    qn::check(a.size() > n, "radii: no coefficient at the index of the point count");
    const BigInt one = pow2(bits);
    const BigInt lead = a[n].abs();
    std::vector<BigInt> out;
    out.reserve(n);
    Work work;
    Complex p, q;
    // Every quantity below is non-negative, so shifts and quotients floor and truncate alike;
    // they run in place on reused integers.
    BigInt M, S, w, E, U, D, x, y;
    for (std::size_t h = 0; h < n; ++h) {
        work.horner(a, z[h], bits, p, q);
        // S / 2^bits bounds sum_k (|re| + |im| + 1)^k, each power rounded up by one unit; three
        // units of rounding per Horner step, magnified by the later steps, bound the error E.
        mpz_abs(x.raw(), z[h].re.raw());
        mpz_abs(y.raw(), z[h].im.raw());
        mpz_add(M.raw(), x.raw(), y.raw());
        mpz_add(M.raw(), M.raw(), one.raw());
        mpz_set_ui(S.raw(), 0);
        mpz_set(w.raw(), one.raw());
        for (std::size_t k = 0; k <= n; ++k) {
            mpz_add(S.raw(), S.raw(), w.raw());
            bigint::mul_into(w.raw(), w.raw(), M.raw());
            mpz_fdiv_q_2exp(w.raw(), w.raw(), bits);
            mpz_add_ui(w.raw(), w.raw(), 1);
        }
        mpz_mul_ui(E.raw(), S.raw(), 3);
        mpz_fdiv_q_2exp(E.raw(), E.raw(), bits);
        mpz_add_ui(E.raw(), E.raw(), 1);
        // U = |p.re| + |p.im| + 2 E.
        mpz_abs(x.raw(), p.re.raw());
        mpz_abs(y.raw(), p.im.raw());
        mpz_add(U.raw(), x.raw(), y.raw());
        mpz_addmul_ui(U.raw(), E.raw(), 2);
        // D = lead prod_(j != h) chebyshev(z_h, z_j), each product shifted down.
        mpz_mul_2exp(D.raw(), lead.raw(), bits);
        for (std::size_t j = 0; j < n; ++j) {
            if (j == h) continue;
            mpz_sub(x.raw(), z[h].re.raw(), z[j].re.raw());
            mpz_abs(x.raw(), x.raw());
            mpz_sub(y.raw(), z[h].im.raw(), z[j].im.raw());
            mpz_abs(y.raw(), y.raw());
            bigint::mul_into(D.raw(), D.raw(), mpz_cmp(x.raw(), y.raw()) >= 0 ? x.raw() : y.raw());
            mpz_fdiv_q_2exp(D.raw(), D.raw(), bits);
        }
        if (D.is_zero()) return std::nullopt;
        // (n U << bits) / D + 1.
        mpz_mul_ui(x.raw(), U.raw(), n);
        mpz_mul_2exp(x.raw(), x.raw(), bits);
        mpz_tdiv_q(x.raw(), x.raw(), D.raw());
        mpz_add_ui(x.raw(), x.raw(), 1);
        out.push_back(x);
    }
    return out;
}

bool apart(const Complex& a, const BigInt& ra, const Complex& b, const BigInt& rb) {
    return chebyshev(a, b) > ra + rb;
}

qn::Result<Isolated> drive(const Poly& a, std::vector<Complex> z, std::uint64_t P, std::uint32_t t, std::size_t K) {
    qn::check(a.size() >= 2, "drive: a polynomial of degree 0");
    const std::size_t n = a.size() - 1;
    const std::size_t m = z.size();
    const std::uint64_t p_min = t + 2 * floor_log2(n) + TARGET_GUARD;
    const auto fail = [&](std::uint64_t precision) {
        return qn::err("could not isolate the roots of a polynomial of degree " + std::to_string(n) + " (precision " +
                       std::to_string(precision) + " bits)");
    };
    const auto fits = [&](std::uint64_t precision) {
        return precision <= MAX_WORKING_BITS / 6 / (m + 8) && precision <= std::numeric_limits<std::uint32_t>::max();
    };
    for (int round = 1;; ++round) {
        if (!fits(P)) return fail(P);
        const BigInt one = pow2(P);
        const BigInt small_step = pow2(STEP_BITS);
        const std::size_t sweeps = round == 1 ? K : LATER_SWEEPS;
        Work work;
        Complex p, q, N, S, T, W, unit_minus_t;
        for (std::size_t sweep = 0; sweep < sweeps; ++sweep) {
            interrupt::poll();
            BigInt largest(0), step;
            for (std::size_t i = 0; i < m; ++i) {
                work.horner(a, z[i], P, p, q);
                if (p.re.is_zero() && p.im.is_zero()) continue;
                if (!work.div(N, p, q, P)) continue;
                // S = sum_{j != i} 1 / (z_i - z_j) over the current points.
                mpz_set_ui(S.re.raw(), 0);
                mpz_set_ui(S.im.raw(), 0);
                for (std::size_t j = 0; j < m; ++j)
                    if (j != i) work.add_reciprocal(S, z[i], z[j], P);
                // The Aberth correction N / (1 - N S).
                work.mul(T, N, S, P);
                mpz_sub(unit_minus_t.re.raw(), one.raw(), T.re.raw());
                mpz_neg(unit_minus_t.im.raw(), T.im.raw());
                if (!work.div(W, N, unit_minus_t, P)) continue;
                z[i].re -= W.re;
                z[i].im -= W.im;
                if (mpz_cmpabs(W.re.raw(), W.im.raw()) >= 0) mpz_abs(step.raw(), W.re.raw());
                else mpz_abs(step.raw(), W.im.raw());
                if (step > largest) std::swap(largest, step);
            }
            if (largest <= small_step) break;
        }
        // Certification: pairwise disjoint discs, real roots, accuracy.
        bool ok = false;
        std::vector<Root> roots;
        const auto r = radii(a, z, P);
        if (r) {
            ok = true;
            for (std::size_t i = 0; i < m && ok; ++i)
                for (std::size_t j = i + 1; j < m && ok; ++j) ok = apart(z[i], (*r)[i], z[j], (*r)[j]);
            for (std::size_t i = 0; i < m && ok; ++i) {
                const BigInt im_abs = z[i].im.abs();
                if ((*r)[i] >= im_abs) {
                    // The disc reaches the axis: the symmetric real disc around it must be apart
                    // from all others; it holds one root, its own conjugate, so real.
                    const Complex c{z[i].re, BigInt(0)};
                    const BigInt rr = (*r)[i] + im_abs;
                    for (std::size_t j = 0; j < m && ok; ++j)
                        if (j != i) ok = apart(c, rr, z[j], (*r)[j]);
                    roots.push_back({z[i].re, BigInt(0), rr, true});
                } else {
                    roots.push_back({z[i].re, z[i].im, (*r)[i], false});
                }
            }
            if (ok && P >= p_min) {
                const BigInt bound = pow2(P >= t + 2 ? P - t - 2 : 0);
                for (const Root& root : roots) ok = ok && root.err < bound;
                if (ok) return Isolated{std::move(roots), static_cast<std::uint32_t>(P)};
            }
            ok = false;
        }
        // A failed round: push off the points whose discs are wide (the radii just computed:
        // the points have not moved), then double the precision.
        if (r) {
            const std::uint64_t push_exp = P >= PUSH_BITS ? P - PUSH_BITS : 0;
            const BigInt wide = pow2(push_exp);
            for (std::size_t i = 0; i < m; ++i)
                if ((*r)[i] > wide) z[i].im += BigInt(i + 1) * wide;
        }
        const std::uint64_t next = std::max(2 * P, p_min);
        if (round == ROUNDS || !fits(next)) return fail(next);
        for (Complex& c : z) {
            c.re <<= next - P;
            c.im <<= next - P;
        }
        P = next;
    }
}

qn::Result<Isolated> refine(const Poly& a, const Isolated& I, std::uint32_t b) {
    if (I.bits >= b) {
        const BigInt bound = pow2(I.bits - b);
        if (std::all_of(I.roots.begin(), I.roots.end(), [&](const Root& r) { return r.err < bound; })) return I;
    }
    const std::uint64_t P = std::max<std::uint64_t>(I.bits, b + max_bits(a) + REFINE_GUARD);
    std::vector<Complex> z;
    z.reserve(I.roots.size());
    for (const Root& r : I.roots) z.push_back({r.re << (P - I.bits), r.im << (P - I.bits)});
    auto J = drive(a, std::move(z), P, b, REFINE_SWEEPS);
    if (!J) return J;
    const std::uint64_t s = J->bits - I.bits;
    const std::size_t count = std::min(I.roots.size(), J->roots.size());
    for (std::size_t i = 0; i < count; ++i) {
        const Root& old = I.roots[i];
        const Root& nw = J->roots[i];
        const BigInt dist = (nw.re - (old.re << s)).abs() + (nw.im - (old.im << s)).abs() + nw.err;
        if (dist > (old.err << s) || nw.real != old.real) return qn::err("root refinement left its isolating disk");
    }
    return J;
}

namespace {

using cd = std::complex<double>;

bool finite(cd x) { return std::isfinite(x.real()) && std::isfinite(x.imag()); }

cd ldexp(cd x, int e) { return cd(std::ldexp(x.real(), e), std::ldexp(x.imag(), e)); }

// The binary exponent of the larger part of a finite non-zero x.
int exponent(cd x) { return std::ilogb(std::max(std::fabs(x.real()), std::fabs(x.imag()))); }

cd cmul_d(cd u, cd v) { return cd(u.real() * v.real() - u.imag() * v.imag(), u.real() * v.imag() + u.imag() * v.real()); }

// u / v as u conj(v) / |v|^2, with no test for a zero divisor (which gives values that are not
// finite).
cd cdiv_plain(cd u, cd v) {
    const double d = v.real() * v.real() + v.imag() * v.imag();
    return cd((u.real() * v.real() + u.imag() * v.imag()) / d, (u.imag() * v.real() - u.real() * v.imag()) / d);
}

// The same quotient, but where |v|^2 or the numerator leaves the double range although the
// quotient does not (|v| beyond about 2^511 or below 2^-511), formed from u and v scaled by
// powers of two, so that it stays finite. Elsewhere it is cdiv_plain's value.
cd cdiv_safe(cd u, cd v) {
    const double d = v.real() * v.real() + v.imag() * v.imag();
    const cd r = cdiv_plain(u, v);
    if ((finite(r) && std::isfinite(d)) || !finite(u) || !finite(v) || v == cd(0, 0)) return r;
    if (u == cd(0, 0)) return cd(0, 0);
    const int ku = exponent(u), kv = exponent(v);
    return ldexp(cdiv_plain(ldexp(u, -ku), ldexp(v, -kv)), ku - kv);
}

// f(w) and f'(w) by Horner's rule on the double coefficients c, as (p, q, e) with f(w) = p 2^e
// and f'(w) = q 2^e. Plain, e stays 0. Safe, a step that leaves the double range is taken again
// from p and q scaled down by a power of two (exactly), the coefficients added from then on
// scaled alike: far from the roots of a polynomial of high degree |f(w)| easily exceeds 2^1024
// while the Newton correction f(w) / f'(w), all the iteration needs, is a modest number.
struct Horner {
    cd p, q;
    int e = 0;
};

Horner horner_d(const std::vector<double>& c, cd w, bool safe) {
    Horner h{cd(0, 0), cd(0, 0), 0};
    for (std::size_t k = c.size(); k-- > 0;) {
        const auto step = [&] {
            const cd ck(h.e == 0 ? c[k] : std::ldexp(c[k], -h.e), 0);
            return std::pair<cd, cd>{cmul_d(h.q, w) + h.p, cmul_d(h.p, w) + ck};
        };
        auto [q, p] = step();
        if (safe && (!finite(q) || !finite(p)) && finite(h.p) && finite(h.q) && finite(w)) {
            int top = std::numeric_limits<int>::min();
            if (h.p != cd(0, 0)) top = exponent(h.p);
            if (h.q != cd(0, 0)) top = std::max(top, exponent(h.q));
            if (top >= 0) {
                // |p|, |q| < 1 afterwards
                h.p = ldexp(h.p, -(top + 1));
                h.q = ldexp(h.q, -(top + 1));
                h.e += top + 1;
                std::tie(q, p) = step();
            }
        }
        h.q = q;
        h.p = p;
    }
    return h;
}

double cabs_d(cd x) { return std::hypot(x.real(), x.imag()); }

// Aberth-Ehrlich sweeps in doubles on the monic coefficients c from the points w, at most 500,
// until the largest relative step is below 1e-15. Whether every point is still finite, and
// whether the sweeps stopped for that step size.
struct Sweeps {
    bool finite = false, converged = false;
};

Sweeps aberth_d(const std::vector<double>& c, std::vector<cd>& w, bool safe) {
    bool converged = false;
    const std::size_t n = w.size();
    const auto div = [safe](cd u, cd v) { return safe ? cdiv_safe(u, v) : cdiv_plain(u, v); };
    for (int sweep = 0; sweep < DOUBLE_SWEEPS; ++sweep) {
        interrupt::poll();
        double size = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const Horner h = horner_d(c, w[i], safe);
            if (cabs_d(h.p) == 0) continue;
            // The shared exponent cancels in the Newton correction.
            const cd N = div(h.p, h.q);
            cd S(0, 0);
            for (std::size_t j = 0; j < n; ++j)
                if (j != i) S += div(cd(1, 0), w[i] - w[j]);
            const cd W = div(N, cd(1, 0) - cmul_d(N, S));
            w[i] -= W;
            const double rel = cabs_d(W) / (cabs_d(w[i]) + 1);
            if (rel > size) size = rel;   // a NaN never compares greater
        }
        if (size < DOUBLE_TOLERANCE) {
            converged = true;
            break;
        }
    }
    return {std::all_of(w.begin(), w.end(), finite), converged};
}

// The monic double coefficients of a polynomial; nothing when one is not finite.
std::optional<std::vector<double>> monic_d(const Poly& g) {
    const std::size_t n = g.size() - 1;
    std::vector<double> c(n + 1);
    const double lead = g[n].to_f64();
    for (std::size_t k = 0; k <= n; ++k) {
        c[k] = g[k].to_f64() / lead;
        if (!std::isfinite(c[k])) return std::nullopt;
    }
    return c;
}

// n points on the circle of radius r, at the angles (l + 1/4) 2 pi / n: none on the real axis.
std::vector<cd> circle(std::size_t n, double r) {
    std::vector<cd> w(n);
    for (std::size_t l = 0; l < n; ++l) {
        const double a = (static_cast<double>(l) + 0.25) * TWO_PI / static_cast<double>(n);
        w[l] = cd(r * std::cos(a), r * std::sin(a));
    }
    return w;
}

// Half of Cauchy's root bound 1 + max_{k < n} |c_k|.
double half_cauchy(const std::vector<double>& c) {
    double R = 0;
    for (std::size_t k = 0; k + 1 < c.size(); ++k) R = std::max(R, std::fabs(c[k]));
    return (1 + R) / 2;
}

// A complex number (re + i im) 2^e whose exponent is not bounded by the doubles: the parts
// are kept with max(|re|, |im|) in [1/2, 1) (both 0 for zero, with e = ZERO_EXP), so that
// roots of size 2^(+-10^6) and coefficients of millions of bits iterate as plainly as small
// ones do in doubles.
struct Wide {
    double re = 0, im = 0;
    std::int64_t e = ZERO_EXP;
    static constexpr std::int64_t ZERO_EXP = std::numeric_limits<std::int64_t>::min() / 4;

    bool zero() const { return re == 0 && im == 0; }
    static Wide make(double re, double im, std::int64_t e) {
        Wide w{re, im, e};
        w.normalise();
        return w;
    }
    void normalise() {
        const double m = std::max(std::fabs(re), std::fabs(im));
        if (m == 0 || !std::isfinite(m)) {
            *this = Wide{};
            return;
        }
        int k = 0;
        (void)std::frexp(m, &k);
        re = std::ldexp(re, -k);
        im = std::ldexp(im, -k);
        e += k;
    }
    // log2 |w|, -inf for zero.
    double log2_abs() const {
        return zero() ? -std::numeric_limits<double>::infinity() : std::log2(std::hypot(re, im)) + static_cast<double>(e);
    }
};

// Exponent differences past this leave the smaller summand below the last bit.
constexpr std::int64_t WIDE_GAP = 1100;

Wide wide_mul(const Wide& a, const Wide& b) {
    if (a.zero() || b.zero()) return Wide{};
    return Wide::make(a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re, a.e + b.e);
}

Wide wide_add(const Wide& a, const Wide& b) {
    if (a.zero()) return b;
    if (b.zero()) return a;
    if (a.e - b.e > WIDE_GAP) return a;
    if (b.e - a.e > WIDE_GAP) return b;
    const std::int64_t e = std::max(a.e, b.e);
    const int sa = static_cast<int>(a.e - e), sb = static_cast<int>(b.e - e);
    return Wide::make(std::ldexp(a.re, sa) + std::ldexp(b.re, sb), std::ldexp(a.im, sa) + std::ldexp(b.im, sb), e);
}

Wide wide_neg(const Wide& a) { return Wide{-a.re, -a.im, a.e}; }

// a / b; zero for b = 0.
Wide wide_div(const Wide& a, const Wide& b) {
    if (a.zero() || b.zero()) return Wide{};
    const double d = b.re * b.re + b.im * b.im;   // in [1/4, 2)
    return Wide::make((a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d, a.e - b.e);
}

Wide wide_of(const BigInt& x) {
    if (x.is_zero()) return Wide{};
    long e = 0;
    const double m = mpz_get_d_2exp(&e, x.raw());
    return Wide::make(m, 0, e);
}

// |a| / (|b| + 1), the relative step of the iteration, as a double.
double wide_relative(const Wide& a, const Wide& b) {
    if (a.zero()) return 0;
    const double la = a.log2_abs();
    const double lb = b.zero() ? 0.0 : b.log2_abs();
    const double scale = lb > 0 ? lb + std::log2(1 + std::exp2(-lb)) : std::log2(1 + std::exp2(lb));
    return std::exp2(std::max(la - scale, -2000.0));
}

// Starting points for the Aberth iteration after Bini: for each edge of the upper convex hull
// of the points (k, log2 |a_k|), from k = i to k = j, j - i points on the circle of radius
// (|a_i| / |a_j|)^(1 / (j - i)), which is where that many roots lie in size; a zero constant
// term gives the point 0.
std::vector<Wide> bini_points(const Poly& a) {
    const std::size_t n = a.size() - 1;
    std::vector<std::pair<std::size_t, double>> hull;
    for (std::size_t k = 0; k <= n; ++k) {
        if (a[k].is_zero()) continue;
        const double y = wide_of(a[k]).log2_abs();
        while (hull.size() >= 2) {
            const auto [x1, y1] = hull[hull.size() - 2];
            const auto [x2, y2] = hull.back();
            // Drop the last point when it lies on or below the chord from x1 to k.
            if ((y2 - y1) * static_cast<double>(k - x1) <= (y - y1) * static_cast<double>(x2 - x1)) hull.pop_back();
            else break;
        }
        hull.emplace_back(k, y);
    }
    std::vector<Wide> w(hull.front().first, Wide{});
    // Bini's angles: 2 pi m / (j - i) + 2 pi i / n + 0.7 on each circle.
    constexpr double SIGMA = 0.7;
    for (std::size_t h = 0; h + 1 < hull.size(); ++h) {
        const auto [i, yi] = hull[h];
        const auto [j, yj] = hull[h + 1];
        const double log_r = (yi - yj) / static_cast<double>(j - i);
        const double whole = std::floor(log_r);
        const double r = std::exp2(log_r - whole);
        for (std::size_t m = 0; m < j - i; ++m) {
            const double angle = TWO_PI * static_cast<double>(m) / static_cast<double>(j - i) +
                                 TWO_PI * static_cast<double>(i) / static_cast<double>(n) + SIGMA;
            w.push_back(Wide::make(r * std::cos(angle), r * std::sin(angle), static_cast<std::int64_t>(whole)));
        }
    }
    return w;
}

// Aberth-Ehrlich sweeps on f's own coefficients in wide numbers, at most 500, until the
// largest relative step is below 1e-15.
void aberth_wide(const Poly& f, std::vector<Wide>& w) {
    std::vector<Wide> c;
    c.reserve(f.size());
    for (const BigInt& x : f) c.push_back(wide_of(x));
    const std::size_t n = w.size();
    const Wide one = Wide::make(1, 0, 0);
    for (int sweep = 0; sweep < DOUBLE_SWEEPS; ++sweep) {
        interrupt::poll();
        double size = 0;
        for (std::size_t i = 0; i < n; ++i) {
            Wide p, q;
            for (std::size_t k = c.size(); k-- > 0;) {
                q = wide_add(wide_mul(q, w[i]), p);
                p = wide_add(wide_mul(p, w[i]), c[k]);
            }
            if (p.zero() || q.zero()) continue;
            const Wide N = wide_div(p, q);
            Wide S;
            for (std::size_t j = 0; j < n; ++j)
                if (j != i) {
                    const Wide d = wide_add(w[i], wide_neg(w[j]));
                    if (!d.zero()) S = wide_add(S, wide_div(one, d));
                }
            const Wide den = wide_add(one, wide_neg(wide_mul(N, S)));
            if (den.zero()) continue;
            const Wide W = wide_div(N, den);
            w[i] = wide_add(w[i], wide_neg(W));
            size = std::max(size, wide_relative(W, w[i]));
        }
        if (size < DOUBLE_TOLERANCE) return;
    }
}

}  // namespace

std::vector<Complex> start_points(const Poly& f) {
    qn::check(f.size() >= 2 && !f.back().is_zero(), "start_points: degree 0 or a zero leading coefficient");
    const std::size_t n = f.size() - 1;
    const std::uint64_t p0 = max_bits(f) + START_GUARD;
    // An integer centre of the roots, and g(x) = f(x + s) by a Taylor shift.
    const BigInt s = (-f[n - 1]) / (BigInt(n) * f[n]);
    Poly g = f;
    if (!s.is_zero())
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = n; j > i; --j) addmul(g[j - 1], g[j], s);
    // Fixed point: x 2^p0 rounded half away from zero, from the exact value of the double, so
    // that roots far below 2^-52 keep their starting points apart.
    const auto fix = [&](double x) {
        if (!std::isfinite(x) || x == 0) return BigInt(0);
        int e = 0;
        const double m = std::frexp(x, &e);   // x = m 2^e, 1/2 <= |m| < 1
        BigInt v = BigInt::from_f64(std::ldexp(m, 53));
        const std::int64_t shift = static_cast<std::int64_t>(e) - 53 + static_cast<std::int64_t>(p0);
        if (shift >= 0) return v << static_cast<std::uint64_t>(shift);
        const std::uint64_t down = static_cast<std::uint64_t>(-shift);
        BigInt r = (v.abs() + (BigInt(1) << (down - 1))) >> down;
        return v.is_negative() ? -r : r;
    };
    // The points w + centre in fixed point.
    const auto fixed = [&](const std::vector<cd>& w, const BigInt& centre) {
        const BigInt shift = centre << p0;
        std::vector<Complex> z(n);
        for (std::size_t l = 0; l < n; ++l) z[l] = {fix(w[l].real()) + shift, fix(w[l].imag())};
        return z;
    };
    // x 2^e in fixed point, rounded as fix rounds.
    const auto fix_wide = [&](double x, std::int64_t e) {
        if (!std::isfinite(x) || x == 0) return BigInt(0);
        int k = 0;
        const double m = std::frexp(x, &k);
        BigInt v = BigInt::from_f64(std::ldexp(m, 53));
        const std::int64_t shift = e + k - 53 + static_cast<std::int64_t>(p0);
        if (shift >= 0) return v << static_cast<std::uint64_t>(shift);
        const std::uint64_t down = static_cast<std::uint64_t>(-shift);
        if (down > v.bits() + 1) return BigInt(0);
        BigInt r = (v.abs() + (BigInt(1) << (down - 1))) >> down;
        return v.is_negative() ? -r : r;
    };
    // Double-precision Aberth-Ehrlich sweeps on the monic g from half Cauchy's bound.
    if (const auto c = monic_d(g)) {
        std::vector<cd> w = circle(n, half_cauchy(*c));
        if (aberth_d(*c, w, false).finite) return fixed(w, s);
    }
    // g is beyond the doubles or its sweeps left their range. After the shift its
    // coefficients easily reach 1e50 (the mean of the roots lies far from most of them when
    // one root is far out), and |w|^n overflows; even with exact exponents the points would
    // stay far out (Cauchy's bound is loose, and far out a sweep moves a point in by a factor
    // of about 1 - 2/n only), or drown in the cancellation of g's large terms. The same sweeps
    // on f itself, unshifted, in arithmetic that does not overflow, give the points when they
    // converge; otherwise the start is the unit circle around s.
    if (const auto c = monic_d(f)) {
        std::vector<cd> w = circle(n, half_cauchy(*c));
        const Sweeps r = aberth_d(*c, w, true);
        if (r.finite && r.converged) return fixed(w, BigInt(0));
    }
    // Beyond the doubles (coefficients or roots past 2^1024, or roots of widely different
    // sizes), the same sweeps in wide numbers from Bini's points, which start each root at
    // about its size.
    // Where they do not settle in 500 sweeps the points are still nearer than any circle.
    std::vector<Wide> w = bini_points(f);
    aberth_wide(f, w);
    std::vector<Complex> z(n);
    for (std::size_t l = 0; l < n; ++l) z[l] = {fix_wide(w[l].re, w[l].e), fix_wide(w[l].im, w[l].e)};
    return z;
}

qn::Result<Isolated> isolate(const Poly& f, std::uint32_t b) {
    qn::check(!f.empty(), "isolate: no coefficients");
    if (f.size() == 1) return Isolated{{}, b};
    const std::size_t n = f.size() - 1;
    qn::check(!f[n].is_zero(), "isolate: a zero leading coefficient");
    const std::uint64_t p0 = max_bits(f) + START_GUARD;
    std::vector<Complex> z = start_points(f);
    auto J = drive(f, std::move(z), p0, std::max(b, MIN_TARGET), ISOLATE_SWEEPS);
    if (!J) return J;
    // Sturm: the number of distinct real roots in (-B, B], B = (M + |a_n|) / |a_n| bounding
    // every root.
    std::size_t nreal = 0;
    for (const Root& r : J->roots) nreal += r.real ? 1 : 0;
    BigInt M(0);
    for (const BigInt& x : f) M = std::max(M, x.abs());
    const BigInt an = f[n].abs();
    const Rational B(M + an, an);
    const std::size_t count = zpoly::count_real_roots(f, -B, B);
    if (count != nreal)
        return qn::err("root isolation found " + std::to_string(nreal) + " real roots, Sturm " + std::to_string(count));
    return J;
}

}  // namespace nf::roots
