// The unit lattice: a basis, of the full unit rank, of the lattice that unit logarithm vectors
// known to a fixed precision generate. Independence is decided on minors, membership first in
// doubles against the inverse of the basis and then exactly, and a vector outside the lattice
// of rational coordinates with small denominators (recognised by continued fractions) enlarges
// it through the Hermite form of the basis and the vector.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "arith/fixed.hpp"
#include "arith/hnf.hpp"
#include "arith/zmat.hpp"
#include "bigint/nmod.hpp"
#include "bnf_internal.hpp"
#include "classgroup/linalg.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"

namespace nf::bnf {

namespace {

using real::to_f64;

// Rounds w / L to the nearest integer for positive L. The floored remainder lies in [0, L), so one
// comparison serves both signs of w and ties go upward: 7 / 3 gives q = 2, r = 1 and stays 2,
// while -7 / 2 gives q = -4, r = 1 and becomes -3.
BigInt round_div(const BigInt& w, const BigInt& L) {
    auto [q, r] = w.div_mod_floor(L);
    if (r * BigInt(2) >= L) q += BigInt(1);
    return q;
}

}  // namespace

// Gauss-Jordan elimination with partial pivoting on the n by 2n matrix [rows | identity], whose
// right half ends as the inverse. It reads the first n entries of each row, so rows must be at
// least that long.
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
        // There is no test for a zero pivot: dividing by it leaves infinities or NaNs in this
        // row's right half, which the final scan turns into nullopt.
        const double piv = a[c][c];
        for (auto& x : a[c]) x /= piv;
        for (std::size_t j = 0; j < n; ++j) {
            if (j == c) continue;
            // Copied before the row update, because the loop below overwrites a[j][c] itself.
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

// Guesses integer coordinates n = v * inverse in doubles, then confirms them in exact integer
// arithmetic. Double rounding can therefore cause a refusal but not a wrong acceptance; after a
// refusal unit_lattice takes the route through solve_rows.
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
        // Both tests are written as negated comparisons so that a NaN coordinate is refused too.
        // Below 1e15 a double still resolves the fractional part well enough for the 0.001 test,
        // and the cast to int64 cannot overflow.
        if (!(std::abs(c) < 1e15) || !(std::abs(c - std::round(c)) < 0.001)) return false;
        nj[j] = static_cast<std::int64_t>(std::round(c));
        sum += static_cast<std::uint64_t>(nj[j] < 0 ? -nj[j] : nj[j]);
    }
    // The residual may carry one tolerance from v and |n_j| from each basis vector, with a factor
    // 64 of slack. For tol = 2 and n = (3, -1), sum is 5 and the bound is 2 * 5 * 64 = 640.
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

// The word prime of the rank screen in solve_rows.
constexpr std::uint64_t RANK_PRIME = 4611686018427387847ULL;   // the largest prime below 2^62

// Finds rational x with x * rows = target by picking n independent columns greedily from the left
// and solving the square system they form. With more columns than rows, the chosen ones alone
// determine x. Returns nullopt when the columns do not reach rank n.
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
        // The sizes agree only while every chosen column came through the modular screen. Once a
        // column is kept by the exact test alone, echelon no longer spans the chosen set, and all
        // later columns go to the Hermite form.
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
                // The inverse exists because the modulus is prime and v[piv] is non-zero. Scaling
                // the pivot to 1 is what lets the reduction above use v[piv] directly as its
                // factor.
                const std::uint64_t inv = *md.inv(v[piv]);
                for (auto& x : v) x = md.mul(x, inv);
                // Clears the new pivot position from the older vectors, so that each pivot
                // position is non-zero in exactly one echelon vector.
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
        // Added provisionally: the column stays only if the Hermite form of all chosen columns has
        // as many rows as there are columns, that is, if the rank grew.
        chosen.push_back(b);
        zlin::ZMatrix minor;
        for (const std::size_t c : chosen) {
            zlin::ZRow row;
            for (std::size_t e = 0; e < n; ++e) row.push_back(rows[e][c]);
            minor.push_back(std::move(row));
        }
        if (hnf::hnf(minor).size() != chosen.size()) chosen.pop_back();
    }
    if (chosen.size() < n) return std::nullopt;
    // x A = t for the square A of the chosen columns, as A^T x = t.
    zmat::ZMat a{{}, n, n}, b{{}, n, 1};
    // Entries are stored row by row, so pushing one chosen column after another lays down the
    // transpose of A.
    a.entries.reserve(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t e = 0; e < n; ++e) a.entries.push_back(rows[e][chosen[i]]);
        b.entries.push_back(target[chosen[i]]);
    }
    auto x = zmat::solve(a, b);
    // The chosen columns were shown independent, so a failed solve means a broken invariant rather
    // than bad input.
    if (!x) qn::panic("singular matrix");
    std::vector<Rational> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.emplace_back(std::move(x->num.at(i, 0)), x->den);
    return out;
}

// Processes the candidates in order, each one being skipped as zero, added to the basis,
// recognised as a member, or used to refine the basis. Returns the basis with the absolute value
// of its determinant. Of the failures, only a final rank below r sets short_of_rank; unsolvable or
// unrecognised coordinates return nullopt with the flag false.
std::optional<std::pair<FixedRows, BigInt>> unit_lattice(const FixedRows& candidates, std::size_t r, const BigInt& tol,
                                                         std::uint32_t bits, std::vector<char>* member,
                                                         bool* short_of_rank) {
    if (short_of_rank) *short_of_rank = false;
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
    // Accepts v if some k by k minor of the basis with v exceeds D = 2^20 * k! * M^(k-1) * tol,
    // which dominates the error that entries off by tol can cause in a determinant. With k = 2, M
    // = 2^48 and tol = 1, D is 2^69, while products of two entries reach 2^96.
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
        // More vectors than coordinates cannot be independent, and the subset stepping below needs
        // k <= w for w - k not to wrap around.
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
            // Resets the tail to the smallest increasing run. For w = 4 and k = 2, {0, 3} has its
            // last index at the maximum, so the first is raised and the next subset is {1, 2}.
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
        // The size test comes first, so the costly minors are computed only while the basis is
        // short of rank r.
        if (k0 < r && independent(v)) {
            basis.push_back(v);
            basis_changed();
            if (basis.size() == r) inverse = inverse_f64(basis, bits);
            continue;
        }
        // With no basis there is nothing to express v in. This drops vectors above 64 tol whose
        // entries do not exceed the 2^20 tol that independent asks of a single vector.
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
        // S grows with the coordinates because an error in a basis vector enters v multiplied by
        // its coordinate. Below, A is the largest basis entry and m the shortest row norm, so tau
        // widens for large coordinates and for short basis vectors.
        double S = 1;
        for (const auto& xi : *x) S += std::abs(xi.to_f64());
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
            // Seeds of the convergent recurrence, making the first convergent floor(xi) / 1. For
            // xi = 1667/5000 and tau = 0.001 the convergents are 0/1, 1/2 and 1/3, and 1/3 is
            // accepted with error about 0.00007.
            BigInt p2(0), p1(1), q2(1), q1(0);
            std::optional<Rational> accepted;
            for (int it = 0; it < 2000 && !accepted; ++it) {
                const BigInt a = y.floor();
                const BigInt p = a * p1 + p2, q = a * q1 + q2;
                const Rational conv(p, q);
                const double err = std::abs((xi - conv).to_f64());
                // The second condition holds when the expansion ends, where the convergent equals
                // xi. It also keeps the reciprocal below from being taken of zero.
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
                    std::fprintf(stderr, "      UL: identify failed: c ~ %s, tol %s\n", qn::exponent_form(xi.to_f64(), 3).c_str(),
                                 qn::exponent_form(tau, 3).c_str());
                return std::nullopt;
            }
            c.push_back(*accepted);
        }
        BigInt L(1);
        for (const auto& ci : c) L = L.lcm(ci.den());
        // All coordinates are integers, so v already lies in the lattice; the basis stays and the
        // member mark stays 0.
        if (L.is_one()) continue;
        // In coordinates scaled by L, the rows L * identity stand for the old basis and the last
        // row for v. With c = (1/2, 1/3), L is 6 and the rows are (6, 0), (0, 6), (3, 2); their
        // Hermite form has determinant 6 instead of 36, so the lattice becomes 6 times finer.
        zlin::ZMatrix rows;
        for (std::size_t j = 0; j < k0; ++j) {
            zlin::ZRow row(k0, BigInt(0));
            row[j] = L;
            rows.push_back(std::move(row));
        }
        zlin::ZRow last;
        for (const auto& ci : c) last.push_back(ci.num() * (L / ci.den()));
        rows.push_back(std::move(last));
        const zlin::ZMatrix H = hnf::hnf(rows);
        if (H.size() != k0) {
            if (trace) std::fprintf(stderr, "      UL: hnf rank %zu != %zu\n", H.size(), k0);
            return std::nullopt;
        }
        FixedRows next;
        for (const auto& h : H) {
            const zlin::ZRow w = zlin::vec_mat(h, basis);
            std::vector<BigInt> b;
            // h times the basis is L times the new vector, so the division undoes the scaling;
            // rounding to nearest limits the error this adds to half a unit per entry.
            for (const auto& wi : w) b.push_back(round_div(wi, L));
            next.push_back(std::move(b));
        }
        // Replaced only after every new row has been computed from the old basis. The marks and
        // the inverse belong to the old basis, so both must be renewed before the next candidate
        // is tested.
        basis = std::move(next);
        basis_changed();
        if (basis.size() == r) inverse = inverse_f64(basis, bits);
        else inverse.reset();
    }
    if (basis.size() < r) {
        if (trace) std::fprintf(stderr, "      UL: rank %zu < %zu after %zu vectors\n", basis.size(), r, candidates.size());
        if (short_of_rank) *short_of_rank = true;
        return std::nullopt;
    }
    return std::make_pair(basis, classgroup::linalg::det(basis).abs());
}

}  // namespace nf::bnf
