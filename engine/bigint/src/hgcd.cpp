/*
 * Computes the gcd of large integers by a recursive half-gcd. `half` works on leading bits and
 * gathers the quotients in a matrix M of determinant 1 or -1, with (a, b) = M (u, v); `gcd`
 * applies the inverse to the full pair, which preserves the gcd, until GMP can finish.
 */
#include "bigint/hgcd.hpp"

#include <algorithm>
#include <bit>

#include "core/interrupt.hpp"
#include "core/wide.hpp"

namespace hgcd {

namespace {

using u128 = unsigned __int128;

u128 to_u128(const BigInt& x) {
    const mpz_srcptr v = x.raw();
    u128 r = mpz_size(v) > 0 ? mpz_getlimbn(v, 0) : 0;
    if (mpz_size(v) > 1) r |= static_cast<u128>(mpz_getlimbn(v, 1)) << 64;
    return r;
}

// The Euclidean algorithm on words with the continuants, for a >= b of at most 126 bits.
Mat half_words(u128 a, u128 b, std::uint64_t s) {
    u128 p_prev = 0, p = 1, r_prev = 1, r = 0;
    for (;;) {
        const u128 q = a / b, rem = a % b;
        const u128 pn = q * p + p_prev, rn = q * r + r_prev;
        p_prev = p, p = pn;
        r_prev = r, r = rn;
        // The entry check in `half` makes the first b longer than s bits, and this exit keeps
        // later ones so: no division by zero. For (100, 60), s = 4, the quotients 1, 1, 2 give
        // rows (5, 2) and (3, 1), which take (20, 0) back to (100, 60).
        if (qn::bit_length(rem) <= s) break;
        a = b;
        b = rem;
    }
    return Mat{BigInt(p), BigInt(p_prev), BigInt(r), BigInt(r_prev)};
}

}  // namespace

std::pair<BigInt, BigInt> Mat::apply_inv(const BigInt& x, const BigInt& y) const {
    BigInt u = m11 * x - m01 * y;
    BigInt v = m00 * y - m10 * x;
    const BigInt d = m00 * m11 - m01 * m10;
    if (d == 1) return {std::move(u), std::move(v)};
    qn::check(d == -1, "half-gcd matrix is not unimodular");
    return {-std::move(u), -std::move(v)};
}

// Quotients from truncated numbers can overshoot, leaving u or v negative or out of order;
// changing the matching column too keeps M (u, v) unchanged.
std::pair<BigInt, BigInt> Mat::normalize(std::pair<BigInt, BigInt> uv) {
    auto& [u, v] = uv;
    if (u.is_negative()) {
        m00 = -std::move(m00);
        m10 = -std::move(m10);
        u = -std::move(u);
    }
    if (v.is_negative()) {
        m01 = -std::move(m01);
        m11 = -std::move(m11);
        v = -std::move(v);
    }
    if (u < v) {
        std::swap(m00, m01);
        std::swap(m10, m11);
        std::swap(u, v);
    }
    return uv;
}

Mat Mat::mul(const Mat& a, const Mat& b) {
    return Mat{a.m00 * b.m00 + a.m01 * b.m10, a.m00 * b.m01 + a.m01 * b.m11,
               a.m10 * b.m00 + a.m11 * b.m10, a.m10 * b.m01 + a.m11 * b.m11};
}

Mat half(const BigInt& a, const BigInt& b) {
    const std::uint64_t n = a.bits(), s = n / 2 + 1;
    if (b.bits() <= s) return Mat{};
    if (n <= 126) return half_words(to_u128(a), to_u128(b), s);

    const std::uint64_t h = n / 2;
    Mat m1 = half(a >> h, b >> h);
    auto [a1, b1] = m1.normalize(m1.apply_inv(a, b));
    if (b1.bits() <= s) return m1;

    auto [q, r] = a1.div_rem(b1);
    Mat m2 = Mat::mul(m1, Mat{std::move(q), BigInt(1), BigInt(1), BigInt(0)});
    if (r.bits() <= s) return m2;

    const std::uint64_t V = b1.bits();
    // Aims the second recursion at about s bits: s = 101 and V = 150 give k = 52, so 98 leading
    // bits shrink to about 50.
    const std::uint64_t k = std::min(V - 1, 2 * s > V ? 2 * s - V : 0);
    const Mat m3 = half(b1 >> k, r >> k);
    return Mat::mul(m2, m3);
}

BigInt gcd(const BigInt& a, const BigInt& b) {
    BigInt x = a, y = b;
    if (x < y) std::swap(x, y);
    for (;;) {
        if (y.is_zero()) return x;
        if (y.bits() < THRESHOLD_BITS) {
            BigInt g;
            mpz_gcd(g.raw(), x.raw(), y.raw());
            return g;
        }
        if (x.bits() - y.bits() > 64) {
            x = x % y;
            std::swap(x, y);
            continue;
        }
        Mat m = half(x, y);
        auto [x1, y1] = m.normalize(m.apply_inv(x, y));
        // Without a loss of an eighth of the bits, a plain division guarantees progress.
        if (x1.bits() <= x.bits() - x.bits() / 8) {
            x = std::move(x1);
            y = std::move(y1);
        } else {
            x = x % y;
            std::swap(x, y);
        }
        interrupt::poll();
    }
}

}  // namespace hgcd
