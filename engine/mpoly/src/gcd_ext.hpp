#pragma once
// The gcd modulo a small prime p through an extension field: GF(p) has too few points for
// the evaluation and interpolation of Brown's gcd, GF(p^k) has as many as it needs, and the
// monic gcd over GF(p^k) of two polynomials over GF(p) is their monic gcd over GF(p).
#include <cstdint>
#include <optional>
#include <vector>

#include "bigint/nmod.hpp"
#include "mpoly/gcd.hpp"

namespace mpoly::gcd {

// GF(p^k) by Zech logarithms to the base of a root g of a primitive polynomial: the element
// 0 is zero and e + 1 stands for g^e, so products add exponents and sums look up
// 1 + g^d in a table. q = p^k is at most 2^20.
class ExtField {
public:
    // On the first primitive polynomial of degree k >= 2 in the order of its coefficients.
    ExtField(std::uint64_t p, std::uint32_t k);

    std::uint64_t p() const { return p_; }
    std::uint32_t k() const { return k_; }
    std::uint64_t size() const { return q1_ + 1; }

    std::uint64_t mul(std::uint64_t a, std::uint64_t b) const {
        if (a == 0 || b == 0) return 0;
        std::uint64_t r = a + b - 2;
        if (r >= q1_) r -= q1_;
        return r + 1;
    }
    std::uint64_t add(std::uint64_t a, std::uint64_t b) const {
        if (a == 0) return b;
        if (b == 0) return a;
        const std::uint64_t d = b >= a ? b - a : b + q1_ - a;
        const std::uint64_t z = zech_[d];
        if (z == 0) return 0;
        std::uint64_t r = a + z - 2;
        if (r >= q1_) r -= q1_;
        return r + 1;
    }
    std::uint64_t neg(std::uint64_t a) const { return mul(a, minus_one_); }
    std::uint64_t sub(std::uint64_t a, std::uint64_t b) const { return add(a, neg(b)); }
    // a != 0.
    std::uint64_t inv(std::uint64_t a) const { return a == 1 ? 1 : q1_ - (a - 1) + 1; }
    std::uint64_t one() const { return 1; }

    // The element of a residue of GF(p), and the residue of an element of the prime field
    // (absent for the others).
    std::uint64_t embed(std::uint64_t c) const { return log_[c]; }
    std::optional<std::uint64_t> residue(std::uint64_t a) const {
        if (a == 0) return 0;
        const std::uint64_t c = exp_[a - 1];
        if (c < p_) return c;
        return std::nullopt;
    }

private:
    std::uint64_t p_, q1_;
    std::uint32_t k_;
    std::uint64_t minus_one_ = 1;
    std::vector<std::uint32_t> exp_;    // g^e written in base p (its coefficients as digits)
    std::vector<std::uint32_t> log_;    // the element of a base-p word
    std::vector<std::uint32_t> zech_;   // the element 1 + g^d
};

// The largest exponent of any variable in a or b (packing n, bits).
std::uint64_t largest_exponent(std::uint64_t n, std::uint32_t bits, const TermsModP& a, const TermsModP& b);

// A candidate for the monic gcd over GF(p) of canonical lists in the packing (n, bits), by
// Brown's evaluation and interpolation over an extension GF(p^k) with at least 2^12 points
// and at least 16 per degree. Absent when the field needed is beyond 2^20 elements or points
// ran out. Unproven: the caller confirms it by division. `full` interpolates every level up to
// its degree bound instead of stopping at the first point that changes nothing.
std::optional<TermsModP> pgcd_ext(std::uint64_t n, std::uint32_t bits, const TermsModP& a, const TermsModP& b,
                                  const nmod::Modulus& m, bool full);

}  // namespace mpoly::gcd
