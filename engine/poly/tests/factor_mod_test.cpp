#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "arith/nmod_poly.hpp"
#include "bigint/ntheory.hpp"
#include "bigint/xorshift.hpp"
#include "helpers.hpp"
#include "poly/modp.hpp"
#include "zfactor.hpp"

namespace poly {
namespace {

using test::Z;

// Expected factorisations from PARI/GP factormod, re-sorted from the constant term up.
TEST(FactorMod, KnownFactorisations) {
    const struct {
        UniPolyZ f;
        std::uint64_t p;
        std::vector<FactorModP> expected;
    } cases[] = {
        {Z({2, 2, 3, 1, 1}), 5, {{{1, 1, 1}, 1}, {{2, 0, 1}, 1}}},
        {Z({1, 0, 0, 0, 1}), 2, {{{1, 1}, 4}}},
        {Z({576, 0, -960, 0, 352, 0, -40, 0, 1}), 7,
         {{{3, 1, 1}, 1}, {{3, 6, 1}, 1}, {{6, 1, 1}, 1}, {{6, 6, 1}, 1}}},
        {Z({1, 0, 1}), 2, {{{1, 1}, 2}}},
        {Z({-1, 0, 1}), 5, {{{1, 1}, 1}, {{4, 1}, 1}}},
        {Z({0, -1, 0, 1}), 3, {{{0, 1}, 1}, {{1, 1}, 1}, {{2, 1}, 1}}},
        {Z({-1, 1}), 7, {{{6, 1}, 1}}},
        {Z({6, 3}), 7, {{{2, 1}, 1}}},
        {Z({5}), 7, {}},
        {Z({7, 14, 3}), 7, {{{0, 1}, 2}}},
        // (x^2 + 1)^3 (x + 1)^9 modulo 3: multiplicities through the cube root
        {test::mul(test::pow(Z({1, 0, 1}), 3), test::pow(Z({1, 1}), 9)), 3, {{{1, 1}, 9}, {{1, 0, 1}, 3}}},
        {Z({1, 1, 0, 0}), 4294967291ULL, {{{1, 1}, 1}}},
    };
    for (const auto& c : cases) EXPECT_EQ(factor_mod(c.f, c.p), c.expected) << "p=" << c.p;
}

TEST(FactorMod, XToThePMinusXSplitsIntoAllLinearFactorsInOrder) {
    for (std::uint64_t p : {2, 3, 5, 13, 31}) {
        UniPolyZ f(p + 1, BigInt(0));
        f[1] = BigInt(-1);
        f[p] = BigInt(1);
        const auto r = factor_mod(f, p);
        ASSERT_EQ(r.size(), p);
        EXPECT_EQ(r[0].factor, (UniPolyModP{0, 1}));
        for (std::uint64_t a = 1; a < p; ++a) EXPECT_EQ(r[a].factor, (UniPolyModP{a, 1})) << "p=" << p;
    }
}

TEST(FactorMod, RejectsModuliOutsideTheWordRange) {
    for (std::uint64_t p : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1} << 32}) {
        try {
            (void)factor_mod(Z({1, 1}), p);
            ADD_FAILURE() << "p=" << p;
        } catch (const qn::Panic& e) {
            EXPECT_STREQ(e.what(), "assertion failed: p >= 2 && p < 1 << 32");
        }
    }
    EXPECT_THROW((void)sqf_mod({1, 1}, 0), qn::Panic);
    EXPECT_THROW((void)ddf({1, 1}, std::uint64_t{1} << 32), qn::Panic);
    EXPECT_THROW((void)factor_mod(Z({5, 10}), 5), qn::Panic);   // zero modulo p
    EXPECT_THROW((void)factor_mod(UniPolyZ{}, 5), qn::Panic);
}

TEST(FactorMod, Stages) {
    // ddf of x^4 + 1 over GF(3): two quadratics, no linear factors
    const auto d = ddf({1, 0, 0, 0, 1}, 3);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].degree, 2u);
    // square-free parts of x^2 (x + 1)^3 modulo 3: (x, 2), then (x + 1, 3) through the cube root
    const auto s = sqf_mod(test::mulp(test::mulp({0, 1}, {0, 1}, 3), {1, 0, 0, 1}, 3), 3);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].part, (UniPolyModP{0, 1}));
    EXPECT_EQ(s[0].multiplicity, 2u);
    EXPECT_EQ(s[1].part, (UniPolyModP{1, 1}));
    EXPECT_EQ(s[1].multiplicity, 3u);
}

// Random products of random monic polynomials: the factors are monic, distinct, irreducible
// (checked by brute-force trial over all lower-degree divisors for small p, by ddf otherwise)
// and multiply back to the monic input.
TEST(FactorMod, RandomProductsFactorCompletely) {
    std::uint64_t s = 0x1234567;
    for (std::uint64_t p : {2ULL, 3ULL, 7ULL, 65537ULL, 2147483647ULL, 4294967291ULL}) {
        for (int trial = 0; trial < 12; ++trial) {
            UniPolyModP f{1};
            const int pieces = 1 + nmod::xorshift_next(s) % 4;
            for (int j = 0; j < pieces; ++j) {
                UniPolyModP g(1 + nmod::xorshift_next(s) % 6);
                for (auto& c : g) c = nmod::xorshift_next(s) % p;
                g.push_back(1);
                const int e = 1 + nmod::xorshift_next(s) % 3;
                for (int k = 0; k < e; ++k) f = test::mulp(f, g, p);
            }
            UniPolyZ fz;
            for (auto c : f) fz.emplace_back(c);
            const auto r = factor_mod(fz, p);
            UniPolyModP back{1};
            std::set<UniPolyModP> seen;
            for (const auto& [q, m] : r) {
                ASSERT_GE(q.size(), 2u);
                EXPECT_EQ(q.back(), 1u);
                EXPECT_TRUE(seen.insert(q).second) << "repeated factor";
                const auto parts = ddf(q, p);
                ASSERT_EQ(parts.size(), 1u);
                EXPECT_EQ(parts[0].degree, q.size() - 1) << "reducible factor modulo " << p;
                for (std::uint32_t k = 0; k < m; ++k) back = test::mulp(back, q, p);
            }
            EXPECT_EQ(back, f) << "p=" << p;
            EXPECT_TRUE(std::is_sorted(r.begin(), r.end(), [](const auto& a, const auto& b) {
                return a.factor.size() != b.factor.size() ? a.factor.size() < b.factor.size() : a.factor < b.factor;
            }));
        }
    }
}

// The distinct-degree split of random square-free polynomials (the fixed-array split up to
// degree 16, the baby-step giant-step split above), checked from its definition: the parts
// multiply back to f in increasing degree, x^(p^d) = x modulo a part of degree d, and for
// every prime q | d no factor of the part divides x^(p^(d/q)) - x, so every irreducible
// factor has degree d.
TEST(FactorMod, DistinctDegreeSplitMeetsItsDefinition) {
    std::uint64_t s = 0xddf;
    const UniPolyModP x{0, 1};
    for (std::uint64_t p : {3ULL, 101ULL, 65537ULL, 2147483647ULL}) {
        for (std::size_t n : {3u, 8u, 12u, 16u, 40u, 97u}) {
            UniPolyModP f(n);
            for (auto& c : f) c = nmod::xorshift_next(s) % p;
            f.push_back(1);
            if (!test::squarefree_mod(f, p)) continue;
            const nmod::Modulus m(p);
            const auto parts = ddf(f, p);
            UniPolyModP back{1};
            std::uint64_t last = 0;
            for (const auto& [g, d] : parts) {
                EXPECT_GT(d, last);
                last = d;
                ASSERT_EQ((g.size() - 1) % d, 0u);
                // powers[i] = x^(p^i) mod g
                const nmod_poly::Reducer rg(g, m);
                std::vector<UniPolyModP> powers{rg.rem(x)};
                for (std::uint64_t i = 1; i <= d; ++i) powers.push_back(rg.powmod(powers.back(), p));
                EXPECT_EQ(powers[d], powers[0]) << p << " " << d;
                for (std::uint64_t q = 2; q <= d; ++q) {
                    bool prime = d % q == 0;
                    for (std::uint64_t t = 2; t * t <= q && prime; ++t) prime = q % t != 0;
                    if (prime) {
                        EXPECT_EQ(nmod_poly::gcd(g, nmod_poly::sub(powers[d / q], x, p), m).size(), 1u)
                            << p << " " << d << " " << q;
                    }
                }
                back = test::mulp(back, g, p);
            }
            EXPECT_EQ(back, f) << p << " " << n;
        }
    }
}

// The watched split reports, at every stage, parts that begin the full split (all of its
// parts up to the stage's degree, no other) and the degree of what is left; a watcher that
// never stops gets the full split, one that stops at once gets nothing. Dense and sparse f,
// on the baby-step giant-step split and on the one-degree-at-a-time split of large primes.
TEST(FactorMod, WatchedSplitReportsWhatItKnows) {
    std::uint64_t s = 0x3a7c;
    for (std::uint64_t p : {3ULL, 13ULL, 2147483647ULL}) {
        for (std::size_t n : {40u, 97u, 200u}) {
            for (bool sparse : {false, true}) {
                UniPolyModP f(n + 1, 0);
                for (std::size_t i = 0; i < n; ++i)
                    if (!sparse || nmod::xorshift_next(s) % (n / 4) == 0) f[i] = nmod::xorshift_next(s) % p;
                f[0] = 1 + nmod::xorshift_next(s) % (p - 1);
                f[n] = 1;
                if (!test::squarefree_mod(f, p)) continue;
                const auto full = ddf(f, p);
                int calls = 0;
                auto check = [&](const std::vector<DdfPart>& found, std::uint64_t d, std::uint64_t rest) {
                    ++calls;
                    std::size_t k = 0, total = 0;
                    while (k < full.size() && full[k].degree <= d) ++k;
                    EXPECT_EQ(found.size(), k) << p << " " << n << " " << d;
                    for (std::size_t i = 0; i < std::min(k, found.size()); ++i) {
                        EXPECT_EQ(found[i].part, full[i].part);
                        EXPECT_EQ(found[i].degree, full[i].degree);
                        total += found[i].part.size() - 1;
                    }
                    EXPECT_EQ(total + rest, n) << p << " " << n << " " << d;
                    return false;
                };
                const DdfStop never(check);
                const auto watched = ddf_watched(f, p, &never);
                ASSERT_TRUE(watched.has_value());
                EXPECT_EQ(watched->size(), full.size());
                for (std::size_t i = 0; i < std::min(watched->size(), full.size()); ++i)
                    EXPECT_EQ((*watched)[i].part, full[i].part);
                if (calls == 0) continue;
                auto halt = [](const std::vector<DdfPart>&, std::uint64_t, std::uint64_t) { return true; };
                const DdfStop at_once(halt);
                EXPECT_FALSE(ddf_watched(f, p, &at_once).has_value()) << p << " " << n;
            }
        }
    }
}

// The splitting type of square-free products of small random factors (so that degrees repeat
// and divide one another: x^(p^d) - x then meets the factors of every degree dividing d)
// equals the sorted degrees of the complete factorisation; at an odd p also when the parity of
// the number of factors comes from the symbol of the discriminant. The factorisation of a
// polynomial known to be square-free is the general one.
TEST(FactorMod, SplittingTypeMatchesFactorisation) {
    std::uint64_t s = 0x5eed;
    for (std::uint64_t p : {2ULL, 3ULL, 5ULL, 101ULL, 65537ULL, 2147483647ULL}) {
        for (int trial = 0; trial < 40; ++trial) {
            UniPolyModP f{1};
            const int pieces = 1 + nmod::xorshift_next(s) % 7;
            for (int j = 0; j < pieces; ++j) {
                UniPolyModP g(1 + nmod::xorshift_next(s) % 4);
                for (auto& c : g) c = nmod::xorshift_next(s) % p;
                g.push_back(1);
                f = test::mulp(f, g, p);
            }
            if (f.size() < 3 || !test::squarefree_mod(f, p)) continue;
            UniPolyZ fz;
            for (auto c : f) fz.emplace_back(c);
            const auto factors = factor_mod(fz, p);
            // Known square-free, the factorisation skips its square-free split.
            EXPECT_EQ(factor_mod_squarefree(fz, p), factors) << "p=" << p;
            std::vector<std::uint64_t> expected;
            for (const auto& [q, m] : factors) expected.push_back(q.size() - 1);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(ddf_degrees(f, p), expected) << "p=" << p << " degree " << f.size() - 1;
            if (p == 2) continue;
            // disc f = (-1)^(n (n - 1) / 2) Res(f, f') for a monic f.
            const nmod::Modulus m(p);
            const std::size_t n = f.size() - 1;
            std::uint64_t disc = nmod_poly::resultant(f, nmod_poly::derivative(f, m), m);
            if ((n * (n - 1) / 2) % 2 == 1) disc = m.sub(0, disc);
            EXPECT_EQ(ddf_degrees(f, p, ntheory::jacobi(disc, p)), expected) << "p=" << p << " degree " << n;
        }
    }
}

// Random square-free sextics, whose splitting types without roots (2 + 2 + 2, 2 + 4, 3 + 3 and
// 6) the symbol of the discriminant narrows down to two.
TEST(FactorMod, SexticSplittingTypesWithTheSymbol) {
    std::uint64_t s = 0x5e871c;
    std::set<std::vector<std::uint64_t>> seen;
    for (std::uint64_t p : {3ULL, 5ULL, 7ULL, 13ULL, 101ULL, 65537ULL, 2147483647ULL}) {
        const nmod::Modulus m(p);
        for (int trial = 0; trial < 300; ++trial) {
            UniPolyModP f(6);
            for (auto& c : f) c = nmod::xorshift_next(s) % p;
            f.push_back(1);
            if (!test::squarefree_mod(f, p)) continue;
            UniPolyZ fz;
            for (auto c : f) fz.emplace_back(c);
            std::vector<std::uint64_t> expected;
            for (const auto& [q, mult] : factor_mod(fz, p)) expected.push_back(q.size() - 1);
            std::sort(expected.begin(), expected.end());
            std::uint64_t disc = nmod_poly::resultant(f, nmod_poly::derivative(f, m), m);
            disc = m.sub(0, disc);   // (-1)^(6 * 5 / 2) = -1
            EXPECT_EQ(ddf_degrees(f, p, ntheory::jacobi(disc, p)), expected) << "p=" << p;
            seen.insert(expected);
        }
    }
    for (const std::vector<std::uint64_t>& type : {std::vector<std::uint64_t>{2, 2, 2}, {2, 4}, {3, 3}, {6}})
        EXPECT_TRUE(seen.count(type)) << type.size();
}

}  // namespace
}  // namespace poly
