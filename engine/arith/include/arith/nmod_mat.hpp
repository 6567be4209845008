#pragma once
// Dense matrices modulo a word prime: Gaussian elimination with delayed reduction (sums of
// products of residues kept in 128-bit accumulators and reduced once per block that cannot
// overflow) and pivots taken in blocks of 16 whose updates reach the rest of the matrix
// lazily; the determinant, an LU factorisation and the triangular solve built on it.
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

    // In-place elimination. Returns the pivot columns (one per pivot row 0 .. rank - 1) and,
    // with track_det, (-1)^swaps times the product of the pivots. Without perm the pivot rows
    // are scaled to a leading 1 and the rows below the rank are zeroed; with `reduced` every
    // pivot column is also cleared above its pivot. With perm (never with `reduced`) the
    // pivot values and the multipliers stay in place, forming the LU factors, and perm
    // follows the row exchanges. Unwinds with "modulus not prime" at a pivot that is not a
    // unit, and with Interrupted when the flag is set at a poll.
    std::pair<std::vector<std::size_t>, std::uint64_t> echelon_impl(bool reduced, bool track_det,
                                                                    std::vector<std::size_t>* perm);

    // det A mod p; the 0 x 0 matrix has determinant 1. Unwinds with "determinant of a
    // non-square matrix".
    std::uint64_t det() const;
    // P A = L U, or absent when A is singular modulo p.
    std::optional<Lu> lu() const;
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

}  // namespace nmod_mat
