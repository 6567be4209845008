#pragma once
// Dense matrices modulo a word prime, the one dense elimination of the engine: Gaussian
// elimination with delayed reduction (sums of products of residues kept in 128-bit
// accumulators and reduced once per block that cannot overflow) and pivots taken in blocks of
// 16 whose updates reach the rest of the matrix lazily; the determinant, an LU factorisation
// and the triangular solve built on it; the characteristic polynomial by Hessenberg
// reduction, the reduced echelon form, products and inverses. Below 2^31 the residues travel
// as 32-bit words through lazy Shoup products (8 lanes at a time with AVX2, chosen at run
// time), rows spread over the workers of the current pool.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bigint/nmod.hpp"

namespace nmod_mat {

// The number of products of two residues modulo p that an unsigned 128-bit accumulator holds
// without overflow, capped at 2^30: min(floor((2^128 - 1) / (p - 1)^2), 2^30).
std::uint64_t reduction_interval(std::uint64_t p);

struct Lu;

struct Mat {
    std::vector<std::uint64_t> data;   // row-major, rows * cols entries in [0, p)
    std::size_t rows = 0;
    std::size_t cols = 0;
    nmod::Modulus modulus;

    std::uint64_t& at(std::size_t i, std::size_t j) { return data[i * cols + j]; }
    std::uint64_t at(std::size_t i, std::size_t j) const { return data[i * cols + j]; }

    // In-place row echelon form: the pivot rows scaled to a leading 1, the rows below the rank
    // zeroed; returns the pivot columns (one per pivot row). Unwinds with "modulus not prime"
    // at a pivot that is not a unit, and with Interrupted when the flag is set at a poll.
    std::vector<std::size_t> row_echelon() { return echelon_impl(false, false, nullptr).first; }

    // det A mod p; the 0 x 0 matrix has determinant 1. Unwinds with "determinant of a
    // non-square matrix".
    std::uint64_t det() const;
    // P A = L U, or absent when A is singular modulo p.
    std::optional<Lu> lu() const;
    // det(x I - A) mod p (p prime), constant term first, monic, of length n + 1; [1] for the
    // 0 x 0 matrix. Unwinds with "charpoly of a non-square matrix".
    std::vector<std::uint64_t> charpoly() const;

private:
    // The elimination behind every form above, for arith's own sources (src/nmod_mat_echelon.hpp).
    friend struct Echelon;
    // In-place elimination. Returns the pivot columns (one per pivot row 0 .. rank - 1) and,
    // with track_det, (-1)^swaps times the product of the pivots. Without perm the pivot rows
    // are scaled to a leading 1 and the rows below the rank are zeroed; with `reduced` every
    // pivot column is also cleared above its pivot. With perm (never with `reduced`) the
    // pivot values and the multipliers stay in place, forming the LU factors, and perm
    // follows the row exchanges. Unwinds with "modulus not prime" at a pivot that is not a
    // unit, and with Interrupted when the flag is set at a poll.
    std::pair<std::vector<std::size_t>, std::uint64_t> echelon_impl(bool reduced, bool track_det,
                                                                    std::vector<std::size_t>* perm);

};

struct Lu {
    // Below and on the diagonal the lower factor L (the pivots on its diagonal); above it the
    // unit upper factor U without its diagonal.
    Mat mat;
    // perm[i] is the row of the factored matrix that ended at position i.
    std::vector<std::size_t> perm;
    // Inverses of the pivots, filled by Mat::lu so that repeated solves skip the Euclidean
    // algorithm; recomputed when empty.
    std::vector<std::uint64_t> pivot_inverses;

    // x with A x = b mod p, for b of at least n residues in [0, p). Unwinds with "singular"
    // at a diagonal entry that is not a unit.
    std::vector<std::uint64_t> solve_vec(std::span<const std::uint64_t> b) const;
};

// Matrices as lists of rows, the form the modular-symbol engine builds. Rows may be longer
// than the matrix is wide; the entries past its width are ignored.
using Row = std::vector<std::uint64_t>;
using Rows = std::vector<Row>;

// det(x I - A) modulo the prime p for the n x n matrix of the first n entries of the n rows.
std::vector<std::uint64_t> charpoly(Rows a, const nmod::Modulus& m);

struct Rref {
    Rows rows;                          // the non-zero rows of the reduced echelon form
    std::vector<std::uint64_t> pivots;  // their pivot columns, ascending
};
// The reduced row echelon form modulo the prime p; the width is that of the first row.
Rref rref(Rows a, const nmod::Modulus& m);

// A basis of the right kernel {x : A x = 0} of the rows of `ncols` entries each modulo the
// prime p: one vector per non-pivot column c of the reduced echelon form, with 1 at c and
// minus the column's entries at the pivots; ascending in c.
Rows kernel(Rows a, std::size_t ncols, const nmod::Modulus& m);

// A B mod p: as many rows as A, as many columns as the first row of B; unwinds with "index
// out of range" when A has a non-zero entry in a column past the rows of B.
Rows matmul(const Rows& a, const Rows& b, const nmod::Modulus& m);

// A v mod p: one entry per row, over the first min(row length, len v) entries of each row.
std::vector<std::uint64_t> matvec(const Rows& a, std::span<const std::uint64_t> v, const nmod::Modulus& m);

// The inverse of the square matrix modulo the prime p, absent when it is singular. Unwinds
// with "matrix must be square".
std::optional<Rows> inverse(Rows a, const nmod::Modulus& m);

// ---- Lazy kernels for primes below 2^31 ----
// For a multiplier w in [0, p) with w' = floor(w 2^32 / p), the lazy product
// w x - p floor(w' x / 2^32) (mod 2^32) is congruent to w x and lies in [0, 2p), so sums of
// them fit in 64 bits unreduced.
inline constexpr std::uint64_t SMALL_PRIME_BOUND = std::uint64_t{1} << 31;

// The Shoup constant floor(w 2^32 / p) of a multiplier w < p < 2^31.
inline std::uint32_t shoup32(std::uint64_t w, std::uint64_t p) { return static_cast<std::uint32_t>((w << 32) / p); }

// Sum over j < a.size() of the lazy products of x[j] and a[j].
std::uint64_t dot_lazy(std::span<const std::uint32_t> a, std::span<const std::uint32_t> x,
                       std::span<const std::uint32_t> xs, std::uint32_t p);
// t[j] = (t[j] + w s[j]) mod p, fully reduced, for j below the shorter length.
void sub_mul(std::span<std::uint32_t> t, std::span<const std::uint32_t> s, std::uint32_t w,
             std::uint32_t ws, std::uint32_t p);
// acc[j] += lazy product of w and s[j], unreduced, for j below the shorter length.
void acc_mul(std::span<std::uint64_t> acc, std::span<const std::uint32_t> s, std::uint32_t w,
             std::uint32_t ws, std::uint32_t p);

// Pairs of residues below 2^15 packed into one word, low half first, summed in 32-bit words:
// acc[j] += lo(rows[k len + j]) lo(w[k]) + hi(rows[k len + j]) hi(w[k]) for every k below
// w.size() and j below len = acc.size(), with rows holding w.size() blocks of len words. The
// caller keeps every sum below 2^32 (at most 2^31 / (p - 1)^2 pairs for residues below p).
void acc_pairs16(std::span<std::uint32_t> acc, std::span<const std::uint32_t> rows, std::span<const std::uint32_t> w);

// Whether the kernels above run their AVX2 forms: the processor has AVX2 and the portable
// forms are not forced. Both forms give identical results.
bool avx2_active();
// Forces the portable kernels (for tests comparing the two forms); returns the old setting.
bool force_portable(bool on);

}  // namespace nmod_mat
