#pragma once
// Dimensions of spaces of modular forms with character, by the Cohen-Oesterle formula,
// computed exactly in integers. The level N is the modulus of the character.
#include <cstdint>

#include "modsym/character.hpp"

namespace modsym::dims {

// dim S_k(N, chi) over C for k >= 2 (k < 2 is a violated invariant); 0 unless
// chi(-1) = (-1)^k; saturated at 2^64 - 1.
std::uint64_t dim_cusp_forms(const Character& chi, std::uint64_t k);

// dim E_k(N, chi) over C for k >= 2; 0 unless chi(-1) = (-1)^k.
std::uint64_t dim_eisenstein(const Character& chi, std::uint64_t k);

// 2 dim S_k + dim E_k: the dimension of the sign-0 modular-symbol space.
std::uint64_t dim_modsym(const Character& chi, std::uint64_t k);

// dim S_k^new(N, chi) for a character in minimal form, as the signed sum of its formula: over
// the divisors M of N that the conductor divides, beta(N / M) dim S_k(M, chi restricted to M),
// with beta the new coefficient of ntheory::new_coefficient. Polls the interrupt flag.
std::int64_t dim_new_cusp_forms(const Character& chi, std::uint64_t k);

}  // namespace modsym::dims
