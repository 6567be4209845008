#pragma once
// The stages of the factorisation modulo a prime p < 2^32: square-free, distinct-degree and
// equal-degree factorisation, over the GF(p)[x] arithmetic of nmod_poly (arith/nmod_poly.hpp).
// All polynomial results are trimmed; the zero polynomial is empty. Inputs hold residues in
// [0, p); a modulus outside [2, 2^32) unwinds with "assertion failed: p >= 2 && p < 1 << 32".
#include <cstdint>
#include <utility>
#include <vector>

#include "bigint/bigint.hpp"
#include "poly/factor.hpp"

namespace poly {

// Seed of the random splitting inside factor_mod.
inline constexpr std::uint64_t FACTOR_MOD_SEED = 0x2545f4914f6cdd1dULL;

struct SqfPart {
    UniPolyModP part;             // monic, square-free, degree >= 1
    std::uint32_t multiplicity;
};

struct DdfPart {
    UniPolyModP part;             // monic product of all irreducible factors of degree `degree`
    std::uint64_t degree;
};

// Square-free factorisation of a monic non-zero f, p-th roots included.
std::vector<SqfPart> sqf_mod(const UniPolyModP& f, std::uint64_t p);
// Distinct-degree factorisation of a monic square-free f, by increasing degree.
std::vector<DdfPart> ddf(const UniPolyModP& f, std::uint64_t p);
// The degrees of the irreducible factors of a monic square-free f, increasing, one entry per
// factor (the splitting type): the distinct-degree factorisation without building its parts.
std::vector<std::uint64_t> ddf_degrees(const UniPolyModP& f, std::uint64_t p);
// The same for an odd p with disc_symbol the Legendre symbol (disc f / p) = +-1, which fixes
// the parity of the number of factors (Stickelberger) and can spare the last gcd; 0 = unknown.
std::vector<std::uint64_t> ddf_degrees(const UniPolyModP& f, std::uint64_t p, int disc_symbol);
// The same into `out` (cleared first), which keeps its allocation from call to call.
void ddf_degrees(const UniPolyModP& f, std::uint64_t p, int disc_symbol, std::vector<std::uint64_t>& out);
// Equal-degree splitting of a monic product of distinct irreducibles of degree d (Cantor-
// Zassenhaus, p odd); appends the factors to `out` and advances the xorshift state `s`.
void edf(const UniPolyModP& f, std::uint64_t d, std::uint64_t p, std::uint64_t& s, std::vector<UniPolyModP>& out);
// The same for p = 2, by the trace map a + a^2 + ... + a^(2^(d-1)).
void edf2(const UniPolyModP& f, std::uint64_t d, std::uint64_t& s, std::vector<UniPolyModP>& out);

}  // namespace poly
