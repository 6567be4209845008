#pragma once
// The cyclotomic field Q(zeta_m): its defining polynomial and its Galois group, the exponents
// a prime to m of the automorphisms zeta_m -> zeta_m^a (equally, the embeddings of Z[zeta_m]
// into a field with a primitive m-th root of unity).
#include <cstdint>
#include <vector>

namespace dirichlet {

// Phi_m, phi(m) + 1 coefficients, constant term first; [1] for m = 0. Polls the interrupt flag.
std::vector<__int128> cyclotomic_poly(std::uint64_t m);

// The a in [0, max(m, 1)) prime to m, ascending: [0] for m = 1, [1] for m = 2, none for m = 0.
// Polls the interrupt flag.
std::vector<std::uint64_t> galois_exponents(std::uint64_t m);

}  // namespace dirichlet
