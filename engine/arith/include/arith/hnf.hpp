#pragma once
// Hermite and Smith normal forms of integer lattices.
//
// A lattice L in Z^n whose determinant divides a known d contains d Z^n, so its Hermite form
// can be computed with every entry reduced modulo d: in one word (d < 2^62), in two words
// (d < 2^126) or in big integers. The reduction keeps an upper-triangular basis H of
// L + d Z^n in which every diagonal entry divides d and lies in 1..d (d meaning "not yet
// constrained") and every entry right of the diagonal lies in 0..d-1; the diagonal is never
// reduced. Rows are fed one at a time, so the caller can stop once the product of the
// diagonal has come down to a target.
//
// Without a known determinant, `hnf` brings any integer matrix to its row Hermite form by
// Euclidean pivoting, and `elementary_divisors` gives the diagonal of the Smith form of any
// rectangular matrix; the Smith form gives the structure of Z^n / L from any square basis.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "bigint/bigint.hpp"

namespace hnf {

using u128 = unsigned __int128;

// Arithmetic modulo a word d with 0 < d < 2^62 by Barrett reduction with mu = floor(2^(2k) / d),
// k the bit length of d.
struct ModD {
    std::uint64_t d;
    std::uint64_t mu;
    std::uint32_t k;

    // Unwinds with "assertion failed: d > 0 && d < 1 << 62" outside the range.
    explicit ModD(std::uint64_t d);

    // a b mod d for a, b < d.
    std::uint64_t mul(std::uint64_t a, std::uint64_t b) const;
    std::uint64_t add(std::uint64_t a, std::uint64_t b) const {
        const std::uint64_t s = a + b;
        return s >= d ? s - d : s;
    }
};

// The same for a two-word modulus 1 < d < 2^126 (mu computed with big integers, products and
// shifts in 256 bits).
struct ModD128 {
    u128 d;
    u128 mu;
    std::uint32_t k;

    // Unwinds with "assertion failed: d > 1 && d < 1 << 126" outside the range.
    explicit ModD128(u128 d);

    u128 mul(u128 a, u128 b) const;
    u128 add(u128 a, u128 b) const {
        const u128 s = a + b;
        return s >= d ? s - d : s;
    }
};

// One relation row: its first n entries are read.
using Row = std::span<const std::int64_t>;

// The Hermite basis of the lattice spanned by d Z^n and the rows, taken in order. Every eighth
// row (at positions 7, 15, ... and from position n on) the product of the diagonal, in
// doubles, is compared with `target`: once target >= that product the remaining rows are left
// out. A target <= 0 takes every row. Entries are widened to two words. Polls the interrupt
// flag once per row. A row shorter than n is a violated invariant.
std::vector<std::vector<u128>> hnf_mod_until(std::span<const Row> rows, std::size_t n, const ModD& m,
                                             double target);
std::vector<std::vector<u128>> hnf_mod_until(std::span<const Row> rows, std::size_t n, const ModD128& m,
                                             double target);

// The same in big integers for any d > 0, without a target: every sixteenth row the modulus
// shrinks to the product of the diagonal when that is smaller, and once it is below 2^62 the
// remaining rows go through the one-word reduction. Returns the basis and the final modulus
// (a multiple of det L that the basis is reduced by).
struct BigHnf {
    std::vector<std::vector<BigInt>> h;
    BigInt d;
};
BigHnf hnf_mod_big(std::span<const Row> rows, std::size_t n, BigInt d);

using BigRow = std::vector<BigInt>;

// The non-zero rows of the row-style Hermite normal form of the rows, in echelon order: each
// pivot (first non-zero entry) is positive and lies right of the one above it, every entry
// above a pivot lies in [0, pivot), there are rank-many rows and they span the lattice of the
// input. Zero rows are dropped first; the width is that of the first non-zero row, and a row
// shorter than it is a violated invariant. Euclidean pivoting on the smallest entry of each
// column with floor quotients; polls the interrupt flag once per pass over a column.
std::vector<BigRow> hnf(std::span<const BigRow> rows);

// The elementary divisors of an r x c matrix (the width that of the first row): the diagonal
// d_0 | d_1 | ... of its Smith form, min(r, c) values, the non-zero ones ascending and then a 0
// for each unit of rank deficiency; empty without rows. Euclidean elimination on the smallest
// entry with floor quotients; polls the interrupt flag once per pass. A row shorter than the
// first is a violated invariant.
std::vector<BigInt> elementary_divisors(std::span<const BigRow> rows);

// The invariant factors other than 1 of the leading n x n block of the n given rows, in
// descending order, with a 0 at the end for each unit of rank deficiency. A row shorter than
// n is a violated invariant.
std::vector<BigInt> smith(std::span<const std::vector<BigInt>> rows);

}  // namespace hnf
