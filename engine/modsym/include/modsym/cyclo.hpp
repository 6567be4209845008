#pragma once
// Tools that rebuild exact values over Z and Z[zeta_m] from values modulo word primes:
// the symmetric Chinese-remainder lift of residue tables, inversion of a matrix modulo a
// prime, coefficient bounds from root bounds, and cyclotomic polynomials.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bigint/bigint.hpp"
#include "dirichlet/cyclotomic.hpp"

namespace modsym::general_exact {

// The residues of one prime: rows[j][i] in [0, p).
using ResidueTable = std::pair<std::uint64_t, std::vector<std::vector<std::uint64_t>>>;

// Entry [j][i] for j <= deg, i < width: the integer congruent to rows_p[j][i] modulo every
// prime p (distinct, below 2^32), in the symmetric range of M = prod p: v in [0, M) stands
// when v <= floor(M / 2), else v - M. No primes gives zeros. Width 0, a short table or a bad
// prime unwinds. Entries are lifted in parallel, collected in order.
std::vector<std::vector<BigInt>> crt(std::span<const ResidueTable> tables, std::size_t deg, std::size_t width);

// The inverse of the square matrix modulo the prime ell < 2^32, or nothing when it is
// singular modulo ell.
std::optional<std::vector<std::vector<std::uint64_t>>> invert_mod(std::vector<std::vector<std::uint64_t>> m,
                                                                  std::uint64_t ell);

// e_0 .. e_n of the multiset of min(s, n) copies of A and n - min(s, n) copies of B: entry j
// bounds the coefficient of x^(n-j) of a monic polynomial of degree n whose roots are bounded
// by A (s of them) and B (the rest). Polls the interrupt flag.
std::vector<BigUint> embedding_bounds(std::uint64_t n, std::uint64_t s, const BigUint& a, const BigUint& b);

// Phi_m, from the dirichlet component.
using dirichlet::cyclotomic_poly;

}  // namespace modsym::general_exact
