// Structured elimination, independent rows, determinants, kernels and relation lattices.
#include <gtest/gtest.h>

#include "qn_testing.hpp"

#include <vector>

#include "bigint/xorshift.hpp"
#include "classgroup/lattice.hpp"
#include "classgroup/linalg.hpp"

namespace linalg_test {

namespace {

using namespace classgroup;
using relations::RelationRow;
using qn_testing::panic_message;
using Z = std::vector<std::size_t>;
using Dense = std::vector<std::vector<std::int64_t>>;

std::vector<BigInt> ints(std::initializer_list<long> e) { return std::vector<BigInt>(e.begin(), e.end()); }

TEST(Elimination, ColumnsRowsAndDependencies) {
    // Column 1 occurs nowhere (nor does 3): the smallest empty column is reported.
    const std::vector<RelationRow> gap{{{0, 1}, {2, 1}}};
    EXPECT_EQ(linalg::eliminate_tracked(4, gap).empty_column, std::optional<std::size_t>(1));
    // A column in one row with exponent 1 goes with its row; with exponent 2 both stay.
    const std::vector<RelationRow> one{{{0, 2}, {1, 1}}, {{0, 3}}};
    const auto a = linalg::eliminate_tracked(2, one);
    EXPECT_EQ(a.columns, Z{0});
    EXPECT_EQ(a.kept, Z{1});
    EXPECT_EQ(a.dense, (Dense{{3}}));
    const std::vector<RelationRow> two{{{0, 2}, {1, 2}}, {{0, 3}, {1, 4}}};
    const auto b = linalg::eliminate_tracked(2, two);
    EXPECT_EQ(b.columns, (Z{0, 1}));
    EXPECT_EQ(b.dense, (Dense{{2, 2}, {3, 4}}));
    // Rows that cancel become zero rows; unit tracking vectors spell out the dependency.
    const std::vector<RelationRow> dep{{{0, 1}, {1, 2}}, {{0, 1}}, {{1, 1}}};
    std::vector<std::vector<BigInt>> t{ints({1, 0, 0}), ints({0, 1, 0}), ints({0, 0, 1})};
    std::vector<double> bounds{1.0, 1.0, 1.0};
    const auto c = linalg::eliminate_tracked(2, dep, &t, &bounds);
    EXPECT_TRUE(c.columns.empty());
    EXPECT_TRUE(c.kept.empty());
    ASSERT_EQ(c.zero_rows.size(), 1u);
    const auto& v = t[c.zero_rows[0]];
    // The combination is a dependency: sum v_i row_i = 0.
    for (std::size_t col = 0; col < 2; ++col) {
        BigInt s(0);
        for (std::size_t i = 0; i < dep.size(); ++i)
            for (const auto& [cc, e] : dep[i])
                if (cc == col) s += v[i] * BigInt(e);
        EXPECT_EQ(s, BigInt(0));
    }
    EXPECT_EQ(panic_message([] {
                  const std::vector<RelationRow> bad{{{5, 1}}};
                  linalg::eliminate_tracked(2, bad);
              }),
              "relation column out of range");
}

TEST(Elimination, PivotTiesAndErrorBounds) {
    // Column 1 is eliminated first (sweeps run from the last column down). Rows 0 and 1 both
    // qualify with the same weight: row 0 is the pivot, and row 2 (exponent 3 at column 1)
    // becomes row 2 - 3 row 0, so its bound becomes (3 * 1 + 1)(1 + 5 2^-52).
    const std::vector<RelationRow> rows{{{0, 5}, {1, 1}}, {{0, 7}, {1, -1}}, {{0, 2}, {1, 3}}};
    std::vector<double> bounds{1.0, 1.0, 1.0};
    const auto e = linalg::eliminate_tracked(2, rows, nullptr, &bounds);
    EXPECT_EQ(e.columns, Z{0});
    EXPECT_EQ(e.kept, (Z{1, 2}));
    EXPECT_EQ(e.dense, (Dense{{12}, {-13}}));
    EXPECT_EQ(bounds[2], 4 * 1.000000000000001);
    EXPECT_EQ(bounds[1], 2 * 1.000000000000001);
    EXPECT_EQ(bounds[0], 1.0);
}

// Tracking through the recorded row operations equals tracking during the elimination.
TEST(Elimination, ReplayMatchesTracking) {
    nmod::Xorshift rng{11};
    std::vector<RelationRow> rows;
    for (int i = 0; i < 60; ++i) {
        RelationRow r;
        for (std::size_t c = 0; c < 30; ++c)
            if (rng() % 5 == 0) r.push_back({c, static_cast<std::int64_t>(rng() % 5) - 2});
        std::erase_if(r, [](const auto& x) { return x.second == 0; });
        if (r.empty()) r.push_back({rng() % 30, 1});
        rows.push_back(r);
    }
    for (std::size_t c = 0; c < 30; ++c) rows.push_back({{c, 1}});
    std::vector<std::vector<BigInt>> a(rows.size()), b(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) a[i] = b[i] = {BigInt(static_cast<std::uint64_t>(rng() % 1000))};
    const auto e = linalg::eliminate_tracked(30, rows, &a);
    linalg::replay(e, &b, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(e.ops.empty());
}

TEST(Independence, FirstIndependentRows) {
    const auto id = linalg::independent_rows(Dense{{1, 0}, {0, 1}}, 2);
    EXPECT_TRUE(id.full);
    EXPECT_EQ(id.rows, (Z{0, 1}));
    const auto dep = linalg::independent_rows(Dense{{2, 4}, {1, 2}}, 2);
    EXPECT_FALSE(dep.full);
    EXPECT_EQ(dep.free_columns, Z{1});
    const auto none = linalg::independent_rows(Dense{{1}}, 0);
    EXPECT_FALSE(none.full);
    EXPECT_TRUE(none.free_columns.empty());
    // A duplicate of an earlier row is passed over; entries past ncols are ignored.
    const auto dup = linalg::independent_rows(Dense{{1, 2, 9}, {1, 2, 8}, {2, 4, 7}, {0, 1, 6}}, 2);
    EXPECT_EQ(dup.rows, (Z{0, 3}));
    // Many rows: the selection is the first independent ones, however many rows follow.
    Dense many(100, std::vector<std::int64_t>(3, 0));
    many[40] = {0, 0, 1};
    many[70] = {1, 1, 0};
    many[90] = {0, 1, 0};
    EXPECT_EQ(linalg::independent_rows(many, 3).rows, (Z{40, 70, 90}));
}

TEST(Determinants, SmallCasesAndKernels) {
    EXPECT_EQ(linalg::det(std::vector<std::vector<BigInt>>{ints({0, 1}), ints({1, 0})}), BigInt(-1));
    EXPECT_EQ(linalg::det(std::vector<std::vector<BigInt>>{ints({2, 3}), ints({4, 6})}), BigInt(0));
    EXPECT_EQ(linalg::det(std::vector<std::vector<BigInt>>{}), BigInt(1));
    // A zero leading entry with a non-zero one below: the cofactor expansion along row 0.
    EXPECT_EQ(linalg::det(std::vector<std::vector<BigInt>>{ints({0, 2, 3}), ints({1, 4, 5}), ints({6, 0, 1})}),
              BigInt(0 * (4 - 0) - 2 * (1 - 30) + 3 * (0 - 24)));
    EXPECT_EQ(linalg::det_crt_impl(Dense{{-5}}, 1, true), BigInt(-5));
    EXPECT_EQ(linalg::det_crt_impl(Dense{}, 0, false), BigInt(1));
    EXPECT_EQ(linalg::det_crt_impl(Dense{{1, 2}, {2, 4}}, 2, false), BigInt(0));
    EXPECT_EQ(linalg::det_crt_impl(Dense{{3, 1}, {1, 2}}, 2, false), -linalg::det_crt_impl(Dense{{1, 2}, {3, 1}}, 2, false));

    const auto k = linalg::kernel_crt(Dense{{2, 0}, {0, 3}}, Dense{{1, 1}});
    EXPECT_EQ(k.d, BigInt(6));
    EXPECT_EQ(k.v, (std::vector<std::vector<BigInt>>{ints({3, 2})}));
    const auto s = linalg::kernel_crt(Dense{{1, 2}, {2, 4}}, Dense{{1, 1}});
    EXPECT_EQ(s.d, BigInt(0));
    EXPECT_EQ(s.v, (std::vector<std::vector<BigInt>>{ints({0, 0})}));
    EXPECT_EQ(linalg::kernel_crt(Dense{{2, 1}, {1, 1}}, Dense{}).d, BigInt(1));
    const auto empty = linalg::kernel_crt(Dense{}, Dense{{}, {}});
    EXPECT_EQ(empty.d, BigInt(1));
    EXPECT_EQ(empty.v, (std::vector<std::vector<BigInt>>{{}, {}}));
    // v A = d b for a random system with negative entries in v.
    nmod::Xorshift rng{5};
    Dense A(6, std::vector<std::int64_t>(6)), B(3, std::vector<std::int64_t>(6));
    for (auto& r : A)
        for (auto& x : r) x = static_cast<std::int64_t>(rng() % 21) - 10;
    for (auto& r : B)
        for (auto& x : r) x = static_cast<std::int64_t>(rng() % 21) - 10;
    const auto kr = linalg::kernel_crt(A, B);
    ASSERT_FALSE(kr.d.is_zero());
    for (std::size_t j = 0; j < 3; ++j)
        for (std::size_t c = 0; c < 6; ++c) {
            BigInt sum(0);
            for (std::size_t i = 0; i < 6; ++i) sum += kr.v[j][i] * BigInt(A[i][c]);
            EXPECT_EQ(sum, kr.d * BigInt(B[j][c]));
        }
}

// The early stop and the fast kernel give the proven answers on systems whose values are far
// below Hadamard's bound (so the early runs do stop early); rows of a wider than n whose b is
// not in their span fail the fast check, and the proven run answers on the first n columns.
TEST(Determinants, EarlyAndFastRunsAgreeWithProvenOnes) {
    nmod::Xorshift rng{9};
    for (std::size_t n : {7u, 20u, 45u}) {
        Dense A(n, std::vector<std::int64_t>(n + 2)), B(2, std::vector<std::int64_t>(n + 2));
        for (auto& r : A)
            for (auto& x : r) x = static_cast<std::int64_t>(rng() % 3) - 1;
        for (std::size_t i = 0; i < n; ++i) A[i][i] = 1 + static_cast<std::int64_t>(rng() % 3);
        for (auto& r : B)
            for (auto& x : r) x = static_cast<std::int64_t>(rng() % 5) - 2;
        const BigInt d = linalg::det_crt_impl(A, n, false);
        EXPECT_EQ(linalg::det_crt_impl(A, n, true), d) << n;
        const auto fast = linalg::kernel_crt_impl(A, B, true), proven = linalg::kernel_crt_impl(A, B, false);
        EXPECT_EQ(proven.d, d) << n;
        EXPECT_EQ(fast.d, proven.d) << n;
        EXPECT_EQ(fast.v, proven.v) << n;
        const auto checked = linalg::kernel_crt(A, B);
        EXPECT_EQ(checked.v, proven.v) << n;
        for (std::size_t j = 0; j < 2; ++j)
            for (std::size_t c = 0; c < n; ++c) {
                BigInt sum(0);
                for (std::size_t i = 0; i < n; ++i) sum += checked.v[j][i] * BigInt(A[i][c]);
                EXPECT_EQ(sum, checked.d * BigInt(B[j][c])) << n;
            }
    }
}

TEST(Lattice, ClassGroupsOfRelationLattices) {
    // The unit column is cleared into the other rows before the cut-down: [4], not [2, 2].
    const Dense h{{2, 1, 0}, {0, 1, 1}, {0, 0, 2}};
    const Z basis{0, 1, 2};
    auto g = imag::lattice_group_impl(h, 3, basis, 0, BigInt(4), 1, false, false);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->h, BigInt(4));
    EXPECT_EQ(g->cyc, ints({4}));
    // A trivial lattice, and a rank-deficient one (nothing).
    const Dense unimodular{{1, 1}, {1, 2}, {5, 7}};
    g = imag::lattice_group_impl(unimodular, 2, Z{0, 1}, 0, std::nullopt, 3, false, true);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->h, BigInt(1));
    EXPECT_TRUE(g->cyc.empty());
    EXPECT_FALSE(imag::lattice_group_impl(Dense{{1, 2}, {2, 4}}, 2, Z{0, 1}, 0, std::nullopt, 0, false, true));
    // Z^3 / L with L = diag(6, 4, 1) twisted by a unimodular change: Z/12 x Z/2, whatever the
    // extra rows (multiples of the basis) and the seed.
    const Dense twisted{{6, 6, 0}, {0, 4, 4}, {0, 0, 1}, {12, 20, 8}, {-6, 2, 4}};
    for (std::uint64_t seed : {0, 1, 7}) {
        g = imag::lattice_group_impl(twisted, 3, Z{0, 1, 2}, 0, std::nullopt, seed, false, true);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->h, BigInt(24));
        EXPECT_EQ(g->cyc, ints({12, 2}));
    }
    // Pairwise coprime diagonals of 2^40 and 2^60: determinants of about 2^120 and 2^180 take
    // the two-word and the big-integer Hermite reductions; the group is cyclic.
    for (std::int64_t base : {std::int64_t{1} << 40, std::int64_t{1} << 60}) {
        const std::int64_t a = base + 1, b = base + 3, c = base + 5;
        const Dense diag{{a, 0, 0}, {1, b, 0}, {0, 1, c}, {a + 1, b, 0}};
        g = imag::lattice_group_impl(diag, 3, Z{0, 1, 2}, 0, std::nullopt, 2, false, true);
        ASSERT_TRUE(g);
        const BigInt order = BigInt(a) * BigInt(b) * BigInt(c);
        EXPECT_EQ(g->h, order);
        EXPECT_EQ(g->cyc, std::vector<BigInt>{order});
    }
}

}  // namespace

}  // namespace linalg_test
