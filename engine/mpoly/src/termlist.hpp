#pragma once
// Multivariate polynomials modulo a word prime as packed term lists: the one home of their
// arithmetic, under the Hensel lifting (hensel.hpp), the factorisation over GF(p) and the
// gcd modulo a prime.
//
// A list holds (packed monomial, residue) pairs in the caller's packing (nvars, bits),
// variable 0 in the most significant field. Canonical lists have strictly decreasing words
// and no zero residue. Nothing here repacks: monomials multiply by adding words, so the
// caller picks a width in which every exponent sum that can occur fits its field.
#include <cstdint>
#include <optional>
#include <vector>

#include "arith/nmod_poly.hpp"
#include "bigint/nmod.hpp"
#include "mpoly/gcd.hpp"

namespace mpoly::hensel {

using gcd::TermsModP;
using Uni = nmod_poly::Poly;

struct Packing {
    std::size_t nvars;
    std::uint32_t bits;

    std::uint32_t offset(std::size_t v) const { return static_cast<std::uint32_t>(bits * (nvars - 1 - v)); }
    std::uint64_t mask() const { return field_mask(bits); }
    std::uint64_t field(std::uint64_t word, std::size_t v) const { return (word >> offset(v)) & mask(); }
    std::uint64_t clear(std::uint64_t word, std::size_t v) const { return word & ~(mask() << offset(v)); }
    std::uint64_t power(std::size_t v, std::uint64_t k) const { return k << offset(v); }
};

// The coefficient of x_v^k (field v cleared), in input order.
TermsModP coeff(const Packing& pk, const TermsModP& f, std::size_t v, std::uint64_t k);
// The dense vector in x_v of a list that involves x_v only.
Uni univ(const Packing& pk, const TermsModP& f, std::size_t v);
// The dense vector placed in x_v, canonical.
TermsModP from_univ(const Packing& pk, const Uni& u, std::size_t v);
// Sorted by decreasing word, equal words merged, zero residues dropped.
TermsModP normalize(TermsModP f, std::uint64_t p);
TermsModP add(const TermsModP& a, const TermsModP& b, std::uint64_t p);
// a - b for canonical lists.
TermsModP sub(const TermsModP& a, const TermsModP& b, std::uint64_t p);
TermsModP mul(const TermsModP& a, const TermsModP& b, const nmod::Modulus& m);
// The same product; with the packing known, dense operands multiply in a dense array.
TermsModP mul(const Packing& pk, const TermsModP& a, const TermsModP& b, const nmod::Modulus& m);
// The sum of the products a b of the pairs, canonical; dense pairs share one dense array.
TermsModP mul_sum(const Packing& pk, const std::vector<std::pair<const TermsModP*, const TermsModP*>>& products,
                  const nmod::Modulus& m);
// The quotient a / b of canonical lists, by heap division in the lexicographic order; absent
// when b does not divide a or b is zero. The division stops at the first quotient term that
// b's leading term does not give or that leaves the degree bounds deg_v a - deg_v b.
std::optional<TermsModP> divexact(const Packing& pk, const TermsModP& a, const TermsModP& b, const nmod::Modulus& m);
// a b without the terms of y-degree above d, for lists that involve x and y alone (by one
// product of univariate polynomials, the two variables packed into one).
TermsModP mul_trunc(const Packing& pk, const TermsModP& a, const TermsModP& b, std::size_t x, std::size_t y,
                    std::uint64_t d, const nmod::Modulus& m);
// f with x_v replaced by x_v + c.
TermsModP taylor_shift(const Packing& pk, const TermsModP& f, std::size_t v, std::uint64_t c,
                       const nmod::Modulus& m);
// f with x_v replaced by x_v + c for every (v, c) of `shifts` (distinct variables).
// With `cap` = (v, d), the terms of x_v-degree above d are left out of the result.
TermsModP taylor_shift(const Packing& pk, const TermsModP& f,
                       const std::vector<std::pair<std::size_t, std::uint64_t>>& shifts, const nmod::Modulus& m,
                       std::optional<std::pair<std::size_t, std::uint64_t>> cap = std::nullopt);
// The coefficients of y^0 .. y^d (field y cleared); higher powers are dropped.
std::vector<TermsModP> split_y(const Packing& pk, const TermsModP& f, std::size_t y, std::uint64_t d);
TermsModP join_y(const Packing& pk, const std::vector<TermsModP>& parts, std::size_t y, std::uint64_t p);
// The terms whose exponent of x_y is at most d.
TermsModP truncate(const Packing& pk, const TermsModP& f, std::size_t y, std::uint64_t d);

}  // namespace mpoly::hensel
