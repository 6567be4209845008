#pragma once
// Subquadratic gcd of large integers by the half-gcd recursion.
//
// hgcd::half reduces a pair (a, b) by a unimodular matrix M, (a, b) = M * (a', b'), to a
// pair whose smaller entry has about half the bits of a, recursing on the top halves of the
// operands and bottoming out in 128-bit word arithmetic. hgcd::gcd drives it, with plain
// remainder steps where the operands' lengths differ widely or a half step gains too little.
#include <cstdint>
#include <utility>

#include "bigint/bigint.hpp"

namespace hgcd {

// Below this many bits of the smaller operand the library's gcd is used.
inline constexpr std::uint64_t THRESHOLD_BITS = std::uint64_t{1} << 20;

// A 2-by-2 matrix of determinant +1 or -1, row-major.
struct Mat {
    BigInt m00{1}, m01{0}, m10{0}, m11{1};

    // M^(-1) * (x, y).
    std::pair<BigInt, BigInt> apply_inv(const BigInt& x, const BigInt& y) const;
    // Makes both entries of uv non-negative and the first the larger, adjusting the columns
    // of this matrix so that M * (u, v) is unchanged; returns the new pair.
    std::pair<BigInt, BigInt> normalize(std::pair<BigInt, BigInt> uv);
    static Mat mul(const Mat& a, const Mat& b);
};

// The half-gcd matrix of magnitudes a >= b >= 0.
Mat half(const BigInt& a, const BigInt& b);

// gcd of two magnitudes, meant for operands of THRESHOLD_BITS bits or more.
BigInt gcd(const BigInt& a, const BigInt& b);

}  // namespace hgcd
