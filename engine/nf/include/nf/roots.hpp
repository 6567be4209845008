#pragma once
// Certified complex roots of integer polynomials. Approximations from a double-precision
// Aberth-Ehrlich iteration are refined by the same iteration in fixed point (a big integer x
// at p fractional bits stands for x / 2^p) and then proven: inclusion radii from the values
// of f bound a disc around each approximation that holds exactly one root when the discs are
// pairwise disjoint, and a disc symmetric about the real axis holds a real root. The number of
// real roots is checked against Sturm's theorem in exact arithmetic.
#include <cstdint>
#include <vector>

#include "bigint/bigint.hpp"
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

// I itself when every radius is already below 2^(-b); else a new isolation from I's centres
// whose roots lie in I's discs with the same real flags ("root refinement left its isolating
// disk" otherwise) and radii below 2^(-b-2).
qn::Result<Isolated> refine(const Poly& a, const Isolated& I, std::uint32_t b);

// An isolation of all roots of a squarefree f (n >= 0; a zero leading coefficient or no
// coefficient is a violated invariant): radii below 2^(-max(b, 32) - 2), the real roots
// marked, their number checked against Sturm ("root isolation found {} real roots, Sturm
// {}"). Degree 0 gives no roots at b bits.
qn::Result<Isolated> isolate(const Poly& f, std::uint32_t b);

}  // namespace nf::roots
