// Relative invariants: the actions, orbits, canonical cosets, seeds and the search.
#include <gtest/gtest.h>

#include "galois/invariant.hpp"

namespace invariant_test {

using namespace galois;

namespace {

Perm P(std::vector<std::uint32_t> v) { return Perm::from_images(std::move(v)).value(); }
using F = LinearForm;

group::Group grp(std::uint32_t n, std::vector<Perm> gens) { return group::Group::with_base(n, std::move(gens), {}).value(); }

}  // namespace

TEST(Invariant, Actions) {
    // (0 1 2): the form x0 - x2 maps to x1 - x0, exchanged to x0 - x1 with the flag.
    const Perm c = P({1, 2, 0});
    auto [one, f1] = act_atoms({F{{0}, {2}}}, c);
    EXPECT_EQ(one, (std::vector<F>{F{{0}, {1}}}));
    EXPECT_TRUE(f1);
    // Two exchanges cancel; the list comes back sorted.
    auto [two, f2] = act_atoms({F{{0}, {2}}, F{{1}, {2}}}, P({2, 1, 0}));
    EXPECT_EQ(two, (std::vector<F>{F{{0}, {1}}, F{{0}, {2}}}));
    EXPECT_FALSE(f2);
    EXPECT_EQ(act({{0, 2}, {2, 1}}, c), (Monomial{{0, 1}, {1, 2}}));
    EXPECT_EQ(conjf(P({1, 0, 2}), Perm::identity(3)), P({1, 0, 2}));
    EXPECT_EQ(conjf(P({1, 0, 2}), P({0, 2, 1})), P({2, 1, 0}));
}

TEST(Invariant, OrbitLimits) {
    const std::vector<Perm> c4{P({1, 2, 3, 0})};
    const Monomial m{{0, 2}};
    auto [ex3, o3] = orbit(m, c4, 3);
    EXPECT_TRUE(ex3);
    EXPECT_EQ(o3.size(), 3u);
    auto [ex4, o4] = orbit(m, c4, 4);
    EXPECT_FALSE(ex4);
    EXPECT_EQ(o4.size(), 4u);
    EXPECT_EQ(orbit(m, {}).second, std::vector<Monomial>{m});
}

TEST(Invariant, CanonicalCosets) {
    // For every h in H and p in S4, h p and p have the same representative; distinct cosets
    // have distinct representatives, so there are [S4 : H] of them.
    const auto H = grp(4, {P({1, 0, 3, 2}), P({2, 3, 0, 1}), P({1, 0, 2, 3})});  // D(4)
    const auto S = grp(4, {P({1, 2, 3, 0}), P({1, 0, 2, 3})});
    const auto all = S.elements(100).value();
    const auto hs = H.elements(100).value();
    std::set<Perm> reps;
    for (const auto& p : all) {
        const Perm r = canonical(p, H.chain.levels);
        for (const auto& h : hs) EXPECT_EQ(canonical(h.mul(p), H.chain.levels), r);
        reps.insert(r);
    }
    EXPECT_EQ(reps.size(), 3u);
    const auto trivial = grp(4, {});
    EXPECT_EQ(canonical(P({3, 1, 0, 2}), trivial.chain.levels), P({3, 1, 0, 2}));
}

TEST(Invariant, Seeds) {
    const auto D5 = grp(5, {P({1, 2, 3, 4, 0}), P({3, 2, 1, 0, 4})});
    auto m = Invariant::rebuild("m 1^2 2^1 3^1", D5.gens);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->degree, 4u);
    EXPECT_EQ(m->max_exponent, 2);
    EXPECT_EQ(m->terms.size(), orbit({{0, 2}, {1, 1}, {2, 1}}, D5.gens).second.size());
    auto p = Invariant::rebuild("p 2/1", D5.gens);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->seed_forms, (std::vector<F>{F{{0}, {1}}}));
    EXPECT_EQ(p->max_exponent, 1);
    EXPECT_EQ(p->degree, p->forms.size());
    const auto D4 = grp(4, {P({1, 0, 3, 2}), P({2, 3, 0, 1}), P({1, 0, 2, 3})});
    auto two = Invariant::rebuild("p 1/2 1.2/3.4", D4.gens);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->seed_forms, (std::vector<F>{F{{0}, {1}}, F{{0, 1}, {2, 3}}}));
    EXPECT_EQ(two->forms.back(), (F{{0, 1}, {2, 3}}));
    for (const char* bad : {"", "m", "m 12", "p 12", "q 1^1", "mm 1^1", "m 1^256", "p 1/", "m 1^1 x^2"})
        EXPECT_FALSE(Invariant::rebuild(bad, D5.gens)) << bad;
    auto empty = Invariant::rebuild("p", D5.gens);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->terms.empty() && empty->forms.empty());
}

TEST(Invariant, SearchPieces) {
    const auto pats = exponent_patterns(5);
    const std::vector<std::vector<std::uint8_t>> want5{{1, 1}, {2, 1}, {1, 1, 1}, {2, 1, 1},
                                                      {1, 1, 1, 1}, {2, 1, 1, 1}, {3, 2, 1}, {4, 3, 2, 1}};
    EXPECT_EQ(pats, want5);
    EXPECT_TRUE(exponent_patterns(2).empty());
    EXPECT_EQ(placements(5, {1, 1}).size(), 10u);
    EXPECT_EQ(placements(5, {2, 1}).size(), 20u);
    EXPECT_EQ(placements(23, {1, 1, 1, 1, 1}).size(), 20000u);  // C(23,5) = 33649, cut
    // The search separates A4 in S4 by the product of differences (sign-invariant under A4
    // only), and C4 in D4.
    const auto S4 = grp(4, {P({1, 2, 3, 0}), P({1, 0, 2, 3})});
    const auto A4 = grp(4, {P({1, 2, 0, 3}), P({0, 2, 3, 1})});
    const Invariant a = find_invariant(4, S4, A4);
    ASSERT_TRUE(a.is_product());
    EXPECT_EQ(a.forms.size(), 6u);
    // The cache returns equal invariants for equal keys.
    const Invariant t1 = table_invariant(6, 15, 0), t2 = table_invariant(6, 15, 0);
    EXPECT_EQ(t1.terms, t2.terms);
    EXPECT_EQ(t1.forms, t2.forms);
}

}  // namespace invariant_test
