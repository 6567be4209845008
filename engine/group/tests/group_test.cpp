/*
 * Tests stabiliser chains and the group queries built on them, first on small groups whose answers
 * can be worked out by hand and then against a fixture file of reference results. Short helpers
 * build permutations and groups and unwrap them at once, so malformed test input fails where it is
 * made. The chain tests look inside the levels, while the group tests compare orders, orbits,
 * blocks and series. Both fixture tests read the same file and each takes the lines that the other
 * skips. The last test sets a global interrupt flag and must clear it again.
 */
#include <gtest/gtest.h>

#include "qn_testing.hpp"

#include <set>
#include <sstream>

#include "group/group.hpp"
#include "core/interrupt.hpp"

namespace group_test {

namespace {

using group::Chain;
using group::Group;
using group::Perm;
using V = std::vector<std::uint32_t>;
using VV = std::vector<V>;

Perm P(V v) { return Perm::from_images(std::move(v)).value(); }
Perm C(std::uint32_t n, std::vector<V> cycles) { return Perm::from_cycles(n, cycles).value(); }
// The empty third argument prescribes no base points, so the chain chooses its own.
Group G(std::uint32_t n, std::vector<Perm> gens) {
    return Group::with_base(n, std::move(gens), {}).value();
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep)) out.push_back(cur);
    // getline yields no field after a final separator, so it is added here: "a;b;" splits into
    // three fields, the last one empty. Without it a fixture line with an empty last field would
    // come out one field short.
    if (!s.empty() && s.back() == sep) out.push_back("");
    return out;
}
V points(const std::string& s) {
    V v;
    for (const auto& t : split(s, ',')) v.push_back(static_cast<std::uint32_t>(std::stoul(t)));
    return v;
}
// Bars separate the lists and commas the points: "0,1|2" becomes {{0, 1}, {2}}.
VV point_lists(const std::string& s) {
    VV out;
    if (s.empty()) return out;
    for (const auto& t : split(s, '|')) out.push_back(points(t));
    return out;
}

TEST(Chain, Construction) {
    // With no generators and no prefix there are no levels. The order is then the empty product 1,
    // and a random draw returns the identity without advancing the state.
    Chain c = Chain::new_chain(4, {}, {});
    EXPECT_TRUE(c.levels.empty());
    EXPECT_EQ(c.order(), BigInt(1));
    std::uint64_t s = 0x9E3779B97F4A7C15ULL;
    EXPECT_EQ(c.random(s), Perm::identity(4));
    EXPECT_EQ(s, 0x9E3779B97F4A7C15ULL);

    // A prescribed base point gets a level even when nothing moves it. Its orbit is the point
    // alone, so it contributes a factor of 1 to the order.
    c = Chain::new_chain(5, {Perm::identity(5)}, {3});
    ASSERT_EQ(c.levels.size(), 1u);
    EXPECT_EQ(c.levels[0].orbit, V{3});
    EXPECT_EQ(c.order(), BigInt(1));

    const std::vector<Perm> s5{C(5, {{0, 1}}), C(5, {{0, 1, 2, 3, 4}})};
    c = Chain::new_chain(5, s5, {});
    EXPECT_EQ(c.order(), BigInt(120));
    EXPECT_EQ(c.levels[0].base_point, 0u);

    // A fixed prefix point keeps its one-point level ahead of the others.
    c = Chain::new_chain(6, {C(6, {{0, 1, 2}})}, {5});
    ASSERT_GE(c.levels.size(), 2u);
    EXPECT_EQ(c.levels[0].base_point, 5u);
    EXPECT_EQ(c.levels[0].orbit.size(), 1u);
    EXPECT_EQ(c.order(), BigInt(3));

    // Sifting a permutation outside the group stops where a base image leaves the orbit.
    Chain a3 = Chain::new_chain(4, {C(4, {{0, 1, 2}})}, {});
    // (0 3) sends base point 0 to 3, which is outside the orbit {0, 1, 2}, so sifting stops at
    // level 0.
    auto [res, k] = a3.sift(C(4, {{0, 3}}), 0);
    EXPECT_EQ(k, 0u);
    EXPECT_FALSE(a3.contains(C(4, {{0, 3}})));
}

TEST(Chain, RepeatsFromRunToRunAndDrawsMembers) {
    const std::vector<Perm> gens{C(9, {{0, 1, 2, 3, 4, 5, 6, 7, 8}}), C(9, {{0, 1}, {3, 5}})};
    const Chain a = Chain::new_chain(9, gens, {});
    const Chain b = Chain::new_chain(9, gens, {});
    ASSERT_EQ(a.levels.size(), b.levels.size());
    for (std::size_t i = 0; i < a.levels.size(); ++i) {
        EXPECT_EQ(a.levels[i].base_point, b.levels[i].base_point);
        EXPECT_EQ(a.levels[i].strong_gens, b.levels[i].strong_gens);
    }
    // Two separate states with equal start values: both chains must consume them in the same way
    // for the draws to stay equal.
    std::uint64_t s1 = 0x9E3779B97F4A7C15ULL, s2 = s1;
    for (int i = 0; i < 20; ++i) {
        Perm x = a.random(s1);
        EXPECT_EQ(x, b.random(s2));
        EXPECT_TRUE(a.contains(x));
    }
    // Swapping the generators may lead to a different chain, but the group and hence its order
    // stay the same.
    const Chain rev = Chain::new_chain(9, {gens[1], gens[0]}, {});
    EXPECT_EQ(rev.order(), a.order());
}

// Every chain is complete: each Schreier generator u_y s u_x^-1 of a level sifts to the
// identity through the levels below, and every level is marked as verified. The symmetric
// and alternating groups, whose chains are accepted once their order is reached, are
// checked the same way as the others.
TEST(Chain, EveryChainIsComplete) {
    // Generators for the symmetric or alternating group on n points. cycle starts as i -> i + 1
    // mod n and other as the identity.
    auto sn = [](std::uint32_t n, bool alternating) {
        V cycle(n), other(n);
        for (std::uint32_t i = 0; i < n; ++i) cycle[i] = (i + 1) % n, other[i] = i;
        if (alternating) {
            // (0 1 2) and the n-cycle (n odd) or the (n-1)-cycle on 1..n-1 (n even).
            other = {1, 2, 0};
            for (std::uint32_t i = 3; i < n; ++i) other.push_back(i);
            // An n-cycle is odd when n is even, so point 0 is taken out of it. For n = 12 this
            // fixes 0 and sends 11 to 1, leaving an 11-cycle, which is even.
            if (n % 2 == 0) cycle[0] = 0, cycle[n - 1] = 1;
        } else {
            std::swap(other[0], other[1]);
        }
        return Chain::new_chain(n, {P(cycle), P(other)}, {});
    };
    // Computed in BigInt because 33! is far beyond 64 bits.
    auto factorial = [](std::uint32_t n) {
        BigInt f(1);
        for (std::uint32_t k = 2; k <= n; ++k) f = bigint::mul_ibig(f, BigInt(std::uint64_t{k}));
        return f;
    };
    const struct {
        Chain chain;
        BigInt order;
    } cases[] = {
        {sn(12, false), factorial(12)},
        {sn(33, false), factorial(33)},
        {sn(12, true), factorial(12).div_rem(BigInt(2)).first},
        {sn(33, true), factorial(33).div_rem(BigInt(2)).first},
        {group::named::mathieu(24).value().chain, BigInt(244823040)},
        {Chain::new_chain(8, {C(8, {{0, 1, 2}}), C(8, {{4, 5}, {6, 7}})}, {}), BigInt(6)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.chain.order(), c.order);
        for (std::size_t L = 0; L < c.chain.levels.size(); ++L) {
            const auto& lv = c.chain.levels[L];
            // Both resume marks at the end of their lists mean that no pair of orbit point and
            // generator is left to check.
            EXPECT_EQ(lv.resume_orbit, lv.orbit.size());
            EXPECT_EQ(lv.resume_gens, lv.strong_gens.size());
            for (std::uint32_t y : lv.orbit)
                for (const Perm& s : lv.strong_gens) {
                    const std::uint32_t x = s[y];
                    // Read left to right, the product carries the base point to y, then to x, then
                    // back to the base point. It therefore fixes the base point of level L, which
                    // is why sifting starts at L + 1.
                    Perm sch = lv.transversal[y]->first.mul(s).mul(lv.transversal[x]->second);
                    const std::size_t k = c.chain.sift_in_place(sch, L + 1);
                    ASSERT_TRUE(k == c.chain.levels.size() && sch.is_identity()) << "level " << L;
                }
        }
    }
}

TEST(Group, ConstructorAndMembership) {
    EXPECT_EQ(Group::with_base(3, {Perm::identity(4)}, {}).error(),
              "a generator has degree 4, not 3");
    EXPECT_EQ(Group::with_base(3, {}, {3}).error(), "point 3 is outside 0..3");
    // Both arguments are bad here, which pins the order of the checks: generators before base
    // points.
    EXPECT_EQ(Group::with_base(3, {Perm::identity(4)}, {3}).error(),
              "a generator has degree 4, not 3");
    const Group t = G(3, {});
    EXPECT_EQ(t.order(), BigInt(1));
    const Group s4 = group::named::symmetric(4);
    EXPECT_FALSE(s4.contains(Perm::identity(5)));
    // A raw image list that is not a permutation is reported as a non-member rather than as an
    // error.
    EXPECT_FALSE(s4.contains(V{0, 0, 1, 2}));
    EXPECT_TRUE(s4.contains(V{3, 2, 1, 0}));
    auto e = s4.elements(24);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->size(), 24u);
    EXPECT_EQ(e->front(), Perm::identity(4));
    // The set drops duplicates, so a size of 24 shows that the listed elements are distinct.
    EXPECT_EQ((std::set<Perm>(e->begin(), e->end()).size()), 24u);
    // A limit below the order gives no list at all, not a shortened one.
    EXPECT_FALSE(s4.elements(23).has_value());
    EXPECT_EQ(G(2, {}).elements(1)->size(), 1u);
}

TEST(Group, OrbitsStabilisersAndCommutators) {
    const Group g = G(3, {C(3, {{0, 1}})});
    EXPECT_EQ(g.orbit(2), V{2});
    EXPECT_EQ(g.orbits(), (VV{{0, 1}, {2}}));
    const Group s5 = group::named::symmetric(5);
    EXPECT_EQ(s5.stabilizer(s5.chain.levels[0].base_point).order(), BigInt(24));
    // Point 3 need not be the first base point, yet its stabiliser has the same order 120 / 5 =
    // 24, because the group is transitive.
    const Group st = s5.stabilizer(3);
    EXPECT_EQ(st.order(), BigInt(24));
    EXPECT_EQ(st.orbit(3), V{3});
    EXPECT_TRUE(G(4, {C(4, {{0, 1, 2, 3}})}).is_abelian());
    EXPECT_FALSE(G(3, {C(3, {{0, 1}}), C(3, {{1, 2}})}).is_abelian());

    auto orders = [](const Group& x) {
        std::vector<BigInt> o;
        for (const Group& d : x.derived_series()) o.push_back(d.order());
        return o;
    };
    EXPECT_EQ(orders(group::named::symmetric(4)),
              (std::vector<BigInt>{BigInt(24), BigInt(12), BigInt(4), BigInt(1)}));
    // The alternating group of order 60 is its own derived subgroup, so the series ends there
    // without repeating it. Since it never reaches order 1, the group is not solvable.
    EXPECT_EQ(orders(s5), (std::vector<BigInt>{BigInt(120), BigInt(60)}));
    EXPECT_TRUE(group::named::symmetric(4).is_solvable());
    EXPECT_FALSE(s5.is_solvable());
    EXPECT_EQ(G(3, {}).derived_series().size(), 1u);
    EXPECT_TRUE(G(3, {}).is_solvable());

    const Group s4 = group::named::symmetric(4);
    // The closure of no elements is the trivial group, but it must keep the degree of the parent.
    EXPECT_EQ(s4.normal_closure({}).order(), BigInt(1));
    EXPECT_EQ(s4.normal_closure({}).degree, 4u);
    EXPECT_EQ(s4.normal_closure({C(4, {{0, 1, 2}})}).order(), BigInt(12));
    const Group s3 = group::named::symmetric(3);
    EXPECT_TRUE(s3.is_normal(G(3, {})));
    // Conjugating (0 1) in the symmetric group gives the other transpositions, so the subgroup it
    // generates is not normal.
    EXPECT_FALSE(s3.is_normal(G(3, {C(3, {{0, 1}})})));
    EXPECT_TRUE(s3.is_normal(G(3, {C(3, {{0, 1, 2}})})));
}

TEST(Group, Blocks) {
    // The reflection fixes 0 and 2 and swaps 1 and 3. With the rotation it generates the
    // symmetries of a square, whose only non-trivial blocks are the diagonals {0, 2} and {1, 3}.
    Perm refl = P({0, 3, 2, 1});
    const Group d8 = G(4, {C(4, {{0, 1, 2, 3}}), refl});
    EXPECT_EQ(d8.min_block({0, 2}), (V{0, 2}));
    EXPECT_EQ(d8.min_block({0, 1}), (V{0, 1, 2, 3}));
    EXPECT_EQ(d8.min_block({1}), V{1});
    EXPECT_EQ(d8.block_system({0, 2}), (VV{{0, 2}, {1, 3}}));
    EXPECT_EQ(d8.blocks_containing(0), (VV{{0, 2}}));
    EXPECT_FALSE(d8.is_primitive());
    EXPECT_EQ(d8.transitivity(), 1u);
    // Single points and the whole set are left out, and the smaller block comes first.
    EXPECT_EQ(group::named::cyclic(6).blocks_containing(0), (VV{{0, 3}, {0, 2, 4}}));
    // {0, 1} is not a block of this group. block_system then returns all images of the set, which
    // overlap.
    EXPECT_EQ(group::named::symmetric(3).block_system({0, 1}), (VV{{0, 1}, {0, 2}, {1, 2}}));
    EXPECT_EQ(group::named::symmetric(3).block_system({}), (VV{{}}));
    EXPECT_TRUE(group::named::cyclic(7).blocks_containing(0).empty());
    // The 12-subsets of 24 points are far too many to list: refused, not exhausted memory.
    V half;
    for (std::uint32_t i = 0; i < 12; ++i) half.push_back(i);
    // There are 2704156 such subsets.
    EXPECT_THROW(group::named::symmetric(24).block_system(half), group::TooLarge);
    EXPECT_TRUE(group::named::cyclic(7).is_primitive());
    EXPECT_TRUE(G(0, {}).is_primitive());
    EXPECT_TRUE(G(1, {}).is_primitive());
    // This group fixes point 2, and an intransitive group does not count as primitive.
    EXPECT_FALSE(G(3, {C(3, {{0, 1}})}).is_primitive());
    EXPECT_EQ(group::named::symmetric(4).transitivity(), 4u);
    EXPECT_EQ(group::named::alternating(4).transitivity(), 2u);
    EXPECT_EQ(group::named::cyclic(5).transitivity(), 1u);
    // Transitivity 0 means not even transitive: the trivial group cannot move 0 to 1.
    EXPECT_EQ(G(2, {}).transitivity(), 0u);
    EXPECT_EQ(G(0, {}).transitivity(), 0u);
}

TEST(Named, OrdersMessagesAndRoots) {
    using namespace group::named;
    // The least primitive root is expected: modulo 7, 2 has order 3 because 2^3 = 8 = 1, so 3 is
    // the first.
    EXPECT_EQ(primitive_root(7), 3u);
    EXPECT_EQ(primitive_root(23), 5u);
    EXPECT_EQ(primitive_root(2), 1u);
    for (std::uint32_t p : {0u, 1u, 9u}) EXPECT_EQ(agl1(p).error(), std::to_string(p) + " is not prime");
    EXPECT_EQ(pl2(9, true).error(), "9 is not prime (only prime fields here)");
    EXPECT_EQ(mathieu(10).error(), "there is no Mathieu group M10");
    EXPECT_EQ(mathieu(22).value().degree, 22u);
    // The small dihedral cases act on 2n points, so n = 2 gives degree 4 and n = 1 gives degree 2.
    EXPECT_EQ(dihedral(2).degree, 4u);
    EXPECT_EQ(dihedral(1).degree, 2u);
    EXPECT_EQ(dihedral(0).order(), BigInt(2));
    EXPECT_EQ(pl2(2, false).value().order(), BigInt(6));
    EXPECT_EQ(pl2(2, true).value().degree, 3u);
    for (std::uint32_t n : {0u, 1u}) EXPECT_TRUE(symmetric(n).gens.empty());
    for (std::uint32_t n : {0u, 1u, 2u}) EXPECT_TRUE(alternating(n).gens.empty());
    EXPECT_TRUE(cyclic(1).gens.empty());
    EXPECT_EQ(alternating(2).degree, 2u);
    EXPECT_THROW(symmetric(4000000000u), group::TooLarge);
}

TEST(Named, AgreeWithGap) {
    int seen = 0;
    for (const std::string& line : qn_testing::fixture_lines("engine/group/tests/data/groups_gap.txt")) {
        // Fields after the tag are the family, its parameter and the expected order in decimal.
        auto f = split(line, ';');
        if (f[0] != "named") continue;
        ++seen;
        const std::uint32_t n = std::stoul(f[2]);
        const auto expect = BigInt::from_str(f[3]).value();
        using namespace group::named;
        Group g;
        if (f[1] == "symmetric") g = symmetric(n);
        else if (f[1] == "alternating") g = alternating(n);
        else if (f[1] == "cyclic") g = cyclic(n);
        else if (f[1] == "dihedral") g = dihedral(n);
        else if (f[1] == "agl1") g = agl1(n).value();
        else if (f[1] == "psl2") g = pl2(n, false).value();
        else if (f[1] == "pgl2") g = pl2(n, true).value();
        else g = mathieu(n).value();
        EXPECT_EQ(g.order(), expect) << line;
    }
    // The exact count makes the test fail if fixture lines are lost or skipped.
    EXPECT_EQ(seen, 74);
}

TEST(Group, AgreesWithGap) {
    int seen = 0;
    for (const std::string& line : qn_testing::fixture_lines("engine/group/tests/data/groups_gap.txt")) {
        // The 14 fields are name, degree, generators, order, orbits, primitivity, transitivity,
        // blocks through 0, derived series orders, an element and the order of its normal closure,
        // a known member, and a permutation with its expected membership.
        auto f = split(line, ';');
        if (f[0] == "named") continue;
        ASSERT_EQ(f.size(), 14u) << line;
        ++seen;
        const std::uint32_t n = std::stoul(f[1]);
        std::vector<Perm> gens;
        for (const auto& g : point_lists(f[2])) gens.push_back(P(g));
        const Group g = G(n, gens);
        EXPECT_EQ(g.order(), BigInt::from_str(f[3]).value()) << f[0];
        EXPECT_EQ(g.orbits(), point_lists(f[4])) << f[0];
        EXPECT_EQ(g.is_primitive(), f[5] == "true") << f[0];
        EXPECT_EQ(g.transitivity(), std::stoul(f[6])) << f[0];
        // Blocks are compared only for transitive groups.
        if (g.orbit(0).size() == n) {
            EXPECT_EQ(g.blocks_containing(0), point_lists(f[7])) << f[0];
            // The block system of each block through 0 partitions the points.
            for (const auto& b : g.blocks_containing(0)) {
                // The images of a block cover every point of a transitive group, so a total of
                // exactly n means that no two of them overlap.
                std::size_t covered = 0;
                for (const auto& c : g.block_system(b)) covered += c.size();
                EXPECT_EQ(covered, n) << f[0];
            }
        }
        std::string ds;
        for (const Group& d : g.derived_series()) ds += (ds.empty() ? "" : ",") + d.order().to_string();
        EXPECT_EQ(ds, f[8]) << f[0];
        EXPECT_EQ(g.normal_closure({P(points(f[9]))}).order(), BigInt::from_str(f[10]).value())
            << f[0];
        EXPECT_TRUE(g.contains(points(f[11]))) << f[0];
        EXPECT_EQ(g.contains(points(f[12])), f[13] == "true") << f[0];
        // Orbit-stabiliser theorem: the stabiliser's order times the orbit's length is the group's
        // order, as in 6 * 4 = 24 for the symmetric group on 4 points.
        EXPECT_EQ(bigint::mul_ibig(g.stabilizer(n - 1).order(),
                                   BigInt(static_cast<std::uint64_t>(g.orbit(n - 1).size()))),
                  g.order())
            << f[0];
    }
    EXPECT_EQ(seen, 31);
}

TEST(Group, InterruptStopsAChain) {
    // The flag is global, so it has to be cleared below or chains built by later tests would throw
    // as well. EXPECT_THROW carries on after a failure, so the reset is still reached.
    interrupt::REQUESTED = true;
    EXPECT_THROW(group::named::symmetric(8), interrupt::Interrupted);
    interrupt::REQUESTED = false;
}

}  // namespace

}  // namespace group_test
