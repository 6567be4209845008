#pragma once
// Certified complex roots of integer polynomials. Approximations from a double-precision
// Aberth-Ehrlich iteration are refined by the same iteration in fixed point (a big integer x
// at p fractional bits stands for x / 2^p) and then proven: inclusion radii from the values
// of f bound a disc around each approximation that holds exactly one root when the discs are
// pairwise disjoint, and a disc symmetric about the real axis holds a real root. The number of
// real roots is checked against Sturm's theorem in exact arithmetic.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "bigint/bigint.hpp"
#include "bigint/rational.hpp"
#include "core/error.hpp"

namespace nf::roots {

using Poly = std::vector<BigInt>;   // coefficients, constant term first

// A complex fixed-point number; the precision is carried by the caller.
struct Complex {
    BigInt re, im;
    friend bool operator==(const Complex&, const Complex&) = default;
};

// A closed disc holding exactly one root, disjoint from the discs of the other roots.
struct Root {
    BigInt re, im;   // the centre; im exactly 0 when `real`
    BigInt err;      // the radius, > 0
    bool real = false;
};

// All roots of one polynomial at one precision.
struct Isolated {
    std::vector<Root> roots;
    std::uint32_t bits = 0;

    // The centres rounded down to min(b, bits) fractional bits, in root order.
    std::vector<Complex> centers(std::uint32_t b) const;
};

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

// I itself when every radius is already below 2^(-b); else a new isolation from I's centres
// whose roots lie in I's discs with the same real flags ("root refinement left its isolating
// disk" otherwise) and radii below 2^(-b-2).
qn::Result<Isolated> refine(const Poly& a, const Isolated& I, std::uint32_t b);

// The starting points of `isolate` for f of degree n >= 1, one per root, at H + 96 fractional
// bits (H the largest coefficient bit length): the Aberth-Ehrlich iteration in doubles on the
// monic f(x + s), s an integer centre of the roots, shifted back by s; the unit circle around s
// where the doubles cannot represent the coefficients or the iteration does not stay finite.
std::vector<Complex> start_points(const Poly& f);
// An isolation of all roots of a squarefree f (n >= 0; a zero leading coefficient or no
// coefficient is a violated invariant): radii below 2^(-max(b, 32) - 2), the real roots
// marked, their number checked against Sturm ("root isolation found {} real roots, Sturm
// {}"). Degree 0 gives no roots at b bits.
qn::Result<Isolated> isolate(const Poly& f, std::uint32_t b);

}  // namespace nf::roots

namespace nf::embed {

// The number of sign changes of a sequence of rational polynomials (constant term first) at
// x, zeros skipped.
std::size_t sign_changes(const std::vector<std::vector<Rational>>& sequence, const Rational& x);

}  // namespace nf::embed
