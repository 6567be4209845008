#pragma once
// Function application: the canonical constructor of function nodes, the exact special
// values, the exact trigonometric tables and the double-precision values of every head.
#include <optional>
#include <vector>

#include "sym/expr.hpp"

namespace sym {

// A complex double; sums and products use the textbook formulas.
struct C64 {
    double re = 0.0, im = 0.0;
};

namespace func {

// Arity check, numeric evaluation on double arguments, special values, parity, else the node.
Expr eval(Fun head, std::vector<Expr> args);
// The exact special value of head at args, if there is one.
std::optional<Expr> exact(const Fun& head, const std::vector<Expr>& args);

// Exact trigonometric tables.
std::optional<Expr> sin_first_quadrant(const Rational& q);
std::optional<Expr> sin_pi(const Rational& q);
std::optional<Expr> cos_pi(const Rational& q);
std::optional<Rational> asin_table(const Expr& v);
std::optional<Rational> atan_table(const Expr& v);

std::optional<Rational> pi_multiple(const Expr& a);
std::optional<Rational> ipi_multiple(const Expr& a);
Expr pi_times(Rational r);

// Double values.
std::optional<C64> float_eval(const Fun& f, const std::vector<C64>& args);
C64 casin(C64 z);
C64 cacos(C64 z);
C64 catan(C64 z);
double gamma(double x);
double erf(double x);

}  // namespace func
}  // namespace sym
