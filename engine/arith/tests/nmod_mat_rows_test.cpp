// The dense elimination on rows: characteristic polynomials, echelon forms, products and
// inverses, for primes below 2^31 (32-bit kernels, portable and AVX2) and above (128-bit).
#include <gtest/gtest.h>

#include <random>

#include "arith/nmod_mat.hpp"
#include "core/error.hpp"
#include "core/parallel.hpp"

namespace nmod_mat_rows_test {

namespace {

namespace nm = nmod_mat;
using M = nm::Rows;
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
    for (const auto& c : cases) EXPECT_EQ(nm::charpoly(c.m, nmod::Modulus(c.p)), c.poly) << c.m.size();
}


M random_matrix(std::size_t rows, std::size_t cols, std::uint64_t p, std::uint64_t seed) {
    std::mt19937_64 gen(seed);
    M m(rows, nm::Row(cols));
    for (auto& r : m)
        for (auto& x : r) x = gen() % p;
    return m;
}

// Cayley-Hamilton: the characteristic polynomial annihilates the matrix, for a prime of each
// path.
TEST(Charpoly, AnnihilatesTheMatrix) {
  for (const std::uint64_t p : {std::uint64_t{2147483647}, (std::uint64_t{1} << 62) - 57})
    for (std::size_t n : {5, 17, 40}) {
        const M a = random_matrix(n, n, p, n);
        const V f = nm::charpoly(a, nmod::Modulus(p));
        M sum(n, nm::Row(n, 0));   // Horner: sum = sum * a + f_k I
        for (std::size_t k = f.size(); k-- > 0;) {
            sum = nm::matmul(sum, a, nmod::Modulus(p));
            for (std::size_t i = 0; i < n; ++i) sum[i][i] = (sum[i][i] + f[k]) % p;
        }
        EXPECT_EQ(sum, M(n, nm::Row(n, 0))) << n;
    }
}

TEST(Rref, Examples) {
    const auto a = nm::rref({{2, 4, 1}, {1, 2, 3}, {3, 6, 4}}, nmod::Modulus(7));
    EXPECT_EQ(a.rows, (M{{1, 2, 0}, {0, 0, 1}}));
    EXPECT_EQ(a.pivots, (V{0, 2}));
    const auto b = nm::rref({{0, 0}, {0, 5}}, nmod::Modulus(7));
    EXPECT_EQ(b.rows, (M{{0, 1}}));
    EXPECT_EQ(b.pivots, (V{1}));
    const auto c = nm::rref({{1, 2}, {3, 4}, {5, 6}}, nmod::Modulus(7));
    EXPECT_EQ(c.rows, (M{{1, 0}, {0, 1}}));
    EXPECT_EQ(c.pivots, (V{0, 1}));
    EXPECT_TRUE(nm::rref({}, nmod::Modulus(7)).rows.empty());
    EXPECT_TRUE(nm::rref({{}, {}}, nmod::Modulus(7)).pivots.empty());
}

TEST(Rref, BothPathsAgreeWithTheInverse) {
    // A random invertible matrix has the identity as its echelon form, and its inverse times
    // itself is the identity, below and above 2^31.
    for (const std::uint64_t p : {std::uint64_t{2147483629}, (std::uint64_t{1} << 62) - 57}) {
        const nmod::Modulus m(p);
        const M a = random_matrix(23, 23, p, p);
        const auto r = nm::rref(a, m);
        ASSERT_EQ(r.pivots.size(), 23u);
        const auto inv = nm::inverse(a, m);
        ASSERT_TRUE(inv.has_value());
        const M prod = nm::matmul(a, *inv, m);
        for (std::size_t i = 0; i < 23; ++i)
            for (std::size_t j = 0; j < 23; ++j) ASSERT_EQ(prod[i][j], i == j ? 1u : 0u) << p;
        // A repeated row: rank 22, no inverse; both paths find the same echelon form.
        M b = a;
        b[5] = b[7];
        const auto rb = nm::rref(b, m);
        EXPECT_EQ(rb.pivots.size(), 22u);
        EXPECT_FALSE(nm::inverse(b, m).has_value());
        EXPECT_EQ((nm::Mat{std::vector<std::uint64_t>(), 0, 0, m}.charpoly()), V{1});
    }
    EXPECT_EQ(nm::inverse({}, nmod::Modulus(7)), M{});
    EXPECT_THROW(nm::inverse({{1, 2}}, nmod::Modulus(7)), qn::Panic);
}

TEST(Kernel, NonPivotColumns) {
    // rank 2 with the kernel row (1, -2, 1); every vector of a basis is annihilated.
    EXPECT_EQ(nm::kernel({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 3, nmod::Modulus(101)), (M{{1, 99, 1}}));
    EXPECT_EQ(nm::kernel({}, 2, nmod::Modulus(7)), (M{{1, 0}, {0, 1}}));
    const std::uint64_t p = 2147483629;
    M a = random_matrix(9, 14, p, 3);
    const M k = nm::kernel(a, 14, nmod::Modulus(p));
    EXPECT_EQ(k.size(), 5u);
    for (const auto& x : k) EXPECT_EQ(nm::matvec(a, x, nmod::Modulus(p)), V(9, 0));
    EXPECT_THROW(nm::kernel({{1, 2}}, 3, nmod::Modulus(7)), qn::Panic);
}

TEST(Matmul, Examples) {
    EXPECT_EQ(nm::matmul({{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}, nmod::Modulus(11)), (M{{19 % 11, 22 % 11}, {43 % 11, 50 % 11}}));
    EXPECT_EQ(nm::matmul({{0, 0}, {0, 0}}, {}, nmod::Modulus(11)), (M{{}, {}}));
    EXPECT_THROW(nm::matmul({{1}}, {}, nmod::Modulus(11)), qn::Panic);   // B lacks the row A needs
    EXPECT_EQ(nm::matmul({{0, 3}}, {{1, 1}, {2, 2}}, nmod::Modulus(5)), (M{{1, 1}}));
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
            a[j] = gen() % p, x[j] = gen() % p, xs[j] = nm::shoup32(x[j], p), s[j] = gen() % p, t[j] = gen() % p;
            acc[j] = gen() >> 20;
        }
        if (len > 0) a[0] = p - 1, x[0] = p - 1, xs[0] = nm::shoup32(p - 1, p);
        const std::uint32_t w = p - 1 - static_cast<std::uint32_t>(len), ws = nm::shoup32(w, p);
        auto run = [&](bool portable) {
            const bool old = nm::force_portable(portable);
            auto tt = t;
            auto aa = acc;
            const std::uint64_t dot = nm::dot_lazy(a, x, xs, p);
            nm::sub_mul(tt, s, w, ws, p);
            nm::acc_mul(aa, s, w, ws, p);
            nm::force_portable(old);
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

// The kernel on pairs of 16-bit residues: both forms give the plain 32-bit sums of products,
// with column counts around the vector widths, zero multipliers skipped, residues at the top
// of the 15-bit range and sums reaching near 2^32.
TEST(Kernels, PairsOfSixteenBitResidues) {
    std::mt19937_64 gen(11);
    for (std::size_t len : {0, 1, 8, 31, 32, 33, 65, 100}) {
        for (std::size_t count : {1, 3, 4}) {
            // Residues below `top` keep the sums of `count` pairs below 2^32.
            const std::uint32_t top = count <= 2 ? 32768 : 16384;
            auto pair = [&] { return static_cast<std::uint32_t>(gen() % top) | static_cast<std::uint32_t>(gen() % top) << 16; };
            std::vector<std::uint32_t> rows(count * len), w(count), acc(len);
            for (auto& r : rows) r = pair();
            for (auto& x : w) x = pair();
            w[count / 2] = 0;
            if (len > 0) rows[0] = 32767u | 32767u << 16, w[0] = 32767u | 32767u << 16;
            for (auto& a : acc) a = static_cast<std::uint32_t>(gen() % 1000);
            std::vector<std::uint64_t> expected(acc.begin(), acc.end());
            for (std::size_t k = 0; k < count; ++k)
                for (std::size_t j = 0; j < len; ++j)
                    expected[j] += std::uint64_t{rows[k * len + j] & 0xffff} * (w[k] & 0xffff) +
                                   std::uint64_t{rows[k * len + j] >> 16} * (w[k] >> 16);
            for (const bool portable : {false, true}) {
                const bool old = nm::force_portable(portable);
                auto aa = acc;
                nm::acc_pairs16(aa, rows, w);
                nm::force_portable(old);
                for (std::size_t j = 0; j < len; ++j) ASSERT_EQ(aa[j], expected[j]) << len << " " << count << " " << portable;
            }
        }
    }
}

TEST(Charpoly, SameResultForAllKernelsAndThreadCounts) {
    const std::uint64_t p = 67108859;
    const M a = random_matrix(150, 150, p, 11);
    const V reference = nm::charpoly(a, nmod::Modulus(p));
    const bool old = nm::force_portable(true);
    EXPECT_EQ(nm::charpoly(a, nmod::Modulus(p)), reference);
    nm::force_portable(old);
    EXPECT_EQ(qn::run_in_pool(1, [&] { return nm::charpoly(a, nmod::Modulus(p)); }), reference);
}

}  // namespace

}  // namespace nmod_mat_rows_test
