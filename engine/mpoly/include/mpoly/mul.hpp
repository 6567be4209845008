#pragma once
// Products of integer polynomials: both operands are brought to the narrowest width that
// holds the product, then multiplied by dense blocks over the trailing variables when they
// span a small box (on worker threads when large), else by a Monagan-Pearce heap merge.
// Operands that fill enough of their box are multiplied as two packed integers (Kronecker
// substitution).
#include "core/error.hpp"
#include "mpoly/zpoly.hpp"

namespace mpoly {

// a * b with a's nvars (the operands share it). Errors: "exponents too large to pack" when a
// degree sum overflows 64 bits, "exponents too large to pack (N variables of B bits)" when
// the product's exponents do not fit one word, and the size limits of mpoly/limits.hpp.
// Polls the interrupt flag; the result does not depend on the number of worker threads.
qn::Result<ZPoly> mul(const ZPoly& a, const ZPoly& b);

// a * b with coefficients reduced into [0, p) (2 <= p < 2^62), always in words: the residues
// of both operands multiplied with the accumulators reduced as each term is read out, so no
// big integer appears. Equal to mul(a, b).reduce_mod(p); the same errors.
qn::Result<ZPoly> mul_mod(const ZPoly& a, const ZPoly& b, std::uint64_t p);

}  // namespace mpoly
