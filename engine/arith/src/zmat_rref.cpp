/*
 * Exact reduced row echelon form, rank, kernel and inverse of integer matrices, computed modulo
 * one prime after another and then lifted to integers. Residues are scaled by a determinant before
 * they are stored, so by Cramer's rule the values to lift are integers with known bounds and no
 * fraction has to be guessed. ScaledResidues gathers those vectors until the primes outgrow the
 * bound, crt_all lifts them and normalise reduces the result to lowest terms. Rank and kernel are
 * read off the echelon form, while the inverse runs its own loop on [A | I].
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "arith/crt.hpp"
#include "arith/nmod_mat.hpp"
#include "nmod_mat_echelon.hpp"
#include "arith/zmat.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "core/limits.hpp"

namespace zmat {

namespace {

nmod_mat::Mat reduce_mod(const ZMat& a, const nmod::Modulus& m) {
    nmod_mat::Mat am{std::vector<std::uint64_t>(a.entries.size()), a.rows, a.cols, m};
    for (std::size_t i = 0; i < a.entries.size(); ++i) am.data[i] = a.entries[i].mod_u64(m);
    return am;
}

// Makes den positive and removes the common content of den and the numerators.
void normalise(std::vector<BigInt>& num, BigInt& den) {
    BigInt g = den.abs();
    for (const auto& x : num) {
        // Once the gcd is 1 no further numerator can change it.
        if (g.is_one()) break;
        g = g.gcd(x);
    }
    if (den.is_negative()) {
        den = -den;
        for (auto& x : num) x = -x;
    }
    // g is 0 only when den and the numerators are all 0, and then there is nothing to divide. For
    // den = -2 and numerators 4, -6 the result is den 1 and numerators -2, 3.
    if (!g.is_one() && !g.is_zero()) {
        mpz_divexact(den.raw(), den.raw(), g.raw());
        for (auto& x : num) mpz_divexact(x.raw(), x.raw(), g.raw());
    }
}

// Residue vectors scaled by a determinant (the last entry of each vector), gathered prime by
// prime until the product of the primes passes 2^bound, then lifted to numerators over the
// least positive common denominator.
class ScaledResidues {
public:
    // Records v modulo p; true once the product of the primes recorded passes 2^bound.
    bool add(std::uint64_t p, std::vector<std::uint64_t> v, double bound) {
        primes_.push_back(p);
        vectors_.push_back(std::move(v));
        log2_product_ += std::log2(static_cast<double>(p));
        return log2_product_ > bound;
    }
    // Needed when the scaling determinant changes: residues of different minors do not belong to
    // the same integers.
    void clear() {
        primes_.clear();
        vectors_.clear();
        log2_product_ = 0;
    }
    // Needs at least one recorded vector, since the denominator is taken from the back of the
    // lifted list.
    std::pair<std::vector<BigInt>, BigInt> lift() const {
        std::vector<BigInt> lifted = crt_all(primes_, vectors_);
        BigInt den = std::move(lifted.back());
        lifted.pop_back();
        normalise(lifted, den);
        return {std::move(lifted), std::move(den)};
    }

private:
    std::vector<std::uint64_t> primes_;
    std::vector<std::vector<std::uint64_t>> vectors_;
    double log2_product_ = 0;
};

}  // namespace

// residues[j] belongs to primes[j]. The first vector fixes the length L; longer ones are accepted
// and their tail ignored. Results are symmetric lifts, so negative integers come back correctly
// once the product of the primes exceeds twice their absolute value.
std::vector<BigInt> crt_all(std::span<const std::uint64_t> primes, std::span<const std::vector<std::uint64_t>> residues) {
    qn::check(residues.size() >= primes.size(), "fewer residue vectors than primes");
    const std::size_t L = residues.empty() ? 0 : residues[0].size();
    for (std::size_t j = 0; j < primes.size(); ++j) qn::check(residues[j].size() >= L, "residue vector too short");
    std::vector<BigInt> out(L);
    // The precomputed context keeps one cofactor of about k words per prime, k^2 words in
    // all; past MULTI_CRT_MAX_WORDS the one-prime-at-a-time lift gives the same values in
    // linear memory.
    constexpr std::uint64_t MULTI_CRT_MAX_WORDS = qn::by_memory(std::uint64_t{1} << 27, std::uint64_t{1} << 24);
    const std::size_t k = primes.size();
    // With the limit 2^24, 4095 primes give 4095 * 4097 = 2^24 - 1 and still use the context; 4096
    // primes do not.
    if (static_cast<std::uint64_t>(k) * (k + 2) > MULTI_CRT_MAX_WORDS) {
        std::vector<nmod::Modulus> mods(primes.begin(), primes.end());
        for (std::size_t i = 0; i < L; ++i) {
            Crt acc;
            for (std::size_t j = 0; j < k; ++j) {
                acc.add(mods[j].reduce(residues[j][i]), mods[j]);
                interrupt::poll_every(j, 255);
            }
            out[i] = acc.lift_signed();
        }
        return out;
    }
    const crt::MultiCrt ctx(primes);
    std::vector<std::uint64_t> column(primes.size());
    for (std::size_t i = 0; i < L; ++i) {
        for (std::size_t j = 0; j < primes.size(); ++j) column[j] = residues[j][i];
        out[i] = ctx.reconstruct(column);
        interrupt::poll_every(i, 255);
    }
    return out;
}

// Hadamard's bound for minors of size up to r, whichever rows they use: the sum of the r largest
// row logs. Zero rows have log -infinity and are dropped. Logs 5, -infinity, 2, 3 with r = 2 give
// 5 + 3 = 8.
double minor_bound_log2(std::span<const double> row_log2, std::size_t r) {
    std::vector<double> finite;
    for (double v : row_log2)
        if (std::isfinite(v)) finite.push_back(v);
    std::sort(finite.begin(), finite.end(), std::greater<double>());
    double s = 0;
    for (std::size_t i = 0; i < std::min(r, finite.size()); ++i) s += std::max(finite[i], 0.0);
    return s;
}

Rref rref(const ZMat& a) {
    qn::check(a.entries.size() == a.rows * a.cols, "matrix entries do not match its dimensions");
    const std::size_t n = a.rows, c = a.cols;
    std::uint64_t wbits = 0;
    for (const auto& e : a.entries) wbits = std::max(wbits, e.bits());
    // The loop below skips primes of rank 0, so a zero matrix would never leave it.
    if (wbits == 0) return Rref{ZMat{{}, 0, c}, BigInt(1), {}};
    const double w = static_cast<double>(wbits);
    const auto row_log2 = a.row_norm_log2();

    nmod::Primes primes(nmod::BOUND_62);
    bool have_pattern = false;
    std::vector<std::size_t> pattern, rows_sel;
    ZMat minor;   // A on the selected rows and the pivot columns
    double B = 0;
    ScaledResidues residues;
    for (;;) {
        const nmod::Modulus m(primes.next());
        nmod_mat::Mat e = reduce_mod(a, m);
        auto [piv, unused] = nmod_mat::Echelon::run(e, true, false);
        const std::size_t r = pattern.size(), rp = piv.size();
        bool adopt = false;
        if (!have_pattern) {
            if (rp == 0) continue;
            adopt = true;
        } else if (rp != r) {
            // Rank modulo p never exceeds the true rank, so a lower rank marks a bad prime and a
            // higher one shows that the earlier primes were bad.
            if (rp < r) continue;
            adopt = true;
        } else if (piv != pattern) {
            // The lexicographically smaller pivot list wins at equal rank.
            if (!std::lexicographical_compare(piv.begin(), piv.end(), pattern.begin(), pattern.end())) continue;
            // Reduction modulo p can only move pivots to the right. For the row (p, 1) the prime p
            // gives pivot 1, and another prime gives the true pivot 0.
            adopt = true;
        }
        if (adopt) {
            have_pattern = true;
            pattern = piv;
            // The first rows whose minor on the pivot columns is non-singular modulo p.
            std::vector<std::size_t> all(n);
            for (std::size_t i = 0; i < n; ++i) all[i] = i;
            // Pivot columns of the transpose are rows of A.
            nmod_mat::Mat t = reduce_mod(a.select(all, pattern).transpose(), m);
            rows_sel = nmod_mat::Echelon::run(t, true, false).first;
            minor = a.select(rows_sel, pattern);
            // The entries of den A - (pivot columns) num are below (rp + 1) 2^w times the minor
            // bound and vanish modulo the recorded primes. Past this bound they are exactly 0,
            // which covers the rows outside the selection too.
            B = std::log2(static_cast<double>(rp + 1)) + minor_bound_log2(row_log2, rp) + w + 2;
            residues.clear();
        }
        const std::uint64_t delta = reduce_mod(minor, m).det();
        // p divides the chosen minor although the pivots agree; the prime is passed over and the
        // stored residues stay valid.
        if (delta == 0) continue;
        std::vector<std::uint64_t> v(rp * c + 1);
        // For A = (2, 3) the echelon row is (1, 3/2) and delta is 2, so the lifted row is (2, 3)
        // over 2. Modulo 7, 3/2 is 5 and 2 * 5 = 3.
        for (std::size_t i = 0; i < rp * c; ++i) v[i] = m.mul(delta, e.data[i]);
        v[rp * c] = delta;
        if (residues.add(m.n(), std::move(v), B)) break;
        interrupt::poll();
    }
    auto [lifted, den] = residues.lift();
    const std::size_t r = pattern.size();
    return Rref{ZMat{std::move(lifted), r, c}, std::move(den), std::move(pattern)};
}

std::size_t rank(const ZMat& a) { return rref(a).pivots.size(); }

// One basis vector per row, one for each free column, so full column rank gives no rows. For A =
// (2, 3) the row is (-3, 2).
ZMat kernel(const ZMat& a) {
    const Rref f = rref(a);
    const std::size_t c = a.cols, r = f.pivots.size();
    std::vector<std::size_t> free;
    // A merge walk that relies on the pivots being in ascending order.
    for (std::size_t j = 0, i = 0; j < c; ++j) {
        if (i < r && f.pivots[i] == j) ++i;
        else free.push_back(j);
    }
    // The basis can hold tens of millions of entries: building it polls, like every long loop.
    std::vector<BigInt> entries;
    entries.reserve(free.size() * c);
    for (std::size_t i = 0; i < free.size() * c; ++i) {
        interrupt::poll_every(i, 4095);
        entries.emplace_back();
    }
    ZMat k{std::move(entries), free.size(), c};
    for (std::size_t row = 0; row < free.size(); ++row) {
        interrupt::poll();
        const std::size_t fc = free[row];
        k.at(row, fc) = f.den;
        for (std::size_t i = 0; i < r; ++i) k.at(row, f.pivots[i]) = -f.num.at(i, fc);
    }
    return k;
}

// Absent for a singular matrix. The vectors lifted are the adjugate followed by the determinant:
// diag(2, 4) gives diag(4, 2) over 8, reduced to diag(2, 1) over 4.
std::optional<Fraction> inverse(const ZMat& a) {
    if (a.rows != a.cols)
        qn::panic("inverse of a non-square matrix: left " + std::to_string(a.rows) + ", right " + std::to_string(a.cols));
    qn::check(a.entries.size() == a.rows * a.cols, "matrix entries do not match its dimensions");
    const std::size_t n = a.rows;
    if (n == 0) return Fraction{ZMat{{}, 0, 0}, BigInt(1)};
    const double H = hadamard_log2(a);
    if (H == -INFINITY) return std::nullopt;
    // H bounds log2 of the determinant and of every entry of the adjugate.
    const double B = std::max(H, 0.0) + 2;
    nmod::Primes primes(nmod::BOUND_62);
    ScaledResidues residues;
    int rejected = 0;
    for (;;) {
        const nmod::Modulus m(primes.next());
        nmod_mat::Mat aug{std::vector<std::uint64_t>(2 * n * n, 0), n, 2 * n, m};
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) aug.data[i * 2 * n + j] = a.entries[i * n + j].mod_u64(m);
            aug.data[i * 2 * n + n + i] = 1;
        }
        auto [piv, delta] = nmod_mat::Echelon::run(aug, true, true);
        // [A | I] has full row rank, so a singular A modulo p shows as a last pivot right of the
        // left block: pivots 0, 2 for n = 2.
        if (piv.size() < n || piv[n - 1] != n - 1) {
            // A singular A is rejected by every prime, so the exact determinant is computed once,
            // at the second rejection. If it is non-zero, only finitely many primes divide it and
            // the search ends.
            if (++rejected == 2 && det_crt(a, BigInt(1), H).is_zero()) return std::nullopt;
            continue;
        }
        std::vector<std::uint64_t> v(n * n + 1);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) v[i * n + j] = m.mul(delta, aug.data[i * 2 * n + n + j]);
        v[n * n] = delta;
        if (residues.add(m.n(), std::move(v), B)) break;
        interrupt::poll();
    }
    auto [lifted, den] = residues.lift();
    return Fraction{ZMat{std::move(lifted), n, n}, std::move(den)};
}

}  // namespace zmat
