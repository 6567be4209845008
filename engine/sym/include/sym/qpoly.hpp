#pragma once
// QPoly: the symbolic engine's dense polynomial in one variable with rational coefficients,
// constant term first, the leading coefficient never zero (the zero polynomial is empty).
// Products, gcds, resultants, Sturm counts and factorisation go through the integer
// polynomial kernels (zpoly, the univariate factoriser) on the primitive integer images;
// division with remainder and Euclid's extended gcd are the classical algorithms over the
// rationals.
#include <cstdint>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "bigint/rational.hpp"
#include "sym/expr.hpp"

namespace sym {

class QPoly {
public:
    QPoly() = default;
    // Takes the coefficients over and removes trailing zeros; nothing else is normalised.
    explicit QPoly(std::vector<Rational> coeffs);
    // The polynomial with these integer coefficients, constant term first.
    static QPoly of_integers(std::span<const BigInt> coeffs);

    const std::vector<Rational>& coeffs() const { return c_; }
    std::size_t len() const { return c_.size(); }
    bool is_zero() const { return c_.empty(); }
    // The degree of a non-zero polynomial (len() - 1); -1 for the zero polynomial.
    std::int64_t degree() const { return static_cast<std::int64_t>(c_.size()) - 1; }
    // The leading coefficient; zero for the zero polynomial.
    Rational lc() const { return c_.empty() ? Rational() : c_.back(); }
    // The coefficient of x^i; zero past the end.
    Rational coeff(std::size_t i) const { return i < c_.size() ? c_[i] : Rational(); }

    QPoly derivative() const;
    QPoly monic() const;
    QPoly scale(const Rational& c) const;
    QPoly add(const QPoly& o) const;
    QPoly sub(const QPoly& o) const;
    QPoly mul(const QPoly& o) const;
    // (quotient, remainder); a zero divisor unwinds with "QPoly division by zero".
    std::pair<QPoly, QPoly> divrem(const QPoly& b) const;
    // The quotient of divrem; the remainder is dropped untested.
    QPoly div_exact(const QPoly& b) const;
    // Monic gcd; gcd(0, 0) = 0.
    QPoly gcd(const QPoly& o) const;
    // (g, s, t) with s*self + t*b = g, g monic; xgcd(0, 0) = (0, 1, 0).
    std::tuple<QPoly, QPoly, QPoly> xgcd(const QPoly& b) const;
    Rational resultant(const QPoly& g) const;
    Rational eval(const Rational& x) const;
    // Cauchy's bound 1 + max |c_i / lc| on the absolute values of the complex roots.
    Rational root_bound() const;
    // The number of distinct real roots strictly between a and b (0 when a >= b).
    std::uint64_t count_real_roots(const Rational& a, const Rational& b) const;
    // The monic irreducible factors over the rationals with their multiplicities, in the
    // integer factoriser's order (by degree, then by the coefficients from the top); the
    // leading coefficient is not part of the answer. Zero and constants give [].
    std::vector<std::pair<QPoly, std::uint32_t>> factor() const;
    // The sum of c_i * x^i through the canonical constructors.
    Expr to_expr(const Expr& x) const;

    friend bool operator==(const QPoly&, const QPoly&) = default;

private:
    std::vector<Rational> c_;
};

namespace qpoly {
// q^n; 1 when n is 0 (also for q = 0).
Rational pow_q(const Rational& q, std::uint32_t n);
}  // namespace qpoly

}  // namespace sym
