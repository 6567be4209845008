#include "classgroup/realq.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "classgroup/lattice.hpp"
#include "arith/fixed.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "core/parallel.hpp"
#include "core/saturate.hpp"
#include "core/text.hpp"
#include "trace.hpp"

namespace classgroup::realq {

namespace {

constexpr double SQRT2 = 1.4142135623730951;
constexpr double LN2 = 0.6931471805599453;
// Batches of dependent rows tried per call, and the stride of their picks.
constexpr std::size_t BATCH_SIZES[] = {6, 12, 24};
constexpr std::uint64_t PICK_STRIDE = 7919;
// The least precision of a refreshed logarithm cache.
constexpr std::uint32_t CACHE_MIN_BITS = 200;
// Relation logarithms per task of a parallel loop.
constexpr std::size_t LOG_GRAIN = 16;
// Calibration precisions of the first batch.
constexpr std::uint32_t CALIBRATE_LOW = 48;
constexpr std::uint32_t CALIBRATE_HIGH = 112;
// Growth of the error bounds: per sum of terms, and per product with an exact integer.
constexpr double SUM_GROWTH = 1.000000000001;
constexpr double TERM_GROWTH = 1.000000000000001;
// Digits of an uncertified regulator; a certified one is evaluated again at a precision that
// gives as many (log2 10^21.5 bits below its relative error, plus guard bits).
constexpr std::size_t UNCERTIFIED_DIGITS = 20;
constexpr double REFINE_DIGITS_BITS = 71.5;
constexpr std::uint32_t REFINE_GUARD = 8;
// A ratio h R / estimate above this ends the attempt.
constexpr double RHO_GIVE_UP = 64;

std::uint64_t bitlen(const BigInt& x) { return x.bits(); }

BigInt big_gcd(const BigInt& d, const std::vector<BigInt>& v) {
    BigInt g = d.abs();
    for (const BigInt& x : v) g = g.gcd(x);
    return g;
}

std::string exp6(double x) { return qn::exponent_form(x, 6); }

}  // namespace

BigInt elem_log(const relations::GeneratorList& gens, const BigInt& D, const BigInt& S, std::uint32_t b) {
    // ln|(A + sqrt D)/(A - sqrt D)| = ln((A + sqrt D)^2 / |A^2 - D|) for A = |B|, negated for
    // B < 0: one logarithm of y = floor((A 2^b + S)^2 / |A^2 - D|) 2^-b, where S has an error
    // below one unit and the division and the shift add one more; y >= 2^b since
    // (A + sqrt D)^2 >= |A^2 - D|.
    BigInt acc(0), num, y;
    for (const auto& [B, e] : gens) {
        const BigInt A = BigInt(B).abs();
        num = (A << b) + S;
        bigint::mul_into(y.raw(), num.raw(), num.raw());
        const BigInt q = (A * A - D).abs();
        mpz_tdiv_q(y.raw(), y.raw(), q.raw());
        mpz_fdiv_q_2exp(y.raw(), y.raw(), b);
        BigInt v = real::ln_fixed(y, b);
        if (B < 0) v = -v;
        mpz_addmul(acc.raw(), v.raw(), BigInt(e).raw());
    }
    return acc;
}

namespace {

// Brings the cache to at least h bits (a quarter more than asked, and at least enough for the
// calibration and the usual working precisions, which are then served by shifts) and to
// every relation.
void refresh(LogCache& cache, const BigInt& D, std::span<const relations::GeneratorList> gens, std::size_t N,
             std::uint32_t h) {
    qn::check(gens.size() >= N, "one generator list per relation");
    std::size_t from = cache.logs.size();
    if (h > cache.bits) {
        cache.bits = std::max(h + h / 4, CACHE_MIN_BITS);
        from = 0;
    }
    if (from < N) {
        // Independent logarithms, written by index: the same values on any number of threads.
        const BigInt S = real::sqrt_fixed(D, cache.bits);
        cache.logs.resize(N);
        qn::parallel_for(from, N, [&](std::size_t i) { cache.logs[i] = elem_log(gens[i], D, S, cache.bits); }, LOG_GRAIN);
    }
    qn::check(cache.logs.size() >= N, "the logarithm cache covers every relation");
}

// The cached relation logarithms carried through the row operations of the elimination: entry
// i is the logarithm of the product of relations that row i has become.
std::vector<BigInt> carried(const LogCache& cache, const linalg::Eliminated& el, std::size_t N) {
    std::vector<BigInt> T(cache.logs.begin(), cache.logs.begin() + static_cast<std::ptrdiff_t>(N));
    linalg::replay(el, T);
    return T;
}

// The units of a batch from the carried logarithms at `bits`, each brought to h bits at the end.
UnitLogs units_from(const std::vector<BigInt>& T, std::uint32_t bits, const linalg::Eliminated& el,
                    std::span<const std::size_t> indep, const KernelBatch& batch, std::uint32_t h) {
    const std::uint32_t shift = bits - h;
    UnitLogs out;
    for (std::size_t p : el.zero_rows) out.logs.push_back(T.at(p) >> shift);
    out.zero_count = out.logs.size();
    for (std::size_t j = 0; j < std::min(batch.lambda.size(), batch.picked.size()); ++j) {
        const auto& lam = batch.lambda[j];
        const BigInt g = big_gcd(batch.d, lam);
        if (g.is_zero()) continue;
        BigInt u(0);
        for (std::size_t l = 0; l < std::min(lam.size(), indep.size()); ++l) u += (lam[l] / g) * T.at(el.kept[indep[l]]);
        u -= (batch.d / g) * T.at(el.kept[batch.picked[j]]);
        out.logs.push_back(u >> shift);
    }
    return out;
}

}  // namespace

UnitLogs unit_logs(LogCache& cache, const BigInt& D, std::span<const relations::RelationRow> rows,
                   std::span<const relations::GeneratorList> gens, const linalg::Eliminated& el,
                   std::span<const std::size_t> indep, const KernelBatch& batch, std::uint32_t h) {
    refresh(cache, D, gens, rows.size(), h);
    return units_from(carried(cache, el, rows.size()), cache.bits, el, indep, batch, h);
}

namespace {

struct Attempt {
    LogCache& cache;
    const BigInt& D;
    std::span<const relations::RelationRow> rows;
    std::span<const relations::GeneratorList> gens;
    double hr_est;
    std::optional<double> lower;
    const linalg::Eliminated& el;
    std::span<const std::size_t> indep;
    std::uint64_t round;
    bool debug;
    trace::Clock clock;

    std::vector<KernelBatch> batches;
    std::uint32_t P = 0, tau = 0;

    // The carried logarithms of the current cache, recomputed when the cache is refreshed.
    std::vector<BigInt> carried_logs;
    std::uint32_t carried_bits = 0;

    UnitLogs logs(const KernelBatch& b, std::uint32_t h) {
        refresh(cache, D, gens, rows.size(), h);
        if (carried_bits != cache.bits || carried_logs.size() != rows.size()) {
            carried_logs = carried(cache, el, rows.size());
            carried_bits = cache.bits;
        }
        return units_from(carried_logs, cache.bits, el, indep, b, h);
    }
    std::string at() const { return " at " + qn::fixed_form(clock.ms(), 1) + " ms\n"; }

    std::optional<RealQuadratic> run();
    void calibrate(const KernelBatch& b, std::size_t k);
    // A unit logarithm L at some precision with its proven error E (in units of that precision).
    struct Unit {
        BigInt L;
        double E;
    };
    // A proven interval [lo, hi] around |X| (fixed point), with R_lo, R_hi for half of it.
    struct Interval {
        BigInt X, lo, hi;
        double R_lo = 0, R_hi = 0, w = 0;
        std::size_t digits = 0;
    };
    // A unit candidate: a cancelled row, or sum lambda_i (row rows[i]) - d (row rows.back()).
    struct UnitSpec {
        std::size_t zero_row;
        std::vector<BigInt> lambda;
        std::vector<std::size_t> rows;
        BigInt d;
    };
    std::vector<UnitSpec> unit_specs() const;
    // The units' logarithms at prec with proven error bounds; with coefficients, only those
    // with a non-zero coefficient (the others are left 0).
    std::vector<Unit> bounded_units(const std::vector<UnitSpec>& specs, std::uint32_t prec,
                                    const std::vector<BigInt>* coef) const;
    std::optional<Interval> combine(const std::vector<Unit>& units, const std::vector<BigInt>& coef, std::uint32_t prec,
                                    bool& imprecise) const;
    std::optional<RealQuadratic> certify(const BigInt& G, std::size_t k, const BigInt& heuristic_h);
};

void Attempt::calibrate(const KernelBatch& b, std::size_t k) {
    const UnitLogs u48 = logs(b, CALIBRATE_LOW), u112 = logs(b, CALIBRATE_HIGH);
    std::uint64_t lbits = 0, e48 = 0;
    for (const BigInt& u : u112.logs) lbits = std::max<std::uint64_t>(lbits, bitlen(u) > CALIBRATE_HIGH ? bitlen(u) - CALIBRATE_HIGH : 0);
    for (std::size_t i = 0; i < std::min(u48.logs.size(), u112.logs.size()); ++i) {
        const std::uint64_t e = bitlen((u48.logs[i] << (CALIBRATE_HIGH - CALIBRATE_LOW)) - u112.logs[i]);
        e48 = std::max<std::uint64_t>(e48, e > CALIBRATE_HIGH ? e - CALIBRATE_HIGH : 0);
    }
    const double tv = std::min(4294967295.0, std::max(1.0, static_cast<double>(lbits) - std::log2(std::max(hr_est / 1024, 0.5))));
    const auto t = static_cast<std::uint64_t>(tv);
    const std::uint64_t kb = std::bit_width(static_cast<std::uint64_t>(k) + 1);
    P = static_cast<std::uint32_t>(e48 + 2 * t + kb + 96);
    tau = static_cast<std::uint32_t>(e48 + 64);
    if (debug)
        trace::line("  kernel: det " + std::to_string(bitlen(b.d)) + " bits; |lambda| ~ 2^" + std::to_string(lbits) +
                    ", error at 48 bits ~ 2^" + std::to_string(e48) + ": precision " + std::to_string(P) + at());
}

std::optional<RealQuadratic> Attempt::run() {
    const std::size_t k = el.columns.size(), n = el.dense.size();
    std::vector<char> is_indep(n, 0);
    for (std::size_t i : indep) is_indep.at(i) = 1;
    std::vector<std::size_t> dependent;
    for (std::size_t i = 0; i < n; ++i)
        if (!is_indep[i]) dependent.push_back(i);
    const std::size_t m = dependent.size();
    // Without core columns the units come from the cancelled rows alone.
    if (m == 0 && k > 0) return std::nullopt;
    std::vector<std::vector<std::int64_t>> basis;
    for (std::size_t i : indep) basis.push_back(el.dense.at(i));

    std::optional<imag::LatticeGroup> group;
    std::optional<double> R_prev;
    std::uint64_t o = 0;
    for (std::size_t s : BATCH_SIZES) {
        KernelBatch b;
        std::vector<std::vector<std::int64_t>> picked_rows;
        for (std::size_t j = 0; j < s && m > 0; ++j) {
            const std::size_t pick = dependent[static_cast<std::size_t>(((o + j) * PICK_STRIDE) % m)];
            b.picked.push_back(pick);
            picked_rows.push_back(el.dense[pick]);
        }
        o += s;
        auto ker = linalg::kernel_crt(basis, picked_rows);
        b.d = std::move(ker.d);
        b.lambda = std::move(ker.v);
        batches.push_back(std::move(b));
        const KernelBatch& batch = batches.back();
        if (P == 0) calibrate(batch, k);
        const UnitLogs U = logs(batch, P);
        const BigInt quarter = BigInt(1) << (P - 2);
        std::vector<BigInt> kept;
        for (const BigInt& L : U.logs)
            if (L.cmp_abs(quarter) > 0) kept.push_back(L);
        if (kept.empty()) continue;

        const BigInt T = BigInt(1) << tau;
        const BigInt four_T = T * BigInt(4);
        std::optional<BigInt> G;
        for (const BigInt& L : kept) {
            const BigInt a = L.abs();
            if (a <= four_T) continue;
            if (!G) {
                G = a;
                continue;
            }
            BigInt x = a, y = *G, s0(0), s1(1), t0(1), t1(0);
            for (;;) {
                auto [q, r] = x.div_mod_floor(y);
                BigInt s2 = q * s1 + s0, t2 = q * t1 + t0;
                s0 = std::move(s1);
                s1 = std::move(s2);
                t0 = std::move(t1);
                t1 = std::move(t2);
                const BigInt e = a * t1 - s1 * *G;
                if (e.abs() <= BigInt(2) * (s1.abs() + t1.abs()) * T) {
                    G = (*G + (t1 >> 1)).div_mod_floor(t1).first;
                    break;
                }
                x = std::move(y);
                y = std::move(r);
            }
        }
        const BigInt Rfix = G ? (*G >> 1) : BigInt(0);
        const double Rf = real::to_f64(Rfix, P);
        bool verified = Rf > 0.48;
        if (verified) {
            const BigInt half = *G >> 1, limit = BigInt(1) << (P - 20);
            for (const BigInt& L : kept) {
                const BigInt q = (L + half).div_mod_floor(*G).first;
                if ((L - q * *G).cmp_abs(limit) > 0) {
                    verified = false;
                    break;
                }
            }
        }
        if (debug)
            trace::line("  precision " + std::to_string(P) + ": " + std::to_string(kept.size()) + " units (" +
                        std::to_string(U.zero_count) + " from zero rows), R* = " + exp6(Rf) + " (h R est " +
                        exp6(hr_est) + ")" + (verified ? "" : " NOT VERIFIED") + at());
        if (!verified) {
            P *= 2;
            continue;
        }
        if (!group) {
            group = imag::lattice_group_impl(el.dense, k, indep, hr_est * SQRT2 / Rf, std::nullopt, round, debug, false);
            if (!group) return std::nullopt;
        }
        const double rho = group->h.to_f64() * Rf / hr_est;
        if (debug) trace::line("  h* R* / est " + qn::fixed_form(rho, 4) + at());
        if (rho > SQRT2) {
            if (rho > RHO_GIVE_UP) return std::nullopt;
            if (R_prev && std::fabs(*R_prev - Rf) <= 1e-9 * Rf) return std::nullopt;
            R_prev = Rf;
            continue;
        }
        RealQuadratic answer{group->cyc, group->h, Rfix, Rf, UNCERTIFIED_DIGITS, P, false};
        if (!lower) return answer;
        if (auto c = certify(*G, k, group->h)) return c;
        return answer;
    }
    return std::nullopt;
}

std::vector<Attempt::UnitSpec> Attempt::unit_specs() const {
    std::vector<UnitSpec> specs;
    for (std::size_t p : el.zero_rows) specs.push_back({p, {}, {}, BigInt(0)});
    const std::size_t k = el.columns.size();
    for (const KernelBatch& b : batches) {
        for (std::size_t j = 0; j < std::min(b.lambda.size(), b.picked.size()); ++j) {
            const BigInt g = big_gcd(b.d, b.lambda[j]);
            if (g.is_zero()) continue;
            UnitSpec u{SIZE_MAX, {}, {}, b.d / g};
            const std::size_t terms = std::min(b.lambda[j].size(), k);
            for (std::size_t i = 0; i < terms; ++i) {
                u.lambda.push_back(b.lambda[j][i] / g);
                u.rows.push_back(el.kept[indep[i]]);
            }
            // The dependency is checked exactly before its unit is trusted.
            bool holds = true;
            for (std::size_t c = 0; c < k && holds; ++c) {
                BigInt sum(0);
                for (std::size_t i = 0; i < terms; ++i) sum += u.lambda[i] * BigInt(el.dense[indep[i]][c]);
                holds = sum == u.d * BigInt(el.dense[b.picked[j]][c]);
            }
            if (!holds) continue;
            u.rows.push_back(el.kept[b.picked[j]]);
            specs.push_back(std::move(u));
        }
    }
    return specs;
}

std::vector<Attempt::Unit> Attempt::bounded_units(const std::vector<UnitSpec>& specs, std::uint32_t prec,
                                                  const std::vector<BigInt>* coef) const {
    const std::size_t N = rows.size();
    // With coefficients given, only the relations behind the units that take part are
    // evaluated: the row operations carry values from pivots to rows, so a row depends on the
    // pivots used on it and, recursively, on theirs.
    std::vector<char> needed(N, coef == nullptr);
    if (coef) {
        for (std::size_t j = 0; j < specs.size(); ++j) {
            if ((*coef)[j].is_zero()) continue;
            if (specs[j].zero_row != SIZE_MAX) needed[specs[j].zero_row] = 1;
            for (std::size_t r : specs[j].rows) needed[r] = 1;
        }
        for (std::size_t i = el.ops.size(); i-- > 0;)
            if (needed[el.ops[i].z]) needed[el.ops[i].pivot] = 1;
    }
    const BigInt S = real::sqrt_fixed(D, prec);
    // A cached logarithm at cache.bits > prec, shifted down, is within (E + 4)/2^(cache.bits - prec)
    // + 1 <= E units of the true value, E >= 26 being the bound below for a fresh one.
    const bool from_cache = cache.bits > prec && cache.logs.size() >= N;
    std::vector<BigInt> logs(N);
    std::vector<double> err(N, 0.0);
    for (std::size_t i = 0; i < N; ++i) {
        if (!needed[i]) continue;
        double e = 0;
        for (const auto& [B, x] : gens[i]) {
            const BigInt Bb(B);
            const double a = static_cast<double>(bitlen((Bb.abs() << prec) + S)) - 1;
            const BigInt q = (Bb * Bb - D).abs();
            const double c = q.is_zero() ? 1.0 : static_cast<double>(bitlen(q)) - 1;
            e += std::fabs(static_cast<double>(x)) * (4 * std::fabs(a - static_cast<double>(prec)) + 26 + 2 * std::fabs(c));
        }
        err[i] = SUM_GROWTH * e;
    }
    qn::parallel_for(0, N, [&](std::size_t i) {
        if (needed[i]) logs[i] = from_cache ? cache.logs[i] >> (cache.bits - prec) : elem_log(gens[i], D, S, prec);
    }, LOG_GRAIN);
    // The row operations of the elimination, on the rows that matter, with the growth of the
    // error bounds that linalg::replay applies.
    BigInt t;
    for (const auto& op : el.ops) {
        if (!needed[op.z]) continue;
        bigint::w64::mul_i64(t.raw(), logs[op.pivot].raw(), op.m);
        logs[op.z] -= t;
        err[op.z] = (std::fabs(static_cast<double>(op.m)) * err[op.pivot] + err[op.z]) * linalg::BOUND_GROWTH;
    }
    std::vector<Unit> units;
    for (std::size_t j = 0; j < specs.size(); ++j) {
        const UnitSpec& u = specs[j];
        if (coef && (*coef)[j].is_zero()) {
            units.push_back({BigInt(0), 0});
            continue;
        }
        if (u.zero_row != SIZE_MAX) {
            units.push_back({logs[u.zero_row], err[u.zero_row]});
            continue;
        }
        BigInt L(0);
        double E = 0;
        for (std::size_t i = 0; i < u.lambda.size(); ++i) {
            L += u.lambda[i] * logs[u.rows[i]];
            E += real::to_f64(u.lambda[i].abs(), 0) * TERM_GROWTH * err[u.rows[i]];
        }
        const std::size_t r = u.rows.back();
        L -= u.d * logs[r];
        E += real::to_f64(u.d.abs(), 0) * TERM_GROWTH * err[r];
        units.push_back({std::move(L), SUM_GROWTH * E});
    }
    return units;
}

std::optional<Attempt::Interval> Attempt::combine(const std::vector<Unit>& units, const std::vector<BigInt>& coef,
                                                  std::uint32_t prec, bool& imprecise) const {
    Interval iv;
    double sum = 0;
    for (std::size_t j = 0; j < units.size(); ++j) {
        if (coef[j].is_zero()) continue;
        iv.X += coef[j] * units[j].L;
        sum += real::to_f64(coef[j].abs(), 0) * units[j].E * TERM_GROWTH;
    }
    const double EX = SUM_GROWTH * sum;
    if (!std::isfinite(EX)) {
        imprecise = true;
        return std::nullopt;
    }
    const double lg = std::ceil(std::log2(std::max(EX, 1.0)));
    const std::uint64_t sh = lg > 52 ? static_cast<std::uint64_t>(lg) - 52 : 0;
    const double q = std::ceil(std::ldexp(EX, -static_cast<int>(sh)));
    const std::uint64_t Eint = qn::saturating_u64(q);
    const BigInt Eb = ((BigInt(Eint) + BigInt(1)) << sh) + BigInt(1);
    const BigInt absX = iv.X.abs();
    if (absX <= Eb * BigInt(2)) {
        imprecise = true;
        return std::nullopt;
    }
    iv.lo = absX - Eb;
    iv.hi = absX + Eb;
    iv.R_lo = 0.5 * real::to_f64(iv.lo, prec);
    iv.R_hi = 0.5 * real::to_f64(iv.hi, prec) * 1.00000000000001;
    const double w = 1.000000001 * real::to_f64(iv.hi - iv.lo, 0) / real::to_f64(iv.lo + iv.hi, 0);
    double y = std::floor(-std::log10(std::exp2(-0.9 * static_cast<double>(prec)) + w));
    if (std::isnan(y)) y = 0;
    iv.digits = static_cast<std::size_t>(std::min(20.0, std::max(1.0, y - 1)));
    iv.w = w;
    return iv;
}

std::optional<RealQuadratic> Attempt::certify(const BigInt& G, std::size_t k, const BigInt& heuristic_h) {
    // The multiples k_j of G come from the units' logarithms as computed so far (the carried
    // relation logarithms); only the units that end up in the combination are then evaluated
    // again with proven error bounds, and only the relations behind them.
    const auto specs = unit_specs();
    std::vector<BigInt> approx;
    for (const UnitSpec& u : specs) {
        BigInt L(0);
        if (u.zero_row != SIZE_MAX) {
            L = carried_logs.at(u.zero_row);
        } else {
            for (std::size_t i = 0; i < u.lambda.size(); ++i) L += u.lambda[i] * carried_logs.at(u.rows[i]);
            L -= u.d * carried_logs.at(u.rows.back());
        }
        approx.push_back(L >> (carried_bits - P));
    }
    // One unit from all of them: coefficients c_j with sum c_j k_j = gcd of the multiples k_j
    // of G. The multiples are reduced against each other as in Euclid's algorithm (the largest
    // by the nearest multiple of the smallest), which keeps the coefficients, and with them
    // the error of the combined unit, about as small as the multiples themselves; extending
    // the gcd one unit at a time instead multiplies the coefficients at every step.
    bool imprecise = false;
    std::optional<Interval> iv;
    std::vector<BigInt> coef(specs.size());
    std::vector<Unit> units;
    if (!G.is_zero()) {
        const BigInt Gh = G >> 1;
        struct Combination {
            BigInt k;
            std::vector<BigInt> c;
        };
        std::vector<Combination> work;
        for (std::size_t j = 0; j < specs.size(); ++j) {
            BigInt kj = (approx[j] + Gh).div_mod_floor(G).first;
            if (kj.is_zero()) continue;
            std::vector<BigInt> c(specs.size());
            c[j] = BigInt(1);
            work.push_back({std::move(kj), std::move(c)});
        }
        while (work.size() > 1) {
            interrupt::poll();
            std::size_t a = 0;
            for (std::size_t i = 1; i < work.size(); ++i)
                if (work[i].k.cmp_abs(work[a].k) < 0) a = i;
            const BigInt ka = work[a].k, half = ka.abs() >> 1;
            for (std::size_t i = 0; i < work.size(); ++i) {
                if (i == a) continue;
                // The nearest quotient: |k_i - q k_a| <= |k_a| / 2.
                const BigInt q = (work[i].k + (ka.is_negative() ? -half : half)).div_mod_floor(ka).first;
                if (q.is_zero()) continue;
                work[i].k -= q * ka;
                for (std::size_t j = 0; j < coef.size(); ++j)
                    if (!work[a].c[j].is_zero()) work[i].c[j] -= q * work[a].c[j];
            }
            std::erase_if(work, [](const Combination& w) { return w.k.is_zero(); });
        }
        if (!work.empty()) {
            coef = std::move(work[0].c);
            units = bounded_units(specs, P, &coef);
            iv = combine(units, coef, P, imprecise);
        }
    }
    if (!iv) {
        if (debug) {
            double worst = -INFINITY;
            for (const Unit& u : units) worst = std::max(worst, std::log2(u.E));
            trace::line("  certificate: no unit with a proven bound (" + std::to_string(specs.size()) +
                        " units, worst error 2^" + trace::shortest(worst) + " units" + (imprecise ? ", imprecise" : "") +
                        ")\n");
        }
        return std::nullopt;
    }
    imag::LatticeGroup cert{BigInt(1), {}};
    if (k > 0) {
        auto g = imag::lattice_group_impl(el.dense, k, indep, 2 * std::exp(*lower) / iv->R_hi, std::nullopt, round, debug,
                                          true);
        if (!g) return std::nullopt;
        cert = std::move(*g);
    }
    const bool holds = real::ln_big(cert.h) + std::log(iv->R_hi) < *lower + LN2 - 1e-12;
    if (debug)
        trace::line("  certificate: R in [" + qn::exponent_form(iv->R_lo, 12) + ", " + qn::exponent_form(iv->R_hi, 12) +
                    "], h* " + cert.h.to_string() + " (heuristic " + heuristic_h.to_string() + "): " +
                    (holds ? "holds" : "failed") + "\n");
    if (!holds) return std::nullopt;
    RealQuadratic out;
    out.cyc = std::move(cert.cyc);
    out.h = std::move(cert.h);
    out.regulator = iv->X.abs() >> 1;
    out.regulator_approx = real::to_f64(out.regulator, P);
    out.bits = P;
    out.certified = true;
    out.digits = iv->digits;
    // The unit is now known to be fundamental, and its logarithm is an exact combination of
    // relation logarithms: evaluated again at a higher precision it gives all the digits the
    // uncertified answer would print, still with a proven error.
    if (out.digits < UNCERTIFIED_DIGITS) {
        const double more = std::log2(iv->w) + REFINE_DIGITS_BITS;
        const std::uint32_t P2 = P + static_cast<std::uint32_t>(std::max(0.0, std::ceil(more))) + REFINE_GUARD;
        bool ignored = false;
        {
            const auto units2 = bounded_units(specs, P2, &coef);
            if (const auto iv2 = combine(units2, coef, P2, ignored); iv2 && iv2->digits > out.digits &&
                                                                        iv2->R_lo >= iv->R_lo && iv2->R_hi <= iv->R_hi) {
                out.regulator = iv2->X.abs() >> 1;
                out.regulator_approx = real::to_f64(out.regulator, P2);
                out.bits = P2;
                out.digits = iv2->digits;
            }
        }
    }
    return out;
}

}  // namespace

std::optional<RealQuadratic> try_lattice(LogCache& cache, const BigInt& D, std::span<const relations::RelationRow> rows,
                                         std::span<const relations::GeneratorList> gens, double hr_est,
                                         std::optional<double> log_hr_lower,
                                         const linalg::Eliminated& el, std::span<const std::size_t> indep,
                                         std::uint64_t round, bool debug) {
    qn::check(!el.empty_column, "the lattice step needs a complete elimination");
    Attempt a{cache, D, rows, gens, hr_est, log_hr_lower, el, indep, round, debug, {}, {}, 0, 0, {}, 0};
    return a.run();
}

}  // namespace classgroup::realq
