#pragma once
// Prime ideals of an order above a rational prime p < 2^32: by the Kummer-Dedekind theorem
// with a primitive element of index prime to p (theta first, then small random elements), or
// by splitting the algebra O/pO into fields where p divides every index (a common index
// divisor). Each prime ideal comes with a two-element representation P = pO + pi O, a
// valuation element beta, its Hermite basis, ramification index e and residue degree f.
#include <cstdint>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "nf/order.hpp"

namespace nf {

struct PrimeIdeal {
    Elem pi;               // P = pO + pi O (pi in pO when P = pO)
    Elem beta;             // beta P in pO, beta not in pO
    zlin::ZMatrix basis;   // a Z-basis of P on the order's basis, in Hermite form
    std::uint64_t p = 0;
    std::uint32_t e = 0;   // ramification index
    std::uint32_t f = 0;   // residue degree

    // The norm p^f.
    BigInt norm() const;
};

namespace prime {

// 1, x, ..., x^n.
std::vector<Elem> powers(const Order& o, const Elem& x);
// c_0 + c_1 a + ... for the powers pw of a (at least as many as c has coefficients), n
// coordinates.
Elem eval(std::size_t n, std::span<const std::uint64_t> c, const std::vector<Elem>& pw);
// v_P(x) for a non-zero x (zero is a violated invariant: it has no finite valuation).
std::uint32_t valuation(const Order& o, const PrimeIdeal& P, const Elem& x);
// Every coordinate reduced to [0, p).
std::vector<std::uint64_t> to_fp(const Elem& x, std::uint64_t p);

// The prime ideals above the prime p (2 <= p < 2^32, else a violated invariant) of an order
// that is maximal at p, d its discriminant; or "could not split the algebra at {p}" or "no
// two-element generator found for a prime above {p}". The same input gives the same ideals
// in the same order.
qn::Result<std::vector<PrimeIdeal>> decompose(const Order& o, const BigInt& d, std::uint64_t p);

// `decompose` for many primes of one order: what the first candidate (theta) gives does not
// depend on p (its powers, minimal polynomial and index), and is computed once.
class Decomposer {
public:
    Decomposer(const Order& o, const BigInt& d);
    // The same given disc f (f = o.f()), which spares finding the minimal polynomial of theta.
    Decomposer(const Order& o, const BigInt& d, const BigInt& poly_disc);
    qn::Result<std::vector<PrimeIdeal>> operator()(std::uint64_t p) const;

private:
    void set_theta();
    // The minimal polynomial of theta and the index of Z[theta], when theta generates the field.
    void set_candidate();

    const Order& o_;
    BigInt d_;
    Elem theta_;
    std::vector<Elem> powers_;     // 1, theta, ..., theta^n
    std::vector<BigInt> minpoly_;  // empty when theta does not generate the field
    BigInt index2_;                // [O : Z[theta]]^2
    std::vector<std::int64_t> table_words_;   // the multiplication table in words, when it fits
};
// The splitting of O/pO by random elements (the fallback of `decompose`).
qn::Result<std::vector<PrimeIdeal>> decompose_general(const Order& o, std::uint64_t p);

}  // namespace prime

}  // namespace nf
