#pragma once
// Equations: one equation in one unknown solved in closed form with every candidate root
// checked, and linear systems by Gauss-Jordan elimination over expressions.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sym/expr.hpp"
#include "sym/func.hpp"

namespace sym::solve {

// Linear systems with more unknowns or equations than this are refused with
// "solve: too many unknowns: {n}" or "solve: too many equations: {m}": elimination over
// expressions costs m*n^2 rational simplifications.
inline constexpr std::size_t MAX_UNKNOWNS = 64;
inline constexpr std::size_t MAX_EQUATIONS = 256;
// x^n = c has n roots in closed form; beyond this degree the binomial is left unsolved
// rather than checking millions of candidates.
inline constexpr std::size_t MAX_BINOMIAL_DEGREE = 256;
// Nesting of roots_of (factors, powers, one inverted function per level); deeper
// expressions are recorded as unsolved.
inline constexpr std::uint32_t MAX_NESTING = 64;

// Expressions that roots_of could not solve, in the order recorded; per thread. solve1
// clears it before looking for roots and takes its contents after.
extern thread_local std::vector<Expr> UNSOLVED;
void unsolved(const Expr& e);

// The candidate roots of e = 0 in the named unknown, in closed form and unchecked.
std::vector<Expr> roots_of(const Expr& e, std::string_view unknown);
// The roots of a_0 + a_1 x + ... (constant term first): linear, quadratic, and the binomial
// a_0 + a_n x^n; nothing for any other shape.
std::vector<Expr> poly_roots(const std::vector<Expr>& coeffs);

// The solutions of one equation (an Eq relation, or an expression meant to equal zero):
// x == r for each checked root in numeric order, then 0 == u for each part left unsolved;
// an identity gives the single entry x == r_k with a fresh symbol r_k.
std::vector<Expr> solve1(const Expr& equation, std::string_view unknown);
// One equation in one unknown: the entries of solve1, one solution each. Otherwise a linear
// system: no solution (inconsistent, or no unknowns) or one solution x_1 == v_1, ...
std::vector<std::vector<Expr>> solve(const std::vector<Expr>& equations, const std::vector<std::string>& unknowns);

// Whether candidate satisfies e = 0 (e = lhs - rhs of the equation, x the unknown's symbol).
bool check_root(const Expr& e, const Expr& x, const Expr& candidate);
// The value a free symbol takes at the sample pair (p0, p1) during the check: near p0 or
// p1 by a hash of the name.
C64 sample_env(std::pair<double, double> pair, std::string_view name);
// The numeric order of roots: -1, 0 or 1; roots without a numeric value compare equal.
int sort_roots(const Expr& a, const Expr& b);
// e or some node below it is a double number.
bool has_float(const Expr& e);

}  // namespace sym::solve
