#pragma once
// Dense univariate polynomials modulo a word modulus n (2 <= n < 2^64): residues in [0, n),
// constant term first, the zero polynomial the empty vector. Products of residues are reduced
// through the modulus' precomputed reciprocal or Shoup's per-multiplier quotient, and long
// products go to the transform product `ntt::mul_mod`. Also the monic gcd modulo a prime,
// by Euclid for short inputs and by the half-gcd recursion for long ones.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "bigint/nmod.hpp"

namespace nmod_poly {

using Poly = std::vector<std::uint64_t>;
using Slice = std::span<const std::uint64_t>;

// Removes trailing zero entries.
void trim(Poly& a);

Poly mul(Slice a, Slice b, const nmod::Modulus& m);
Poly sub(Slice a, Slice b, std::uint64_t n);
Poly scale(Slice a, std::uint64_t c, const nmod::Modulus& m);
Poly derivative(Slice a, const nmod::Modulus& m);
// a reversed, then padded with zeros up to k entries (never shortened, never trimmed).
Poly rev(Slice a, std::size_t k);
// g with f g = 1 mod x^k; unwinds with "constant term not a unit".
Poly inv_series(Slice f, std::size_t k, const nmod::Modulus& m);
// (q, r) with a = q b + r, deg r < deg b; unwinds with "division by zero polynomial" or
// "leading coefficient not a unit".
std::pair<Poly, Poly> divrem(Slice a, Slice b, const nmod::Modulus& m);
// Classical division in place: r becomes the remainder of r by b (inv the inverse of b's
// leading coefficient), q (when not null) the quotient.
void rem_in_place(Poly& r, Slice b, std::uint64_t inv, const nmod::Modulus& m, Poly* q = nullptr);

// A 2x2 polynomial matrix (m00, m01, m10, m11) acting on column pairs.
struct Mat2 {
    Poly m00{1}, m01{}, m10{}, m11{1};

    std::pair<Poly, Poly> apply(Slice a, Slice b, const nmod::Modulus& m) const;
    // [[0, 1], [1, -q]] times this matrix.
    Mat2 step(Slice q, const nmod::Modulus& m) const;
    // t s.
    static Mat2 mul(const Mat2& t, const Mat2& s, const nmod::Modulus& m);
};

// The monic gcd modulo a prime; empty when both are zero.
Poly gcd(Slice a, Slice b, const nmod::Modulus& m);
// The half-gcd matrix of (a, b), len a >= len b, a non-zero.
Mat2 hgcd(Slice a, Slice b, const nmod::Modulus& m);

}  // namespace nmod_poly
