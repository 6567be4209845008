/*
 * Checks the sparse elimination and the spaces built from a Presentation modulo a prime. Pivots
 * express some generators through the free ones, and extend turns one value per free generator
 * into values on all generators, which must satisfy the relations.
 */
#include "modsym/space.hpp"

#include <gtest/gtest.h>

namespace space_test {

namespace {

using modsym::Presentation;
using modsym::Space;
using modsym::linalg::PivotRow;
using modsym::linalg::sparse_echelon;

TEST(SparseEchelon, DropsDependentRows) {
    // x0 + x1 stays, x0 + 2*x1 leaves x1, and the third row reduces to zero; the first row keeps
    // its column 1 entry.
    const auto e = sparse_echelon({{{0, 1}, {1, 1}}, {{0, 1}, {1, 2}}, {{1, 1}}}, 2, 7);
    EXPECT_EQ(e.rows, (std::vector<PivotRow>{{0, {{1, 1}}}, {1, {}}}));
    EXPECT_EQ(e.pivot, (std::vector<std::int32_t>{0, 1}));
}

TEST(Space, LevelElevenAndItsExtension) {
    const Presentation pr(11);
    const Space s(pr, 67108859);
    EXPECT_EQ(s.pivots, (std::vector<PivotRow>{{1, {{2, 2}}}}));
    EXPECT_EQ(s.free, (std::vector<std::uint32_t>{0, 2}));
    // Generator 1 is -2 times generator 2: -14 mod 67108859 = 67108845.
    EXPECT_EQ(s.extend({5, 7}), (std::vector<std::uint64_t>{5, 67108845, 7}));
}

TEST(Space, DimensionDependsOnSmallPrimes) {
    const Presentation pr(37);
    ASSERT_EQ(pr.ngens, 9u);
    for (std::uint64_t p : {101, 67108859}) {
        const Space s(pr, p);
        EXPECT_EQ(s.pivots.size(), 6u);
        EXPECT_EQ(s.free, (std::vector<std::uint32_t>{0, 6, 8})) << p;
    }
    // Modulo 3 the rank drops by one: 5 pivots + 4 free = 9 generators, against 6 + 3 above.
    const Space s3(pr, 3);
    EXPECT_EQ(s3.pivots.size(), 5u);
    EXPECT_EQ(s3.free, (std::vector<std::uint32_t>{0, 6, 7, 8}));
}

TEST(Space, LevelOneIsZero) {
    const Space s(Presentation(1), 67108859);
    EXPECT_TRUE(s.free.empty());
    EXPECT_TRUE(s.pivots.empty());
    EXPECT_TRUE(s.extend({}).empty());
}

// Every extended vector vanishes on every relation row.
TEST(Space, ExtensionsSatisfyTheRelations) {
    const std::uint64_t p = 1000003;
    const Presentation pr(360);
    const Space s(pr, p);
    std::vector<std::uint64_t> values(s.dim());
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = (i * 7919 + 13) % p;
    const auto w = s.extend(values);
    for (const auto& r : pr.relations) {
        std::int64_t sum = 0;
        // The remainder can be negative on the way, yet a multiple of p still ends at 0.
        for (const auto& e : r.view()) sum = (sum + e.coefficient * static_cast<std::int64_t>(w[e.generator])) % std::int64_t(p);
        ASSERT_EQ(sum, 0);
    }
}

}  // namespace

}  // namespace space_test
