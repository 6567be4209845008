// Finite fields, p-adic rings, roots, invariant values and discriminants.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "bigint/xorshift.hpp"

#include "galois/galois.hpp"
#include "galois/roots.hpp"
#include "poly/factor.hpp"

namespace fields_test {

using namespace galois;

namespace {

// Coefficients run from the constant term up, so Z({-2, 0, 1}) is x^2 - 2.
std::vector<BigInt> Z(std::initializer_list<long> v) {
    std::vector<BigInt> r;
    for (auto x : v) r.emplace_back(x);
    return r;
}

}  // namespace

TEST(Fields, FiniteFieldArithmetic) {
    // GF(7^3) from a fixed-seed irreducible cubic: multiplicative group of order 342.
    const auto g = fq::irreducible(3, 7);
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(poly::factor_mod(std::vector<BigInt>(g.begin(), g.end()), 7).size(), 1u);
    EXPECT_EQ(fq::irreducible(3, 7), g);
    const Fq F(g, 7);
    const Elem t = F.t();
    // 342 = 7^3 - 1, so every non-zero element has this power equal to 1; the check does not show
    // that t generates the group.
    EXPECT_EQ(F.pow(t, BigInt(342)), F.scalar(1));
    EXPECT_EQ(F.pow(t, BigInt(0)), F.scalar(1));
    EXPECT_EQ(F.mul(t, F.inv(t)), F.scalar(1));
    EXPECT_THROW(F.inv(F.scalar(0)), qn::Panic);
    // Degree 1: t is the root of the linear g; the first draw is accepted.
    const auto g1 = fq::irreducible(1, 11);
    // Repeats the first step of the generator by hand: the draw modulo 11 is the constant
    // coefficient, followed by a leading 1. A change of seed or of the order of draws fails here.
    std::uint64_t x = (std::uint64_t{1} << 40) ^ 0x2545f4914f6cdd1cULL;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    EXPECT_EQ(g1, (std::vector<std::uint64_t>{x % 11, 1}));
    const Fq F1(g1, 11);
    // The root of t + g1[0] is -g1[0]; the outer % 11 turns 11 into 0 when g1[0] is 0.
    EXPECT_EQ(F1.t(), (Elem{(11 - g1[0]) % 11}));
    // Division with remainder over F_q.
    const FqPoly A{t, F.scalar(1), F.scalar(2)}, B{F.scalar(3), t};
    auto [q, r] = fq::qdivrem(F, A, B);
    FqPoly back = fq::qmul(F, q, B);
    back.resize(std::max(back.size(), r.size()), Elem(3, 0));
    for (std::size_t i = 0; i < r.size(); ++i) back[i] = F.add(back[i], r[i]);
    EXPECT_EQ(back, A);
    EXPECT_TRUE(fq::qdivrem(F, B, A).first.empty());
    EXPECT_TRUE(fq::qmul(F, A, {}).empty());
}

TEST(Fields, RootsOfIrreducibleFactors) {
    // x^6 + x + 1 modulo 13: each factor's roots in GF(13^f) form one Frobenius orbit.
    const auto f = Z({1, 1, 0, 0, 0, 0, 1});
    const std::uint64_t p = 13;
    const auto fac = poly::factor_mod(f, p);
    std::size_t L = 1;
    // GF(13^f) lies in GF(13^L) only when f divides L, so the least common multiple of the degrees
    // gives the smallest field holding all the roots.
    for (const auto& x : fac) L = std::lcm(L, x.factor.size() - 1);
    const Fq F(fq::irreducible(L, p), p);
    for (std::size_t i = 0; i < fac.size(); ++i) {
        const auto roots = fq::roots_of_irreducible(F, fac[i].factor, i);
        ASSERT_EQ(roots.size(), fac[i].factor.size() - 1);
        for (std::size_t j = 0; j < roots.size(); ++j) {
            Elem v(L, 0);
            for (std::size_t c = fac[i].factor.size(); c-- > 0;) v = F.add(F.mul(v, roots[j]), F.scalar(fac[i].factor[c]));
            EXPECT_TRUE(F.is_zero(v));
            // Order matters as well as membership: root j + 1 must be the p-th power of root j,
            // wrapping at the end. The Frobenius images built in RootsLiftAndRenumber rely on it.
            EXPECT_EQ(F.pow(roots[j], BigInt(p)), roots[(j + 1) % roots.size()]);
        }
    }
}

TEST(Fields, PAdicRings) {
    EXPECT_EQ(ladder(1), std::vector<std::uint32_t>{});
    EXPECT_EQ(ladder(2), std::vector<std::uint32_t>{2});
    EXPECT_EQ(ladder(3), (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(ladder(7), (std::vector<std::uint32_t>{2, 4, 7}));
    EXPECT_EQ(ladder(10), (std::vector<std::uint32_t>{2, 3, 5, 10}));
    const Fq F(fq::irreducible(2, 5), 5);
    const Zq z = Zq::make(F, 6);
    // The modulus is 5^6 = 15625. -1 is stored as 15624 and comes back as -1 because twice that
    // exceeds the modulus.
    EXPECT_EQ(z.small_integer(z.scalar(BigInt(-1)), 1), BigInt(-1));
    EXPECT_EQ(z.small_integer(z.scalar(BigInt(10000)), 14), BigInt(-5625));
    EXPECT_FALSE(z.small_integer(z.scalar(BigInt(7)), 2));
    EXPECT_EQ(z.small_integer(z.scalar(BigInt(0)), 0), BigInt(0));
    EXPECT_FALSE(z.small_integer({BigInt(1), BigInt(1)}, 64));
    EXPECT_EQ(z.sub({BigInt(3), BigInt(1)}, {BigInt(5)}).size(), 1u);
    // Small and Zq agree while p^e < 2^62.
    std::uint64_t s = 99;
    // 26 is the largest exponent that fits: 5^26 is about 2^60.4, while 5^27 exceeds 2^62.
    for (std::uint32_t e : {1u, 5u, 26u}) {
        const Zq r = Zq::make(F, e);
        std::vector<std::uint64_t> gw;
        for (auto c : F.g) gw.push_back(c);
        const Small sm(gw, r.modulus.to_u64().value());
        for (int i = 0; i < 20; ++i) {
            std::vector<std::uint64_t> a(2), b(2);
            for (auto* v : {&a, &b})
                for (auto& c : *v) c = nmod::xorshift_next(s) % sm.modulus;
            const ZElem za(a.begin(), a.end()), zb(b.begin(), b.end());
            const auto got = sm.mul(a, b);
            EXPECT_EQ(ZElem(got.begin(), got.end()), r.mul(za, zb));
        }
    }
    // Mid and Zq agree for 2^62 <= p^e < 2^124, over fields of several degrees.
    for (std::size_t k : {1u, 2u, 5u, 17u}) {
        const Fq Fk(fq::irreducible(k, 3), 3);
        // 3^40 still fits in one 64-bit limb and 3^41 needs two, so both limb counts of Mid are
        // exercised; 3^78, about 2^123.6, is the last power below 2^124.
        for (std::uint32_t e : {40u, 41u, 70u, 78u}) {
            const Zq r = Zq::make(Fk, e);
            Mid mid;
            for (auto c : Fk.g) mid.g.push_back(c);
            mid.modulus = static_cast<unsigned __int128>(*r.modulus.to_i128());
            for (int i = 0; i < 5; ++i) {
                std::vector<unsigned __int128> a(k), b(k), got(k);
                ZElem za(k), zb(k);
                for (std::size_t j = 0; j < k; ++j) {
                    const BigInt x = ((BigInt(nmod::xorshift_next(s)) << 64) + BigInt(nmod::xorshift_next(s))).mod_floor(r.modulus);
                    const BigInt y = ((BigInt(nmod::xorshift_next(s)) << 64) + BigInt(nmod::xorshift_next(s))).mod_floor(r.modulus);
                    a[j] = static_cast<unsigned __int128>(*x.to_i128());
                    b[j] = static_cast<unsigned __int128>(*y.to_i128());
                    za[j] = x;
                    zb[j] = y;
                }
                mid.mul(a.data(), b.data(), got.data());
                ZElem zg;
                for (auto x : got) zg.emplace_back(x);
                EXPECT_EQ(zg, r.mul(za, zb)) << "k=" << k << " e=" << e;
            }
        }
    }
    // Hensel lifting: a root of x^3 - 2 modulo 5 (2 is a cube: 3^3 = 27 = 2) lifted to 5^20.
    const Fq F1({0, 1}, 5);
    const Zq z20 = Zq::make(F1, 20);
    const auto r = z20.lift_root(F1, Z({-2, 0, 0, 1}), Elem{3});
    for (const auto& c : z20.eval(Z({-2, 0, 0, 1}), r)) EXPECT_TRUE(c.is_zero());
    // The derivative 2x vanishes at 0, so F.inv panics before any lifting step.
    EXPECT_THROW(z20.lift_root(F1, Z({0, 0, 1}), Elem{0}), qn::Panic);  // double root
}

TEST(Fields, RootsLiftAndRenumber) {
    // x^4 - 2 at p = 7: factors of degrees (1, 1, 2); the roots satisfy f to p^12, the
    // Frobenius cycle of the quadratic factor is one lift and one automorphism.
    const auto f = Z({-2, 0, 0, 0, 1});
    const std::uint64_t p = 7;
    const auto fac = poly::factor_mod(f, p);
    std::size_t L = 1;
    for (const auto& x : fac) L = std::lcm(L, x.factor.size() - 1);
    // The factor of degree L itself defines the field, which needs a factor of that degree to
    // exist: here it is x^2 - 3, with L = 2.
    std::vector<std::uint64_t> h;
    for (const auto& x : fac)
        if (x.factor.size() - 1 == L) h = x.factor;
    const Fq F(h, p);
    Roots R{f, F, {}, Zq::make(F, 1), {}, Perm::identity(4), std::nullopt};
    std::vector<std::uint32_t> frob;
    for (std::size_t i = 0; i < fac.size(); ++i) {
        auto rs = fq::roots_of_irreducible(F, fac[i].factor, i);
        const auto s = static_cast<std::uint32_t>(R.roots_mod_p.size()), d = static_cast<std::uint32_t>(rs.size());
        // Roots of one factor sit next to each other, and each maps to the next, with the last
        // going back to the first. Degrees 1, 1, 2 in that order give the images 0, 1, 3, 2.
        for (std::uint32_t j = 0; j < d; ++j) frob.push_back(j + 1 < d ? s + j + 1 : s);
        for (auto& r : rs) R.roots_mod_p.push_back(r);
    }
    R.frob.images = frob;
    auto [z, lifted] = R.lifted_to(12);
    ASSERT_EQ(lifted.size(), 4u);
    for (const auto& x : lifted)
        for (const auto& c : z.eval(f, x)) EXPECT_TRUE(c.is_zero());
    EXPECT_EQ(R.lifted_to(12).second, lifted);
    // Values: the form x_0 - x_1 at the identity; the sum of all roots is 0.
    const auto P = powers(z, lifted, 1);
    Invariant diff;
    diff.forms = {{{0}, {1}}};
    diff.degree = 1;
    diff.max_exponent = 1;
    EXPECT_EQ(evaluate(z, P, diff, {0, 1, 2, 3}), z.sub(lifted[0], lifted[1]));
    Invariant sum;
    // A term lists pairs of variable and exponent. The sum of the roots is minus the x^3
    // coefficient of f, which is 0, whatever the permutation.
    sum.terms = {{{0, 1}}, {{1, 1}}, {{2, 1}}, {{3, 1}}};
    sum.degree = 1;
    sum.max_exponent = 1;
    EXPECT_EQ(z.small_integer(evaluate(z, P, sum, {3, 2, 1, 0}), 8), BigInt(0));
    Invariant none;
    EXPECT_EQ(evaluate(z, P, none, {0, 1, 2, 3}), ZElem(z.k()));
    // The one-word and big-integer paths give the same values (7^22 < 2^62 < 7^23).
    for (std::uint32_t e : {22u, 23u}) {
        auto [ze, le] = R.lifted_to(e);
        const auto Pe = powers(ze, le, 2);
        Invariant sq;
        // This is x0^2 x1 + x2 x3^2: the degree is 3, but no single exponent is above 2, so the
        // table of powers up to 2 is enough.
        sq.terms = {{{0, 2}, {1, 1}}, {{2, 1}, {3, 2}}};
        sq.degree = 3;
        sq.max_exponent = 2;
        const std::vector<Perm> reps{Perm::identity(4), Perm::from_images({2, 3, 0, 1}).value()};
        const auto all = evaluate_all(ze, Pe, sq, reps);
        for (std::size_t i = 0; i < reps.size(); ++i) EXPECT_EQ(all[i], evaluate(ze, Pe, sq, reps[i].images));
    }
    // Renumbering keeps the Frobenius invariant.
    R.lifted = lifted;
    R.renumber({2, 0, 3, 1});
    // Position 0 now holds old root 2. The list is not its own inverse, whose first entry is 1, so
    // this check also fixes the direction of the renumbering.
    EXPECT_EQ(R.lifted[0], lifted[2]);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(F.pow(R.roots_mod_p[i], BigInt(p)), R.roots_mod_p[R.frob.images[i]]);
}

TEST(Fields, DiscriminantsAndBounds) {
    const struct {
        std::vector<BigInt> f;
        long d;
    } cases[] = {{Z({1, 0, 1}), -4}, {Z({-2, 0, 1}), 8}, {Z({-2, 0, 0, 1}), -108}, {Z({1, 1, 1}), -3},
                 {Z({1, -2, 1}), 0},  {Z({5}), 0},       {Z({3, 7}), 1},           {Z({1, 0, 2}), -16},
                 {Z({1, 1, 0, 0, 1}), 229}, {Z({-1, -1, 0, 0, 0, 1}), 2869}};
    // From degree 2 on, discriminant carries one extra factor of the leading coefficient: 2x^2 + 1
    // has b^2 - 4ac = -8 but gives -16.
    for (const auto& c : cases) EXPECT_EQ(discriminant(c.f), BigInt(c.d));
    EXPECT_TRUE(std::isinf(log2_bound(BigInt(0))));
    EXPECT_EQ(log2_bound(BigInt(-1)), 1.0);
    EXPECT_EQ(log2_bound(BigInt(3)), 2.0);
    // The result is the bit length of the absolute value, so a power of two goes up to the next
    // integer: 4 = 2^2 gives 3.
    EXPECT_EQ(log2_bound(BigInt(4)), 3.0);
    EXPECT_EQ(log2_bound(BigInt(std::uint64_t(-1))), 64.0);
    // Root bounds: never negative, never above the Fujiwara bound, and above every root.
    EXPECT_GE(root_bound(Z({1, 0, 1})), 0.0);
    // The bound is a base-2 logarithm. The roots of x^3 - 1000 have absolute value 10, and
    // Fujiwara's bound with 1000 rounded up to 2^10 gives 1 + 10/3.
    const double b = root_bound(Z({-1000, 0, 0, 1}));
    EXPECT_GE(std::exp2(b), 10.0 - 1e-9);
    EXPECT_LE(b, 1 + 10.0 / 3);
    // Tschirnhausen transformations: degrees 2, 2, 5, 10 for n = 12; the text of (0, -2, 1).
    std::uint64_t x = 0x12345678;
    EXPECT_EQ(tschirnhausen(12, 1, x).size(), 3u);
    EXPECT_EQ(tschirnhausen(12, 2, x).size(), 6u);
    EXPECT_EQ(tschirnhausen(12, 3, x).size(), 11u);
    EXPECT_EQ(tschirnhausen(3, 3, x).size(), 3u);
    EXPECT_EQ(poly_text(Z({0, -2, 1})), "x^2 - 2x");
    EXPECT_EQ(poly_text(Z({0, 1, 0, -3})), "-3x^3 + x");
}

TEST(Fields, DiscriminantOfTheMonicForm) {
    // disc(g) for g(y) = a^(n-1) f(y/a) equals a^((n-1)(n-2) - 1) discriminant(f), the form the
    // driver computes it in.
    const std::vector<std::vector<BigInt>> fs{Z({3, 5}), Z({1, 0, 2}), Z({-2, 3, 0, 5}), Z({7, -1, 4, 0, 0, -6})};
    for (const auto& f : fs) {
        const std::size_t n = f.size() - 1;
        const BigInt a = f[n];
        std::vector<BigInt> g(n + 1);
        BigInt pw(1);
        for (std::size_t i = n; i-- > 0;) {
            // g[i] is f[i] a^(n-1-i), so pw starts at 1 for i = n - 1. For example, 2x^2 + 1
            // becomes y^2 + 2.
            g[i] = f[i] * pw;
            pw = pw * a;
        }
        g[n] = BigInt(1);
        // A linear f is skipped: its discriminant is 1, as for 7x + 3 in the test above, without
        // the leading factor that the formula below divides out.
        if (n < 2) continue;
        const std::uint64_t E = (n - 1) * (n - 2);
        // For n = 2, E is 0 and E - 1 would wrap, so the exponent -1 becomes a division: -16 / 2 =
        // -8, the discriminant of y^2 + 2.
        const BigInt d = E == 0 ? discriminant(f) / a : discriminant(f) * a.pow(static_cast<std::uint32_t>(E - 1));
        EXPECT_EQ(d, discriminant(g)) << n;
    }
}

}  // namespace fields_test
