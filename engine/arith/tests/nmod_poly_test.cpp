#include "arith/nmod_poly.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "arith/nmod_mat.hpp"
#include "bigint/xorshift.hpp"
#include "core/interrupt.hpp"
#include "qn_testing.hpp"

namespace nmod_poly_test {

namespace {

using nmod_poly::Poly;
using u64 = std::uint64_t;
using u128 = unsigned __int128;

// References by plain 128-bit remainders, independent of the reciprocal arithmetic.
u64 mulmod(u64 a, u64 b, u64 n) { return static_cast<u64>(static_cast<u128>(a) * b % n); }
u64 addmod(u64 a, u64 b, u64 n) { return static_cast<u64>((static_cast<u128>(a) + b) % n); }

void trimmed(Poly& a) {
    while (!a.empty() && a.back() == 0) a.pop_back();
}

Poly ref_mul(const Poly& a, const Poly& b, u64 n) {
    if (a.empty() || b.empty()) return {};
    Poly r(a.size() + b.size() - 1, 0);
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j) r[i + j] = addmod(r[i + j], mulmod(a[i], b[j], n), n);
    trimmed(r);
    return r;
}

// Long division for a prime n: the inverse of the leading coefficient by Fermat.
u64 powmod(u64 a, u64 e, u64 n) {
    u64 r = 1 % n;
    for (; e; e >>= 1, a = mulmod(a, a, n))
        if (e & 1) r = mulmod(r, a, n);
    return r;
}

std::pair<Poly, Poly> ref_divrem(Poly a, const Poly& b, u64 n) {
    if (a.size() < b.size()) return {Poly{}, a};
    const u64 inv = powmod(b.back(), n - 2, n);
    Poly q(a.size() - b.size() + 1, 0);
    for (std::size_t j = q.size(); j-- > 0;) {
        const u64 c = mulmod(a[j + b.size() - 1], inv, n);
        q[j] = c;
        for (std::size_t i = 0; i < b.size(); ++i)
            a[j + i] = addmod(a[j + i], n - mulmod(c, b[i], n), n);
    }
    a.resize(b.size() - 1);
    trimmed(a);
    trimmed(q);
    return {q, a};
}

Poly ref_gcd(Poly a, Poly b, u64 n) {
    trimmed(a);
    trimmed(b);
    while (!b.empty()) {
        auto r = ref_divrem(a, b, n).second;
        a = std::move(b);
        b = std::move(r);
    }
    if (a.empty()) return a;
    const u64 inv = powmod(a.back(), n - 2, n);
    for (auto& c : a) c = mulmod(c, inv, n);
    return a;
}

Poly random_poly(nmod::Xorshift& rng, std::size_t len, u64 n, bool near_top = false) {
    Poly r(len);
    for (auto& c : r) c = near_top ? n - 1 - rng() % std::min<u64>(4, n) : rng() % n;
    if (len > 0 && r.back() == 0) r.back() = 1;
    return r;
}

constexpr u64 P31 = (u64{1} << 31) - 1;
constexpr u64 P62 = (u64{1} << 62) - 57;
constexpr u64 P63 = (u64{1} << 63) - 25;        // the largest prime below 2^63
constexpr u64 P64 = 18446744073709551557ull;   // 2^64 - 59

TEST(NmodPoly, ProductMatchesSchoolbookAcrossModuliAndThresholds) {
    nmod::Xorshift rng{7};
    const u64 moduli[] = {2, 17, 65521, P31, (u64{1} << 32) - 5, u64{1} << 32, P62, P64, 1000000007ull * 998244353ull, 12};
    // 40 to 600 terms reach the packed-integer product of the larger moduli, 1200 in total its
    // upper end; the small moduli pack from a few hundred terms on.
    const std::pair<std::size_t, std::size_t> sizes[] = {{1, 5},     {39, 1000},  {40, 40},   {41, 300},
                                                         {100, 100}, {600, 600},  {1331, 1331}};
    for (u64 n : moduli) {
        const nmod::Modulus m(n);
        for (auto [la, lb] : sizes) {
            const Poly a = random_poly(rng, la, n), b = random_poly(rng, lb, n);
            EXPECT_EQ(nmod_poly::mul(a, b, m), ref_mul(a, b, n)) << n << " " << la << " " << lb;
        }
        const Poly a = random_poly(rng, 50, n, true);
        EXPECT_EQ(nmod_poly::mul(a, a, m), ref_mul(a, a, n)) << n;
        EXPECT_TRUE(nmod_poly::mul({}, a, m).empty());
        // Every coefficient n - 1: the middle coefficients of the exact product reach
        // (n - 1)^2 min(la, lb), the most a packed slot must hold.
        for (auto [la, lb] : {std::pair<std::size_t, std::size_t>{41, 300}, {600, 600}}) {
            const Poly x(la, n - 1), y(lb, n - 1);
            EXPECT_EQ(nmod_poly::mul(x, y, m), ref_mul(x, y, n)) << n << " " << la << " " << lb;
        }
    }
}

TEST(NmodPoly, ElementaryOperations) {
    const nmod::Modulus m3(3), m7(7);
    EXPECT_EQ(nmod_poly::rev(Poly{0, 1}, 2), (Poly{1, 0}));
    EXPECT_EQ(nmod_poly::rev(Poly{0, 1}, 4), (Poly{1, 0, 0, 0}));
    EXPECT_EQ(nmod_poly::sub(Poly{1}, Poly{1, 2, 0, 3}, 7), (Poly{0, 5, 0, 4}));
    EXPECT_TRUE(nmod_poly::sub(Poly{1, 2}, Poly{1, 2}, 7).empty());
    EXPECT_TRUE(nmod_poly::derivative(Poly{0, 0, 0, 1}, m3).empty());
    EXPECT_EQ(nmod_poly::derivative(Poly{5, 1, 3, 6}, m7), (Poly{1, 6, 4}));
    EXPECT_EQ(nmod_poly::scale(Poly{1, 2, 3}, ~u64{0}, m7), (Poly{1, 2, 3}));   // 2^64 - 1 = 1 mod 7
    EXPECT_TRUE(nmod_poly::scale(Poly{1, 2}, 7, m7).empty());
    EXPECT_EQ(nmod_poly::monic(Poly{2, 4, 0}, nmod::Modulus(5)), (Poly{3, 1}));   // 4^-1 = 4 mod 5
    EXPECT_TRUE(nmod_poly::monic(Poly{0, 0}, m7).empty());
    EXPECT_EQ(nmod_poly::evaluate(Poly{5, 1, 3, 6}, 9, m7), (5 + 9 + 3 * 81 + 6 * 729) % 7);
    EXPECT_EQ(nmod_poly::evaluate(Poly{}, 3, m7), 0u);
    // A fixed point (Shoup's quotient below 2^63, the plain reduction above) gives the same values.
    for (const u64 n : {u64{7}, P62, (u64{1} << 63) + 29, ~u64{0} - 58}) {
        const nmod::Modulus m(n);
        nmod::Xorshift rng{n};
        Poly f(40);
        for (auto& c : f) c = rng() % n;
        for (const u64 x : {u64{0}, u64{1}, n - 1, rng() % n, ~u64{0}}) {
            const nmod_poly::Point t(x, m);
            EXPECT_EQ(t(f), nmod_poly::evaluate(f, x, m)) << n << " " << x;
            EXPECT_EQ(t(Poly{}), 0u);
        }
    }
}

TEST(NmodPoly, InverseSeries) {
    const nmod::Modulus m(P62);
    EXPECT_EQ(nmod_poly::inv_series(Poly{5, 3}, 1, m), (Poly{*m.inv(5)}));
    EXPECT_EQ(nmod_poly::inv_series(Poly{1, P62 - 1}, 9, m), Poly(9, 1));
    nmod::Xorshift rng{3};
    for (u64 n : {P31, P62, P64, u64{5}}) {
        const nmod::Modulus mm(n);
        for (std::size_t k : {2u, 17u, 100u, 333u}) {
            Poly f = random_poly(rng, k / 2 + 3, n);
            f[0] = 1 + f[0] % (n - 1);
            Poly e = ref_mul(f, nmod_poly::inv_series(f, k, mm), n);
            e.resize(k);
            trimmed(e);
            EXPECT_EQ(e, Poly{1}) << n << " " << k;
        }
    }
    EXPECT_EQ(qn_testing::panic_message([] { nmod_poly::inv_series(Poly{4, 1}, 3, nmod::Modulus(12)); }),
              "constant term not a unit");
}

TEST(NmodPoly, DivisionMatchesLongDivision) {
    nmod::Xorshift rng{11};
    // Below 2^31 a divisor of degree 16 or more divides on the vector kernel, up to the
    // largest sizes (1400 by 700), where the inverse series takes over.
    const std::pair<std::size_t, std::size_t> sizes[] = {
        {3, 5},    {5, 5},     {6, 5},   {7, 5},    {30, 2},   {118, 60},  {119, 60}, {118, 59},
        {119, 59}, {400, 150}, {200, 1}, {300, 16}, {300, 17}, {1400, 700}};
    for (u64 n : {u64{7}, P31, P62, P64}) {
        const nmod::Modulus m(n);
        for (auto [la, lb] : sizes) {
            const Poly a = random_poly(rng, la, n), b = random_poly(rng, lb, n);
            EXPECT_EQ(nmod_poly::divrem(a, b, m), ref_divrem(a, b, n)) << n << " " << la << " " << lb;
        }
    }
}

// The one-pass kernel for quotients of one or two terms adds two lazy products to a residue;
// with values near a modulus just below 2^62 the sums must still be reduced exactly.
TEST(NmodPoly, ShortQuotientNearTheModulus) {
    nmod::Xorshift rng{5};
    const nmod::Modulus m(P62);
    for (std::size_t lb : {2u, 3u, 30u}) {
        for (std::size_t extra : {0u, 1u}) {
            const Poly a = random_poly(rng, lb + extra, P62, true), b = random_poly(rng, lb, P62, true);
            Poly r = a, q;
            nmod_poly::rem_in_place(r, b, *m.inv(b.back()), m, &q);
            trimmed(q);
            EXPECT_EQ(std::make_pair(q, r), ref_divrem(a, b, P62)) << lb << " " << extra;
        }
    }
}

TEST(NmodPoly, DivisionErrors) {
    const nmod::Modulus m12(12);
    EXPECT_EQ(qn_testing::panic_message([&] { nmod_poly::divrem(Poly{1, 2}, Poly{}, m12); }),
              "division by zero polynomial");
    EXPECT_EQ(qn_testing::panic_message([&] { nmod_poly::divrem(Poly{1, 2, 3}, Poly{1, 4}, m12); }),
              "leading coefficient not a unit");
    // A unit leading coefficient divides fine modulo a composite.
    const auto [q, r] = nmod_poly::divrem(Poly{1, 2, 3}, Poly{1, 5}, m12);
    EXPECT_EQ(nmod_poly::sub(Poly{1, 2, 3}, r, 12), nmod_poly::mul(q, Poly{1, 5}, m12));
    EXPECT_EQ(nmod_poly::divrem(Poly{1, 2}, Poly{1, 2, 3}, m12), std::make_pair(Poly{}, Poly{1, 2}));
    EXPECT_EQ(qn_testing::panic_message([&] { nmod_poly::gcd(Poly{1, 2, 3}, Poly{1, 2}, m12); }),
              "modulus not prime");
    EXPECT_EQ(qn_testing::panic_message([&] { nmod_poly::monic(Poly{1, 4}, m12); }), "leading coefficient not a unit");
}

TEST(NmodPoly, GcdMatchesEuclid) {
    nmod::Xorshift rng{13};
    // Short operands below 2^29 reduce their products once per division, up to 2^32 at each.
    for (u64 n : {u64{3}, u64{32003}, u64{536870909}, u64{4294967291}, P31, P62, P63, P64}) {
        const nmod::Modulus m(n);
        const Poly g = random_poly(rng, 6, n), u = random_poly(rng, 20, n), v = random_poly(rng, 15, n);
        const Poly a = ref_mul(g, u, n), b = ref_mul(g, v, n);
        const Poly expect = ref_gcd(a, b, n);
        EXPECT_EQ(nmod_poly::gcd(a, b, m), expect) << n;
        EXPECT_EQ(nmod_poly::gcd(b, a, m), expect) << n;
        Poly padded = a;
        padded.push_back(0);
        EXPECT_EQ(nmod_poly::gcd(padded, b, m), expect) << n;
        EXPECT_EQ(nmod_poly::gcd(a, {}, m), ref_gcd(a, {}, n));
        EXPECT_EQ(nmod_poly::gcd({}, a, m), ref_gcd(a, {}, n));
        EXPECT_EQ(nmod_poly::gcd(Poly{5 % n == 0 ? u64{1} : u64{5}}, a, m), Poly{1});
        // The longest short operands, with a long quotient at the first division.
        const Poly h = random_poly(rng, 10, n, true);
        const Poly a2 = ref_mul(h, random_poly(rng, 39, n, true), n), b2 = ref_mul(h, random_poly(rng, 16, n, true), n);
        EXPECT_EQ(nmod_poly::gcd(a2, b2, m), ref_gcd(a2, b2, n)) << n;
    }
    EXPECT_TRUE(nmod_poly::gcd({}, {}, nmod::Modulus(7)).empty());
    // Short operands of every length pair, with and without a common factor: quotients of
    // every degree, including ones longer than the divisor.
    for (u64 n : {u64{3}, u64{32003}, u64{536870909}}) {
        const nmod::Modulus m(n);
        for (std::size_t la = 1; la <= 48; la += 3)
            for (std::size_t lb = 1; lb <= la; lb += 2) {
                const std::size_t lg = 1 + rng() % lb;
                const Poly g = random_poly(rng, lg, n);
                const Poly a = ref_mul(g, random_poly(rng, la - lg + 1, n), n);
                const Poly b = lb % 4 == 1 ? random_poly(rng, lb, n) : ref_mul(g, random_poly(rng, lb - lg + 1, n), n);
                EXPECT_EQ(nmod_poly::gcd(a, b, m), ref_gcd(a, b, n)) << n << " " << la << " " << lb;
            }
    }
}

// The extended gcd: the Bezout identity, the monic gcd of gcd(), and the degree bounds that
// make s and t unique, across moduli, shared factors, swapped and degenerate operands.
TEST(NmodPoly, XgcdIsTheUniqueBezoutPair) {
    nmod::Xorshift rng{37};
    const auto deg = [](const Poly& p) { return static_cast<long>(p.size()) - 1; };
    for (u64 n : {u64{2}, u64{3}, P31, P62, P64}) {
        const nmod::Modulus m(n);
        for (int i = 0; i < 20; ++i) {
            const Poly g = random_poly(rng, 1 + rng() % 5, n);
            Poly a = ref_mul(g, random_poly(rng, 1 + rng() % 12, n), n);
            Poly b = ref_mul(g, random_poly(rng, 1 + rng() % 12, n), n);
            if (i % 5 == 0) b = ref_mul(a, random_poly(rng, 3, n), n);   // a divides b
            for (int swap = 0; swap < 2; ++swap) {
                const auto x = nmod_poly::xgcd(a, b, m);
                EXPECT_EQ(x.g, nmod_poly::gcd(a, b, m)) << n;
                EXPECT_EQ(nmod_poly::add(nmod_poly::mul(x.s, a, m), nmod_poly::mul(x.t, b, m), m), x.g) << n;
                EXPECT_LT(deg(x.s), std::max(deg(b) - deg(x.g), 0L)) << n;
                if (deg(a) > deg(x.g) || deg(b) > deg(x.g)) {
                    EXPECT_LT(deg(x.t), std::max(deg(a) - deg(x.g), 0L)) << n;
                }
                std::swap(a, b);
            }
        }
    }
    const nmod::Modulus m(7);
    const auto zero = nmod_poly::xgcd({}, {}, m);
    EXPECT_TRUE(zero.g.empty() && zero.s.empty() && zero.t.empty());
    const auto left = nmod_poly::xgcd(Poly{4, 2}, {}, m);   // 2x + 4 = 2 (x + 2)
    EXPECT_EQ(left.g, (Poly{2, 1}));
    EXPECT_EQ(left.s, Poly{4});
    EXPECT_TRUE(left.t.empty());
    const auto right = nmod_poly::xgcd({}, Poly{3}, m);
    EXPECT_EQ(right.g, Poly{1});
    EXPECT_EQ(right.t, Poly{5});
    EXPECT_EQ(qn_testing::panic_message([] { (void)nmod_poly::xgcd(Poly{1, 0, 1}, Poly{3, 3}, nmod::Modulus(9)); }),
              "modulus not prime");
}

// At 1001 coefficients and beyond the half-gcd phase runs; it must give Euclid's answer.
TEST(NmodPoly, HalfGcdMatchesEuclid) {
    nmod::Xorshift rng{17};
    const nmod::Modulus m(P62);
    const struct { std::size_t g, u, v; } cases[] = {{1, 1000, 1000}, {1, 1001, 1001}, {501, 1700, 1600}, {1, 1200, 1150}};
    for (auto c : cases) {
        const Poly g = random_poly(rng, c.g, P62), u = random_poly(rng, c.u, P62), v = random_poly(rng, c.v, P62);
        const Poly a = nmod_poly::mul(g, u, m), b = nmod_poly::mul(g, v, m);
        EXPECT_EQ(nmod_poly::gcd(a, b, m), ref_gcd(a, b, P62)) << c.g << " " << c.u;
    }
    {
        const Poly a = random_poly(rng, 1200, P62), b = random_poly(rng, 1100, P62);
        const qn_testing::InterruptRequested flag;
        EXPECT_THROW(nmod_poly::gcd(a, b, m), interrupt::Interrupted);
    }
    const Poly a = random_poly(rng, 200, P62), b = random_poly(rng, 90, P62);
    const auto M = nmod_poly::hgcd(a, b, m);
    EXPECT_EQ(M.m00, Poly{1});
    EXPECT_TRUE(M.m01.empty() && M.m10.empty());
    EXPECT_EQ(M.m11, Poly{1});
}

// Below 2^31 products and the Euclid phase of the gcd run on the 32-bit lazy kernels, in
// their AVX2 and portable forms; both must give the references' answers.
TEST(NmodPoly, SmallPrimeKernelsMatchTheReferences) {
    nmod::Xorshift rng{19};
    for (const bool portable : {false, true}) {
        const bool old = nmod_mat::force_portable(portable);
        for (u64 n : {u64{65521}, P31}) {
            const nmod::Modulus m(n);
            for (auto [la, lb] : {std::pair<std::size_t, std::size_t>{40, 47}, {129, 700}, {333, 333}}) {
                const Poly a = random_poly(rng, la, n, la == 333), b = random_poly(rng, lb, n, la == 333);
                ASSERT_EQ(nmod_poly::mul(a, b, m), ref_mul(a, b, n)) << n << " " << la << " " << lb;
            }
            const Poly g = random_poly(rng, 37, n), u = random_poly(rng, 300, n), v = random_poly(rng, 250, n);
            const Poly a = ref_mul(g, u, n), b = ref_mul(g, v, n);
            EXPECT_EQ(nmod_poly::gcd(a, b, m), ref_gcd(a, b, n)) << n;
        }
        nmod_mat::force_portable(old);
    }
}

// Remainders through the precomputed inverse agree with long division on both sides of the
// Newton threshold; powers agree with repeated products; the Frobenius matrix raises to the
// p-th power.
TEST(NmodPoly, ReducerAndFrobenius) {
    nmod::Xorshift rng{23};
    for (u64 n : {u64{101}, P31, P62}) {
        const nmod::Modulus m(n);
        for (std::size_t len : {1, 2, 30, 95, 96, 97, 150}) {
            Poly f = random_poly(rng, len, n);
            f.back() = 1 + rng() % (n - 1);
            const nmod_poly::Reducer r(f, m);
            for (std::size_t la : {std::size_t{0}, len - 1, len, 2 * len - 1, 3 * len + 5}) {
                const Poly a = random_poly(rng, la, n);
                ASSERT_EQ(r.rem(a), f.size() == 1 ? Poly{} : ref_divrem(a, f, n).second) << n << " " << len << " " << la;
            }
            if (len < 2) continue;
            const Poly a = r.rem(random_poly(rng, len + 3, n));
            Poly power = r.rem(Poly{1});
            for (int e = 0; e < 11; ++e) power = r.mulmod(power, a);
            EXPECT_EQ(r.powmod(a, 11), power) << n << " " << len;
            EXPECT_EQ(r.powmod(a, 0), Poly{1});
            if (len > 40) continue;
            const nmod_poly::Frobenius frob(r);
            EXPECT_EQ(frob.x_to_p(), r.powmod(Poly{0, 1}, n));
            EXPECT_EQ(frob.apply(a), r.powmod(a, n)) << n << " " << len;
        }
    }
    EXPECT_THROW(nmod_poly::Reducer(Poly{1, 4}, nmod::Modulus(12)), qn::Panic);
}

// A modulus with a handful of terms folds instead of dividing: the remainders must still be
// those of long division, at and around the degrees and term counts where it starts, for
// monic and non-monic f, and the Frobenius matrix built on it must still raise to the p-th
// power.
TEST(NmodPoly, ReducerOfFewTerms) {
    nmod::Xorshift rng{31};
    constexpr u64 P30 = (u64{1} << 30) - 35;   // the largest prime below 2^30
    for (u64 n : {u64{2}, u64{3}, u64{13}, P30, P31, P62}) {
        const nmod::Modulus m(n);
        for (std::size_t deg : {31, 32, 33, 200, 600}) {
            for (std::size_t terms : {0, 1, 8, 9}) {
                Poly f(deg + 1, 0);
                f.back() = 1 + rng() % (n - 1);
                for (std::size_t t = 0; t < terms; ++t) f[rng() % deg] = 1 + rng() % (n - 1);
                const nmod_poly::Reducer r(f, m);
                for (std::size_t la : {deg, deg + 1, 2 * deg + 1, 3 * deg}) {
                    if (deg == 600 && la != 2 * deg + 1) continue;
                    const Poly a = random_poly(rng, la, n);
                    ASSERT_EQ(r.rem(a), ref_divrem(a, f, n).second) << n << " " << deg << " " << terms << " " << la;
                }
                // Small primes with few terms spread h out to h(x^p) and fold it back; the
                // others apply the matrix.
                if (n > 20) continue;
                const nmod_poly::Frobenius frob(r);
                const Poly a = r.rem(random_poly(rng, deg + 3, n));
                EXPECT_EQ(frob.apply(a), r.powmod(a, n)) << n << " " << deg << " " << terms;
                EXPECT_TRUE(frob.apply(Poly{}).empty());
            }
        }
    }
    // The largest sums of the folds below 2^30: every term of f folds n - 1, every entry of
    // a is n - 1.
    const nmod::Modulus m(P30);
    for (std::size_t deg : {40, 300}) {
        Poly f(deg + 1, 0);
        f.back() = 1;
        for (std::size_t t = 0; t < 8; ++t) f[t * (deg / 8)] = 1;
        const nmod_poly::Reducer r(f, m);
        const Poly a(3 * deg, P30 - 1);
        EXPECT_EQ(r.rem(a), ref_divrem(a, f, P30).second) << deg;
    }
}

// Below the degree of f, x^p is its own remainder and the matrix is built by shifting: it
// must still raise to the p-th power, for monic and non-monic f.
TEST(NmodPoly, FrobeniusOfSmallPrimes) {
    nmod::Xorshift rng{29};
    for (u64 n : {u64{2}, u64{3}, u64{17}, u64{101}}) {
        const nmod::Modulus m(n);
        for (std::size_t len : {3, 20, 120, 300}) {
            Poly f = random_poly(rng, len, n);
            f.back() = 1 + rng() % (n - 1);
            const nmod_poly::Reducer r(f, m);
            const nmod_poly::Frobenius frob(r);
            EXPECT_EQ(frob.x_to_p(), r.powmod(Poly{0, 1}, n)) << n << " " << len;
            for (int k = 0; k < 3; ++k) {
                const Poly a = r.rem(random_poly(rng, len, n));
                EXPECT_EQ(frob.apply(a), r.powmod(a, n)) << n << " " << len;
            }
        }
    }
    // Residues of 4093 pack two to a word up to degree 256 (every column sum below 2^32) and
    // not above: both sides of that bound, with residues at the top of the range.
    const nmod::Modulus m(4093);
    for (std::size_t len : {255, 256, 257, 258}) {
        Poly f = random_poly(rng, len, 4093, true);
        f.back() = 1;
        const nmod_poly::Reducer r(f, m);
        const nmod_poly::Frobenius frob(r);
        const Poly a = r.rem(random_poly(rng, len - 1, 4093, true));
        EXPECT_EQ(frob.apply(a), r.powmod(a, 4093)) << len;
    }
}

}  // namespace

// Resultants modulo primes (SymPy's resultant over Z, reduced): both argument orders, a
// constant argument, a common root, and a modulus near 2^62.
TEST(NmodPoly, ResultantMatchesSympy) {
    const struct {
        Poly a, b;
        u64 p, res;
    } cases[] = {
        {{1, 0, 1}, {101 - 2, 1}, 101, 5},
        {{5, 1, 0, 0, 0, 0, 0, 0, 1}, {3, 0, 7, 1}, 1000003, 616939},
        {{1, 2, 3, 4}, {4, 3, 2, 1, 5}, 97, 8},
        {{0, 0, 1}, {0, 1}, 13, 0},
        {{7}, {1, 1, 1}, 11, 5},
        {{2, 0, 1}, {0, 0, 0, 3}, 4611686018427387847ULL, 72},
        {{1, 1}, {6, 5, 1}, 7, 2},
    };
    for (const auto& c : cases) {
        const nmod::Modulus m(c.p);
        EXPECT_EQ(nmod_poly::resultant(c.a, c.b, m), c.res) << "p=" << c.p;
        // Res(b, a) = (-1)^(deg a deg b) Res(a, b).
        const std::size_t da = c.a.size() - 1, db = c.b.size() - 1;
        const u64 swapped = (da * db) % 2 == 1 ? m.sub(0, c.res) : c.res;
        EXPECT_EQ(nmod_poly::resultant(c.b, c.a, m), swapped) << "p=" << c.p;
    }
    const nmod::Modulus m(13);
    EXPECT_EQ(nmod_poly::resultant(Poly{}, Poly{1, 1}, m), 0u);
    EXPECT_EQ(nmod_poly::resultant(Poly{3}, Poly{5}, m), 1u);
}

// Multiplicativity on random inputs: Res(a, b c) = Res(a, b) Res(a, c), including leading
// coefficients that vanish and degrees that drop along the remainder sequence.
TEST(NmodPoly, ResultantIsMultiplicative) {
    std::uint64_t s = 0x9e3779b97f4a7c15;
    for (const u64 p : {u64{7}, u64{1000003}, u64{4611686018427387847ULL}}) {
        const nmod::Modulus m(p);
        for (int t = 0; t < 200; ++t) {
            const auto random_poly = [&](std::size_t len) {
                Poly f(len);
                for (auto& c : f) c = nmod::xorshift_next(s) % p;
                return f;
            };
            const Poly a = random_poly(1 + nmod::xorshift_next(s) % 9), b = random_poly(1 + nmod::xorshift_next(s) % 7),
                       c = random_poly(1 + nmod::xorshift_next(s) % 7);
            EXPECT_EQ(nmod_poly::resultant(a, nmod_poly::mul(b, c, m), m),
                      m.mul(nmod_poly::resultant(a, b, m), nmod_poly::resultant(a, c, m)))
                << "p=" << p << " t=" << t;
        }
        // Long arguments take the remainders through inverses instead of scaled steps.
        for (int t = 0; t < 20; ++t) {
            const auto random_poly = [&](std::size_t len) {
                Poly f(len);
                for (auto& c : f) c = nmod::xorshift_next(s) % p;
                return f;
            };
            const Poly a = random_poly(30 + nmod::xorshift_next(s) % 20), b = random_poly(1 + nmod::xorshift_next(s) % 25),
                       c = random_poly(1 + nmod::xorshift_next(s) % 25);
            EXPECT_EQ(nmod_poly::resultant(a, nmod_poly::mul(b, c, m), m),
                      m.mul(nmod_poly::resultant(a, b, m), nmod_poly::resultant(a, c, m)))
                << "p=" << p << " long t=" << t;
        }
    }
}

}  // namespace nmod_poly_test
