#pragma once
// The exact matrix operations under the number-field code: the inverse of a square rational
// matrix, row vector times matrix over the rationals and the integers, and a basis of the left
// kernel modulo a prime. Matrices are lists of rows; rationals are always in lowest terms.
// Thin layers over the shared integer-matrix kernels (arith), whose hnf::hnf gives the row
// Hermite form of these matrices.
#include <vector>

#include "bigint/bigint.hpp"
#include "bigint/rational.hpp"

namespace nf::zlin {

using ZRow = std::vector<BigInt>;
using ZMatrix = std::vector<ZRow>;
using QRow = std::vector<Rational>;
using QMatrix = std::vector<QRow>;

// The inverse of an n x n rational matrix; a singular one unwinds with "singular matrix".
QMatrix inverse(const QMatrix& m);

// The row vector v times m: as long as the first row of m (empty for no rows), summing over
// the first min(|v|, rows) entries of v, each row read up to the result's length.
QRow vec_mat(const QRow& v, const QMatrix& m);
ZRow vec_mat(const ZRow& v, const ZMatrix& m);

// A basis of { x in F_p^n : x m = 0 mod p } for the n rows of m (k entries each, k taken from
// the first row) and a prime p: n - rank(m mod p) rows of n entries in [0, p). With no columns
// every unit vector; with no rows nothing. Below 2^64 the basis of Gauss-Jordan elimination,
// beyond it the rows of kernel_lattice(m, p) with a pivot 1 (the same span).
ZMatrix left_kernel_mod(const ZMatrix& m, const BigInt& p);

// The lattice { x in Z^n : x m = 0 mod d } of the n rows of m (k entries each) and d != 0, in
// row Hermite form: the last n entries of the Hermite rows of (m_i mod d, e_i) and (d e_j, 0)
// whose first k entries vanish. Empty for no rows.
ZMatrix kernel_lattice(const ZMatrix& m, const BigInt& d);

}  // namespace nf::zlin
