#include "modsym/linalg.hpp"
#include "core/parallel.hpp"

#include <gtest/gtest.h>

#include <random>

#include "core/error.hpp"

namespace {

namespace la = modsym::linalg;
using M = la::Matrix;
using V = std::vector<std::uint64_t>;

TEST(Charpoly, SmallMatrices) {
    const struct { M m; std::uint64_t p; V poly; } cases[] = {
        {{}, 7, {1}},
        {{{3}}, 7, {4, 1}},
        {{{0, 1}, {1, 0}}, 5, {4, 0, 1}},
        {{{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}, 101, {3, 89, 85, 1}},
        {{{1, 0, 0}, {0, 0, 0}, {0, 5, 2}}, 11, {0, 2, 8, 1}},     // first step finds no pivot
        {{{2, 0, 1}, {0, 0, 3}, {5, 1, 0}}, 7, {6, 6, 5, 1}},       // first step swaps
        {{{0, 0, 1, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}}, 13, {1, 0, 11, 0, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(la::charpoly(c.m, c.p), c.poly) << c.m.size();
}

TEST(Charpoly, ModulusBound) {
    try {
        la::charpoly({{1}}, std::uint64_t{1} << 31);
        FAIL();
    } catch (const qn::Panic& e) {
        EXPECT_STREQ(e.what(), "assertion failed: p < 1 << 31");
    }
    EXPECT_EQ(la::charpoly({{5}}, 2147483647), (V{2147483642, 1}));
    EXPECT_THROW(la::charpoly({{5}}, 0), qn::Panic);   // a zero modulus unwinds, never traps
    EXPECT_EQ(la::charpoly({}, 0), V{1});
}

M random_matrix(std::size_t rows, std::size_t cols, std::uint64_t p, std::uint64_t seed) {
    std::mt19937_64 gen(seed);
    M m(rows, la::Row(cols));
    for (auto& r : m)
        for (auto& x : r) x = gen() % p;
    return m;
}

// Cayley-Hamilton: the characteristic polynomial annihilates the matrix.
TEST(Charpoly, AnnihilatesTheMatrix) {
    const std::uint64_t p = 2147483647;
    for (std::size_t n : {5, 17, 40}) {
        const M a = random_matrix(n, n, p, n);
        const V f = la::charpoly(a, p);
        M sum(n, la::Row(n, 0));   // Horner: sum = sum * a + f_k I
        for (std::size_t k = f.size(); k-- > 0;) {
            sum = la::matmul(sum, a, p);
            for (std::size_t i = 0; i < n; ++i) sum[i][i] = (sum[i][i] + f[k]) % p;
        }
        EXPECT_EQ(sum, M(n, la::Row(n, 0))) << n;
    }
}

TEST(Rref, Examples) {
    const auto a = la::rref_mod({{2, 4, 1}, {1, 2, 3}, {3, 6, 4}}, 7);
    EXPECT_EQ(a.rows, (M{{1, 2, 0}, {0, 0, 1}}));
    EXPECT_EQ(a.pivots, (V{0, 2}));
    const auto b = la::rref_mod({{0, 0}, {0, 5}}, 7);
    EXPECT_EQ(b.rows, (M{{0, 1}}));
    EXPECT_EQ(b.pivots, (V{1}));
    const auto c = la::rref_mod({{1, 2}, {3, 4}, {5, 6}}, 7);
    EXPECT_EQ(c.rows, (M{{1, 0}, {0, 1}}));
    EXPECT_EQ(c.pivots, (V{0, 1}));
    EXPECT_TRUE(la::rref_mod({}, 7).rows.empty());
    EXPECT_TRUE(la::rref_mod({{}, {}}, 7).pivots.empty());
}

TEST(Matmul, Examples) {
    EXPECT_EQ(la::matmul({{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}, 11), (M{{19 % 11, 22 % 11}, {43 % 11, 50 % 11}}));
    EXPECT_EQ(la::matmul({{0, 0}, {0, 0}}, {}, 11), (M{{}, {}}));
    EXPECT_THROW(la::matmul({{1}}, {}, 11), qn::Panic);   // B lacks the row A needs
    EXPECT_EQ(la::matmul({{0, 3}}, {{1, 1}, {2, 2}}, 5), (M{{1, 1}}));
}

// The AVX2 and portable kernels agree bit for bit, also on lengths that are not multiples
// of the vector widths, and with residues near the largest modulus.
TEST(Kernels, Avx2MatchesPortable) {
    const std::uint32_t p = 2147483629;
    std::mt19937_64 gen(7);
    for (std::size_t len : {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100, 257}) {
        std::vector<std::uint32_t> a(len), x(len), xs(len), s(len), t(len);
        std::vector<std::uint64_t> acc(len);
        for (std::size_t j = 0; j < len; ++j) {
            a[j] = gen() % p, x[j] = gen() % p, xs[j] = la::shoup(x[j], p), s[j] = gen() % p, t[j] = gen() % p;
            acc[j] = gen() >> 20;
        }
        if (len > 0) a[0] = p - 1, x[0] = p - 1, xs[0] = la::shoup(p - 1, p);
        const std::uint32_t w = p - 1 - static_cast<std::uint32_t>(len), ws = la::shoup(w, p);
        auto run = [&](bool portable) {
            const bool old = la::force_portable(portable);
            auto tt = t;
            auto aa = acc;
            const std::uint64_t dot = la::dot_lazy(a, x, xs, p);
            la::sub_mul(tt, s, w, ws, p);
            la::acc_mul(aa, s, w, ws, p);
            la::force_portable(old);
            return std::make_tuple(dot, tt, aa);
        };
        const auto fast = run(false), slow = run(true);
        EXPECT_EQ(fast, slow) << len;
        // Exactness: sub_mul is fully reduced and correct modulo p.
        const auto& tt = std::get<1>(slow);
        for (std::size_t j = 0; j < len; ++j)
            ASSERT_EQ(tt[j], (t[j] + std::uint64_t{w} * s[j]) % p);
        std::uint64_t expected = 0;
        for (std::size_t j = 0; j < len; ++j) expected = (expected + std::uint64_t{a[j]} * x[j]) % p;
        EXPECT_EQ(std::get<0>(slow) % p, expected);
    }
}

TEST(Charpoly, SameResultForAllKernelsAndThreadCounts) {
    const std::uint64_t p = 67108859;
    const M a = random_matrix(150, 150, p, 11);
    const V reference = la::charpoly(a, p);
    const bool old = la::force_portable(true);
    EXPECT_EQ(la::charpoly(a, p), reference);
    la::force_portable(old);
    EXPECT_EQ(qn::run_in_pool(1, [&] { return la::charpoly(a, p); }), reference);
}

}  // namespace
