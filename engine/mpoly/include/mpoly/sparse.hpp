#pragma once
// Sparse polynomials over a field, GF(p) or the rationals, kept in a chosen term order: each
// term carries its 128-bit order key, terms stand by decreasing key, the leading term first.
// The division with remainder and the Groebner engines work on these.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bigint/nmod.hpp"
#include "bigint/rational.hpp"
#include "mpoly/order.hpp"
#include "mpoly/qpoly.hpp"

namespace mpoly::sparse {

using order::Key;

template <class E>
struct Term {
    Key key;              // order::Packing::key of mono
    std::uint64_t mono;   // packed as in ZPoly
    E coeff;              // never zero in a stored polynomial
};

// GF(p) for a prime p below 2^63: residues in [0, p).
struct Fp {
    using Elem = std::uint64_t;
    nmod::Modulus m;

    explicit Fp(std::uint64_t p) : m(p) {}
    std::uint64_t p() const { return m.n(); }
    static bool is_zero(Elem a) { return a == 0; }
    Elem add(Elem a, Elem b) const { return m.add(a, b); }
    Elem sub(Elem a, Elem b) const { return m.sub(a, b); }
    Elem mul(Elem a, Elem b) const { return m.mul(a, b); }
    Elem neg(Elem a) const { return a == 0 ? 0 : m.n() - a; }
    // Unwinds with "not invertible mod p" when gcd(a, p) is not 1.
    Elem inv(Elem a) const;
};

// The rationals, always in lowest terms.
struct QQ {
    using Elem = Rational;
    static bool is_zero(const Elem& a) { return a.is_zero(); }
    static Elem add(const Elem& a, const Elem& b) { return a + b; }
    static Elem sub(const Elem& a, const Elem& b) { return a - b; }
    static Elem mul(const Elem& a, const Elem& b) { return a * b; }
    static Elem neg(const Elem& a) { return -a; }
    // Unwinds for 0.
    static Elem inv(const Elem& a) { return a.recip(); }
};

template <class F>
struct Poly {
    using Elem = typename F::Elem;

    std::vector<Term<Elem>> terms;   // strictly decreasing keys
    std::size_t nvars = 1;
    std::uint32_t bits = 1;
    order::Order order = order::Order::Lex;

    order::Packing packing() const { return {nvars, bits, order}; }
    bool is_zero() const { return terms.empty(); }

    // The sum of the given (monomial, coefficient) pairs, in any order and possibly repeated;
    // over GF(p) coefficients must be residues.
    static Poly from_terms(const F& field, std::size_t nvars, std::uint32_t bits, order::Order order,
                           std::vector<std::pair<std::uint64_t, Elem>> pairs);
    // Every monomial re-laid at width b and its key recomputed; the order of the terms is
    // kept (callers only widen, so every exponent fits).
    Poly repack(std::uint32_t b) const;
};

template <class F>
struct DivRem {
    std::vector<Poly<F>> quotients;   // one per divisor, in divisor order
    Poly<F> remainder;
};

// f = sum q_i g_i + r where no term of r is divisible by a leading monomial of a divisor: the
// leading term of what is left goes to the first divisor whose leading monomial divides it,
// else to the remainder. All polynomials share nvars, bits and order, and every field keeps
// its top bit free (a guard bit); absent when a product sets one, so the caller retries
// wider. With `want_quotients` false every quotient is returned as zero. Divisors must be
// non-zero; a leading coefficient that is not invertible unwinds. Polls the interrupt flag.
template <class F>
std::optional<DivRem<F>> divrem(const Poly<F>& f, const F& field, std::span<const Poly<F>* const> divisors,
                                bool want_quotients);

// QPoly <-> sparse forms. to_q: coefficients num / den; to_p: residues modulo p (the
// polynomial's own modulus unless one is given). nvars becomes at least 1; the width is kept.
Poly<QQ> to_q(const QPoly& q, order::Order order);
Poly<Fp> to_p(const QPoly& q, order::Order order);
Poly<Fp> to_p(const QPoly& q, order::Order order, std::uint64_t p);
// Back to a QPoly in `nvars` variables: over the rationals normalised over the least common
// denominator; modulo p with denominator 1.
QPoly from_q(const Poly<QQ>& s, std::size_t nvars);
QPoly from_p(const Poly<Fp>& s, std::size_t nvars, std::uint64_t p);

}  // namespace mpoly::sparse
