#pragma once
// The integer images of sym's multivariate polynomials in the multivariate engine: the
// coefficients scaled to integers, the exponents of the generators that occur packed in the
// engine's monomials.
#include <cstddef>
#include <vector>

#include "core/error.hpp"
#include "mpoly/zpoly.hpp"
#include "sym/mpoly.hpp"

namespace sym::mpoly {

// The least common denominator of p's coefficients (1 for the zero polynomial).
BigInt common_denominator(const MPoly& p);
// L p over the generators active (variable k of the image is generator active[k]); an error
// when the exponents do not fit the engine's monomials.
qn::Result<::mpoly::ZPoly> to_zpoly(const MPoly& p, const std::vector<std::size_t>& active, const BigInt& L);
// c z over gens, variable k of z being generator active[k].
MPoly from_zpoly(const ::mpoly::ZPoly& z, const std::vector<Expr>& gens, const std::vector<std::size_t>& active,
                 const Rational& c);

}  // namespace sym::mpoly
