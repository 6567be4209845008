#pragma once
// Exact division and division with remainder.
#include <optional>
#include <vector>

#include "core/error.hpp"
#include "mpoly/limits.hpp"
#include "mpoly/order.hpp"
#include "mpoly/qpoly.hpp"
#include "mpoly/zpoly.hpp"

namespace mpoly {

namespace divide {

// The quotient q with q * b = a over the integers, absent when b does not divide a or b is
// zero; a's nvars (shared by b) and the wider of the two widths (1 for a zero quotient).
// A heap division in words with 128-bit sums, redone in big integers when a value leaves that
// range. Polls the interrupt flag; a quotient of more than max_terms terms (the size limit
// by default) throws TooLarge.
std::optional<ZPoly> divexact(const ZPoly& a, const ZPoly& b, std::uint64_t max_terms = MAX_TERMS);

}  // namespace divide

// a / b in the ring of a: absent when b does not divide a; "division by zero" for b = 0.
// Over the rationals the primitive parts decide (Gauss's lemma); modulo p the division with
// remainder by [b] does.
qn::Result<std::optional<QPoly>> divexact_q(const QPoly& a, const QPoly& b);

struct DivRem {
    std::vector<QPoly> quotients;   // one per divisor, in divisor order
    QPoly remainder;
};

// f = sum q_i g_i + r in the given term order, no term of r divisible by a leading monomial
// of a divisor; the ring is f's (the divisors' moduli and, modulo p, denominators are not
// looked at). Divisors must be non-zero and share f's nvars. Errors: "exponents too large
// to pack", "not invertible mod p" for a leading coefficient without inverse modulo a
// composite modulus, and the size limits.
qn::Result<DivRem> divrem_q(const QPoly& f, const std::vector<QPoly>& divisors, order::Order order);

}  // namespace mpoly
