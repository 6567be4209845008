#pragma once
// Polynomial views of expressions: an expression read as a polynomial in one variable (named
// by its text), its coefficients and degree, integer coefficient vectors built back into
// expressions, and rational coefficient vectors split into a content and integers.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "bigint/rational.hpp"
#include "sym/expr.hpp"

namespace sym::poly {

// Dense coefficient lists longer than this (degree 10^7) are refused with
// "polynomial degree too large: {degree}" before anything is allocated for them.
inline constexpr std::uint64_t MAX_DENSE_DEGREE = 10'000'000;

// (k, c) with t = c * x^k and c free of x, or absent.
std::optional<std::pair<std::uint64_t, Expr>> term_power(const Expr& t, std::string_view x);
// The coefficients of the expanded e in x, constant term first: at least one entry, the last
// one not the number zero unless it is the only one ([0] for zero); absent when e is not a
// polynomial in x.
std::optional<std::vector<Expr>> coeffs(const Expr& e, std::string_view x);
// degree and coefficient read the terms without building the dense list, so they have no
// degree cap.
// -1 for zero; a ValueError "{e} is not a polynomial in {x}" when e is not a polynomial.
std::int64_t degree(const Expr& e, std::string_view x);
// The coefficient of x^n (exact 0 beyond the degree); absent when e is not a polynomial.
std::optional<Expr> coefficient(const Expr& e, std::string_view x, std::uint64_t n);
// The exact real value of a number node, or absent (a double, a non-real or a non-number).
std::optional<Rational> rational_value(const Expr& c);
// coeffs with every coefficient an exact real number, or absent.
std::optional<std::vector<Rational>> rational_coeffs(const Expr& e, std::string_view x);
// The sum of c_i * x^i through the canonical constructors.
Expr zpoly_expr(const std::vector<BigInt>& c, const Expr& x);
// (content, v) with c = content * v, v primitive with a positive last entry; [] and all
// zeros give (0, []).
std::pair<Rational, std::vector<BigInt>> to_zpoly(std::span<const Rational> c);

}  // namespace sym::poly
