#pragma once
// The typed requests of the univariate factoriser, as the JSON call's "factor" and
// "factor_mod" hand them over: the factoriser treats the zero polynomial as a violated
// invariant, so each request checks it first, with the size of the work; the checks and
// their messages live here, once.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "poly/factor.hpp"

namespace poly::requests {

// "factor": the content and the irreducible factors over the integers; "factor of the zero
// polynomial" for a polynomial whose coefficients are all 0 (none at all included), and a
// refusal of a factorisation too large for memory.
qn::Result<Factorisation> factor(UniPolyZ f);

// "factor_mod": the monic irreducible factors modulo p. p must be a prime below 2^32
// ("factor_mod needs a prime p < 2^32, not {}"), and f must not vanish modulo p
// ("factor of the zero polynomial (modulo p)").
qn::Result<std::vector<FactorModP>> factor_mod(const UniPolyZ& f, std::uint64_t p);

}  // namespace poly::requests
