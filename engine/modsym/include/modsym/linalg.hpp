#pragma once
// Dense linear algebra modulo a word prime p < 2^31 for the modular-symbol engine: the
// characteristic polynomial, the reduced row echelon form and products on rows of u64
// residues. All of it is arith's nmod_mat (the Hecke matrices call its lazy Shoup kernels
// directly); this layer adds the prime bound of the engine and its empty matrices.
#include <cstdint>
#include <span>
#include <vector>

#include "arith/nmod_mat.hpp"

namespace modsym::linalg {

using Row = nmod_mat::Row;
using Matrix = nmod_mat::Rows;
using Rref = nmod_mat::Rref;

// det(x I - M) modulo p, constant term first, monic, of length n + 1; [1] for n = 0.
// Unwinds with "assertion failed: p < 1 << 31" for larger p.
std::vector<std::uint64_t> charpoly(Matrix m, std::uint64_t p);

// The reduced row echelon form; the same bound on p.
Rref rref_mod(Matrix m, std::uint64_t p);

// A B modulo p.
Matrix matmul(const Matrix& a, const Matrix& b, std::uint64_t p);

}  // namespace modsym::linalg
