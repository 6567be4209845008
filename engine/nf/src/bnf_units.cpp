// The algebra of one round of the class-group computation: the class group of the relation
// lattice, the units from the kernel of the core rows and their logarithms at a working
// precision calibrated from the error at 48 bits, the unit lattice and the regulator, the
// check of h R against the analytic estimate, and the certificate where a lower bound exists.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "arith/fixed.hpp"
#include "bnf_internal.hpp"
#include "classgroup/lattice.hpp"
#include "classgroup/linalg.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"

namespace nf::bnf {

namespace {

using real::to_f64;

constexpr double SQRT2 = 1.4142135623730951;
constexpr double LN2 = 0.6931471805599453;

// Rounding to the nearest integer, halves away from zero.
BigInt round_rational(const Rational& x) {
    const Rational half = Rational::ratio(1, 2);
    return x.is_negative() ? -((-x) + half).floor() : (x + half).floor();
}

}  // namespace

std::optional<UnitResult> try_units(const Field& field, const AlgebraInput& in, UnitLogCache& cache) {
    const auto start = std::chrono::steady_clock::now();
    const auto ms = [&] {
        return qn::fixed_form(std::max(0.0, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count()), 1);
    };
    const auto group = [&](double bound, bool proof) -> std::optional<classgroup::imag::LatticeGroup> {
        if (in.k == 0) return classgroup::imag::LatticeGroup{BigInt(1), {}};
        return classgroup::imag::lattice_group_impl(in.core_rows, in.k, in.independent, bound, std::nullopt, in.round,
                                                    in.debug, proof);
    };
    if (in.r == 0) {
        auto g = group(in.hr_est * SQRT2, false);
        if (!g) return std::nullopt;
        const double ratio = g->h.to_f64() / in.hr_est;
        if (in.debug) std::fprintf(stderr, "  h* / est %s\n", qn::fixed_form(ratio, 4).c_str());
        if (!(ratio <= SQRT2)) return std::nullopt;
        UnitResult out{g->cyc, g->h, BigInt(1), 1.0, 20, 0, false};
        if (in.lower) {
            auto proven = group(2 * std::exp(*in.lower), true);
            if (proven && real::ln_big(proven->h) < *in.lower + LN2 - 1e-12) {
                out.cyc = proven->cyc;
                out.h = proven->h;
                out.certified = true;
            }
        }
        return out;
    }
    const std::size_t r = in.r;
    std::vector<bool> is_independent(in.core_rows.size(), false);
    for (const auto i : in.independent) is_independent[i] = true;
    std::vector<std::size_t> dependent;
    for (std::size_t i = 0; i < in.core_rows.size(); ++i)
        if (!is_independent[i]) dependent.push_back(i);
    std::vector<std::vector<std::int64_t>> A;
    for (const auto i : in.independent) A.push_back(in.core_rows[i]);
    const std::size_t ndep = dependent.size();
    std::size_t capacity = r + 6;
    std::uint32_t p = 0, t = 0;
    std::optional<classgroup::imag::LatticeGroup> heuristic;
    std::optional<double> previous;
    int attempts = 0;
    // The number of candidates of the last pass when they spanned fewer than r dimensions.
    std::optional<std::size_t> short_before;
    for (int pass = 0; pass < 12; ++pass) {
        interrupt::poll();
        BigInt d(1);
        std::vector<std::vector<BigInt>> V;
        std::vector<std::size_t> S;
        std::size_t m = 0;
        if (in.k > 0) {
            if (ndep == 0) {
                d = classgroup::linalg::det_crt_impl(A, A.size(), false).abs();
            } else {
                m = std::min(ndep, capacity);
                std::vector<std::vector<std::int64_t>> B;
                for (std::size_t j = 0; j < m; ++j) {
                    S.push_back(dependent[(7919 * j) % ndep]);
                    B.push_back(in.core_rows[S.back()]);
                }
                auto kr = classgroup::linalg::kernel_crt(A, B);
                d = std::move(kr.d);
                V = std::move(kr.v);
            }
        }
        if (d.is_zero()) return std::nullopt;
        const auto logs = [&](std::uint32_t bits) {
            return unit_logs(field, in.rows, in.elems, in.n_fb, in.core, in.independent, d, V, S, r, bits, cache);
        };
        if (p == 0) {
            const auto cal = calibration_logs(field, in.rows, in.elems, in.n_fb, in.core, in.independent, d, V, S, r, cache);
            if (!cal) return std::nullopt;
            const FixedRows& hi = cal->high;
            std::int64_t lambda = 0, eps = 0;
            for (const auto& v : hi)
                for (const auto& x : v) lambda = std::max(lambda, static_cast<std::int64_t>(x.abs().bits()) - 112);
            // Without the list at 48 bits every entry is within 1 of its entry at 112 bits: eps is 0.
            if (cal->low) {
                const FixedRows& lo = *cal->low;
                for (std::size_t i = 0; i < std::min(lo.size(), hi.size()); ++i)
                    for (std::size_t j = 0; j < std::min(lo[i].size(), hi[i].size()); ++j)
                        eps = std::max(eps, static_cast<std::int64_t>(((lo[i][j] << 64) - hi[i][j]).abs().bits()) - 112);
            }
            p = static_cast<std::uint32_t>(eps + 3 * lambda + 128);
            t = static_cast<std::uint32_t>(eps + 64);
            if (in.debug)
                std::fprintf(stderr, "  kernel: det %llu bits; |lambda| ~ 2^%lld, error at 48 bits ~ 2^%lld: precision %u at %s ms\n",
                             static_cast<unsigned long long>(d.bits()), static_cast<long long>(lambda),
                             static_cast<long long>(eps), p, ms().c_str());
        }
        const auto C = logs(p);
        if (!C) return std::nullopt;
        const BigInt tol = BigInt(1) << t;
        std::vector<char> member;
        bool short_of_rank = false;
        const auto lattice = unit_lattice(*C, r, tol, p, &member, &short_of_rank);
        if (!lattice) {
            if (in.debug) std::fprintf(stderr, "  precision %u: %zu units, no unit lattice at %s ms\n", p, C->size(), ms().c_str());
            // With as many candidates the next pass takes the same units at a higher precision.
            // When every one vanishes to within the tolerance (2^-58 or less) they are roots of
            // unity: a unit of infinite order has a logarithm of at least 1 / (52 n^2 log 6n) at
            // some place (Blanksby and Montgomery's bound on its Mahler measure), far above it.
            // No precision makes a lattice of them.
            const BigInt zero = tol << 6;
            const bool vanish = std::all_of(C->begin(), C->end(), [&](const std::vector<BigInt>& v) {
                return std::all_of(v.begin(), v.end(), [&](const BigInt& x) { return x.abs() <= zero; });
            });
            if (C->size() >= 4 * r + 8 && vanish) return std::nullopt;
            // The same candidates short of rank r at two precisions in a row: they lack a unit,
            // not digits (the precision already exceeds the calibrated error by 2^64 and more, so
            // an independent unit would pass the independence test by far), and each further
            // pass costs more than the last. More relations give more units.
            if (short_of_rank && short_before == C->size()) return std::nullopt;
            short_before = short_of_rank ? std::optional<std::size_t>(C->size()) : std::nullopt;
            if (C->size() < 4 * r + 8) capacity *= 2;
            p = p / 2 * 3 + (p % 2) * 3 / 2;
            continue;
        }
        const auto& [basis, det] = *lattice;
        const BigInt reg = det >> (static_cast<std::uint64_t>(p) * (r - 1));
        const double R = to_f64(reg, p);
        const auto inverse = inverse_f64(basis, p);
        bool verified = R > 0.2;
        const BigInt T64 = tol << 6;
        for (std::size_t i = 0; verified && i < C->size(); ++i) {
            // The candidates that unit_lattice found numerically zero, or in the lattice of
            // this basis with this inverse, pass the same tests here.
            if (member[i] != 0) continue;
            const auto& v = (*C)[i];
            bool small = true;
            for (const auto& x : v) small = small && mpz_cmpabs(x.raw(), T64.raw()) <= 0;
            if (small) continue;
            if (inverse && in_lattice_f64(basis, *inverse, v, tol, p)) continue;
            const auto c = solve_rows(basis, v);
            bool ok = c.has_value();
            if (ok)
                for (const auto& ci : *c) {
                    const double dist = std::abs((ci - Rational(round_rational(ci))).to_f64());
                    ok = ok && dist < 1e-6;
                }
            verified = ok;
        }
        if (in.debug)
            std::fprintf(stderr, "  precision %u: %zu units, R* = %s (h R est %s)%s at %s ms\n", p, C->size(),
                         qn::exponent_form(R, 6).c_str(), qn::exponent_form(in.hr_est, 6).c_str(), verified ? "" : " NOT VERIFIED", ms().c_str());
        if (!verified) {
            p *= 2;
            continue;
        }
        if (!heuristic) {
            heuristic = group(in.hr_est * SQRT2 / R, false);
            if (!heuristic) return std::nullopt;
        }
        const double ratio = heuristic->h.to_f64() * R / in.hr_est;
        if (in.debug) std::fprintf(stderr, "  h* R* / est %s at %s ms\n", qn::fixed_form(ratio, 4).c_str(), ms().c_str());
        const UnitResult uncertified{heuristic->cyc, heuristic->h, reg, R, 20, p, false};
        if (ratio <= SQRT2) {
            if (!in.lower) return uncertified;
            const PassData data{&A, &d, &V, &S, &basis, p, *in.lower + LN2 - 1e-12, 2 * std::exp(*in.lower),
                                heuristic->h, start};
            bool retry = false;
            if (auto certified = certificate(field, in, data, retry)) return certified;
            if (retry && attempts < 2) {
                ++attempts;
                p *= 2;
                continue;
            }
            return uncertified;
        }
        if (ratio > 1e12) return std::nullopt;
        if (previous && std::abs(*previous - R) <= 1e-9 * R) return std::nullopt;
        if (m >= ndep) return std::nullopt;
        capacity *= 2;
        previous = R;
    }
    return std::nullopt;
}

}  // namespace nf::bnf
