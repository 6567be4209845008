#pragma once
// Exact integration of rational functions over the rationals: the polynomial part, Hermite
// reduction for the rational part, and the logarithmic part over the irreducible factors of
// the square-free denominator (closed forms up to degree 2, Rothstein-Trager above, and the
// roots of x^n + c written with cosines and sines of rational multiples of pi).
#include <optional>
#include <vector>

#include "sym/expr.hpp"
#include "sym/qpoly.hpp"

namespace sym::ratint {

// Irreducible factors of degree above this are not given to Rothstein-Trager: its deg F + 1
// resultants of degree-deg F polynomials would not finish in reasonable time.
inline constexpr std::int64_t MAX_RT_DEGREE = 64;
// x^n + c is integrated through its roots for n up to this.
inline constexpr std::int64_t MAX_BINOMIAL = 12;

// An antiderivative of num/den in the variable x, or nothing (zero denominator, or a
// logarithmic part without a closed form here).
std::optional<Expr> integrate_rational(const QPoly& num, const QPoly& den, const Expr& x);

}  // namespace sym::ratint
