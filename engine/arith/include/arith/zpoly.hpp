#pragma once
// Dense integer polynomials (BigInt coefficients, constant term first, the zero polynomial the
// empty vector): the exact product by schoolbook, small-prime transforms, a multimodular
// transform or Kronecker substitution; the gcd (content times a heuristic or modular gcd of
// the primitive parts, every candidate proven by exact division) and exact division; the
// resultant and the count of real roots. Arithmetic modulo an integer m is in zpoly_mod.hpp.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bigint/bigint.hpp"
#include "bigint/nmod.hpp"
#include "bigint/rational.hpp"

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

// The residues of a modulo a word modulus, in [0, n), trimmed.
std::vector<std::uint64_t> reduce(Slice a, const nmod::Modulus& m);

// The resultant Res(a, b) = lc(a)^deg b prod b(alpha) over the roots alpha of a: 0 when either
// is zero, c^deg a for a constant b = c (and symmetrically). From resultants modulo the word
// primes that divide neither leading coefficient, combined by Chinese remaindering under
// Hadamard's bound |Res| <= |a|^deg b |b|^deg a on the Sylvester matrix. Polls the interrupt
// flag once per prime.
BigInt resultant(Slice a, Slice b);

// The number of distinct real roots of a in the half-open interval (lo, hi] (0 unless
// lo < hi), by Sturm's theorem on the square-free part of a; a must not be zero. Polls the
// interrupt flag once per remainder.
std::size_t count_real_roots(Slice a, const Rational& lo, const Rational& hi);

}  // namespace zpoly
