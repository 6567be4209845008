/*
 * Proves a regulator and class group at p bits, carrying an error bound beside the approximate
 * logarithms. certificate refines the roots, takes logarithms of the relation elements and replays
 * the elimination on them; zero rows and kernel vectors then give units, whose lattice
 * regulator_bounds encloses in an interval. The upper end of the interval limits the class-group
 * computation and enters the final inequality against the lower bound for hR. Fixed-point integers
 * count in units of 2^-p, and the errors are doubles in the same units. A failure tells whether
 * more precision may help.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "arith/hnf.hpp"
#include "bnf_internal.hpp"
#include "classgroup/lattice.hpp"
#include "classgroup/linalg.hpp"
#include "arith/fixed.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"
#include "wide.hpp"

namespace nf::bnf {

namespace {

using real::to_f64;

// Allowances for rounding: one double operation is off by about 1e-16 of its result, so a factor
// just above 1 keeps an upper bound above the exact value, and DOWN14 keeps a lower bound below
// it.
constexpr double M15 = 1.000000000000001;
constexpr double M12 = 1.000000000001;
constexpr double UP14 = 1.00000000000001;
constexpr double DOWN14 = 0.99999999999999;

// Works on the absolute value so that ties move away from zero on both sides: 5/2 gives 3 and -5/2
// gives -3, where floor(x + 1/2) would give -2.
BigInt round_half_away(const Rational& x) {
    const Rational half = Rational::ratio(1, 2);
    return x.is_negative() ? -((-x) + half).floor() : (x + half).floor();
}

// Casting a double outside the 64-bit range is undefined; 9.2e18 lies just under 2^63, about
// 9.223e18.
std::int64_t saturate(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (x <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

double ms_since(std::chrono::steady_clock::time_point t) {
    return std::max(0.0, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
}

}  // namespace

// Encloses the regulator of the lattice the units span. basis only serves to find their integer
// coordinates; the determinant is taken from the units themselves. The flag of a BoundsFailure is
// the caller's retry.
std::variant<RegulatorBounds, BoundsFailure> regulator_bounds(const FixedRows& units, const std::vector<double>& errors,
                                                              const FixedRows& basis, std::uint32_t bits) {
    const std::size_t m = units.size(), r = basis.size();
    if (m < r) return BoundsFailure{false};
    const auto inv = inverse_f64(basis, bits);
    // About half the bits must agree: with 128 bits a coordinate may be off by 2^64 units, which
    // is 2^-64.
    const BigInt tau = BigInt(1) << (bits / 2);
    std::optional<zlin::QMatrix> Q;
    zlin::ZMatrix rows;
    for (std::size_t i = 0; i < m; ++i) {
        interrupt::poll_every(i, 63);
        const auto& u = units[i];
        std::vector<BigInt> n;
        bool fast = false;
        // The quick way: coordinates from an inverse in doubles, rounded, then tested on the exact
        // integers. A wrong rounding fails the test and goes to the rational path.
        if (inv) {
            std::vector<double> x(r);
            for (std::size_t j = 0; j < r; ++j) x[j] = to_f64(u[j], bits);
            std::vector<std::int64_t> nt(r);
            for (std::size_t t = 0; t < r; ++t) {
                double c = 0;
                for (std::size_t j = 0; j < r; ++j) c += x[j] * (*inv)[j][t];
                nt[t] = saturate(std::round(c));
            }
            fast = true;
            for (std::size_t p = 0; p < r && fast; ++p) {
                BigInt s(0);
                for (std::size_t t = 0; t < r; ++t) s += BigInt(nt[t]) * basis[t][p];
                fast = (u[p] - s).abs() <= tau;
            }
            if (fast)
                for (const auto v : nt) n.emplace_back(v);
        }
        if (!fast) {
            // Inverted once, for the first unit that needs it; a singular basis unwinds here.
            if (!Q) {
                zlin::QMatrix q(r, zlin::QRow(r));
                for (std::size_t t = 0; t < r; ++t)
                    for (std::size_t j = 0; j < r; ++j) q[t][j] = Rational(basis[t][j]);
                Q = zlin::inverse(q);
            }
            zlin::QRow ur;
            for (std::size_t j = 0; j < r; ++j) ur.emplace_back(u[j]);
            for (const Rational& c : zlin::vec_mat(ur, *Q)) n.push_back(round_half_away(c));
        }
        // The coordinates of unit i followed by e_i, so the last m entries of a Hermite row record
        // which combination of units made it.
        zlin::ZRow row(r + m, BigInt(0));
        for (std::size_t t = 0; t < r; ++t) row[t] = n[t];
        row[r + i] = BigInt(1);
        rows.push_back(std::move(row));
    }
    std::vector<std::vector<BigInt>> T;
    // Rows with a non-zero head give a basis of the lattice; the others are relations among the
    // units. With r = 1 and coordinates 4 and 6 the head is 2, made for instance by the second
    // unit minus the first.
    for (const auto& h : hnf::hnf(rows)) {
        bool zero = true;
        for (std::size_t t = 0; t < r; ++t) zero = zero && h[t].is_zero();
        if (!zero) T.emplace_back(h.begin() + static_cast<std::ptrdiff_t>(r), h.end());
    }
    // The units do not span full rank, which calls for more relations, not more bits.
    if (T.size() != r) return BoundsFailure{false};
    FixedRows W(r, std::vector<BigInt>(r, BigInt(0)));
    std::vector<double> eps(r, 0.0), nu(r, 0.0);
    for (std::size_t j = 0; j < r; ++j) {
        double e = 0;
        for (std::size_t i = 0; i < std::min(T[j].size(), m); ++i) {
            if (T[j][i].is_zero()) continue;
            for (std::size_t p = 0; p < r; ++p) W[j][p] += T[j][i] * units[i][p];
            if (i < errors.size()) e += to_f64(T[j][i].abs(), 0) * errors[i] * M15;
        }
        eps[j] = e * M12;
    }
    // Each of the r rows carries a scale of 2^bits, so D is scaled by 2^(r bits).
    const BigInt D = classgroup::linalg::det(W).abs();
    for (std::size_t j = 0; j < r; ++j) {
        double s = 0;
        for (std::size_t p = 0; p < r; ++p) {
            const double v = to_f64(W[j][p], bits);
            s += v * v;
        }
        nu[j] = std::sqrt(s) * UP14;
    }
    for (std::size_t j = 0; j < r; ++j)
        if (!(nu[j] > 0) || !std::isfinite(nu[j])) return BoundsFailure{false};
    for (std::size_t j = 0; j < r; ++j)
        if (!std::isfinite(eps[j])) return BoundsFailure{true};
    double S = 0;
    for (std::size_t j = 0; j < r; ++j) {
        // The error of row j relative to its length, in logarithms because 2^bits can pass the
        // double range. sqrt(r) turns an error per coordinate into one of length, and eps counts
        // as at least one unit.
        const double e = std::max(std::log2(std::max(eps[j], 1.0) * std::sqrt(static_cast<double>(r))) -
                                      static_cast<double>(bits) - std::log2(nu[j]),
                                  -1000.0);
        S += std::exp2(e) * M12;
    }
    if (S > 0.001) return BoundsFailure{true};
    double Lambda = 0;
    for (std::size_t j = 0; j < r; ++j) Lambda += std::log(nu[j]);
    const double Lp = Lambda + (std::abs(Lambda) + 1) * 1e-14;
    const double Rf = to_f64(D, static_cast<std::uint32_t>(r) * bits);
    // By Hadamard's inequality the determinant moves by at most prod nu_j (prod (1 + s_j) - 1),
    // where s_j are the relative row errors; with S their sum, this is at most S e^S prod nu_j.
    const double delta = S * std::exp(S) * std::exp(Lp) * M12;
    const double hi = Rf * UP14 + delta;
    if (!std::isfinite(hi)) return BoundsFailure{false};
    const double lo = Rf * DOWN14 - delta;
    if (lo <= 0) return BoundsFailure{delta >= 0.001 * Rf};
    // The last field is the relative width. The smallest normal double guards the division, and
    // the added term keeps a floor under the width: 2^-115.2 for 128 bits.
    return RegulatorBounds{D, lo, hi,
                           (delta / std::max(Rf, 2.2250738585072014e-308)) * 1.000000001 +
                               std::exp2(-0.9 * static_cast<double>(bits))};
}

std::optional<UnitResult> certificate(const Field& field, const AlgebraInput& in, const PassData& pass, bool& retry) {
    const auto t_attempt = std::chrono::steady_clock::now();
    const std::uint32_t p = pass.p;
    const std::size_t r = in.r;
    const Order& o = field.order;
    const Embeddings& emb = field.emb;
    // Each return goes through here, so retry is set on every path: true asks for another attempt
    // at higher precision.
    const auto finish = [&](std::optional<UnitResult> out, bool again) {
        retry = again;
        if (in.debug)
            std::fprintf(stderr, "  certificate %s at %s ms (%s ms)\n", out ? "holds" : "failed", qn::fixed_form(ms_since(pass.start), 1).c_str(),
                         qn::fixed_form(ms_since(t_attempt), 1).c_str());
        return out;
    };
    // 1. The roots at p bits with their radii.
    auto refined = roots::refine(o.f(), emb.isolated, p);
    if (!refined) return finish(std::nullopt, true);
    const std::vector<roots::Complex> c = refined->centers(p);
    const std::uint32_t shift = refined->bits > p ? refined->bits - p : 0;
    const std::size_t M = std::min(c.size(), emb.root_index.size());
    std::vector<roots::Complex> z(M);
    std::vector<double> rho(M);
    for (std::size_t k = 0; k < M; ++k) {
        z[k] = c[emb.root_index[k]];
        // The radii are held at refined->bits; the shift brings them to units of 2^-p, and the 3
        // leaves room for what it cuts off.
        rho[k] = to_f64(refined->roots[emb.root_index[k]].err >> shift, 0) * M15 + 3;
    }
    // 2. Proven logarithms of the relation elements.
    const BigInt den2 = o.den() * o.den();
    const double P_ = static_cast<double>(p);
    std::vector<std::vector<BigInt>> logs;
    std::vector<double> errs;
    for (const Elem& e : in.elems) {
        interrupt::poll();
        const Poly P = o.numerators(e);
        const std::size_t nP = P.size();
        std::vector<BigInt> vec;
        double worst = 0;
        for (std::size_t j = 0; j < M; ++j) {
            const roots::Complex v = embed::eval_fixed(P, z[j], p);
            const double rj = rho[j];
            // The radius must be below 2^-60, because the bound aa below allows just that much for
            // it.
            if (!std::isfinite(rj) || std::log2(rj) >= P_ - 60) return finish(std::nullopt, true);
            // The error of v and its size, err / b, in doubles, or in wide numbers where a
            // numerator, a root or v passes the double range (the same value inside it).
            const auto relative_error = [&](auto zero, auto value) {
                using T = decltype(zero);
                const T xj = value(z[j].re, p), yj = value(z[j].im, p);
                // aa bounds |z| over the disc of the root, D the derivative there, and W the
                // rounding of the evaluation. P = 3 + 5x + 2x^2 gives D = 5 + 4 aa and W = 2 (1 +
                // aa + aa^2).
                const T aa = sqrt(xj * xj + yj * yj) * T(UP14) + T(std::exp2(-60.0));
                T D = zero, S1 = nP == 0 ? zero : T(1);
                T pw = T(1);
                for (std::size_t i = 1; i < nP; ++i) {
                    D = D + T(static_cast<double>(i)) * (value(P[i].abs(), 0) * T(M15)) * pw;
                    pw = pw * aa;
                    S1 = S1 + pw;
                }
                const T W = T(2) * S1;
                const T err = (T(rj) * D + W) * T(M12);
                const T vr = value(v.re, p), vi = value(v.im, p);
                const T b = sqrt(vr * vr + vi * vi) * T(DOWN14);
                return std::pair<T, T>{err, b};
            };
            double g = 0;
            if (const auto [err, b] = relative_error(0.0, [](const BigInt& x, std::uint32_t bits) { return to_f64(x, bits); });
                std::isfinite(err) && std::isfinite(b)) {
                g = err / b;
                // A value that vanishes at this precision has no logarithm; more bits may separate
                // it from 0.
                if (!(b > 0)) return finish(std::nullopt, true);
            } else {
                const auto [err_w, b_w] = relative_error(wide::Real(), wide::from_fixed);
                if (b_w.is_zero()) return finish(std::nullopt, true);
                g = (err_w / b_w).to_double();
            }
            // Keeps the relative error t = g 2^-p below 1/2. The term 4 g in errL needs this: |2
            // ln(1 + t)| <= 4 |t| holds for |t| <= 1/2.
            if (!(std::isfinite(g) && std::log2(g) < P_ - 1)) return finish(std::nullopt, true);
            BigInt N = v.re * v.re + v.im * v.im;
            N >>= p;
            N = N / den2;
            if (N < BigInt(8)) return finish(std::nullopt, true);
            // Roughly |log2| of the value: with p = 128, the value 1 has 129 bits and E = 0.
            const double E = std::abs(static_cast<double>(N.bits()) - P_ - 1);
            BigInt Lg = real::ln_fixed(N, p);
            const double Nf = to_f64(N, p);
            const double errL = (2 * E + 4 / Nf + 4 * g + 8) * M12;
            double entry_err;
            // A real place takes ln|x|, half of ln x^2, and a complex place ln|x|^2. The shift
            // halves the error and may cut off one more unit.
            if (j < emb.r1) {
                vec.push_back(Lg >> 1);
                entry_err = errL * 0.5 + 1;
            } else {
                vec.push_back(std::move(Lg));
                entry_err = errL;
            }
            // One error per element, the worst over its places, since the elimination carries a
            // single bound per row.
            if (!std::isnan(entry_err)) worst = std::max(worst, entry_err);
        }
        logs.push_back(std::move(vec));
        errs.push_back(worst);
    }
    // 3. The elimination tracking the vectors and their errors.
    const auto el = classgroup::linalg::eliminate_tracked(in.n_fb, in.rows, &logs, &errs);
    // independent and S count rows of the earlier core; other kept rows would pair them with the
    // wrong logarithms.
    if (el.kept.size() != in.core.size() || !std::equal(in.core.begin(), in.core.end(), el.kept.begin()))
        return finish(std::nullopt, true);
    FixedRows units;
    std::vector<double> unit_errs;
    // 4. Zero-row units.
    for (const std::size_t zr : el.zero_rows) {
        // A zero row is a combination with trivial ideal, so a unit. The first r of its r + 1
        // logarithms suffice, as all of them sum to 0.
        std::vector<BigInt> u(logs[zr].begin(), logs[zr].begin() + static_cast<std::ptrdiff_t>(std::min(r, logs[zr].size())));
        u.resize(r, BigInt(0));
        units.push_back(std::move(u));
        unit_errs.push_back(errs[zr]);
    }
    // 5. Kernel units, checked exactly.
    const auto& A = *pass.A;
    const auto& V = *pass.V;
    const auto& S = *pass.S;
    const std::size_t kp = A.size();
    const std::size_t ncore = in.core_rows.empty() ? 0 : in.core_rows[0].size();
    // x V = 0 mod d makes ct = x V / d integral. The independent rows taken with ct, minus the
    // rows S taken with x, should then cancel; both facts are tested on the integers.
    for (const auto& x : zlin::kernel_lattice(V, *pass.d)) {
        std::vector<BigInt> ct(kp, BigInt(0));
        bool ok = true;
        for (std::size_t t = 0; t < kp && ok; ++t) {
            for (std::size_t s = 0; s < std::min(V.size(), x.size()); ++s) ct[t] += x[s] * V[s][t];
            auto [q, rem] = ct[t].div_mod_floor(*pass.d);
            if (!rem.is_zero()) ok = false;
            else ct[t] = q;
        }
        // A failing vector is left out and does not end the attempt: fewer units span at most a
        // sublattice, and the final inequality still decides.
        if (!ok) {
            if (qn::env_switch("TLX_CERTDBG")) std::fprintf(stderr, "    kernel vector skipped: not divisible\n");
            continue;
        }
        for (std::size_t j = 0; j < ncore && ok; ++j) {
            BigInt sum(0);
            for (std::size_t t = 0; t < kp; ++t) sum += ct[t] * BigInt(A[t][j]);
            for (std::size_t s = 0; s < std::min(S.size(), x.size()); ++s) sum -= x[s] * BigInt(in.core_rows[S[s]][j]);
            ok = sum.is_zero();
        }
        if (!ok) {
            if (qn::env_switch("TLX_CERTDBG")) std::fprintf(stderr, "    kernel vector skipped: not zero on the core\n");
            continue;
        }
        std::vector<BigInt> u(r, BigInt(0));
        double err = 0;
        // Adds gamma times the logarithms of core row q, which in.core maps to its row in the
        // elimination. Errors add by absolute value, since their signs are unknown.
        const auto add = [&](const BigInt& gamma, std::size_t q) {
            if (gamma.is_zero()) return;
            const std::size_t j = in.core[q];
            for (std::size_t i = 0; i < std::min(r, logs[j].size()); ++i) u[i] += gamma * logs[j][i];
            err += to_f64(gamma.abs(), 0) * M15 * errs[j];
        };
        for (std::size_t t = 0; t < kp; ++t) add(ct[t], in.independent[t]);
        for (std::size_t s = 0; s < std::min(S.size(), x.size()); ++s) add(-x[s], S[s]);
        units.push_back(std::move(u));
        unit_errs.push_back(err * M12);
    }
    // 6. The regulator interval.
    const auto bounds = regulator_bounds(units, unit_errs, *pass.basis, p);
    if (const auto* f = std::get_if<BoundsFailure>(&bounds)) return finish(std::nullopt, f->retry);
    const RegulatorBounds& rb = std::get<RegulatorBounds>(bounds);
    // 7. The class group under the bound the inequality allows, and the inequality.
    classgroup::imag::LatticeGroup group{BigInt(1), {}};
    // An empty core keeps the trivial group with h = 1.
    if (in.k > 0) {
        auto g = classgroup::imag::lattice_group_impl(in.core_rows, in.k, in.independent, pass.B2 / rb.hi, std::nullopt,
                                                      in.round, in.debug, true);
        if (!g) return finish(std::nullopt, false);
        group = std::move(*g);
    }
    const double lhs = real::ln_big(group.h) + std::log(rb.hi);
    if (in.debug)
        std::fprintf(stderr, "  certificate: R in [%s, %s], h* %s (heuristic %s), log h* R*_hi %s vs log 2 hR >= %s\n",
                     qn::exponent_form(rb.lo, 12).c_str(), qn::exponent_form(rb.hi, 12).c_str(), group.h.to_string().c_str(),
                     pass.heuristic_h.to_string().c_str(), qn::fixed_form(lhs, 6).c_str(), qn::fixed_form(pass.L2 + 1e-12, 6).c_str());
    // The relations and units found span sublattices of the full ones, so h* R* is a whole
    // multiple of hR. Below 2 hR that multiple is 1. A NaN fails the test as well.
    if (!(pass.L2 > lhs)) return finish(std::nullopt, false);
    UnitResult out;
    out.cyc = group.cyc;
    out.h = group.h;
    // Takes the scale from r p bits down to p: with r = 3 and p = 128, 384 - 256 = 128.
    out.regulator = rb.regulator >> (static_cast<std::uint64_t>(p) * (r - 1));
    out.regulator_approx = to_f64(out.regulator, p);
    // A width of 3e-10 gives floor(9.52) = 9, less one for margin 8 digits, kept within 1 to 20.
    // The smallest integer is exempt from the subtraction, which would overflow.
    const double fl = std::floor(-std::log10(rb.width));
    std::int64_t dg = saturate(fl);
    dg = dg == std::numeric_limits<std::int64_t>::min() ? dg : dg - 1;
    out.digits = static_cast<std::size_t>(std::min<std::int64_t>(20, std::max<std::int64_t>(1, dg)));
    out.bits = p;
    out.certified = true;
    return finish(std::move(out), false);
}

}  // namespace nf::bnf
