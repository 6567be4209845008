#pragma once
// Ordinary differential equations of order one and two: the driver with its verification
// of every explicit answer, the first-order methods (linear, separable, exact, homogeneous,
// Bernoulli), the bases of constant-coefficient and Cauchy-Euler equations, and
// undetermined coefficients for their particular solutions.
//
// Inside the solver the sought function and its derivatives are the plain symbols
// "__ode_y", "__ode_y1", "__ode_y2" ("__ode_high" for any higher one); the constants of an
// answer are "_C" (first order) or "_K1" and "_K2" (second order). desolve keeps user
// symbols of these names apart by renaming them while it runs.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "sym/expr.hpp"
#include "sym/func.hpp"

namespace sym::ode {

// The solution y of the equation (a relation Eq(lhs, rhs), or an expression meaning
// expr = 0) for the function named `function` of the variable named `variable`, with the
// initial conditions [] or [x0, y0] (first order) or [x0, y0, y'(x0)] (second order).
// The answer is explicit (an expression in x and the constants) or, for some first-order
// methods, an implicit relation between x, f(x) and the constant; f(x) stands in it for
// the function. Failures are SymError of kind value or not implemented.
Expr desolve(const Expr& equation, std::string_view function, std::string_view variable, const std::vector<Expr>& ics);
// The driver without the renaming of reserved names.
Expr desolve_inner(const Expr& equation, std::string_view function, std::string_view variable, const std::vector<Expr>& ics);

// Whether y = candidate satisfies F = 0 (F in the reserved symbols): symbolically, or at
// fixed sample points with fixed values for the other symbols.
bool solves(const Expr& F, const Expr& candidate, std::string_view variable);
// The value of a symbol at a sample point of solves: the variable gets x, any other name a
// fixed value in [0.31, 2.21) that depends on the name and the shift.
C64 verify_env(std::string_view variable, double x, double shift, std::string_view name);

namespace to_symbols {
// e with f(x) and its derivatives replaced by the reserved symbols; order is raised to the
// highest derivative order met.
Expr walk(const Expr& e, std::string_view function, const Expr& x, std::uint64_t& order);
}  // namespace to_symbols

// Whether the function still occurs in F (after the walk: with another argument than x, or
// with several).
bool depends_on_y_badly(const Expr& F, std::string_view function);
// The tidy form of a solution whose constants were fixed.
Expr simplify_constants(const Expr& e);

// --- first order ---
// The general solution of F = M + N*y' = 0 in `_C`: explicit, or a relation; nothing when
// no method applies.
std::optional<Expr> first_order(const Expr& F, std::string_view var);
// The general solution of y' + p*y = q.
Expr linear_first(const Expr& p, const Expr& q, std::string_view var);
// The constant "_C".
Expr c();
// The integrator's antiderivative of e, or the unevaluated integral.
Expr int_or_unevaluated(const Expr& e, std::string_view variable);

// --- second order, linear ---
// A basis of a*y'' + b*y' + c*y = 0 as functions of x (a, b, c free of x); nothing when the
// discriminant is not a known real number.
std::optional<std::pair<Expr, Expr>> constant_coefficients(const Expr& a, const Expr& b, const Expr& c, const Expr& x);
// A basis of p2*y'' + p1*y' + p0*y = 0 when it has the form a*x^2*y'' + b*x*y' + c*y = 0.
std::optional<std::pair<Expr, Expr>> cauchy_euler(const Expr& p2, const Expr& p1, const Expr& p0, std::string_view var);
// A particular solution of a*y'' + b*y' + c*y = g for constant a, b, c and g a sum of
// terms x^k * e^(alpha*x) * (at most one sin or cos of omega*x); nothing otherwise.
std::optional<Expr> undetermined(const Expr& a, const Expr& b, const Expr& c, const Expr& g, std::string_view var);

}  // namespace sym::ode
