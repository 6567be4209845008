#pragma once
// Heilbronn matrices of determinant q and the matrix of the Hecke operator T_q on the
// weight-2 space: T_q x(c : d) is the sum of x((c, d) M) over the Heilbronn matrices M.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "modsym/linalg.hpp"
#include "modsym/manin.hpp"
#include "modsym/space.hpp"

namespace modsym {

namespace linalg {

// [a, b, c, d]: the matrix with rows (a, b) and (c, d), acting on (u, v) from the right.
using Heilbronn = std::array<std::int64_t, 4>;

// The Heilbronn matrices of determinant q (2 <= q < 2^30) in their fixed order; unwinds
// with "Hecke prime {q} out of range" otherwise.
std::vector<Heilbronn> heilbronn(std::int64_t q);

// The same matrices, in the same order, handed one at a time to `visit`: for large q the
// list (about q log q matrices) would not fit in memory.
void for_each_heilbronn(std::int64_t q, const std::function<void(const Heilbronn&)>& visit);

}  // namespace linalg

// The matrix of T_q on the space (q prime, not dividing N): row i holds the coordinates of
// T_q applied to free generator i in the basis of free generators, modulo the space's p.
linalg::Matrix hecke_matrix(const Space& space, const Presentation& presentation, std::uint64_t q);

}  // namespace modsym
