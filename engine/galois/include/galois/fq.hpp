#pragma once
// The finite field F_p[t]/(g) with q = p^k elements (g monic irreducible of degree k,
// 3 <= p < 2^32), polynomials over it, fixed-seed irreducible polynomials and the roots of an
// irreducible factor listed as one Frobenius orbit. Elements are vectors of exactly k
// residues, constant term first.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "bigint/bigint.hpp"
#include "bigint/nmod.hpp"

namespace galois {

using Elem = std::vector<std::uint64_t>;
// A polynomial over F_q, constant term first; the zero polynomial is empty.
using FqPoly = std::vector<Elem>;

struct Fq {
    std::vector<std::uint64_t> g;  // monic, degree k >= 1
    std::uint64_t p = 0;
    nmod::Modulus mod;

    Fq(std::vector<std::uint64_t> g_, std::uint64_t p_);

    std::size_t k() const { return g.size() - 1; }
    Elem scalar(std::uint64_t c) const;
    Elem t() const;
    Elem mul(const Elem& a, const Elem& b) const;
    Elem add(const Elem& a, const Elem& b) const;
    Elem sub(const Elem& a, const Elem& b) const;
    Elem pow(const Elem& a, const BigInt& e) const;
    // Unwinds with "not invertible" for zero.
    Elem inv(const Elem& a) const;
    bool is_zero(const Elem& a) const;
};

namespace fq {

FqPoly qmul(const Fq& F, const FqPoly& a, const FqPoly& b);
// (quotient, remainder); a zero divisor is a violated invariant.
std::pair<FqPoly, FqPoly> qdivrem(const Fq& F, const FqPoly& a, const FqPoly& b);
// A monic irreducible polynomial of degree k modulo p, a pure function of (k, p).
std::vector<std::uint64_t> irreducible(std::size_t k, std::uint64_t p);
// The roots in F of the monic irreducible h (degree dividing k) in the order r, r^p, r^(p^2), ...;
// `index` (the factor's position) seeds the splitting.
std::vector<Elem> roots_of_irreducible(const Fq& F, const std::vector<std::uint64_t>& h, std::size_t index);

}  // namespace fq
}  // namespace galois
