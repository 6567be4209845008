/*
 * Checks how modular symbols are presented by generators and relations at levels 1, 2, 11 and
 * 2310. Each symbol has a class whose sign can be ZERO, which removes it, and a relation row that
 * may be empty. The small levels are pinned by hand, and the large one is built twice to show that
 * threads do not change it.
 */
#include "modsym/manin.hpp"
#include "core/parallel.hpp"

#include <gtest/gtest.h>

namespace manin_test {

namespace {

using modsym::Presentation;
using modsym::RelationEntry;
using Row = std::vector<RelationEntry>;

// Copies the view into a vector, which has the equality that the tests need.
Row row(const Presentation& pr, std::size_t i) {
    const auto v = pr.relations[i].view();
    return Row(v.begin(), v.end());
}

TEST(Presentation, LevelOneKillsItsOnlySymbol) {
    const Presentation pr(1);
    ASSERT_EQ(pr.classes.size(), 1u);
    EXPECT_EQ(pr.classes[0].sign, modsym::ZERO);
    EXPECT_EQ(pr.ngens, 0u);
    EXPECT_TRUE(row(pr, 0).empty());
}

TEST(Presentation, LevelTwo) {
    const Presentation pr(2);
    ASSERT_EQ(pr.ngens, 1u);
    EXPECT_EQ(pr.generators[0].symbol, 0u);
    EXPECT_EQ(pr.generators[0].sign, modsym::MINUS);
    EXPECT_EQ(pr.classes[0].sign, modsym::MINUS);   // (0 : 1)
    EXPECT_EQ(pr.classes[1].sign, modsym::PLUS);    // (1 : 0)
    EXPECT_EQ(pr.classes[2].sign, modsym::ZERO);    // (1 : 1)
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(row(pr, i).empty());
}

TEST(Presentation, LevelEleven) {
    const Presentation pr(11);
    ASSERT_EQ(pr.ngens, 3u);
    const std::pair<std::uint32_t, std::uint8_t> gens[] = {{0, 1}, {3, 1}, {4, 0}};
    for (int g = 0; g < 3; ++g) {
        EXPECT_EQ(pr.generators[g].symbol, gens[g].first);
        EXPECT_EQ(pr.generators[g].sign, gens[g].second);
    }
    EXPECT_EQ(pr.classes[2].sign, modsym::ZERO);
    EXPECT_EQ(pr.classes[11].sign, modsym::ZERO);
    EXPECT_EQ(row(pr, 3), (Row{{1, -1}, {2, -2}}));
    // Index 2 comes before index 1 here, so the comparison also fixes the order of entries within
    // a row.
    EXPECT_EQ(row(pr, 4), (Row{{2, 2}, {1, 1}}));
    for (std::size_t i = 0; i < 12; ++i) {
        const bool nonempty = i == 3 || i == 4 || i == 5 || i == 7 || i == 8 || i == 9;
        EXPECT_EQ(!row(pr, i).empty(), nonempty) << i;
    }
}

TEST(Presentation, IndependentOfThreadCount) {
    auto build = [](int threads) {
        return qn::run_in_pool(threads, [] { return Presentation(2310); });
    };
    const Presentation one = build(1), eight = build(8);
    ASSERT_EQ(one.ngens, eight.ngens);
    // ASSERT stops at the first differing row, so one bad build does not print thousands of
    // failures.
    for (std::size_t i = 0; i < one.relations.size(); ++i) ASSERT_EQ(row(one, i), row(eight, i)) << i;
}

}  // namespace

}  // namespace manin_test
