#pragma once
// The steps of the certified root finder behind roots::isolate and roots::refine: fixed-point
// complex products, quotients and Horner values, inclusion radii, the separation test, the
// driver that iterates and certifies, and the starting points.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "nf/roots.hpp"

namespace nf::roots {

// a b, and a / b (nothing for b = 0), at `bits` fractional bits; right shifts floor and the
// quotients truncate.
Complex cmul(const Complex& a, const Complex& b, std::uint64_t bits);
std::optional<Complex> cdiv(const Complex& a, const Complex& b, std::uint64_t bits);
// (f(z), f'(z)) by Horner's rule.
std::pair<Complex, Complex> horner(const Poly& a, const Complex& z, std::uint64_t bits);
// Inclusion radii, at least n |f(z_h)| / (|a_n| prod_{j != h} |z_h - z_j|) for each of the n
// points; nothing when two points coincide (after rounding). The coefficient list needs an
// entry at index n.
std::optional<std::vector<BigInt>> radii(const Poly& a, const std::vector<Complex>& z, std::uint64_t bits);
// Whether the closed discs are proven disjoint (the larger coordinate difference exceeds the
// sum of the radii).
bool apart(const Complex& a, const BigInt& ra, const Complex& b, const BigInt& rb);

// The certified iteration from the given points (one per root) at working precision P with
// target t bits: every radius below 2^(-t-2) and bits >= t + 2 floor(log2 n) + 16. At most K
// sweeps in the first round and 60 in later ones, the precision at least doubling per failed
// round; after ten, "could not isolate the roots of a polynomial of degree {} (precision {}
// bits)". Polls the interrupt flag once per sweep.
qn::Result<Isolated> drive(const Poly& a, std::vector<Complex> z, std::uint64_t P, std::uint32_t t, std::size_t K);

// The starting points of `isolate` for f of degree n >= 1, one per root, at H + 96 fractional
// bits (H the largest coefficient bit length): the Aberth-Ehrlich iteration in doubles on the
// monic f(x + s), s an integer centre of the roots, shifted back by s; where the doubles cannot
// represent the coefficients or the iteration leaves their range, the same iteration in numbers
// with exponents beyond the doubles' from Bini's starting points.
std::vector<Complex> start_points(const Poly& f);

}  // namespace nf::roots
