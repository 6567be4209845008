#pragma once
// The factorisation over the integers, by topic:
//   factor_z.cpp          the entry, the recursion over contents, the square-free
//                         decomposition and the choice of the main variable;
//   factor_z_images.cpp   square-free parts: evaluation points, images and Wang's leading
//                         coefficients;
//   factor_z_eez.cpp      EEZ lifting modulo one word prime, else modulo p^k;
//   factor_z_padic.cpp    lifting modulo p^k: Bezout cofactors and multivariate Hensel lifting;
//   factor_z_helpers.cpp  integer polynomial helpers.
// This header holds what the files share.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bigint/bigint.hpp"
#include "core/error.hpp"
#include "mpoly/factor.hpp"
#include "mpoly/zpoly.hpp"
#include "poly/factor.hpp"

namespace mpoly::factor {

using poly::UniPolyZ;
using FactorList = std::vector<std::pair<ZPoly, std::uint64_t>>;

// An error message that ends the factorisation; caught at the entry.
struct Fail {
    std::string message;
};

template <class T>
T take(qn::Result<T> r) {
    if (!r) throw Fail{r.error()};
    return std::move(r).value();
}

// Cheap modular images: the prime of the quick tests and its point generator's seed.
inline constexpr std::uint64_t IMAGE_PRIME = (std::uint64_t{1} << 62) - 57;
inline constexpr std::uint64_t IMAGE_SEED = 0x2545f4914f6cdd1dULL;

// ---- helpers (factor_z_helpers.cpp)

std::vector<Term> terms(const ZPoly& f);
// Rebuilt from terms at the narrowest width; rebuilding never needs wider fields than the
// input had, so a refusal is a violated invariant.
ZPoly make(std::size_t n, std::vector<Term> t);
bool is_constant(const ZPoly& f);
bool contains(const ZPoly& f, std::size_t k);
std::uint64_t deg(const ZPoly& f, std::size_t k);
ZPoly var(std::size_t n, std::size_t i);
ZPoly constant(std::size_t n, const BigInt& c);
// z at the narrowest width that holds its largest exponent (at least 1), with word
// coefficients when all fit: the packing `make` gives.
ZPoly narrowed(ZPoly z);
// The coefficient of x_k^i, a polynomial without x_k.
ZPoly coeff_in(const ZPoly& f, std::size_t k, std::uint64_t i);
// The gcd of the coefficients of f in x_k; callers only ask whether it is constant.
ZPoly content_in(const ZPoly& f, std::size_t k);
// Primitive with a positive leading coefficient.
ZPoly normalize(ZPoly f);
ZPoly derivative(const ZPoly& f, std::size_t k);
UniPolyZ univ(const ZPoly& f, std::size_t k);
ZPoly from_univ(const UniPolyZ& c, std::size_t n, std::size_t k);
// x_v replaced by a.
ZPoly eval_var(const ZPoly& g, std::size_t v, const BigInt& a);
// Every term times x_v^k.
ZPoly mul_var(const ZPoly& g, std::size_t v, std::uint64_t k);
// The terms of x_v-degree at most d.
ZPoly truncate(const ZPoly& g, std::size_t v, std::uint64_t d);
// Every coefficient in the symmetric range modulo P.
ZPoly smod(const ZPoly& g, const BigInt& P);
// The product over the integers; an unpackable product is a violated invariant.
ZPoly times(const ZPoly& a, const ZPoly& b);
ZPoly plus(const ZPoly& a, const ZPoly& b);
ZPoly minus(const ZPoly& a, const ZPoly& b);
// x_v replaced by x_v + a.
ZPoly shift_var(const ZPoly& g, std::size_t v, const BigInt& a);
// Every variable of `vars` set to 0.
ZPoly at_origin(ZPoly g, const std::vector<std::size_t>& vars);
// The value of a constant polynomial; a zero one is a violated invariant.
BigInt value_of(const ZPoly& g);

// ---- lifting modulo p^k (factor_z_padic.cpp)

// The factors of F with the imposed leading coefficients lcs, lifted from the univariate
// factors us (in x, the variables of `vars` at 0) modulo P = p^k; absent when they do not lift.
std::optional<std::vector<ZPoly>> hensel_pk(const ZPoly& F, std::size_t x, const std::vector<std::size_t>& vars,
                                            const std::vector<UniPolyZ>& us, const std::vector<ZPoly>& lcs,
                                            const BigInt& p, const BigInt& P);

// ---- EEZ lifting (factor_z_eez.cpp)

// The factors of f from the univariate factors us of its image at `point` (the variables
// `vars`) with the distributed leading coefficients lcs (omega the integer part of lc_x f):
// modulo one word prime when the packing fits a word, modulo p^k, or both in turn. Absent
// when this image does not lift.
std::optional<std::vector<ZPoly>> eez_word(const ZPoly& f, std::size_t x, const std::vector<std::size_t>& vars,
                                           const std::vector<BigInt>& point, const std::vector<UniPolyZ>& us,
                                           const std::vector<ZPoly>& lcs, const BigInt& omega);
std::optional<std::vector<ZPoly>> eez_padic(const ZPoly& f, std::size_t x, const std::vector<std::size_t>& vars,
                                            const std::vector<BigInt>& point, const std::vector<UniPolyZ>& us,
                                            const std::vector<ZPoly>& lcs, const BigInt& omega);
std::optional<std::vector<ZPoly>> eez(const ZPoly& f, std::size_t x, const std::vector<std::size_t>& vars,
                                      const std::vector<BigInt>& point, const std::vector<UniPolyZ>& us,
                                      const std::vector<ZPoly>& lcs, const BigInt& omega);

// ---- square-free parts (factor_z_images.cpp)

// The irreducible factors of f, square-free and primitive with a positive leading
// coefficient, in its main variable x_v.
std::vector<ZPoly> factor_sqfree_in(const ZPoly& f, std::size_t v);

// ---- the recursion (factor_z.cpp)

// The content and the factors with multiplicities of a nonzero f.
Factored factor_rec_entry(const ZPoly& f);

}  // namespace mpoly::factor
