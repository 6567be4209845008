// Hecke operators on weight-k spaces with character: Merel's matrices, characteristic
// polynomials modulo ell, combinations and the block boundaries of the dense matrix.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modsym/general.hpp"
#include "modsym/heilbronn.hpp"

namespace hecke_k_test {

namespace {

using modsym::Character;
using modsym::GeneralSpace;
using modsym::general::Mat2;
using V = std::vector<std::uint64_t>;

constexpr std::uint64_t P31 = 2147483647;

// The monic polynomial with the given integer roots, reduced modulo ell.
V from_roots(const std::vector<std::int64_t>& roots, std::uint64_t ell) {
    V c{1};
    for (std::int64_t r : roots) {
        const std::uint64_t neg = static_cast<std::uint64_t>(((-r) % static_cast<std::int64_t>(ell) + ell) % ell);
        V next(c.size() + 1, 0);
        for (std::size_t i = 0; i < c.size(); ++i) {
            next[i + 1] = (next[i + 1] + c[i]) % ell;
            next[i] = (next[i] + c[i] * neg) % ell;
        }
        c = next;
    }
    return c;
}

TEST(HeilbronnMerel, SmallPrimesAndRange) {
    using modsym::general::heilbronn_merel;
    EXPECT_EQ(heilbronn_merel(2), (std::vector<Mat2>{{1, 0, 0, 2}, {1, 0, 1, 2}, {2, 0, 0, 1}, {2, 1, 0, 1}}));
    EXPECT_EQ(heilbronn_merel(3), (std::vector<Mat2>{{1, 0, 0, 3}, {1, 0, 1, 3}, {1, 0, 2, 3}, {2, 1, 1, 2},
                                                     {3, 0, 0, 1}, {3, 1, 0, 1}, {3, 2, 0, 1}}));
    EXPECT_EQ(heilbronn_merel(5).size(), 15u);
    EXPECT_EQ(heilbronn_merel(7).size(), 25u);
    // Every matrix of a larger set has determinant q, a > b >= 0 and d > c >= 0, once.
    const auto h = heilbronn_merel(97);
    for (const auto& g : h) {
        EXPECT_EQ(g[0] * g[3] - g[1] * g[2], 97);
        EXPECT_TRUE(g[0] > g[1] && g[1] >= 0 && g[3] > g[2] && g[2] >= 0);
    }
    std::vector<Mat2> sorted = h;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_THROW(heilbronn_merel(1), qn::Panic);
    EXPECT_THROW(heilbronn_merel(std::int64_t{1} << 30), qn::Panic);
}

TEST(GeneralHeckeCharpoly, KnownPolynomials) {
    const Character t11 = Character::trivial(11);
    const Character quad7 = Character::from_generators(7, 2, V{3}, V{1}).value();
    const struct {
        std::uint64_t n, k;
        const Character chi;
        int sign;
        std::uint64_t q;
        std::vector<std::int64_t> roots;
    } cases[] = {
        {11, 2, t11, 1, 2, {3, -2}},
        {11, 2, t11, 1, 3, {4, -1}},
        {11, 2, t11, 1, 11, {1, 1}},   // U_11 by Merel's matrices
        {11, 2, t11, 0, 2, {3, -2, -2}},
        {11, 2, t11, -1, 2, {-2}},
        {5, 4, Character::trivial(5), 1, 2, {9, 9, -4}},
        {1, 12, Character::trivial(1), 1, 2, {2049, -24}},
        {2, 8, Character::trivial(2), 1, 3, {2188, 2188, 12}},
        {7, 3, quad7, 0, 2, {5, 5, -3, -3}},
        {7, 3, quad7, 1, 2, {5, -3}},
        {7, 3, quad7, -1, 2, {5, -3}},
    };
    for (const auto& c : cases) {
        const auto s = GeneralSpace::create(c.n, c.k, c.chi, c.sign).value();
        const auto f = s.hecke_charpoly(c.q);
        ASSERT_TRUE(f.ok());
        EXPECT_EQ(*f, from_roots(c.roots, s.ell)) << c.n << " " << c.k << " " << c.sign << " " << c.q;
    }
}

TEST(GeneralHeckeMatrix, BadPrimesAndCombinations) {
    const auto s = GeneralSpace::create(11, 2, Character::trivial(11), 1).value();
    for (std::uint64_t q : {std::uint64_t{4}, std::uint64_t{1}, std::uint64_t{1} << 30})
        EXPECT_EQ(s.hecke_matrix(q).error(), "q = " + std::to_string(q) + " must be a prime below 2^30");
    const auto t2 = s.hecke_matrix(2).value(), t3 = s.hecke_matrix(3).value();
    const auto combo = s.hecke_combo_matrix({{2, 1}, {3, -1}}).value();
    for (std::size_t i = 0; i < t2.size(); ++i)
        for (std::size_t j = 0; j < t2.size(); ++j) EXPECT_EQ(combo[i][j], (t2[i][j] + s.ell - t3[i][j]) % s.ell);
    EXPECT_EQ(s.hecke_combo_matrix({}).value(), (modsym::linalg::Matrix(2, modsym::linalg::Row(2, 0))));
    EXPECT_EQ(s.hecke_combo_matrix({{2, 1}, {9, 1}}).error(), "q = 9 must be a prime below 2^30");
    // A space of dimension 0.
    const auto odd = GeneralSpace::create(7, 2, Character::from_generators(7, 2, V{3}, V{1}).value(), 0).value();
    EXPECT_EQ(odd.dim(), 0u);
    EXPECT_EQ(odd.hecke_charpoly(2).value(), V{1});
}

TEST(GeneralHeckeMatrix, CommutesAcrossBlockBoundaries) {
    // Level 389, sign 0: dimension 65, one full 64-column block and one more column. T_2 and
    // T_3 commute, and U_389 commutes with both.
    const auto s = GeneralSpace::create(389, 2, Character::trivial(389), 0).value();
    ASSERT_EQ(s.dim(), 65u);
    const auto t2 = s.hecke_matrix(2).value(), t3 = s.hecke_matrix(3).value(), u = s.hecke_matrix(389).value();
    using modsym::linalg::matmul;
    EXPECT_EQ(matmul(t2, t3, s.ell), matmul(t3, t2, s.ell));
    EXPECT_EQ(matmul(t2, u, s.ell), matmul(u, t2, s.ell));
    // The image of a basis symbol, extended back to coordinates, is its row of the matrix.
    const auto h = modsym::linalg::heilbronn(3);
    const auto image = s.hecke_image(h, s.free[64]);
    V row(s.dim(), 0);
    for (std::size_t j = 0; j < s.dim(); ++j) {
        V unit(s.dim(), 0);
        unit[j] = 1;
        const V lift = s.extend(unit);
        unsigned __int128 acc = 0;
        for (const auto& [cl, val] : image) acc += static_cast<unsigned __int128>(val) * lift[cl];
        row[j] = static_cast<std::uint64_t>(acc % s.ell);
    }
    EXPECT_EQ(row, t3[64]);

    // Weight 4 at the same level: four blocks, the last one partial.
    const auto w4 = GeneralSpace::create(389, 4, Character::trivial(389), 0).value();
    ASSERT_GT(w4.dim(), 192u);
    const auto a = w4.hecke_matrix(2).value(), b = w4.hecke_matrix(3).value();
    EXPECT_EQ(matmul(a, b, w4.ell), matmul(b, a, w4.ell));
}

}  // namespace

}  // namespace hecke_k_test
