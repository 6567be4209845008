#pragma once
// Dense integer polynomials (BigInt coefficients, constant term first, the zero polynomial the
// empty vector): the exact product by schoolbook, small-prime transforms, a multimodular
// transform or Kronecker substitution; the gcd (content times a heuristic or modular gcd of
// the primitive parts, every candidate proven by exact division) and exact division.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bigint/bigint.hpp"

namespace zpoly {

using Poly = std::vector<BigInt>;
using Slice = std::span<const BigInt>;

Poly trim(Poly a);
Poly add(Slice a, Slice b);
Poly sub(Slice a, Slice b);
// The formal derivative, trimmed.
Poly derivative(Slice a);
Poly mul(Slice a, Slice b);
// The schoolbook product: on signed 128-bit sums when every coefficient fits a signed word
// and the result 125 bits, on big integers otherwise (zero coefficients of a skipped).
Poly mul_classical(Slice a, Slice b);
// The product of word coefficients whose result coefficients fit `bound` bits, sign included.
Poly mul_small(std::span<const std::int64_t> a, std::span<const std::int64_t> b, std::uint64_t bound);
Poly mul_multimodular(Slice a, Slice b, std::uint64_t A, std::uint64_t B, std::uint64_t L);
// Sum of c_i 2^(w i).
BigInt pack(Slice a, std::uint64_t w);
// m balanced digits of width w, trimmed.
Poly unpack(const BigInt& x, std::size_t m, std::uint64_t w);
std::vector<std::uint64_t> extract(std::span<const std::uint64_t> words, std::uint64_t offset,
                                   std::uint64_t width);
BigInt from_words(std::span<const std::uint64_t> words);

Poly gcd(Slice a, Slice b);
// a / d when d divides a over the integers; unwinds with "division by zero polynomial" for
// an empty d. Both operands trimmed.
std::optional<Poly> divexact(Slice a, Slice d);
// The gcd of the coefficients, folded from the constant term up and stopping at 1; 0 for the
// zero polynomial.
BigInt content(Slice a);
// a divided by its content taken with the sign of its leading coefficient (empty for zero).
Poly primitive_part(Slice a);
Poly primitive_sign(Poly a);

}  // namespace zpoly
