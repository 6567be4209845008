#pragma once
// MPoly: the symbolic engine's sparse multivariate polynomial with rational coefficients over
// generator subexpressions (symbols, constants, function applications, powers that are not
// positive integer powers), and its factorisation by Kronecker substitution into the
// univariate integer factoriser.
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

// An exact division whose quotient or running remainder passes this many terms (the limit of
// expansion) is refused with "polynomial division too large: {n} terms".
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
    // a / b over a's generators; absent when b is zero or does not divide a. Polls the
    // interrupt flag; a ValueError beyond MAX_DIVISION_TERMS.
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

// Kronecker images longer than this many coefficients are not formed: the polynomial is
// returned unfactored.
inline constexpr std::uint64_t KRONECKER_BOUND = 4000;
// Subsets of univariate factors tried per factorisation before the rest is returned as one
// factor.
inline constexpr std::uint32_t RECOMBINATION_BUDGET = 20000;

struct Factored {
    Rational content;
    std::vector<std::pair<MPoly, std::uint32_t>> factors;
    // False when the polynomial was returned unfactored for its size or the candidate budget
    // ran out: the factors are then not all irreducible.
    bool complete = true;
};
// content * prod factor^multiplicity = p; the factors primitive and distinct, in order of
// discovery (except the unfactored case: (1, [(p, 1)])).
// The irreducible factors come from the multivariate factoriser over Z, in the order of the
// Kronecker search below, replayed from the univariate factors of each factor's image.
Factored factor(const MPoly& p);
// The same through the Kronecker search on the image of the whole polynomial: its univariate
// factorisation and the recombination of subsets of its factors. `factor` takes this road for
// one generator and where the multivariate factoriser refuses the polynomial.
Factored factor_by_search(const MPoly& p);

}  // namespace mpoly
}  // namespace sym
