// One memory budget per request: the chains that a query builds beside a group (a stabiliser
// on another base point, a subgroup, a closure) share what the group's own chain left.
#include <gtest/gtest.h>

#include "group/group.hpp"

namespace budget_test {

namespace {

TEST(ChainBudget, AStabiliserSharesTheGroupsBudget) {
    group::Group g = group::named::symmetric(40);
    // With its own budget the stabiliser of a point off the first base point is built...
    EXPECT_EQ(g.stabilizer(7).order(), BigInt(1) * g.order() / BigInt(40));
    // ...but only within what the group's chain left of the budget.
    g.chain.room = 1000;
    EXPECT_THROW((void)g.stabilizer(7), group::TooLarge);
    EXPECT_THROW((void)g.normal_closure({group::named::cyc(40, {0, 1, 2})}), group::TooLarge);
    // The first base point's stabiliser is read off the chain itself.
    EXPECT_EQ(g.stabilizer(g.chain.levels[0].base_point).order(), g.order() / BigInt(40));
}

TEST(NamedGenerators, WithoutAChain) {
    auto c = group::named::generators("cyclic", 1u << 20);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->degree, 1u << 20);
    ASSERT_EQ(c->gens.size(), 1u);
    EXPECT_EQ(c->gens[0].images[(1u << 20) - 1], 0u);
    const struct {
        const char* name;
        std::uint32_t n, degree;
        std::size_t gens;
    } cases[] = {
        {"symmetric", 1, 1, 0}, {"alternating", 2, 2, 0}, {"dihedral", 1, 2, 1}, {"dihedral", 2, 4, 2},
        {"psl2", 7, 8, 3},      {"mathieu", 24, 24, 4},   {"agl1", 5, 5, 2},
    };
    for (const auto& k : cases) {
        auto g = group::named::generators(k.name, k.n);
        ASSERT_TRUE(g.ok()) << k.name;
        EXPECT_EQ(g->degree, k.degree) << k.name;
        EXPECT_EQ(g->gens.size(), k.gens) << k.name;
    }
    EXPECT_EQ(group::named::generators("Symmetric", 3).error(), "unknown group Symmetric");
    EXPECT_EQ(group::named::generators("pgl2", 8).error(), "8 is not prime (only prime fields here)");
}

}  // namespace

}  // namespace budget_test
