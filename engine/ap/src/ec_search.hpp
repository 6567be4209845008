#pragma once
// The baby-step giant-step search behind EllipticCurve::ap, and the Jacobi symbol.
#include <cstdint>

#include "ap/ec.hpp"

namespace ec {

// Every trace t = W j, |t| <= n, of the curve E for which [p + 1 - t](x, y) is the point
// at infinity, where (x, y) is an affine point of E (Montgomery form) and W is 1 or 2
// (2 when the group order is known to be even). n = floor(sqrt(4p)).
Candidates full_search(const Curve& E, u64 x, u64 y, unsigned W, u64 n, Scratch& scratch);

// The Jacobi symbol (a / m) for odd m > 0.
inline int jacobi(std::uint64_t a, std::uint64_t m) {
    int s = 1;
    a %= m;
    while (a != 0) {
        const int t = __builtin_ctzll(a);
        if ((t & 1) && (m % 8 == 3 || m % 8 == 5)) s = -s;
        a >>= t;
        if (a % 4 == 3 && m % 4 == 3) s = -s;
        const std::uint64_t r = m % a;
        m = a;
        a = r;
    }
    return m == 1 ? s : 0;
}

}  // namespace ec
