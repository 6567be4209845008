// Montgomery arithmetic, Jacobian point arithmetic, candidate sets and the search.
#include <gtest/gtest.h>

#include <cmath>

#include "ap/ap.hpp"
#include "ap/curve.hpp"
#include "ap/ec.hpp"
#include "bigint/ntheory.hpp"
#include "bigint/xorshift.hpp"
#include "ec_search.hpp"

namespace {

using ec::Curve;
using ec::Point;
using ec::u64;

TEST(Fp, MontgomeryConstants) {
    // 2^64 mod 1009 = 384, 384^2 mod 1009 = 142, and 1009 * 11481224259950047983 = -1 mod 2^64.
    const fp::Fp F(1009);
    EXPECT_EQ(F.one, 384u);
    EXPECT_EQ(F.r2, 142u);
    EXPECT_EQ(F.ninv, 11481224259950047983ull);
    EXPECT_EQ(F.to_mont(1), 384u);
    EXPECT_EQ(F.from_mont(384), 1u);
    EXPECT_EQ(F.neg(0), 0u);
}

TEST(Fp, ArithmeticAgreesWithPlainResidues) {
    for (u64 p : {u64{1009}, u64{4294967311}, (u64{1} << 61) - 1, u64{4611686018427387847}}) {
        const fp::Fp F(p);
        u64 s = 12345;
        for (int i = 0; i < 200; ++i) {
            nmod::xorshift_next(s);
            const u64 a = s % p, b = (s >> 7) % p;
            const u64 ma = F.to_mont(a), mb = F.to_mont(b);
            EXPECT_EQ(F.from_mont(ma), a);
            EXPECT_EQ(F.from_mont(F.mul(ma, mb)), static_cast<u64>(static_cast<unsigned __int128>(a) * b % p));
            EXPECT_EQ(F.from_mont(F.add(ma, mb)), static_cast<u64>((static_cast<unsigned __int128>(a) + b) % p));
            EXPECT_EQ(F.from_mont(F.sub(ma, mb)), (a + p - b) % p);
            if (a != 0) {
                EXPECT_EQ(F.mul(F.inv(ma), ma), F.one);
            }
        }
        EXPECT_EQ(F.inv(0), 0u);
    }
}

// y^2 = x^3 - x over F_1009, with (0, 0) of order 2 and the first point of order > 2
// found by brute force.
struct Field1009 {
    fp::Fp F{1009};
    Curve E{F, F.to_mont(1009 - 1)};
    u64 px, py;   // an affine point of order > 2
    Field1009() {
        for (u64 x = 2;; ++x) {
            const u64 rhs = (x * x % 1009 * x + 1009 - x) % 1009;
            for (u64 y = 1; y < 1009; ++y)
                if (y * y % 1009 == rhs) {
                    px = F.to_mont(x), py = F.to_mont(y);
                    return;
                }
        }
    }
    bool same(const Point& P, const Point& Q) const {   // equal as projective points
        if (P.is_infinity() || Q.is_infinity()) return P.is_infinity() == Q.is_infinity();
        const u64 zp = F.sqr(P.z), zq = F.sqr(Q.z);
        return F.mul(P.x, zq) == F.mul(Q.x, zp) && F.mul(P.y, F.mul(zq, Q.z)) == F.mul(Q.y, F.mul(zp, P.z));
    }
};

TEST(Points, DoublingAdditionLadder) {
    const Field1009 s;
    const auto& E = s.E;
    const auto& F = s.F;
    // Points of order 2 double to infinity; infinity stays put.
    const Point T{0, 0, F.one};
    EXPECT_TRUE(E.dbl(T).is_infinity());
    EXPECT_TRUE(E.dbl(Point{}).is_infinity());
    // Adding to infinity, to the negative, and to itself.
    const Point P{s.px, s.py, F.one};
    const Point P1 = E.add_aff(Point{}, s.px, s.py);
    EXPECT_EQ(P1.x, s.px);
    EXPECT_EQ(P1.y, s.py);
    EXPECT_EQ(P1.z, F.one);
    EXPECT_TRUE(E.add_aff(P, s.px, F.neg(s.py)).is_infinity());
    EXPECT_TRUE(s.same(E.add_aff(P, s.px, s.py), E.dbl(P)));
    // The ladder against repeated addition, on a Jacobian point with z != 1.
    Point R{};
    for (u64 e = 0; e < 60; ++e) {
        EXPECT_TRUE(s.same(E.mul(s.px, s.py, e), R)) << "e=" << e;
        R = E.add_aff(R, s.px, s.py);
    }
    EXPECT_TRUE(E.mul(s.px, s.py, 0).is_infinity());
    // #E(F_1009) for y^2 = x^3 - x is 1009 + 1 - a with a = 2 * 15 = 30 (1009 = 15^2 + 28^2),
    // or its twist; either way the group order kills the point.
    const auto A = ap::EllipticCurve::create({0, 0, 0, -1, 0}).value();
    const u64 order = 1010 - static_cast<u64>(A.ap_naive(1009));
    EXPECT_TRUE(E.mul(s.px, s.py, order).is_infinity());
}

TEST(Points, NormalizeEveryLanePattern) {
    const Field1009 s;
    const auto& F = s.F;
    std::vector<u64> zinv, prefix, xs;
    for (std::size_t k = 0; k <= 9; ++k) {
        std::vector<Point> pts;
        Point R{};
        for (std::size_t i = 0; i < k; ++i) {
            R = s.E.dbl(s.E.add_aff(R, s.px, s.py));
            pts.push_back(i == 2 || i == 7 ? Point{} : R);   // points at infinity among them
        }
        ec::normalize_x(F, pts, zinv, prefix, xs);
        ASSERT_EQ(xs.size(), k);
        for (std::size_t i = 0; i < k; ++i) {
            if (pts[i].is_infinity()) {
                EXPECT_EQ(zinv[i], 0u);
                EXPECT_EQ(xs[i], ec::INFINITE_X);
            } else {
                EXPECT_EQ(F.mul(zinv[i], pts[i].z), F.one) << k << " " << i;
                const u64 zi = F.inv(pts[i].z);
                EXPECT_EQ(xs[i], F.mul(pts[i].x, F.sqr(zi)));
            }
        }
    }
}

ec::Candidates progression(std::int64_t start, std::int64_t step, std::uint64_t count) {
    ec::Candidates c;
    c.progression = true;
    c.start = start, c.step = step, c.count = count;
    return c;
}
ec::Candidates explicit_list(std::vector<std::int64_t> v) {
    ec::Candidates c;
    c.list = std::move(v);
    return c;
}

TEST(Candidates, IntersectionsMatchBruteForce) {
    const ec::Candidates sets[] = {
        progression(-63, 7, 19), progression(-60, 4, 31), progression(-61, 6, 21), progression(5, 1000, 1),
        progression(0, 3, 0), explicit_list({-61, -12, 0, 5, 9, 33, 60}), explicit_list({}),
    };
    for (const auto& a : sets)
        for (const auto& b : sets) {
            std::vector<std::int64_t> want;
            for (std::int64_t t : a.values())
                if (b.contains(t)) want.push_back(t);
            ec::Candidates c = a;
            c.intersect(b);
            EXPECT_EQ(c.values(), want);
            EXPECT_EQ(c.size(), want.size());
            // Negation maps the set to its mirror image, still ascending.
            ec::Candidates n = a;
            n.negate();
            std::vector<std::int64_t> mirror;
            for (std::int64_t t : a.values()) mirror.insert(mirror.begin(), -t);
            EXPECT_EQ(n.values(), mirror);
        }
    // A progression of billions of values stays three numbers.
    ec::Candidates huge = progression(-4294967295, 3, 2863311531);
    huge.intersect(progression(-4294967296, 4, 2147483648));
    EXPECT_TRUE(huge.progression);
    EXPECT_EQ(huge.step, 12);
    EXPECT_EQ(huge.size(), 715827883u);
}

TEST(Candidates, SmallOrderGivesTheProgression) {
    const Field1009 s;
    // The point (0, 0) has order 2: the list is every t in [-n, n] with t = p + 1 = 0 mod 2.
    const std::uint64_t n = 63;   // floor(sqrt(4 * 1009))
    const ec::Candidates c = ec::small_order(s.E, 0, 0, 2 * 3 * 5, n);
    EXPECT_EQ(c.start, -62);
    EXPECT_EQ(c.step, 2);
    EXPECT_EQ(c.size(), 63u);
}

// The search input for the i-th x value, built exactly as EllipticCurve::ap builds it.
struct SearchCase {
    std::array<std::int64_t, 5> a;
    u64 p, i;
    std::int64_t ap;   // PARI/GP ellap
};

TEST(Search, BabyStepOfOrderTwoKeepsBothTraces) {
    // Points for which Q = [W] P0 has order exactly 2m, so the last baby step R_m has y = 0
    // and equals its own negative; a giant step landing on it allows two traces (found by
    // a brute-force scan over primes and x values).
    const SearchCase cases[] = {
        {{0, -1, 1, -10, -20}, 6637, 3, -122}, {{0, -1, 1, -10, -20}, 7517, 1, -42},
        {{0, 0, 0, -1, 0}, 1709, 2, 70},       {{0, 0, 0, -1, 0}, 2069, 3, -50},
        {{0, 0, 0, -1, 0}, 18169, 1, -150},    {{1, -1, 1, -1, 1}, 1361, 1, -30},
        {{1, -1, 1, -1, 1}, 9029, 2, 70},      {{1, -1, 1, -1, 1}, 17117, 1, 118},
        {{1, -1, 1, -1, 1}, 106627, 1, 492},   {{0, 0, 0, 0, 1}, 26731, 3, 56},
        {{0, 0, 0, 0, 1}, 28597, 1, 326},
    };
    ec::Scratch scratch;
    for (const auto& c : cases) {
        const auto E = ap::EllipticCurve::create(c.a).value();
        const fp::Fp F(c.p);
        const u64 p = c.p;
        const u64 n = static_cast<u64>(std::floor(std::sqrt(4.0 * static_cast<double>(p))));
        auto red = [&](__int128 v) { return F.to_mont(static_cast<u64>(((v % static_cast<__int128>(p)) + p) % p)); };
        const u64 A = F.mul(F.to_mont(p - 27), red(E.c4())), B = F.mul(F.to_mont(p - 54), red(E.c6()));
        const u64 cd = F.neg(F.add(F.mul(F.to_mont(4), F.mul(A, F.sqr(A))), F.mul(F.to_mont(27), F.sqr(B))));
        const unsigned W = ntheory::jacobi(F.from_mont(cd), p) == -1 ? 2 : 1;
        const u64 x = F.to_mont(c.i), d = F.add(F.mul(F.add(F.sqr(x), A), x), B);
        const u64 px = F.mul(d, x), py = F.sqr(d);
        const Curve Ed{F, F.mul(A, F.sqr(d))};
        const ec::Candidates L = ec::full_search(Ed, px, py, W, n, scratch);
        // Every trace t = 0 mod W in the Hasse interval that the order of P0 allows.
        std::vector<std::int64_t> allowed;
        const std::int64_t bound = static_cast<std::int64_t>(n);
        for (std::int64_t t = -bound; t <= bound; ++t)
            if (t % W == 0 && Ed.mul(px, py, static_cast<u64>(static_cast<std::int64_t>(p) + 1 - t)).is_infinity())
                allowed.push_back(t);
        EXPECT_EQ(L.values(), allowed) << E.to_string() << " p=" << p;
        EXPECT_EQ(E.ap(p), c.ap) << E.to_string() << " p=" << p;
        EXPECT_FALSE(scratch.in_use);
    }
}

}  // namespace
