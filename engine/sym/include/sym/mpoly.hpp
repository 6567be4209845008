#pragma once
// MPoly: the symbolic engine's sparse multivariate polynomial with rational coefficients over
// generator subexpressions (symbols, constants, function applications, powers that are not
// positive integer powers), and its factorisation into irreducible factors.
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "bigint/rational.hpp"
#include "sym/expr.hpp"

namespace sym {

// An exponent vector, entry i the exponent of generator i. Vectors compare lexicographically,
// entry 0 first, a proper prefix first: generator 0 is the most significant variable.
using Exps = std::vector<std::uint32_t>;

// A polynomial read from an expression stores one exponent per term and generator; more than
// this many (2^27, half a gigabyte) are refused with "polynomial too large: {n} exponents".
inline constexpr std::uint64_t MAX_EXPONENT_ENTRIES = std::uint64_t{1} << 27;

// An exact division whose quotient passes this many terms (the limit of expansion) is refused
// with "polynomial division too large: {n} terms", n the first count past the limit.
inline constexpr std::uint64_t MAX_DIVISION_TERMS = std::uint64_t{1} << 20;

struct MPoly {
    std::vector<Expr> gens;
    // No stored coefficient is zero; the last entry is the leading term.
    std::map<Exps, Rational> terms;

    // The polynomial of e over the generators g: absent when a coefficient is a double or not
    // real, an exponent is not an integer >= 1 (or would pass 2^32 - 1 in one generator), or
    // a base is not one of the generators. A ValueError when it would be too large to hold.
    static std::optional<MPoly> from_expr(const Expr& e, const std::vector<Expr>& g);
    Expr to_expr() const;
    // a / b over a's generators, by the multivariate engine's exact division; absent when b is
    // zero or does not divide a, and when the generators that occur, at their degrees, do not
    // fit the engine's one-word monomials (more than 64 / bit width of the largest exponent).
    // Polls the interrupt flag; a ValueError beyond MAX_DIVISION_TERMS.
    static std::optional<MPoly> divexact(const MPoly& a, const MPoly& b);
    MPoly clone() const { return *this; }
    // L * p(t^w_0, t^w_1, ...) with w_0 = 1, w_(i+1) = w_i * b_i and L the least common
    // denominator of the coefficients: integer coefficients, constant term first.
    std::vector<BigInt> kronecker(const std::vector<std::uint64_t>& bounds) const;

    // Adds c into the entry of v, removing the entry when the sum is zero.
    void add_term(const Exps& v, const Rational& c);
    friend bool operator==(const MPoly& a, const MPoly& b);
};

namespace mpoly {

// The generators of the expanded e, first occurrences kept, sorted by the canonical order.
std::vector<Expr> generators(const Expr& e);
// (content, primitive part): integer coefficients with gcd 1 and a positive leading
// coefficient; the zero polynomial gives (0, 0).
std::pair<Rational, MPoly> primitive(const MPoly& p);
// No term has a non-zero exponent (the zero polynomial included).
bool is_constant(const MPoly& p);

// Factors of polynomials whose Kronecker image would be longer than this many coefficients
// are listed by degree instead of in the order of the Kronecker search.
inline constexpr std::uint64_t KRONECKER_BOUND = 4000;

struct Factored {
    Rational content;
    std::vector<std::pair<MPoly, std::uint32_t>> factors;
};
// content * prod factor^multiplicity = p with every factor irreducible, primitive and distinct,
// in the order in which the Kronecker search (subsets of the univariate factors of p's image,
// smallest first) splits them off; a generator common to every term comes last. A ValueError
// "factorization: polynomial too large for the engine" when p is beyond the factorisers.
Factored factor(const MPoly& p);

}  // namespace mpoly
}  // namespace sym
