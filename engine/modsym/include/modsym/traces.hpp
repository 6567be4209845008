#pragma once
// Trace forms of the Galois orbits of newforms and their labelled order.
//
// Modulo a word prime ell, an orbit's factor u of the new polynomial of the combined Hecke
// operator T cuts out a T-stable part of the space on which T has a cyclic vector; every T_n
// commutes with T and so acts there as g_n(T), an element of F_ell[x]/(u). g_p comes from
// one Hecke image per prime p through a dual basis made from a Krylov sequence and its Hankel
// matrix; g_n for all n follows from the multiplicativity of Hecke operators, and the trace
// of T_n is read off g_n with the power sums of the roots of u. Summed over the conjugates of
// chi and lifted by the Chinese remainder theorem, these are the trace forms over Q.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bigint/bigint.hpp"
#include "core/error.hpp"
#include "modsym/character.hpp"
#include "modsym/linalg.hpp"
#include "modsym/newspace.hpp"

namespace modsym::traces {

using newspace::Poly;

// What one orbit needs for its traces modulo ell.
struct OrbitSetup {
    Poly factor;                                   // u, monic of degree d
    Poly cofactor;                                 // (charpoly of T) / u mod u, d words
    std::vector<std::vector<std::uint64_t>> duals; // Z_0 .. Z_(d-1) over the classes
    Poly power_sums;                               // t_0 .. t_(d-1)
    std::size_t anchor = 0;                        // coordinate that made the Hankel matrix invertible
};

// Traces tr a_1 .. tr a_B of every orbit for the conjugate chi^e, modulo ell; nothing when
// ell cannot be used for this conjugate.
qn::Result<std::optional<std::vector<std::vector<std::uint64_t>>>> traces_mod(
    std::uint64_t n, std::uint64_t k, const Character& chi, const newspace::NewspaceOrbits& orbits,
    const std::vector<newspace::Level>& levels, const std::vector<Poly>& orbit_polys,
    const std::vector<std::size_t>& conjugate_dims, std::uint64_t ell, std::uint64_t zeta, std::uint64_t lambda,
    std::size_t position, std::uint64_t e, std::size_t bound);

// a b modulo the modulus, padded to len(modulus) - 1 coefficients (1 for a constant modulus).
Poly mulmod_poly(const Poly& a, const Poly& b, const Poly& modulus, std::uint64_t p);
// sum c_i M^i v modulo p, by Horner's rule.
std::vector<std::uint64_t> poly_apply(const Poly& c, const linalg::Matrix& m, const std::vector<std::uint64_t>& v,
                                      std::uint64_t p);
// M v modulo p, one entry per row, accumulated exactly in 128 bits.
std::vector<std::uint64_t> matvec(const linalg::Matrix& m, const std::vector<std::uint64_t>& v, std::uint64_t p);

// One orbit in the labelled order.
struct LabelledOrbit {
    std::size_t dimension = 0;
    std::vector<BigInt> traces;     // tr a_1 .. tr a_bound over Q
    std::vector<BigInt> charpoly;   // the orbit's polynomial, constant term first
    bool operator==(const LabelledOrbit&) const = default;
};

// The label of the i-th orbit in the labelled order: i in base 26 with the digits "a" to "z"
// (0 is "a", 26 is "ba").
std::string orbit_label(std::size_t i);

// The orbits of newspace_orbits with their trace forms, sorted by dimension, then trace
// form, then polynomial; ties up to `bound` are decided on longer trace forms, up to the
// Sturm bound. Needs 1 <= bound.
qn::Result<std::vector<LabelledOrbit>> labelled_orbits(std::uint64_t n, std::uint64_t k, const Character& chi,
                                                       const newspace::NewspaceOrbits& orbits, std::size_t bound);

}  // namespace modsym::traces
