#pragma once
// Short Weierstrass curves y^2 = x^3 + a x + b over F_p in Jacobian coordinates (x, y, z)
// standing for (x/z^2, y/z^3); z = 0 is the point at infinity, produced as (0, 0, 0).
// The coefficient b never enters the formulas, so it is not stored.
#include <cstdint>
#include <utility>
#include <vector>

#include "ap/fp.hpp"
#include "core/u64_map.hpp"

namespace ec {

using u64 = std::uint64_t;

// Affine x of the point at infinity in lists of x coordinates: never a residue.
inline constexpr u64 INFINITE_X = ~u64{0};

struct Point {
    u64 x = 0, y = 0, z = 0;
    bool is_infinity() const { return z == 0; }
};

struct Curve {
    fp::Fp fp;
    u64 a = 0;   // Montgomery form

    // 2P (dbl-2007-bl with a general a).
    Point dbl(const Point& P) const {
        if (P.z == 0 || P.y == 0) return {};
        const fp::Fp& F = fp;
        const u64 XX = F.sqr(P.x), YY = F.sqr(P.y), YYYY = F.sqr(YY), ZZ = F.sqr(P.z);
        const u64 t = F.sqr(F.add(P.x, YY));
        const u64 S = F.add(F.sub(F.sub(t, XX), YYYY), F.sub(F.sub(t, XX), YYYY));
        const u64 M = F.add(F.add(F.add(XX, XX), XX), F.mul(a, F.sqr(ZZ)));
        const u64 X3 = F.sub(F.sqr(M), F.add(S, S));
        const u64 Y8 = F.add(F.add(YYYY, YYYY), F.add(YYYY, YYYY));
        const u64 Y3 = F.sub(F.mul(M, F.sub(S, X3)), F.add(Y8, Y8));
        const u64 Z3 = F.sub(F.sub(F.sqr(F.add(P.y, P.z)), YY), ZZ);
        return {X3, Y3, Z3};
    }

    // P + (x2, y2) with (x2, y2) affine (madd with an undoubled r).
    Point add_aff(const Point& P, u64 x2, u64 y2) const {
        const fp::Fp& F = fp;
        if (P.z == 0) return {x2, y2, F.one};
        const u64 Z1Z1 = F.sqr(P.z);
        const u64 U2 = F.mul(x2, Z1Z1);
        const u64 S2 = F.mul(y2, F.mul(P.z, Z1Z1));
        const u64 H = F.sub(U2, P.x), r = F.sub(S2, P.y);
        if (H == 0) return r == 0 ? dbl(P) : Point{};
        const u64 HH = F.sqr(H), HHH = F.mul(H, HH), V = F.mul(P.x, HH);
        const u64 X3 = F.sub(F.sub(F.sqr(r), HHH), F.add(V, V));
        const u64 Y3 = F.sub(F.mul(r, F.sub(V, X3)), F.mul(P.y, HHH));
        return {X3, Y3, F.mul(P.z, H)};
    }

    // [e](x, y) by the left-to-right double-and-add ladder.
    Point mul(u64 x, u64 y, u64 e) const {
        Point R{};
        for (int bit = 63 - (e ? __builtin_clzll(e) : 64); bit >= 0; --bit) {
            R = dbl(R);
            if ((e >> bit) & 1) R = add_aff(R, x, y);
        }
        return R;
    }
};

// Affine y of a Jacobian point whose 1/z is zinv.
inline u64 y_of(const fp::Fp& F, u64 y, u64 zinv) { return F.mul(y, F.mul(zinv, F.sqr(zinv))); }

// Affine x of every point with a single inversion (Montgomery's trick on four interleaved
// chains). zinv gets 1/z (0 at infinity), xs the affine x (INFINITE_X at infinity); prefix
// is work space. The vectors are resized, never shrunk in capacity.
void normalize_x(const fp::Fp& F, const std::vector<Point>& points, std::vector<u64>& zinv,
                 std::vector<u64>& prefix, std::vector<u64>& xs);

// The traces a_p may still take: an ascending arithmetic progression start + i step,
// i < count (the form of "every t = p + 1 mod e in the Hasse interval", which can hold
// billions of values), or an ascending explicit list.
struct Candidates {
    bool progression = false;
    std::int64_t start = 0, step = 1;
    std::uint64_t count = 0;
    std::vector<std::int64_t> list;

    std::uint64_t size() const { return progression ? count : list.size(); }
    bool contains(std::int64_t t) const;
    std::vector<std::int64_t> values() const;   // explicit; only for small sets
    void negate();                              // t -> -t, kept ascending
    void intersect(const Candidates& other);    // keeps exactly the common values
};

// The traces t, |t| <= n, with t = p + 1 modulo the exact order of (x, y), given a
// multiple e > 0 of that order.
Candidates small_order(const Curve& E, u64 x, u64 y, u64 e, u64 n);

// Per-thread workspace of the baby-step giant-step search; vectors only grow.
struct Scratch {
    std::vector<Point> baby_points;
    std::vector<u64> baby_zinv;
    std::vector<Point> points;
    std::vector<u64> zinv;
    std::vector<u64> prefix;
    std::vector<u64> xs;
    qn::U64Map<std::uint32_t> baby_steps;   // affine x of R_k -> k
    bool in_use = false;
};

}  // namespace ec
