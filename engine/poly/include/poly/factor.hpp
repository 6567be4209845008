#pragma once
// Factorisation of univariate polynomials over the integers and over prime fields GF(p),
// p < 2^32. Polynomials are dense coefficient vectors, constant term first.
//
// Misuse (the zero polynomial, a modulus outside [2, 2^32)) is a violated invariant and
// unwinds with qn::Panic; callers validate their input first. Long computations poll
// interrupt::REQUESTED and unwind with interrupt::Interrupted when it is set. Every random
// choice comes from a fixed-seed generator, so the same input always gives the same answer
// in the same time.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "bigint/bigint.hpp"

namespace poly {

// An integer polynomial; trailing zero coefficients are allowed on input, never on output.
using UniPolyZ = std::vector<BigInt>;
// A polynomial modulo a prime p: residues in [0, p), trimmed on output.
using UniPolyModP = std::vector<std::uint64_t>;

struct Factor {
    UniPolyZ factor;              // primitive, positive leading coefficient, degree >= 1
    std::uint32_t multiplicity;   // >= 1
    friend bool operator==(const Factor&, const Factor&) = default;
};

struct Factorisation {
    // gcd of the coefficients, with the sign of the leading coefficient of the input
    BigInt content;
    // distinct irreducible factors, by degree, then by coefficients from the leading one
    // down compared as signed integers
    std::vector<Factor> factors;
};

struct FactorModP {
    UniPolyModP factor;           // monic, degree >= 1
    std::uint32_t multiplicity;   // >= 1
    friend bool operator==(const FactorModP&, const FactorModP&) = default;
};

// f = content * prod factor^multiplicity over the integers. The zero polynomial unwinds
// with "factor(0)"; a constant c gives (c, {}).
Factorisation factor(const UniPolyZ& f);

// True when f is irreducible over the integers: one factor, multiplicity 1, content +-1.
// Constants are not irreducible; the zero polynomial unwinds with "factor(0)".
bool is_irreducible(const UniPolyZ& f);

// The distinct monic irreducible factors of f modulo the prime p with their multiplicities,
// by degree, then by coefficients from the constant term up compared as residues. p must lie
// in [2, 2^32) (else "assertion failed: p >= 2 && p < 1 << 32") and is not tested for
// primality; f must not vanish modulo p.
std::vector<FactorModP> factor_mod(const UniPolyZ& f, std::uint64_t p);
// The same for an f known to be square-free modulo p (p not dividing its discriminant, f
// monic of degree >= 1): every multiplicity is 1, and the square-free split is skipped.
std::vector<FactorModP> factor_mod_squarefree(const UniPolyZ& f, std::uint64_t p);

// Square-free decomposition of a non-zero f: pairwise coprime square-free parts with their
// multiplicities, in increasing multiplicity. A square-free f comes back as [(f, 1)]
// unchanged; otherwise the parts are primitive and describe the primitive part of f.
std::vector<Factor> squarefree(const UniPolyZ& f);

}  // namespace poly
