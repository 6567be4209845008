#pragma once
// The self-initialising quadratic sieve (Pomerance's quadratic sieve with the polynomials of
// Alford and Pomerance and of Peralta, as Contini describes them): for an odd composite n it
// collects x with (A x + B)^2 - k n smooth over a factor base of primes p with (k n / p) = 1,
// allowing one large prime, finds sets of them whose product is a square by linear algebra over
// GF(2), and takes gcd(X - Y, n) of the congruent squares X^2 = Y^2 (mod n).
//
// It splits composites that have no small factor in time that depends on the size of n alone
// (about exp(sqrt(ln n ln ln n))), where the elliptic-curve method depends on the size of the
// factor: for two primes of about the same size it is the faster road from about 60 bits on.
// Its choices (the multiplier k, the coefficients A) are fixed by n and a fixed-seed xorshift
// generator, so a given n always takes the same path.
#include <cstdint>
#include <optional>

#include "bigint/bigint.hpp"

namespace siqs {

// The sizes of n, in bits, that the sieve is tuned for. Beyond MAX_BITS its factor base and
// relation store would grow past what one call should hold (and take hours to fill).
inline constexpr std::uint64_t MIN_BITS = 40;
inline constexpr std::uint64_t MAX_BITS = 300;

// A divisor d of n > 0 with 1 < d < n, or nothing: for n outside [2^(MIN_BITS - 1), 2^MAX_BITS),
// for n prime, and when every congruence of squares splits n trivially (a prime power other than
// a square). The root of a square, 2 for an even n and a prime of n met while the factor base is
// built come back at once. Polls the interrupt flag.
std::optional<BigInt> split(const BigInt& n);

}  // namespace siqs
