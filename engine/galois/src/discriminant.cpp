// Discriminants and bit-length bounds.
#include <cmath>
#include <limits>

#include "arith/zpoly.hpp"
#include "galois/galois.hpp"

namespace galois {

BigInt discriminant(const std::vector<BigInt>& f) {
    qn::check(!f.empty(), "discriminant of an empty coefficient list");
    if (f.size() == 1) return BigInt(0);
    if (f.size() == 2) return BigInt(1);
    // (-1)^(n(n-1)/2) Res(f, f'): lc(f) times the discriminant. Res(f, f') is the determinant
    // of the Sylvester matrix of f and f'.
    const std::size_t n = f.size() - 1;
    BigInt d = zpoly::resultant(f, zpoly::derivative(f));
    if ((n * (n - 1) / 2) % 2 == 1) d = -d;
    return d;
}

double log2_bound(const BigInt& x) {
    if (x.is_zero()) return -std::numeric_limits<double>::infinity();
    return static_cast<double>(x.bits());
}

}  // namespace galois
