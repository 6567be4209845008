// Logarithms of units: the log embeddings of the relation elements, cached per precision,
// combined along the structured elimination (the relations that it reduces to zero are units)
// and along the kernel lattice of the dependent core rows over the independent ones. The
// calibration of try_units asks for them at 48 and 112 bits; from the 112-bit ones and error
// bounds it can show the 48-bit ones to agree within 1 without computing them.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "arith/fixed.hpp"
#include "bnf_internal.hpp"
#include "classgroup/linalg.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"

namespace nf::bnf {

namespace {

using real::to_f64;

// What the unit logarithms of one call read: the elimination of the rows (kept in the cache,
// since every precision of a pass and every pass of a round repeats it), the kernel units, and
// the relations whose logarithms some unit reads.
struct UnitPlan {
    const classgroup::linalg::Eliminated* el;
    const std::vector<std::vector<BigInt>>* units;
    std::vector<char> need;
};

UnitPlan plan_units(std::span<const Row> rows, std::size_t n, std::size_t ncols, std::span<const std::size_t> core,
                    std::span<const std::size_t> diag, const BigInt& d, const std::vector<std::vector<BigInt>>& kernel,
                    std::span<const std::size_t> owners, UnitLogCache& cache) {
    if (!cache.eliminated || cache.ncols != ncols || !std::equal(rows.begin(), rows.end(), cache.rows.begin(), cache.rows.end())) {
        cache.eliminated = classgroup::linalg::eliminate_tracked(ncols, rows);
        cache.ncols = ncols;
        cache.rows.assign(rows.begin(), rows.end());
    }
    const classgroup::linalg::Eliminated& el = *cache.eliminated;
    qn::check(el.kept.size() == core.size() && std::equal(core.begin(), core.end(), el.kept.begin()),
              "the same elimination gave another core");
    if (!cache.kernel_units || cache.kernel_modulus != d || cache.kernel_input != kernel) {
        cache.kernel_units = zlin::kernel_lattice(kernel, d);
        cache.kernel_input = kernel;
        cache.kernel_modulus = d;
    }
    const std::vector<std::vector<BigInt>>& units = *cache.kernel_units;
    // The rows whose logarithms the units read: the zero rows and, when there are kernel
    // units, the core rows they combine; then, from the last row operation back, the pivot of
    // every operation on a row already needed. The other rows' logarithms are never read.
    std::vector<char> need(n, 0);
    for (const std::size_t z : el.zero_rows) need[z] = 1;
    if (!units.empty()) {
        for (const std::size_t r : diag) need[core[r]] = 1;
        for (std::size_t s = 0; s < std::min(kernel.size(), owners.size()); ++s) need[core[owners[s]]] = 1;
    }
    for (std::size_t i = el.ops.size(); i-- > 0;)
        if (need[el.ops[i].z]) need[el.ops[i].pivot] = 1;
    return {&el, &units, std::move(need)};
}

// r -= a w, on the scratch t where a word is narrower than 64 bits.
void submul_u64(mpz_ptr r, mpz_srcptr a, std::uint64_t w, mpz_ptr t) {
    if constexpr (bigint::w64::LONG_WORDS) {
        mpz_submul_ui(r, a, static_cast<unsigned long>(w));
    } else {
        bigint::w64::mul(t, a, w);
        mpz_sub(r, r, t);
    }
}

// The exponent sums q_r = (sum_t x_t kernel_t[r]) / d of a kernel unit x over the diagonal
// relations (exact quotients).
std::vector<BigInt> diagonal_powers(const std::vector<BigInt>& x, std::size_t ndiag, const BigInt& d,
                                    const std::vector<std::vector<BigInt>>& kernel) {
    std::vector<BigInt> q(ndiag);
    for (std::size_t r = 0; r < ndiag; ++r) {
        BigInt s(0);
        for (std::size_t t = 0; t < kernel.size(); ++t) s += x[t] * kernel[t][r];
        q[r] = s / d;
    }
    return q;
}

// The unit log vectors (w entries) from the log vectors L of the needed relations: the row
// operations of the elimination replayed on them, the zero rows, then the kernel units.
std::vector<std::vector<BigInt>> combine_units(const UnitPlan& plan, std::vector<std::vector<BigInt>> L,
                                               std::span<const std::size_t> core, std::span<const std::size_t> diag,
                                               const BigInt& d, const std::vector<std::vector<BigInt>>& kernel,
                                               std::span<const std::size_t> owners, std::size_t w) {
    const classgroup::linalg::Eliminated& el = *plan.el;
    BigInt t;
    for (std::size_t i = 0; i < el.ops.size(); ++i) {
        interrupt::poll_every(i, 255);
        const auto& op = el.ops[i];
        if (!plan.need[op.z]) continue;
        auto& tz = L[op.z];
        const auto& tp = L[op.pivot];
        if (op.m > 0) {
            for (std::size_t j = 0; j < std::min(tz.size(), tp.size()); ++j)
                submul_u64(tz[j].raw(), tp[j].raw(), static_cast<std::uint64_t>(op.m), t.raw());
        } else {
            for (std::size_t j = 0; j < std::min(tz.size(), tp.size()); ++j)
                bigint::w64::addmul(tz[j].raw(), tp[j].raw(), 0 - static_cast<std::uint64_t>(op.m));
        }
    }
    std::vector<std::vector<BigInt>> out;
    // Zero rows are never core rows, which the kernel units read below.
    for (const std::size_t z : el.zero_rows) out.push_back(std::move(L[z]));
    for (const auto& x : *plan.units) {
        std::vector<BigInt> acc(w, BigInt(0));
        const std::vector<BigInt> q = diagonal_powers(x, diag.size(), d, kernel);
        for (std::size_t r = 0; r < diag.size(); ++r) {
            if (q[r].is_zero()) continue;
            const auto& Lj = L[core[diag[r]]];
            for (std::size_t i = 0; i < std::min(Lj.size(), w); ++i) acc[i] += q[r] * Lj[i];
        }
        for (std::size_t s = 0; s < std::min(kernel.size(), owners.size()); ++s) {
            if (x[s].is_zero()) continue;
            const auto& Lj = L[core[owners[s]]];
            for (std::size_t i = 0; i < std::min(Lj.size(), w); ++i) acc[i] -= x[s] * Lj[i];
        }
        out.push_back(std::move(acc));
    }
    return out;
}

}  // namespace

std::optional<std::vector<std::vector<BigInt>>> unit_logs(const Field& field, std::span<const Row> rows,
                                                          std::span<const Elem> elems, std::size_t ncols,
                                                          std::span<const std::size_t> core,
                                                          std::span<const std::size_t> diag, const BigInt& d,
                                                          const std::vector<std::vector<BigInt>>& kernel,
                                                          std::span<const std::size_t> owners, std::size_t rank,
                                                          std::uint32_t bits, UnitLogCache& cache) {
    const std::size_t n = elems.size();
    const Order& o = field.order;
    const UnitPlan plan = plan_units(rows, n, ncols, core, diag, d, kernel, owners, cache);
    if (!cache.at || cache.bits < bits) {
        const std::uint32_t Q = bits + bits / 4 + 16;
        auto at = field.emb.roots_hp(o.f(), Q);
        if (!at) return std::nullopt;
        cache.bits = Q;
        cache.at = std::move(at).value();
        cache.logs.clear();
    }
    if (cache.logs.size() < n) cache.logs.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        if (!plan.need[j] || !cache.logs[j].empty()) continue;
        interrupt::poll();
        cache.logs[j] = field.emb.log_embedding(o, elems[j], *cache.at, cache.bits);
    }
    const std::uint32_t shift = cache.bits - bits;
    std::vector<std::vector<BigInt>> L(n);
    for (std::size_t j = 0; j < n; ++j) {
        if (!plan.need[j]) continue;
        const auto& from = cache.logs[j];
        L[j].resize(from.size());
        for (std::size_t i = 0; i < from.size(); ++i) mpz_fdiv_q_2exp(L[j][i].raw(), from[i].raw(), shift);
    }
    const std::size_t w = field.emb.r1 + field.emb.r2;
    std::vector<std::vector<BigInt>> out = combine_units(plan, std::move(L), core, diag, d, kernel, owners, w);
    const std::size_t zero_units = plan.el->zero_rows.size();
    if (qn::env_switch("TLX_CHECK")) {
        const auto worst = [&](std::size_t from, std::size_t to) {
            double m = 0;
            for (std::size_t i = from; i < to; ++i) {
                BigInt s(0);
                for (const auto& x : out[i]) s += x;
                const double v = std::abs(to_f64(s, bits));
                if (!std::isnan(v)) m = std::max(m, v);
            }
            return m;
        };
        std::fprintf(stderr, "    check at %u bits: %zu zero-row units worst |sum| %s; %zu kernel units worst %s\n", bits,
                     zero_units, qn::exponent_form(worst(0, zero_units), 3).c_str(), out.size() - zero_units,
                     qn::exponent_form(worst(zero_units, out.size()), 3).c_str());
    }
    for (auto& v : out) v.resize(rank);
    return out;
}

namespace {

// The calibration asks for the unit logarithms at LOW and then at HIGH bits; a cache that
// holds none computes them at LOW_Q and then again at HIGH_Q bits.
constexpr std::uint32_t LOW = 48, HIGH = 112;
constexpr std::uint32_t LOW_Q = LOW + LOW / 4 + 16, HIGH_Q = HIGH + HIGH / 4 + 16;

// Upward and downward margins on double results (far wider than their rounding).
constexpr double UP = 1.000000001;
constexpr double DOWN = 0.999999999;

// Whether every entry y of the unit logarithms at LOW bits, as the cache would compute them
// from the roots `at_low` at LOW_Q bits, lies within 1 of the entry x at HIGH bits
// (|y 2^64 - x| < 2^112), shown from the logarithms at HIGH_Q bits in the cache without
// computing those at LOW_Q bits. The two pipelines evaluate the same numerators P of an
// element at two approximations z_l, z_h of one root; against the reference value
// v = P(z_h) exactly:
// - the Horner values V_Q / 2^Q are off by at most W 2^-Q (each step floors, W = 2 sum a^i
//   for a bound a of |z| on the segment), the one at z_l by |z_l - z_h| D more (D = sum i
//   |P_i| a^(i-1) bounds |P'| there);
// - |V_h| 2^-Q_h >= den exp(l_h / 2) from the stored logarithm l_h (its errors are far below
//   the margins), so |v| >= vmin and the relative errors are r_Q = h_Q / vmin;
// - N_Q / 2^Q (after the two floors) is |v / den|^2 (1 + eta) with |eta| <= 3 r_Q + 4 / (2^Q X)
//   for X >= (vmin / den)^2, the logarithm at Q bits is off by at most 2 |k| + 8 units
//   (k = bit length of N_Q - Q - 1) and a real place's halving by one more, so each entry
//   at Q bits lies within E_Q = 2 eta + (2 |k| + 10) 2^-Q of ln |v / den|^2 (halved at a real
//   place);
// - the shifts to LOW and HIGH bits floor once more, so the element's entries differ by at
//   most 2^112 (E_l + E_h) + 2^64 + 2 units of 2^-112, and the units, integer combinations of
//   the elements through the elimination and the kernel, by the combination of these bounds
//   with the absolute values of the coefficients.
bool low_logs_within_one(const Field& field, const UnitPlan& plan, std::span<const Elem> elems,
                         const std::vector<roots::Complex>& at_low, const UnitLogCache& cache,
                         std::span<const std::size_t> core, std::span<const std::size_t> diag, const BigInt& d,
                         const std::vector<std::vector<BigInt>>& kernel, std::span<const std::size_t> owners) {
    const Order& o = field.order;
    const std::vector<roots::Complex>& at_high = *cache.at;
    const std::size_t places = at_high.size();
    if (at_low.size() != places || cache.bits != HIGH_Q) return false;
    const double den = o.den().to_f64();
    if (!(den >= 1) || !std::isfinite(den)) return false;
    const double den_hi = den * UP, den_lo = den * DOWN;
    std::vector<double> dz(places), a(places);
    for (std::size_t k = 0; k < places; ++k) {
        const BigInt dre = (at_low[k].re << (HIGH_Q - LOW_Q)) - at_high[k].re;
        const BigInt dim = (at_low[k].im << (HIGH_Q - LOW_Q)) - at_high[k].im;
        dz[k] = std::hypot(to_f64(dre, HIGH_Q), to_f64(dim, HIGH_Q)) * UP;
        a[k] = std::hypot(to_f64(at_high[k].re, HIGH_Q), to_f64(at_high[k].im, HIGH_Q)) * UP + dz[k] + 0x1p-60;
        if (!std::isfinite(a[k]) || !(dz[k] < 0x1p-40)) return false;
    }
    // |P_i| <= sum_j |x_j| |B_ji| for the numerators P = x B of an element x.
    const zlin::ZMatrix& B = o.basis();
    std::vector<std::vector<double>> B_abs(B.size());
    for (std::size_t j = 0; j < B.size(); ++j)
        for (const BigInt& b : B[j]) B_abs[j].push_back(std::abs(b.to_f64()) * UP);
    const std::size_t len = B.empty() ? 0 : B[0].size();
    const double lo_unit = std::ldexp(1.0, -static_cast<int>(LOW_Q));
    const double hi_unit = std::ldexp(1.0, -static_cast<int>(HIGH_Q));
    const std::size_t n = elems.size();
    std::vector<double> weight(n, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        if (!plan.need[j]) continue;
        interrupt::poll_every(j, 63);
        const auto& logs = cache.logs[j];
        if (logs.size() != places) return false;
        std::vector<double> c(len, 0.0);
        for (std::size_t i = 0; i < std::min(elems[j].size(), B.size()); ++i) {
            const double x = std::abs(elems[j][i].to_f64()) * UP;
            if (x == 0) continue;
            for (std::size_t t = 0; t < std::min(len, B_abs[i].size()); ++t) c[t] += x * B_abs[i][t];
        }
        for (auto& v : c) v *= UP;
        double worst = 0;
        for (std::size_t k = 0; k < places; ++k) {
            double D = 0, S1 = 0, pw = 1;
            for (std::size_t i = 0; i < c.size(); ++i) {
                if (i > 0) D += static_cast<double>(i) * c[i] * (pw / a[k]);
                S1 += pw;
                pw *= a[k];
            }
            D *= UP;
            const double W = 2 * S1 * UP;
            const double h_high = W * hi_unit;
            const double h_low = (W * lo_unit + dz[k] * D) * UP;
            const double T = to_f64(logs[k], HIGH_Q);
            const double lg = k < field.emb.r1 ? 2 * T : T;
            const double lg_min = lg - 1e-9 - std::abs(lg) * 1e-12;
            const double vmin = den_lo * std::sqrt(std::exp(lg_min) * DOWN) * DOWN - h_high;
            if (!(vmin > 0) || !std::isfinite(vmin)) return false;
            const double r_low = h_low / vmin * UP, r_high = h_high / vmin * UP;
            const double X = vmin / den_hi * (vmin / den_hi) * DOWN;
            const double eta_low = (3 * r_low + 4 * lo_unit / X) * UP;
            const double eta_high = (3 * r_high + 4 * hi_unit / X) * UP;
            if (!(eta_low <= 0.25) || !(eta_high <= 0.25)) return false;
            if (!(X * (1 - eta_low) * std::ldexp(1.0, static_cast<int>(LOW_Q)) >= 8)) return false;
            const double kb = std::abs(lg) / 0.6931471805599453 + 3;
            const double E_low = 2 * eta_low + (2 * kb + 10) * lo_unit;
            const double E_high = 2 * eta_high + (2 * kb + 10) * hi_unit;
            const double delta = ((E_low + E_high) * 0x1p112 + 0x1p64 + 2) * UP;
            if (!std::isfinite(delta)) return false;
            worst = std::max(worst, delta);
        }
        weight[j] = worst;
    }
    // The same combinations as combine_units, on the bounds.
    const classgroup::linalg::Eliminated& el = *plan.el;
    for (const auto& op : el.ops) {
        if (!plan.need[op.z]) continue;
        const double m = std::abs(static_cast<double>(op.m));
        weight[op.z] = (weight[op.z] + m * weight[op.pivot]) * UP;
    }
    const double limit = 0x1p111;
    for (const std::size_t z : el.zero_rows)
        if (!(weight[z] < limit)) return false;
    for (const auto& x : *plan.units) {
        const std::vector<BigInt> q = diagonal_powers(x, diag.size(), d, kernel);
        double bound = 0;
        for (std::size_t r = 0; r < diag.size(); ++r)
            if (!q[r].is_zero()) bound += to_f64(q[r].abs(), 0) * UP * weight[core[diag[r]]];
        for (std::size_t s = 0; s < std::min(kernel.size(), owners.size()); ++s)
            if (!x[s].is_zero()) bound += to_f64(x[s].abs(), 0) * UP * weight[core[owners[s]]];
        if (!(bound * UP < limit)) return false;
    }
    return true;
}

}  // namespace

std::optional<Calibration> calibration_logs(const Field& field, std::span<const Row> rows, std::span<const Elem> elems,
                                            std::size_t ncols, std::span<const std::size_t> core,
                                            std::span<const std::size_t> diag, const BigInt& d,
                                            const std::vector<std::vector<BigInt>>& kernel,
                                            std::span<const std::size_t> owners, std::size_t rank, UnitLogCache& cache) {
    const auto logs = [&](std::uint32_t bits) {
        return unit_logs(field, rows, elems, ncols, core, diag, d, kernel, owners, rank, bits, cache);
    };
    if (cache.at || qn::env_switch("TLX_CHECK")) {
        auto low = logs(LOW);
        if (!low) return std::nullopt;
        auto high = logs(HIGH);
        if (!high) return std::nullopt;
        return Calibration{std::move(low), std::move(*high)};
    }
    // The roots at LOW_Q bits are asked for first, as the call at LOW bits would.
    const Order& o = field.order;
    auto at_low = field.emb.roots_hp(o.f(), LOW_Q);
    if (!at_low) return std::nullopt;
    auto high = logs(HIGH);
    if (!high) {
        // The cache as the call at LOW bits leaves it.
        (void)logs(LOW);
        return std::nullopt;
    }
    const UnitPlan plan = plan_units(rows, elems.size(), ncols, core, diag, d, kernel, owners, cache);
    if (low_logs_within_one(field, plan, elems, *at_low, cache, core, diag, d, kernel, owners))
        return Calibration{std::nullopt, std::move(*high)};
    std::vector<std::vector<BigInt>> L(elems.size());
    for (std::size_t j = 0; j < elems.size(); ++j) {
        if (!plan.need[j]) continue;
        interrupt::poll();
        for (const BigInt& x : field.emb.log_embedding(o, elems[j], *at_low, LOW_Q)) L[j].push_back(x >> (LOW_Q - LOW));
    }
    FixedRows low = combine_units(plan, std::move(L), core, diag, d, kernel, owners, field.emb.r1 + field.emb.r2);
    for (auto& v : low) v.resize(rank);
    return Calibration{std::move(low), std::move(*high)};
}

}  // namespace nf::bnf
