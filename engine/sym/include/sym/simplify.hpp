#pragma once
// Simplification: the common denominator, the rational normal form, factorisation of
// expressions, and the trigonometric and general simplifiers.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "bigint/rational.hpp"
#include "sym/expr.hpp"
#include "sym/mpoly.hpp"

namespace sym::simplify {

// (numerator, denominator) over one common denominator; denominators are multiplied, and
// only one equal to the running denominator is shared.
std::pair<Expr, Expr> together(const Expr& e);
// e with f applied to the arguments of its outermost function applications (each one
// re-evaluated through func::eval).
Expr map_functions(const Expr& e, const std::function<Expr(const Expr&)>& f);
// One quotient of expanded polynomials in e's generators with the denominator's factors
// that divide the numerator cancelled; relations side by side; anything that is not such a
// quotient comes back in its expanded common-denominator form.
Expr simplify_rational(const Expr& e);

struct FactorList {
    Rational content;
    std::vector<std::pair<Expr, std::uint32_t>> factors;
};
// The factorisation of p with each factor as an expression.
FactorList factored(const MPoly& p);
// A rational constant times a product of powers of irreducible factors, common factors of
// numerator and denominator cancelled; e itself when it is not a quotient of polynomials.
Expr factor(const Expr& e);

// The number of nodes of e as a tree.
std::uint64_t size(const Expr& e);
// tan, cot, sec and csc as quotients of sin and cos, bottom-up.
Expr trig_to_sincos(const Expr& e);
// Every F(u)^n with an integer n >= 2 rewritten as (1 - G(u)^2)^(n div 2), times F(u) when n
// is odd.
Expr pythagoras(const Expr& e, const Fun& F, const Fun& G);
// The smallest of the rational forms of e in sines and cosines, with sin^2 or cos^2 traded.
Expr simplify_trig(const Expr& e);
// The smaller of simplify_trig and simplify_rational, the rational one on a tie.
Expr simplify_full(const Expr& e);

}  // namespace sym::simplify
