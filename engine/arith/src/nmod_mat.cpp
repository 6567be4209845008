/*
 * Runs Gaussian elimination on dense matrices of 64-bit residues and builds the determinant, the
 * LU factors and the solution of linear systems on it. Elimination is delayed: pivots gather in a
 * block of 16, a column is brought up to date when the search reaches it, and the rows below
 * receive the rest when the block is full. Combiner does the row updates and dot products, with
 * sums in 128 bits that are reduced as rarely as the modulus allows. The factors from lu go with
 * their row permutation and pivot inverses into solve_vec, which substitutes forward and then
 * back. Entries must be reduced residues throughout, as the overflow bounds rest on that.
 */
#include "arith/nmod_mat.hpp"
#include "nmod_mat_echelon.hpp"

#include <algorithm>
#include <string>

#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace nmod_mat {

namespace {

using u128 = unsigned __int128;

// Pivots per block: the rest of the matrix is brought up to date once per block.
constexpr std::size_t BLOCK = 16;
// Cap on the delayed-reduction interval, far beyond any row length in practice.
constexpr std::uint64_t MAX_INTERVAL = std::uint64_t{1} << 30;

// Row combinations target[c] -= sum_j l_j * source_j[c] over the columns [f, cols), with the
// products summed in 128-bit accumulators that are reduced after every K non-zero
// multipliers and at the end.
class Combiner {
public:
    // The modulus is kept by reference and must outlive the object. cols fixes the accumulator
    // length, so combine must not be called with a larger column count; dot does not use the
    // accumulators.
    Combiner(const nmod::Modulus& m, std::size_t cols)
        : m_(m), k_(reduction_interval(m.n())), acc_(cols, 0) {}

    std::uint64_t interval() const { return k_; }

    void combine(std::uint64_t* target, std::size_t f, std::size_t cols, const std::uint64_t* multipliers,
                 const std::uint64_t* const* sources, std::size_t count) {
        u128* acc = acc_.data();
        std::fill(acc + f, acc + cols, 0);
        std::uint64_t pending = 0;
        bool folded = false;
        for (std::size_t j = 0; j < count; ++j) {
            const std::uint64_t l = multipliers[j];
            if (l == 0) continue;
            const std::uint64_t* src = sources[j];
            // Each product is at most (p - 1)^2, so K of them fit in 128 bits. Zero multipliers
            // are skipped and do not count towards K.
            for (std::size_t c = f; c < cols; ++c) acc[c] += static_cast<u128>(l) * src[c];
            if (++pending == k_) {
                // The first fold of a call overwrites what an earlier call left in folded_, and
                // later ones add to it.
                fold(f, cols, folded);
                folded = true;
                pending = 0;
            }
        }
        if (folded) {
            std::uint64_t* fs = folded_.data();
            // acc holds the products since the last fold and fs the reduced sum of those before
            // it.
            for (std::size_t c = f; c < cols; ++c) target[c] = m_.sub(target[c], m_.add(m_.reduce_wide(acc[c]), fs[c]));
        } else {
            for (std::size_t c = f; c < cols; ++c) target[c] = m_.sub(target[c], m_.reduce_wide(acc[c]));
        }
    }

    // sum_j a[j * stride] * b[j] mod p over `count` terms, reduced after every K terms.
    std::uint64_t dot(const std::uint64_t* a, std::size_t stride, const std::uint64_t* b, std::size_t count) const {
        std::uint64_t total = 0;
        std::size_t j = 0;
        while (j < count) {
            // The last group may be shorter than K; a count of zero skips the loop and gives 0.
            const std::size_t end = j + std::min<std::uint64_t>(k_, count - j);
            u128 s = 0;
            for (; j < end; ++j) s += static_cast<u128>(a[j * stride]) * b[j];
            total = m_.add(total, m_.reduce_wide(s));
        }
        return total;
    }

private:
    void fold(std::size_t f, std::size_t cols, bool add) {
        if (folded_.size() < acc_.size()) folded_.resize(acc_.size());
        u128* acc = acc_.data();
        std::uint64_t* fs = folded_.data();
        for (std::size_t c = f; c < cols; ++c) {
            const std::uint64_t r = m_.reduce_wide(acc[c]);
            fs[c] = add ? m_.add(fs[c], r) : r;
            acc[c] = 0;
        }
    }

    const nmod::Modulus& m_;
    std::uint64_t k_;
    std::vector<u128> acc_;
    std::vector<std::uint64_t> folded_;   // allocated only when a combination needs more than K products
};

std::uint64_t inverse_or_panic(const nmod::Modulus& m, std::uint64_t v, const char* message) {
    const auto inv = m.inv(v);
    qn::check(inv.has_value(), message);
    return *inv;
}

}  // namespace

// The largest number of products (p - 1)^2 whose sum stays below 2^128, capped. For p = 2^63 + 1 a
// product reaches 2^126, so the answer is 3. It is at least 1 for every 64-bit modulus, so
// counters compared with it do reach it; p = 1 has zero products and takes the cap.
std::uint64_t reduction_interval(std::uint64_t p) {
    const u128 q = static_cast<u128>(p - 1) * (p - 1);
    if (q == 0) return MAX_INTERVAL;
    const u128 k = ~static_cast<u128>(0) / q;
    return k > MAX_INTERVAL ? MAX_INTERVAL : static_cast<std::uint64_t>(k);
}

std::pair<std::vector<std::size_t>, std::uint64_t> Mat::echelon_impl(bool reduced, bool track_det,
                                                                     std::vector<std::size_t>* perm) {
    const nmod::Modulus& m = modulus;
    const std::uint64_t p = m.n();
    qn::check(data.size() >= rows * cols, "matrix data shorter than its dimensions");
    Combiner comb(m, cols);
    const std::uint64_t K = comb.interval();
    // The remainder makes this 0 for modulus 1, where 1 is not a reduced residue.
    std::uint64_t det = 1 % p;
    std::vector<std::size_t> pivots;
    // r is the next pivot row. Pivots from index lo on form the pending block, whose effect on the
    // rows below is stored but not yet applied to the columns still to come.
    std::size_t lo = 0, r = 0;
    std::uint64_t* A = data.data();
    auto row = [&](std::size_t i) { return A + i * cols; };
    std::vector<std::uint64_t> mult(BLOCK);
    std::vector<const std::uint64_t*> src(BLOCK);

    // Gathers the block's multipliers of row i; returns false when all are zero.
    auto gather = [&](std::size_t i) {
        const std::size_t b = pivots.size() - lo;
        bool any = false;
        for (std::size_t j = 0; j < b; ++j) {
            // Pivot rows are scaled to a leading 1, or count as such when perm keeps the pivot
            // itself, so the entry in a pivot column is already the multiplier.
            mult[j] = row(i)[pivots[lo + j]];
            src[j] = row(lo + j);
            any |= mult[j] != 0;
        }
        return any;
    };
    auto clear_block = [&](std::size_t i) {
        for (std::size_t j = lo; j < pivots.size(); ++j) row(i)[pivots[j]] = 0;
    };

    if (rows != 0 && cols != 0) {
        for (std::size_t c = 0; c < cols && r < rows; ++c) {
            const std::size_t b = pivots.size() - lo;
            // (a) Bring column c of the rows from r down up to date with the pending block.
            if (b != 0) {
                // The multipliers of row i are final here, because each pivot column went through
                // this same step before its pivot was chosen.
                for (std::size_t i = r; i < rows; ++i) {
                    std::uint64_t* ri = row(i);
                    std::uint64_t total = 0;
                    u128 s = 0;
                    std::uint64_t terms = 0;
                    for (std::size_t j = 0; j < b; ++j) {
                        s += static_cast<u128>(ri[pivots[lo + j]]) * row(lo + j)[c];
                        if (++terms == K) {
                            total = m.add(total, m.reduce_wide(s));
                            s = 0;
                            terms = 0;
                        }
                    }
                    total = m.add(total, m.reduce_wide(s));
                    ri[c] = m.sub(ri[c], total);
                }
            }
            // (b) Pivot search. A long run of columns without pivots (a wide matrix of low
            // rank) never reaches a flush, so the column index is polled too.
            std::size_t i = r;
            while (i < rows && row(i)[c] == 0) ++i;
            // Column c is now zero from row r down, and up to date, so later combinations may
            // start to the right of it.
            if (i == rows) {
                interrupt::poll_every(c, 1023);
                continue;
            }
            // (c) Row exchange.
            if (i != r) {
                // Whole rows are exchanged, since the columns on the left hold multipliers that
                // have to move with their row.
                std::swap_ranges(row(i), row(i) + cols, row(r));
                // Negation modulo p: 3 becomes 4 for p = 7. Zero is left alone because p - 0 would
                // not be reduced.
                if (det != 0) det = p - det;
                if (perm) std::swap((*perm)[i], (*perm)[r]);
            }
            // (d) Bring the pivot row up to date with the pending block.
            if (b != 0) {
                // Column c was updated in step (a), so the combination starts at c + 1; including
                // c would subtract the block twice.
                if (gather(r)) comb.combine(row(r), c + 1, cols, mult.data(), src.data(), b);
                if (!perm) clear_block(r);
            }
            // (e) Pivot and (f) scaling.
            std::uint64_t* rr = row(r);
            // The pivot is taken before scaling, as the determinant needs its original value.
            const std::uint64_t v = rr[c];
            if (track_det) det = m.mul(det, v);
            // A non-zero pivot without an inverse shares a factor with the modulus, which a prime
            // cannot do.
            const std::uint64_t inv = inverse_or_panic(m, v, "modulus not prime");
            for (std::size_t cc = c + 1; cc < cols; ++cc) rr[cc] = m.mul(rr[cc], inv);
            if (!perm) rr[c] = 1 % p;
            // (g)
            pivots.push_back(c);
            ++r;
            // (h) Flush a full block into every row below.
            if (pivots.size() - lo == BLOCK) {
                for (std::size_t t = r; t < rows; ++t) {
                    if (!gather(t)) continue;
                    comb.combine(row(t), c + 1, cols, mult.data(), src.data(), BLOCK);
                    if (!perm) clear_block(t);
                }
                interrupt::poll();
                // lo moves on after the loop, because gather reads the block through it.
                lo = pivots.size();
            }
        }
    }
    // Rows below the rank may still hold the multipliers of a block that never filled up; this
    // clears them.
    if (!perm) std::fill(A + r * cols, A + rows * cols, 0);

    const std::size_t rank = pivots.size();
    if (reduced && rank >= 2) {
        std::vector<std::uint64_t> mults;
        std::vector<const std::uint64_t*> srcs;
        // From the bottom up, the rows used as sources are already clear in each other's pivot
        // columns, so the multipliers can all be read before any subtraction.
        for (std::size_t i = rank - 1; i-- > 0;) {
            std::uint64_t* ri = row(i);
            mults.clear();
            srcs.clear();
            bool any = false;
            for (std::size_t j = i + 1; j < rank; ++j) {
                mults.push_back(ri[pivots[j]]);
                srcs.push_back(row(j));
                any |= mults.back() != 0;
            }
            if (any) {
                comb.combine(ri, pivots[i] + 1, cols, mults.data(), srcs.data(), mults.size());
                for (std::size_t j = i + 1; j < rank; ++j) ri[pivots[j]] = 0;
            }
            if (i % 16 == 0) interrupt::poll();
        }
    }
    return {std::move(pivots), det};
}

std::uint64_t Mat::det() const {
    qn::check(rows == cols, "determinant of a non-square matrix");
    Mat copy = *this;
    auto [pivots, d] = Echelon::run(copy, false, true);
    // With too few pivots, d covers just the pivots found, so a singular matrix is answered here.
    // An empty matrix gives the empty product.
    return pivots.size() < rows ? 0 : d;
}

std::optional<Lu> Mat::lu() const {
    if (rows != cols)
        qn::panic("LU factorisation of a non-square matrix: left " + std::to_string(rows) + ", right " +
                  std::to_string(cols));
    // The factors share one matrix: the lower one keeps the pivots on its diagonal, and the upper
    // one has an implied diagonal of ones. Modulo 7, rows (2,1) and (4,5) become (2,4) and (4,3).
    Lu f{*this, {}, {}};
    f.perm.resize(rows);
    for (std::size_t i = 0; i < rows; ++i) f.perm[i] = i;
    auto [pivots, d] = Echelon::run(f.mat, false, false, &f.perm);
    // A singular matrix is an expected outcome and yields no value, unlike a non-square one, which
    // panics.
    if (pivots.size() < rows) return std::nullopt;
    f.pivot_inverses.resize(rows);
    for (std::size_t i = 0; i < rows; ++i)
        f.pivot_inverses[i] = inverse_or_panic(f.mat.modulus, f.mat.modulus.reduce(f.mat.at(i, i)), "singular");
    return f;
}

// For the factors (2,4) and (4,3) modulo 7 and b = (3,2), the forward pass gives y = (5,1) and the
// backward pass x = (1,1). Entries of b beyond the matrix size are ignored.
std::vector<std::uint64_t> Lu::solve_vec(std::span<const std::uint64_t> b) const {
    const std::size_t n = mat.rows;
    const nmod::Modulus& m = mat.modulus;
    qn::check(b.size() >= n && perm.size() >= n, "right-hand side shorter than the matrix");
    qn::check(mat.data.size() >= n * n, "matrix data shorter than its dimensions");
    const Combiner comb(m, 0);
    // Without a full set of stored inverses, each pivot is inverted on the spot.
    const bool cached = pivot_inverses.size() == n;
    std::vector<std::uint64_t> y(n), x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t* li = mat.data.data() + i * n;
        const std::uint64_t s = comb.dot(li, 1, y.data(), i);
        const std::uint64_t inv = cached ? pivot_inverses[i] : inverse_or_panic(m, m.reduce(li[i]), "singular");
        // perm[i] is the original index of factor row i, so b is read through it. The pivots are
        // divided out here, which leaves none for the backward pass.
        y[i] = m.mul(m.sub(m.reduce(b[perm[i]]), s), inv);
    }
    for (std::size_t i = n; i-- > 0;) {
        const std::uint64_t* ui = mat.data.data() + i * n;
        const std::uint64_t s = comb.dot(ui + i + 1, 1, x.data() + i + 1, n - i - 1);
        x[i] = m.sub(y[i], s);
    }
    return x;
}

}  // namespace nmod_mat
