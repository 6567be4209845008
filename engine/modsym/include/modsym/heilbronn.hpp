#pragma once
// Heilbronn matrices of determinant q, through which the Hecke operator T_q acts on weight-2
// Manin symbols: T_q x(c : d) is the sum of x((c, d) M) over the Heilbronn matrices M
// (Space::hecke_matrix).
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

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

// The partial quotient of one step of the nearest-integer continued fraction that the
// matrices follow: a / b (b != 0) rounded to the nearest integer, halves away from zero.
inline std::int64_t nearest_quotient(std::int64_t a, std::int64_t b) {
    const std::int64_t t = (std::llabs(b) + 2 * std::llabs(a)) / (2 * std::llabs(b));
    return (a < 0) != (b < 0) ? -t : t;
}

}  // namespace linalg

}  // namespace modsym
