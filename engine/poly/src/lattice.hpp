#pragma once
// Recombination of p-adic factors by lattice reduction (van Hoeij's knapsack on the power sums
// of the factors' roots), for when the modular factors are too many for a subset search.
#include <cstdint>
#include <optional>
#include <vector>

#include "poly/factor.hpp"

namespace poly {

// Bits of P worth starting from for r lifted factors: the first power sum's bound and one
// or two rounds of columns.
std::uint64_t lattice_start_bits(const UniPolyZ& f, std::size_t r);

// f: square-free, primitive, positive leading coefficient, degree n >= 2. lifted: r >= 2 monic
// factors with coefficients in [0, P), f = lc(f) * prod lifted (mod P), P a power of an odd
// prime not dividing lc(f). Returns the irreducible factors of f (primitive, positive leading
// coefficients), proven so; nothing when P is too small to tell them apart, and the caller
// lifts further.
std::optional<std::vector<UniPolyZ>> recombine_lattice(const UniPolyZ& f, const std::vector<UniPolyZ>& lifted,
                                                       const BigInt& P);

}  // namespace poly
