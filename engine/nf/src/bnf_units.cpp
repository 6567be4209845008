#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "arith/zmat.hpp"
#include "bigint/nmod.hpp"
#include "bnf_internal.hpp"
#include "classgroup/lattice.hpp"
#include "classgroup/linalg.hpp"
#include "arith/fixed.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"

namespace nf::bnf {

namespace {

using real::to_f64;

constexpr double SQRT2 = 1.4142135623730951;
constexpr double LN2 = 0.6931471805599453;

std::string sci(double x, int decimals) { return qn::exponent_form(x, decimals); }

std::string fixed(double x, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
    return buf;
}

BigInt round_div(const BigInt& w, const BigInt& L) {
    auto [q, r] = w.div_mod_floor(L);
    if (r * BigInt(2) >= L) q += BigInt(1);
    return q;
}

// Rounding to the nearest integer, halves away from zero.
BigInt round_rational(const Rational& x) {
    const Rational half = Rational::ratio(1, 2);
    return x.is_negative() ? -((-x) + half).floor() : (x + half).floor();
}

// The nearest double below a rational (numerator and denominator may both exceed the double
// range while their quotient does not), infinite beyond the range.
double rational_to_f64(const Rational& x) {
    if (x.is_zero()) return 0;
    const std::int64_t e = static_cast<std::int64_t>(x.num().abs().bits()) - static_cast<std::int64_t>(x.den().bits());
    const std::int64_t b = std::max<std::int64_t>(0, 64 - e);
    if (b > 4000) return 0;
    return to_f64((x.num() << static_cast<std::uint64_t>(b)) / x.den(), static_cast<std::uint32_t>(b));
}

}  // namespace

// ---- unit logarithms ----

std::vector<std::vector<BigInt>> kernel_lattice(const std::vector<std::vector<BigInt>>& v, const BigInt& d) {
    if (v.empty()) return {};
    const std::size_t m = v.size(), k = v[0].size();
    zlin::ZMatrix rows;
    for (std::size_t i = 0; i < m; ++i) {
        zlin::ZRow row(k + m, BigInt(0));
        for (std::size_t j = 0; j < k; ++j) row[j] = v[i][j].mod_floor(d);
        row[k + i] = BigInt(1);
        rows.push_back(std::move(row));
    }
    for (std::size_t j = 0; j < k; ++j) {
        zlin::ZRow row(k + m, BigInt(0));
        row[j] = d;
        rows.push_back(std::move(row));
    }
    std::vector<std::vector<BigInt>> out;
    for (const auto& h : zlin::hnf(rows)) {
        bool zero = true;
        for (std::size_t j = 0; j < k; ++j) zero = zero && h[j].is_zero();
        if (zero) out.emplace_back(h.begin() + static_cast<std::ptrdiff_t>(k), h.end());
    }
    return out;
}

namespace {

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
        cache.kernel_units = kernel_lattice(kernel, d);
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
                     zero_units, sci(worst(0, zero_units), 3).c_str(), out.size() - zero_units,
                     sci(worst(zero_units, out.size()), 3).c_str());
    }
    for (auto& v : out) v.resize(rank);
    return out;
}

// ---- the unit lattice ----

std::optional<std::vector<std::vector<double>>> inverse_f64(const FixedRows& rows, std::uint32_t bits) {
    const std::size_t n = rows.size();
    if (n == 0) return std::vector<std::vector<double>>{};
    std::vector<std::vector<double>> a(n, std::vector<double>(2 * n, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) a[i][j] = to_f64(rows[i][j], bits);
        a[i][n + i] = 1.0;
    }
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t best = c;
        for (std::size_t i = c + 1; i < n; ++i)
            if (std::abs(a[i][c]) >= std::abs(a[best][c])) best = i;
        std::swap(a[c], a[best]);
        const double piv = a[c][c];
        for (auto& x : a[c]) x /= piv;
        for (std::size_t j = 0; j < n; ++j) {
            if (j == c) continue;
            const double f = a[j][c];
            for (std::size_t i = 0; i < 2 * n; ++i) a[j][i] -= f * a[c][i];
        }
    }
    std::vector<std::vector<double>> inv(n);
    for (std::size_t i = 0; i < n; ++i) {
        inv[i].assign(a[i].begin() + static_cast<std::ptrdiff_t>(n), a[i].end());
        for (const double x : inv[i])
            if (!std::isfinite(x)) return std::nullopt;
    }
    return inv;
}

bool in_lattice_f64(const FixedRows& basis, const std::vector<std::vector<double>>& inverse,
                    const std::vector<BigInt>& v, const BigInt& tol, std::uint32_t bits) {
    const std::size_t k = basis.size();
    std::vector<double> vd(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) vd[i] = to_f64(v[i], bits);
    std::vector<std::int64_t> nj(k);
    std::uint64_t sum = 1;   // 1 + sum |n_j| < 1 + k 10^15: no overflow for any k of a unit rank
    for (std::size_t j = 0; j < k; ++j) {
        double c = 0;
        for (std::size_t i = 0; i < k; ++i) c += vd[i] * inverse[i][j];
        if (!(std::abs(c) < 1e15) || !(std::abs(c - std::round(c)) < 0.001)) return false;
        nj[j] = static_cast<std::int64_t>(std::round(c));
        sum += static_cast<std::uint64_t>(nj[j] < 0 ? -nj[j] : nj[j]);
    }
    BigInt bound, res, t;
    bigint::w64::mul(bound.raw(), tol.raw(), sum);
    mpz_mul_2exp(bound.raw(), bound.raw(), 6);
    for (std::size_t i = 0; i < v.size(); ++i) {
        res = v[i];
        for (std::size_t j = 0; j < k; ++j) {
            if (nj[j] == 0) continue;
            bigint::w64::mul_i64(t.raw(), basis[j][i].raw(), nj[j]);
            mpz_sub(res.raw(), res.raw(), t.raw());
        }
        if (mpz_cmpabs(res.raw(), bound.raw()) > 0) return false;
    }
    return true;
}

// Up to this many rows solve_rows eliminates fraction-free on the integers; beyond it, where
// the entries of the Bareiss steps grow with the size, it inverts by Chinese remaindering.
constexpr std::size_t FRACTION_FREE_MAX = 12;

// y / d when it equals p / q with |p| < 2^53 and 0 < q < 2^26, found among the convergents
// of the continued fraction of y / d in doubles and proven by y q = p d; the coordinates of
// a unit in a unit basis mostly have such small denominators, and the proof costs two
// products where reducing y / d costs a gcd of numbers of thousands of bits. Absent otherwise.
std::optional<Rational> small_quotient(const BigInt& y, const BigInt& d) {
    if (y.is_zero()) return Rational(BigInt(0));
    const std::int64_t e = static_cast<std::int64_t>(y.bits()) - static_cast<std::int64_t>(d.bits());
    if (e > 50) return std::nullopt;
    // y / d to about 60 bits: floor(|y| 2^b / |d|) with b = 64 - e.
    BigInt q0;
    const std::uint64_t b = static_cast<std::uint64_t>(64 - e);
    mpz_mul_2exp(q0.raw(), y.raw(), b);
    mpz_tdiv_q(q0.raw(), q0.raw(), d.raw());
    double v = std::ldexp(q0.to_f64(), -static_cast<int>(b));
    std::int64_t p2 = 0, p1 = 1, q2 = 1, q1 = 0;
    BigInt lhs, rhs;
    for (int it = 0; it < 40; ++it) {
        const double a = std::floor(v);
        if (!(std::abs(a) < 9.0e15)) return std::nullopt;
        const auto ai = static_cast<std::int64_t>(a);
        const __int128 p = static_cast<__int128>(ai) * p1 + p2, q = static_cast<__int128>(ai) * q1 + q2;
        if (q >= (std::int64_t{1} << 26) || p >= (std::int64_t{1} << 53) || p <= -(std::int64_t{1} << 53)) return std::nullopt;
        bigint::w64::mul_i64(lhs.raw(), y.raw(), static_cast<std::int64_t>(q));
        bigint::w64::mul_i64(rhs.raw(), d.raw(), static_cast<std::int64_t>(p));
        if (lhs == rhs) return Rational(BigInt(static_cast<std::int64_t>(p)), BigInt(static_cast<std::int64_t>(q)));
        const double f = v - a;
        if (f == 0) return std::nullopt;
        v = 1 / f;
        p2 = p1;
        p1 = static_cast<std::int64_t>(p);
        q2 = q1;
        q1 = static_cast<std::int64_t>(q);
    }
    return std::nullopt;
}

// The solution of the square system whose augmented rows are m (n rows of n + 1 entries) by
// Bareiss' elimination: every quotient is exact, the last pivot is +-det, and the back
// substitution keeps det x, an integer vector by Cramer's rule. Unwinds on a singular system.
std::vector<Rational> solve_fraction_free(std::vector<std::vector<BigInt>> m) {
    const std::size_t n = m.size();
    if (n == 0) return {};
    BigInt prev(1), t;
    for (std::size_t i = 0; i < n; ++i) {
        if (m[i][i].is_zero()) {
            std::size_t k = i + 1;
            while (k < n && m[k][i].is_zero()) ++k;
            if (k == n) qn::panic("singular matrix");
            std::swap(m[i], m[k]);
        }
        for (std::size_t r = i + 1; r < n; ++r) {
            for (std::size_t j = i + 1; j <= n; ++j) {
                mpz_mul(t.raw(), m[r][j].raw(), m[i][i].raw());
                mpz_submul(t.raw(), m[r][i].raw(), m[i][j].raw());
                mpz_divexact(m[r][j].raw(), t.raw(), prev.raw());
            }
            mpz_set_ui(m[r][i].raw(), 0);
        }
        prev = m[i][i];
        interrupt::poll();
    }
    const BigInt& d = m[n - 1][n - 1];
    std::vector<BigInt> y(n);
    for (std::size_t i = n; i-- > 0;) {
        mpz_mul(t.raw(), d.raw(), m[i][n].raw());
        for (std::size_t j = i + 1; j < n; ++j) mpz_submul(t.raw(), m[i][j].raw(), y[j].raw());
        mpz_divexact(y[i].raw(), t.raw(), m[i][i].raw());
    }
    std::vector<Rational> x;
    x.reserve(n);
    for (auto& v : y) {
        if (auto small = small_quotient(v, d))
            x.push_back(std::move(*small));
        else
            x.emplace_back(std::move(v), d);
    }
    return x;
}

// The word prime of the rank screen in solve_rows.
constexpr std::uint64_t RANK_PRIME = 4611686018427387847ULL;   // the largest prime below 2^62

std::optional<std::vector<Rational>> solve_rows(const FixedRows& rows, const std::vector<BigInt>& target) {
    const std::size_t n = rows.size();
    if (target.empty()) return n > 0 ? std::nullopt : std::optional<std::vector<Rational>>(std::vector<Rational>{});
    std::vector<std::size_t> chosen;
    // The chosen columns reduced modulo a word prime, in echelon form (pivot, vector). While
    // they stay independent there, a column that is independent of them modulo p is
    // independent over Q as well (a minor non-zero mod p is non-zero); only a column that is
    // dependent modulo p needs the exact Hermite form.
    const nmod::Modulus md(RANK_PRIME);
    std::vector<std::pair<std::size_t, std::vector<std::uint64_t>>> echelon;
    for (std::size_t b = 0; b < target.size() && chosen.size() < n; ++b) {
        if (echelon.size() == chosen.size()) {
            std::vector<std::uint64_t> v(n);
            for (std::size_t e = 0; e < n; ++e) v[e] = rows[e][b].mod_u64(RANK_PRIME);
            for (const auto& [piv, u] : echelon) {
                const std::uint64_t f = v[piv];
                if (f == 0) continue;
                for (std::size_t e = 0; e < n; ++e) v[e] = md.sub(v[e], md.mul(f, u[e]));
            }
            std::size_t piv = 0;
            while (piv < n && v[piv] == 0) ++piv;
            if (piv < n) {
                const std::uint64_t inv = *md.inv(v[piv]);
                for (auto& x : v) x = md.mul(x, inv);
                for (auto& [q, u] : echelon)
                    if (u[piv] != 0) {
                        const std::uint64_t f = u[piv];
                        for (std::size_t e = 0; e < n; ++e) u[e] = md.sub(u[e], md.mul(f, v[e]));
                    }
                echelon.emplace_back(piv, std::move(v));
                chosen.push_back(b);
                continue;
            }
        }
        chosen.push_back(b);
        zlin::ZMatrix minor;
        for (const std::size_t c : chosen) {
            zlin::ZRow row;
            for (std::size_t e = 0; e < n; ++e) row.push_back(rows[e][c]);
            minor.push_back(std::move(row));
        }
        if (zlin::hnf(minor).size() != chosen.size()) chosen.pop_back();
    }
    if (chosen.size() < n) return std::nullopt;
    if (n <= FRACTION_FREE_MAX) {
        // x A = t for the square A of the chosen columns, by fraction-free elimination of the
        // transposed system: the solution is unique, so it equals the one through A^-1.
        std::vector<std::vector<BigInt>> m(n, std::vector<BigInt>(n + 1));
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t e = 0; e < n; ++e) m[i][e] = rows[e][chosen[i]];
            m[i][n] = target[chosen[i]];
        }
        return solve_fraction_free(std::move(m));
    }
    // x = t A^-1 for the square A of the chosen columns: with A^-1 = N / D, each entry is
    // (t N)_i / D, one exact quotient per entry.
    zmat::ZMat a{{}, n, n};
    a.entries.reserve(n * n);
    for (std::size_t e = 0; e < n; ++e)
        for (std::size_t i = 0; i < n; ++i) a.entries.push_back(rows[e][chosen[i]]);
    const auto inv = zmat::inverse(a);
    if (!inv) qn::panic("singular matrix");
    std::vector<Rational> x;
    x.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        BigInt s(0);
        for (std::size_t e = 0; e < n; ++e) addmul(s, target[chosen[e]], inv->num.at(e, i));
        x.emplace_back(std::move(s), inv->den);
    }
    return x;
}

std::optional<std::pair<FixedRows, BigInt>> unit_lattice(const FixedRows& candidates, std::size_t r, const BigInt& tol,
                                                         std::uint32_t bits, std::vector<char>* member) {
    // member[i]: 1 when candidate i is numerically zero, 2 when the final basis and its
    // inverse passed it through in_lattice_f64 (reset whenever the basis changes).
    if (member) member->assign(candidates.size(), 0);
    const auto basis_changed = [&] {
        if (member)
            for (auto& m : *member)
                if (m == 2) m = 0;
    };
    const BigInt T64 = BigInt(64) * tol;
    const bool trace = qn::env_switch("TLX_UL");
    FixedRows basis;
    std::optional<std::vector<std::vector<double>>> inverse;
    const auto independent = [&](const std::vector<BigInt>& v) {
        FixedRows b = basis;
        b.push_back(v);
        const std::size_t k = b.size(), w = b[0].size();
        BigInt M(0);
        for (const auto& row : b)
            for (const auto& x : row) M = std::max(M, x.abs());
        BigInt D = BigInt(1) << 20;
        for (std::size_t i = 2; i <= k; ++i) D *= BigInt(i);
        D *= M.pow(static_cast<std::uint32_t>(k - 1)) * tol;
        if (k > w) return false;
        std::vector<std::size_t> cols(k);
        for (std::size_t i = 0; i < k; ++i) cols[i] = i;
        for (;;) {
            std::vector<std::vector<BigInt>> m(k, std::vector<BigInt>(k));
            for (std::size_t i = 0; i < k; ++i)
                for (std::size_t j = 0; j < k; ++j) m[i][j] = b[i][cols[j]];
            if (classgroup::linalg::det(m).abs() > D) return true;
            // The next k-subset of 0 .. w-1 in lexicographic order.
            std::size_t i = k;
            while (i > 0 && cols[i - 1] == w - k + i - 1) --i;
            if (i == 0) return false;
            ++cols[i - 1];
            for (std::size_t j = i; j < k; ++j) cols[j] = cols[j - 1] + 1;
        }
    };
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        const auto& v = candidates[index];
        interrupt::poll();
        bool small = true;
        for (const auto& x : v) small = small && mpz_cmpabs(x.raw(), T64.raw()) <= 0;
        if (v.empty() || small) {
            if (member && small) (*member)[index] = 1;
            continue;
        }
        const std::size_t k0 = basis.size();
        if (k0 < r && independent(v)) {
            basis.push_back(v);
            basis_changed();
            if (basis.size() == r) inverse = inverse_f64(basis, bits);
            continue;
        }
        if (k0 == 0) continue;
        if (k0 == r && inverse && in_lattice_f64(basis, *inverse, v, tol, bits)) {
            if (member) (*member)[index] = 2;
            continue;
        }
        const auto x = solve_rows(basis, v);
        if (!x) {
            if (trace) std::fprintf(stderr, "      UL: solve_rows failed (k = %zu)\n", k0);
            return std::nullopt;
        }
        // The tolerance of the recognition.
        const double e = std::max(to_f64(tol, bits), std::ldexp(1.0, -static_cast<int>(bits)));
        double S = 1;
        for (const auto& xi : *x) S += std::abs(rational_to_f64(xi));
        double A = 1e-300, m = INFINITY;
        for (const auto& row : basis) {
            double norm2 = 0;
            for (const auto& y : row) {
                const double d = to_f64(y, bits);
                if (!std::isnan(d)) A = std::max(A, std::abs(d));
                norm2 += d * d;
            }
            if (!std::isnan(norm2)) m = std::min(m, std::sqrt(norm2));
        }
        const double m2 = std::max(1e-300, m * m);
        const double tau = static_cast<double>(r) * (A * (e * 64 * S) / m2);
        std::vector<Rational> c;
        for (const Rational& xi : *x) {
            Rational y = xi;
            BigInt p2(0), p1(1), q2(1), q1(0);
            std::optional<Rational> accepted;
            for (int it = 0; it < 2000 && !accepted; ++it) {
                const BigInt a = y.floor();
                const BigInt p = a * p1 + p2, q = a * q1 + q2;
                const Rational conv(p, q);
                const double err = std::abs(rational_to_f64(xi - conv));
                if (err <= tau || y == Rational(a)) {
                    accepted = conv;
                    break;
                }
                y = (y - Rational(a)).recip();
                p2 = p1;
                p1 = p;
                q2 = q1;
                q1 = q;
            }
            if (!accepted) {
                if (trace)
                    std::fprintf(stderr, "      UL: identify failed: c ~ %s, tol %s\n", sci(rational_to_f64(xi), 3).c_str(),
                                 sci(tau, 3).c_str());
                return std::nullopt;
            }
            c.push_back(*accepted);
        }
        BigInt L(1);
        for (const auto& ci : c) L = L.lcm(ci.den());
        if (L.is_one()) continue;
        zlin::ZMatrix rows;
        for (std::size_t j = 0; j < k0; ++j) {
            zlin::ZRow row(k0, BigInt(0));
            row[j] = L;
            rows.push_back(std::move(row));
        }
        zlin::ZRow last;
        for (const auto& ci : c) last.push_back(ci.num() * (L / ci.den()));
        rows.push_back(std::move(last));
        const zlin::ZMatrix H = zlin::hnf(rows);
        if (H.size() != k0) {
            if (trace) std::fprintf(stderr, "      UL: hnf rank %zu != %zu\n", H.size(), k0);
            return std::nullopt;
        }
        FixedRows next;
        for (const auto& h : H) {
            const zlin::ZRow w = zlin::vec_mat(h, basis);
            std::vector<BigInt> b;
            for (const auto& wi : w) b.push_back(round_div(wi, L));
            next.push_back(std::move(b));
        }
        basis = std::move(next);
        basis_changed();
        if (basis.size() == r) inverse = inverse_f64(basis, bits);
        else inverse.reset();
    }
    if (basis.size() < r) {
        if (trace) std::fprintf(stderr, "      UL: rank %zu < %zu after %zu vectors\n", basis.size(), r, candidates.size());
        return std::nullopt;
    }
    return std::make_pair(basis, classgroup::linalg::det(basis).abs());
}

// ---- the calibration of the working precision ----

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

// The unit logarithms at LOW and at HIGH bits for the calibration of try_units (the same
// lists and the same cache as the two calls of unit_logs); the first is absent when it is
// shown to lie within 1 of the second in every entry, which is all the calibration reads
// of it then. A cache that holds no logarithms yet thus skips the pass at LOW_Q bits.
struct Calibration {
    std::optional<FixedRows> low;
    FixedRows high;
};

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

}  // namespace

// ---- class group, units and regulator of one round ----

std::optional<UnitResult> try_units(const Field& field, const AlgebraInput& in, UnitLogCache& cache) {
    const auto start = std::chrono::steady_clock::now();
    const auto ms = [&] {
        return fixed(std::max(0.0, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count()), 1);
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
        if (in.debug) std::fprintf(stderr, "  h* / est %s\n", fixed(ratio, 4).c_str());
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
        const auto lattice = unit_lattice(*C, r, tol, p, &member);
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
                    const double dist = std::abs(rational_to_f64(ci - Rational(round_rational(ci))));
                    ok = ok && dist < 1e-6;
                }
            verified = ok;
        }
        if (in.debug)
            std::fprintf(stderr, "  precision %u: %zu units, R* = %s (h R est %s)%s at %s ms\n", p, C->size(),
                         sci(R, 6).c_str(), sci(in.hr_est, 6).c_str(), verified ? "" : " NOT VERIFIED", ms().c_str());
        if (!verified) {
            p *= 2;
            continue;
        }
        if (!heuristic) {
            heuristic = group(in.hr_est * SQRT2 / R, false);
            if (!heuristic) return std::nullopt;
        }
        const double ratio = heuristic->h.to_f64() * R / in.hr_est;
        if (in.debug) std::fprintf(stderr, "  h* R* / est %s at %s ms\n", fixed(ratio, 4).c_str(), ms().c_str());
        const UnitResult uncertified{heuristic->cyc, heuristic->h, reg, R, 20, p, false};
        if (ratio <= SQRT2) {
            if (!in.lower) return uncertified;
            const PassData pass{&A, &d, &V, &S, &basis, p, *in.lower + LN2 - 1e-12, 2 * std::exp(*in.lower),
                                heuristic->h, start};
            bool retry = false;
            if (auto certified = certificate(field, in, pass, retry)) return certified;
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
