// The curve model, and a_p by direct counting or by baby-step giant-step on the short
// model y^2 = x^3 - 27 c4 x - 54 c6 and its quadratic twist.
#include "ap/curve.hpp"

#include <cmath>
#include <string>

#include "ap/ec.hpp"
#include "bigint/ntheory.hpp"
#include "ec_search.hpp"
#include "core/interrupt.hpp"

namespace ap {

namespace {

using u64 = std::uint64_t;

std::string coeff_text(const std::array<std::int64_t, 5>& a) {
    std::string s = "[";
    for (int i = 0; i < 5; ++i) {
        if (i) s += ", ";
        s += std::to_string(a[i]);
    }
    return s + "]";
}

// Signed 128-bit arithmetic that records the first overflow and then stays put.
struct Checked {
    bool overflow = false;
    i128 mul(i128 x, i128 y) {
        i128 r = 0;
        overflow = overflow || __builtin_mul_overflow(x, y, &r);
        return r;
    }
    i128 add(i128 x, i128 y) {
        i128 r = 0;
        overflow = overflow || __builtin_add_overflow(x, y, &r);
        return r;
    }
    i128 sub(i128 x, i128 y) {
        i128 r = 0;
        overflow = overflow || __builtin_sub_overflow(x, y, &r);
        return r;
    }
    i128 neg(i128 x) { return sub(0, x); }
};

// One thread's reusable workspace for the baby-step giant-step search.
thread_local ec::Scratch SCRATCH;

// Points tried before the search starts to poll the interrupt flag. By Mestre's theorem
// (as corrected by Cremona and Sutherland), for p > 229 the curve or its twist has a point
// whose order has a single multiple in the Hasse interval, so a handful of points settle
// a_p (at most 17 on the test curves up to 2 * 10^7). Going on past this count costs one
// search per point, never a count of the points.
inline constexpr u64 FIRST_POINTS = 199;

}  // namespace

std::string EllipticCurve::to_string() const { return coeff_text(a_); }

qn::Result<EllipticCurve> EllipticCurve::create(const std::array<std::int64_t, 5>& a) {
    const i128 a1 = a[0], a2 = a[1], a3 = a[2], a4 = a[3], a6 = a[4];
    // These fit in 127 bits for any 64-bit coefficients.
    const i128 a1a1 = a1 * a1, a1a3 = a1 * a3, a3a3 = a3 * a3, a4a4 = a4 * a4;
    const i128 b2 = a1a1 + 4 * a2, b4 = a1a3 + 2 * a4, b6 = a3a3 + 4 * a6;
    // Every later step is checked, in a fixed order and grouping, so the first overflow
    // decides; the exact discriminant is never formed when an intermediate overflows.
    Checked c;
    const i128 b8 = c.sub(c.add(c.sub(c.add(c.mul(a1a1, a6), c.mul(c.mul(4, a2), a6)), c.mul(a1a3, a4)), c.mul(a2, a3a3)), a4a4);
    const i128 b2b2 = c.mul(b2, b2);
    const i128 c4 = c.sub(b2b2, c.mul(24, b4));
    const i128 c6 = c.sub(c.add(c.neg(c.mul(b2b2, b2)), c.mul(c.mul(36, b2), b4)), c.mul(216, b6));
    const i128 disc = c.add(c.sub(c.sub(c.neg(c.mul(b2b2, b8)), c.mul(c.mul(8, c.mul(b4, b4)), b4)), c.mul(c.mul(27, b6), b6)),
                            c.mul(c.mul(c.mul(9, b2), b4), b6));
    if (c.overflow) return qn::err("coefficients of " + coeff_text(a) + " are too large");
    if (disc == 0) return qn::err(coeff_text(a) + " is singular");
    EllipticCurve E;
    E.a_ = a;
    E.c4_ = c4;
    E.c6_ = c6;
    E.disc_ = disc;
    return E;
}

std::int64_t EllipticCurve::ap_naive(u64 p) const {
    qn::check(p >= 2, "a_p needs a prime");
    u64 r[5];
    for (int i = 0; i < 5; ++i) r[i] = ntheory::residue<i128>(a_[i], p);
    const u64 a1 = r[0], a2 = r[1], a3 = r[2], a4 = r[3], a6 = r[4];
    u64 count = 1;
    if (p == 2) {
        for (u64 x = 0; x < 2; ++x)
            for (u64 y = 0; y < 2; ++y)
                if ((y * y + a1 * x * y + a3 * y) % 2 == (x * x * x + a2 * x * x + a4 * x + a6) % 2) ++count;
    } else {
        // Completing the square: the number of y over x is 1 + (D(x) / p) with
        // D = (a1 x + a3)^2 + 4 f(x).
        using u128 = unsigned __int128;
        for (u64 x = 0; x < p; ++x) {
            const u64 f = static_cast<u64>(((static_cast<u128>((static_cast<u128>(x + a2) * x + a4) % p) * x) + a6) % p);
            const u64 l = static_cast<u64>((static_cast<u128>(a1) * x + a3) % p);
            const u64 D = static_cast<u64>((static_cast<u128>(l) * l + static_cast<u128>(4) * f) % p);
            count += 1 + ntheory::jacobi(D, p);
            if (p > 1'000'000) interrupt::poll_every(x, 4095);
        }
    }
    return static_cast<std::int64_t>(p + 1) - static_cast<std::int64_t>(count);
}

std::optional<std::int64_t> EllipticCurve::ap(u64 p) const {
    qn::check(p != 0, "a_p at p = 0");
    if (disc_ % static_cast<i128>(p) == 0) return std::nullopt;
    if (p < NAIVE_BELOW) return ap_naive(p);
    qn::check(p < P_LIMIT && p % 2 == 1, "a_p needs an odd prime below 2^62 here");

    const fp::Fp F(p);
    // n = floor(sqrt(4p)) exactly: |a_p| <= n by Hasse.
    u64 n = static_cast<u64>(std::sqrt(4.0 * static_cast<double>(p)));
    while (static_cast<unsigned __int128>(n) * n > 4 * static_cast<unsigned __int128>(p)) --n;
    while (static_cast<unsigned __int128>(n + 1) * (n + 1) <= 4 * static_cast<unsigned __int128>(p)) ++n;

    const u64 c4 = F.to_mont(ntheory::residue<i128>(c4_, p)), c6 = F.to_mont(ntheory::residue<i128>(c6_, p));
    const u64 A = F.mul(F.to_mont(p - 27), c4), B = F.mul(F.to_mont(p - 54), c6);

    // When x^3 + A x + B has exactly one root in F_p (its discriminant a non-square), the
    // curve and its twist both have a point of order 2, so every trace is even.
    const u64 cubic_disc = F.neg(F.add(F.mul(F.to_mont(4), F.mul(A, F.sqr(A))), F.mul(F.to_mont(27), F.sqr(B))));
    const unsigned W = ntheory::jacobi(F.from_mont(cubic_disc), p) == -1 ? 2 : 1;

    std::optional<ec::Candidates> cur;
    // x = 1, 2, ... gives d = x^3 + A x + B and the point (d x, d^2) on
    // y^2 = x^3 + A d^2 x + B d^3, the curve itself when d is a square, else its twist.
    // Every affine point of the curve and of its twist arises this way as x runs over F_p.
    for (u64 i = 1;; ++i) {
        if (i > FIRST_POINTS) {
            // Not reached in practice; stay cancellable, and stop once every x of F_p has
            // been tried, which by the theorem above cannot happen for a prime.
            interrupt::poll();
            qn::check(i < p, "a_p search exhausted the points of the field");
        }
        const u64 x = F.to_mont(i);
        const u64 d = F.add(F.mul(F.add(F.sqr(x), A), x), B);
        if (d == 0) continue;
        const int chi = ntheory::jacobi(F.from_mont(d), p);
        const u64 px = F.mul(d, x), py = F.sqr(d);
        const ec::Curve Ed{F, F.mul(A, F.sqr(d))};
        if (!cur || cur->size() > 8) {
            ec::Candidates L = ec::full_search(Ed, px, py, W, n, SCRATCH);
            if (chi == -1) L.negate();
            if (!cur)
                cur = std::move(L);
            else
                cur->intersect(L);
        } else {
            // Few candidates left: test each against this point directly.
            std::vector<std::int64_t> kept;
            for (std::int64_t c : cur->values()) {
                const std::int64_t order = static_cast<std::int64_t>(p + 1) - chi * c;
                if (order == 0 || Ed.mul(px, py, static_cast<u64>(order)).is_infinity()) kept.push_back(c);
            }
            *cur = ec::Candidates{};
            cur->list = std::move(kept);
        }
        // The true trace is in every list, so an empty one is a broken invariant.
        qn::check(cur->size() != 0, "a_p search lost the trace of Frobenius");
        if (cur->size() == 1) return cur->values().front();
    }
}

}  // namespace ap
