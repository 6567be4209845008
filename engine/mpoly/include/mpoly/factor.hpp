#pragma once
// Factorisation of multivariate polynomials over the integers and over GF(p), p < 2^32.
//
// Contents and multiplicities are split off by gcds with derivatives (p-th roots over
// GF(p)); every square-free part is factored from one univariate image: the main variable is
// made to carry a constant leading coefficient (by a linear change of the other variables
// when needed), the other variables are moved to a point where the image stays square-free,
// the univariate factors are lifted as power series in the other variables modulo word
// primes, and products of lifted factors are recombined (smallest subsets first) and
// confirmed by exact division. Every random choice comes from a fixed-seed generator, so
// the same input always gives the same answer.
#include <cstdint>
#include <utility>
#include <vector>

#include "bigint/bigint.hpp"
#include "core/error.hpp"
#include "mpoly/zpoly.hpp"

namespace mpoly::factor {

struct Factored {
    // Over Z: the content with the sign that makes the product equal the input. Over
    // GF(p): the leading coefficient (a residue in [1, p)).
    BigInt unit;
    // Irreducible factors with multiplicities: over Z primitive with a positive leading
    // coefficient, over GF(p) monic (residue coefficients), each distinct.
    std::vector<std::pair<ZPoly, std::uint64_t>> factors;
};

// f = unit * prod factor^multiplicity over the integers. Errors: "factor(0)", the packing
// errors, and the size refusal "factorization: polynomial too large for the engine".
qn::Result<Factored> factor_z(const ZPoly& f);

// The same over GF(p) for a prime p < 2^32 (the coefficients of f are read modulo p).
// Errors: "factorization over GF(p) for p >= 2^32 is not in the engine", "factor(0)",
// "factorization over this small field (no good evaluation point) is not in the engine"
// and the errors of factor_z.
qn::Result<Factored> factor_p(const ZPoly& f, std::uint64_t p);

}  // namespace mpoly::factor
