#pragma once
// Integer polynomials modulo a positive integer m (a prime power p^k in the Hensel lifts):
// coefficients in [0, m), constant term first, trimmed. The p-adic side of the factorisers
// (poly's Hensel lifting, the multivariate factoriser's univariate images) computes here;
// modulo a word prime the arithmetic is nmod_poly's.
#include <utility>

#include "arith/zpoly.hpp"

namespace zpoly {

// Each coefficient reduced into [0, m); unwinds with "modulus must be positive" for m <= 0.
Poly reduce_mod(Poly a, const BigInt& m);
Poly add_mod(Slice a, Slice b, const BigInt& m);
Poly sub_mod(Slice a, Slice b, const BigInt& m);
Poly mul_mod(Slice a, Slice b, const BigInt& m);
// c a mod m.
Poly scale_mod(Slice a, const BigInt& c, const BigInt& m);
// (q, r) with a = q b + r modulo m and deg r < deg b, for b whose leading coefficient is a
// unit modulo m (a need not be reduced); unwinds with "division by zero polynomial" or
// "leading coefficient not invertible". A coefficient of a is reduced when it becomes a
// quotient digit, the remainder once at the end; monic divisors take no inverse.
std::pair<Poly, Poly> divrem_mod(Poly a, Slice b, const BigInt& m);

}  // namespace zpoly
