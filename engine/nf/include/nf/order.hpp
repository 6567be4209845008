#pragma once
// Orders of a number field K = Q[x]/(f), f monic of degree n, theta the class of x: a basis
// w_0 .. w_(n-1) given by integer numerator rows over one denominator, its inverse and the
// multiplication table. Elements are integer coordinate vectors on the basis. And the maximal
// order by the Round-2 method, at the primes whose square divides the discriminant.
#include <cstdint>
#include <vector>

#include "bigint/bigint.hpp"
#include "bigint/factor.hpp"
#include "core/error.hpp"
#include "nf/zlin.hpp"

namespace nf {

using Poly = std::vector<BigInt>;   // coefficients, constant term first
using Elem = std::vector<BigInt>;   // coordinates on an order's basis

class Order {
public:
    // The order spanned by w_i = (sum_k basis[i][k] theta^k) / den. Unwinds with "f must be
    // monic", "singular matrix" (dependent rows) or "not a ring" (a product w_i w_j outside
    // the span). The span must contain 1; nothing tests it.
    static Order make(Poly f, zlin::ZMatrix basis, BigInt den);
    // Z[theta]: the power basis over 1.
    static Order equation_order(const Poly& f);

    const Poly& f() const { return f_; }
    std::size_t n() const { return n_; }
    const zlin::ZMatrix& basis() const { return basis_; }
    const BigInt& den() const { return den_; }
    // The inverse of basis / den: power-basis vectors times it give coordinates.
    const zlin::QMatrix& inv() const { return inv_; }
    // table(i, j): the coordinates of w_i w_j.
    const Elem& table(std::size_t i, std::size_t j) const { return table_[i * n_ + j]; }
    // The table in words, table(i, j)[k] at (i n + j) n + k; empty when an entry does not fit
    // (or is -2^63, so that every entry can be negated).
    std::vector<std::int64_t> table_words() const;

    // The coordinates of 1.
    Elem one() const;
    // a b; a and b need at least n coordinates (a violated invariant otherwise).
    Elem mul(const Elem& a, const Elem& b) const;
    // a b with every coordinate reduced to [0, m) (floored, m > 0).
    Elem mul_mod(const Elem& a, const Elem& b, const BigInt& m) const;
    // Tr_{K/Q}(x).
    BigInt trace(const Elem& x) const;
    // The discriminant det(Tr(w_a w_b)).
    BigInt disc() const;
    // The p-radical { x : x^m in pO for some m } for a prime p: n rows in Hermite form, on the
    // order's basis; modulo p the kernel of x -> x^q with q the least power of p >= n.
    zlin::ZMatrix radical(const BigInt& p) const;

    // The coordinates of a power-basis vector (v times inv).
    zlin::QRow coordinates(const zlin::QRow& v) const { return zlin::vec_mat(v, inv_); }
    // The power-basis numerators over den of the coordinates x (x times basis).
    Poly numerators(const Elem& x) const { return zlin::vec_mat(x, basis_); }

private:
    Order() = default;
    Poly f_;
    std::size_t n_ = 0;
    zlin::ZMatrix basis_;
    BigInt den_;
    zlin::QMatrix inv_;
    std::vector<Elem> table_;
};

namespace order {

struct Maximal {
    Order order;
    // The discriminants of the maximal order and of Z[theta] (that of f).
    BigInt disc, poly_disc;
    // The factorisation of the discriminant of the maximal order (its sign dropped).
    factor::Factorisation disc_factors;
    // The prime factors of disc Z[theta] of at least 2^64: proven prime only by Baillie-PSW.
    std::vector<BigInt> assumed;
};

// The ring of integers of Q[x]/(f) for a monic irreducible f of degree >= 1, or the message
// of the factorisation of disc Z[theta]. Polls the interrupt flag after every enlargement.
qn::Result<Maximal> maximal_order_assuming(const Poly& f);

}  // namespace order

}  // namespace nf
