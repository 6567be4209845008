// Frobenius-fixed cosets against a brute-force listing, Sylow representatives and the
// centraliser orders.
#include <gtest/gtest.h>

#include <set>

#include "galois/cosets.hpp"
#include "galois/invariant.hpp"
#include "galois/tables.hpp"

namespace cosets_test {

using namespace galois;
using group::Perm;

namespace {

Perm P(std::vector<std::uint32_t> v) { return Perm::from_images(std::move(v)).value(); }
Perm named_cycle(std::uint32_t n) {
    std::vector<std::uint32_t> v(n);
    for (std::uint32_t i = 0; i < n; ++i) v[i] = (i + 1) % n;
    return P(v);
}
// Returns bare images, not a Perm, and needs n of at least 2 for the swap.
std::vector<std::uint32_t> transposition(std::uint32_t n) {
    std::vector<std::uint32_t> v(n);
    for (std::uint32_t i = 0; i < n; ++i) v[i] = i;
    std::swap(v[0], v[1]);
    return v;
}
group::Group grp(std::uint32_t n, std::vector<Perm> gens) { return group::Group::with_base(n, std::move(gens), {}).value(); }

// A cycle of even length is an odd permutation, so the parity is that of the number of such
// cycles: type [3, 2] is odd, [2, 2, 1] is even.
bool odd(const Perm& g) {
    std::size_t e = 0;
    for (auto l : g.cycle_type()) e += l % 2 == 0;
    return e % 2 == 1;
}

// Every sigma-fixed coset of H in S_n (A_n), by listing all of S_n.
std::set<Perm> brute(std::uint32_t n, bool alt, const group::Group& h, const Perm& sigma) {
    // The n-cycle and the swap of 0 and 1 generate all of S_n; for n = 6 that is 720 elements,
    // well under the limit below.
    const auto S = grp(n, {named_cycle(n), P(transposition(n))});
    std::set<Perm> out;
    const auto all = S.elements(1000000).value();
    for (const auto& g : all) {
        if (alt && odd(g)) continue;
        // A coset is fixed by sigma exactly when sigma conjugated by its representative lies in H.
        // Members of one coset share a canonical entry, so the set counts cosets, not elements.
        if (h.contains(conjf(sigma, g))) out.insert(canonical(g, h.chain.levels));
    }
    return out;
}

}  // namespace

TEST(Cosets, SmallFunctions) {
    EXPECT_EQ(cycles_with_fixed(Perm::identity(3)), (std::vector<std::vector<std::uint32_t>>{{0}, {1}, {2}}));
    EXPECT_EQ(cycles_with_fixed(P({1, 2, 0})), (std::vector<std::vector<std::uint32_t>>{{0, 1, 2}}));
    // A type with c cycles of length m contributes m^c c!, which is 3 * 2! = 6 here and 2^2 * 2! =
    // 8 for two 2-cycles.
    EXPECT_EQ(centralizer_order({3, 1, 1}), 6.0);
    EXPECT_EQ(centralizer_order({2, 2}), 8.0);
    EXPECT_EQ(centralizer_order({1, 1, 1, 1}), 24.0);
    EXPECT_EQ(centralizer_order({}), 1.0);
}

TEST(Cosets, SylowRepresentatives) {
    // The second generator is i -> 2i + 1 modulo 5, so the group consists of the 20 affine maps ai
    // + b with a non-zero.
    const auto F20 = grp(5, {P({1, 2, 3, 4, 0}), P({1, 3, 0, 2, 4})});
    EXPECT_FALSE(sylow_reps(F20, Perm::identity(5)));
    EXPECT_FALSE(sylow_reps(F20, P({1, 2, 0, 4, 3})));  // [3, 2]
    EXPECT_FALSE(sylow_reps(F20, P({1, 2, 3, 0, 4})));  // a 4-cycle
    const auto r = sylow_reps(F20, P({2, 3, 4, 0, 1}));
    ASSERT_TRUE(r);
    // The order-5 subgroup of F20 is normal and so unique, and its four non-identity elements are
    // all the 5-cycles of F20.
    ASSERT_EQ(r->size(), 4u);
    for (const auto& y : *r) {
        EXPECT_EQ(y.cycle_type(), std::vector<std::size_t>{5});
        EXPECT_TRUE(F20.contains(y));
    }
    const auto again = sylow_reps(F20, P({2, 3, 4, 0, 1}));
    ASSERT_TRUE(again);
    EXPECT_TRUE(*again == *r);
    // 3^2 divides |S3 x S3| = 36: no Sylow route.
    const auto S3S3 = grp(6, {P({1, 2, 0, 3, 4, 5}), P({1, 0, 2, 3, 4, 5}), P({0, 1, 2, 4, 5, 3}), P({0, 1, 2, 4, 3, 5})});
    EXPECT_FALSE(sylow_reps(S3S3, P({1, 2, 0, 3, 4, 5})));
}

TEST(Cosets, FixedCosetsMatchAListingOfAllCosets) {
    const auto F20 = grp(5, {P({1, 2, 3, 4, 0}), P({1, 3, 0, 2, 4})});
    const auto& t6 = tables::transitive_groups(6);
    const auto PGL25 = grp(6, t6[13].gens);   // 6T14, order 120
    const auto A4 = grp(6, t6[3].gens);       // 6T4, order 12
    const struct {
        const group::Group& h;
        Perm sigma;
        bool alt;
    } cases[] = {
        {F20, P({2, 3, 4, 0, 1}), false},       // Sylow route
        {F20, Perm::identity(5), false},        // all elements of H
        {F20, P({1, 0, 3, 2, 4}), true},
        {F20, P({1, 2, 0, 4, 3}), false},       // order 6: a prime-order power
        {PGL25, P({1, 2, 3, 4, 5, 0}), false},
        {PGL25, P({1, 2, 0, 4, 5, 3}), true},
        {A4, P({1, 0, 3, 2, 5, 4}), false},
        {A4, Perm::identity(6), true},
    };
    for (const auto& c : cases) {
        const std::uint32_t n = c.sigma.degree();
        SCOPED_TRACE(group::format_images(c.sigma.images) + " deg " + std::to_string(c.h.degree));
        auto got = fixed_cosets_sym(n, c.alt, c.h, c.sigma);
        ASSERT_TRUE(got);
        const std::set<Perm> gs(got->begin(), got->end());
        // A set would hide repeated cosets, so the sizes are compared before the contents.
        EXPECT_EQ(gs.size(), got->size());
        // For the identity every coset is fixed: 120 / 20 = 6 for F20, and 360 / 12 = 30 for A4 in
        // A_6.
        EXPECT_EQ(gs, brute(n, c.alt, c.h, c.sigma)) << group::format_images(c.sigma.images);
    }
}

}  // namespace cosets_test
