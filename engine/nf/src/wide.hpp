#pragma once
// Floating-point numbers whose exponent is not bounded by the doubles' range: a double
// mantissa in [1/2, 1) (or 0) and a 64-bit exponent. Inside the double range every operation
// rounds exactly as the same operation on doubles does (the mantissas are the doubles'
// significands, and scaling by powers of two is exact), so a computation can switch to them
// where doubles overflow or underflow without changing any result that doubles get right.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "bigint/bigint.hpp"

namespace nf::wide {

// The exponent of zero: far below any other, so that sums need no special case.
inline constexpr std::int64_t ZERO_EXP = std::numeric_limits<std::int64_t>::min() / 4;
// Past this difference of exponents the smaller summand lies below half a unit of the last
// place of the larger one: the sum rounds to the larger.
inline constexpr std::int64_t NEGLIGIBLE = 64;

struct Real {
    double m = 0;               // 0, or 1/2 <= |m| < 1
    std::int64_t e = ZERO_EXP;

    Real() = default;
    Real(double x) : Real(x, 0) {}
    Real(double x, std::int64_t exp) {
        if (x == 0 || !std::isfinite(x)) return;
        int k = 0;
        m = std::frexp(x, &k);
        e = exp + k;
    }

    bool is_zero() const { return m == 0; }
    // The nearest double: infinity or zero beyond its range.
    double to_double() const {
        if (m == 0) return 0;
        if (e > 2000) return std::copysign(INFINITY, m);
        if (e < -2000) return std::copysign(0.0, m);
        return std::ldexp(m, static_cast<int>(e));
    }
};

inline Real operator*(const Real& a, const Real& b) {
    if (a.is_zero() || b.is_zero()) return Real();
    return Real(a.m * b.m, a.e + b.e);
}

inline Real operator/(const Real& a, const Real& b) {
    if (a.is_zero() || b.is_zero()) return Real();   // callers never divide by zero
    return Real(a.m / b.m, a.e - b.e);
}

inline Real operator+(const Real& a, const Real& b) {
    if (a.is_zero()) return b;
    if (b.is_zero()) return a;
    if (a.e - b.e > NEGLIGIBLE) return a;
    if (b.e - a.e > NEGLIGIBLE) return b;
    const std::int64_t e = std::max(a.e, b.e);
    return Real(std::ldexp(a.m, static_cast<int>(a.e - e)) + std::ldexp(b.m, static_cast<int>(b.e - e)), e);
}

inline Real sqrt(const Real& a) {
    if (a.is_zero()) return Real();
    // An even exponent scales exactly through the root.
    const std::int64_t odd = a.e & 1;
    return Real(std::sqrt(std::ldexp(a.m, static_cast<int>(odd))), (a.e - odd) / 2);
}

// x / 2^bits, read as real::to_f64 reads it (the top 60 bits rounded once), so
// that inside the double range it is that function's value.
inline Real from_fixed(const BigInt& x, std::uint32_t bits) {
    if (x.is_zero()) return Real();
    const std::uint64_t L = x.bits();
    const std::uint64_t s = L > 60 ? L - 60 : 0;
    const BigInt y = x >> s;
    return Real(y.to_f64(), static_cast<std::int64_t>(s) - static_cast<std::int64_t>(bits));
}

}  // namespace nf::wide
