#pragma once
// Integral LLL reduction (de Weger's exact form, as in Cohen's "A Course in Computational
// Algebraic Number Theory", algorithm 2.6.7): the Gram-Schmidt data are kept as integers, the
// Gram determinants d[i] and lambda[k][j] = d[j+1] mu[k][j], so every step is exact and every
// division is an exact one. Reduction parameter delta = 99/100.
#include <cstddef>
#include <span>
#include <vector>

#include "bigint/bigint.hpp"

namespace lll {

using Row = std::vector<BigInt>;

// The reduced basis with its Gram data.
struct Reduced {
    std::vector<Row> rows;
    // d[0] = 1 and d[i+1] the Gram determinant of rows 0..i: d[i+1] / d[i] is the squared
    // length of the i-th Gram-Schmidt vector.
    std::vector<BigInt> d;
};

// Reduces linearly independent rows (all of one length), in their given order; dependent
// rows are outside the contract (a Gram determinant becomes 0 and a division unwinds).
// Polls the interrupt flag once per step of the main loop.
Reduced reduce(std::vector<Row> rows);

// Any rows of one length: as many rows as given, first one zero row (as long as the first
// input row) per unit of rank deficiency, then a reduced basis of the lattice they span.
// Independent rows are reduced in their given order; otherwise their Hermite form
// (arith/hnf.hpp) is. A row of another length is a violated invariant.
std::vector<Row> lll(std::span<const Row> rows);

}  // namespace lll
