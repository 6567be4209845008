#pragma once
// Short vectors of a lattice under a positive definite quadratic form, by the enumeration of
// Fincke and Pohst over the Cholesky decomposition of the form's Gram matrix (doubles).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace nf::lattice {

using Matrix = std::vector<std::vector<double>>;

// The Gram matrix g of a basis rewritten in place as its Cholesky form: q[i][i] the squared
// Gram-Schmidt lengths and q[i][j] (j > i) the coefficients mu_ji, so that the form is
// sum_i q[i][i] (x_i + sum_(j>i) q[i][j] x_j)^2. The entries below the diagonal are left
// holding scratch values.
void cholesky_form(Matrix& g);

// Every non-zero x with Q(x) <= c in the Cholesky form q, up to `limit` of them, coordinates
// from the last down; both x and -x are listed. At most `steps` coordinate values are tried
// (the list then holds those found so far). Polls the interrupt flag once per value tried.
std::vector<std::vector<std::int64_t>> short_vectors(const Matrix& q, double c, std::size_t limit,
                                                     std::size_t steps = SIZE_MAX);

}  // namespace nf::lattice
