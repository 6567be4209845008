#pragma once
// The exact matrix operations under the number-field code: the inverse of a square rational
// matrix, row vector times matrix over the rationals and the integers, the row Hermite form,
// and a basis of the left kernel modulo a prime. Matrices are lists of rows; rationals are
// always in lowest terms. Thin layers over the shared integer-matrix kernels (arith).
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

// The non-zero rows of the row Hermite form (hnf::hnf).
ZMatrix hnf(const ZMatrix& m);

// A basis of { x in F_p^n : x m = 0 mod p } for the n rows of m (k entries each, k taken from
// the first row) and a prime p: n - rank(m mod p) rows of n entries in [0, p). With no columns
// every unit vector; with no rows nothing.
ZMatrix left_kernel_mod(const ZMatrix& m, const BigInt& p);

}  // namespace nf::zlin
