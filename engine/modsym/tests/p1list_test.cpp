/*
 * Checks the list of points of the projective line over Z/N, first against explicit lists and the
 * count psi(N), then through index lookups. Scaling a pair (c, d) by a unit mod N does not change
 * its point, so index and normalize_with_scalar must agree on one listed representative. The last
 * test ties the two together for all pairs mod 60.
 */
#include "modsym/p1list.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "core/error.hpp"

namespace p1list_test {

namespace {

using modsym::P1List;
using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

TEST(P1List, ListsThePointsInOrder) {
    EXPECT_EQ(P1List(1).elements, (Pairs{{0, 1}}));
    EXPECT_EQ(P1List(4).elements, (Pairs{{0, 1}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 1}}));
    Pairs twelve{{0, 1}};
    for (std::uint32_t d = 0; d < 12; ++d) twelve.emplace_back(1, d);
    // For c = 2, 3, 4 and 6 just the smallest d of each class is listed; with (0, 1) and the
    // twelve (1, d) this makes 1 + 12 + 11 = 24 points.
    Pairs rest{{2, 1}, {2, 3}, {2, 5}, {3, 1}, {3, 2}, {3, 4}, {3, 7}, {4, 1}, {4, 3}, {4, 5}, {6, 1}};
    twelve.insert(twelve.end(), rest.begin(), rest.end());
    EXPECT_EQ(P1List(12).elements, twelve);
    const P1List l25(25);
    ASSERT_EQ(l25.size(), 30u);
    EXPECT_EQ(Pairs(l25.elements.end() - 4, l25.elements.end()), (Pairs{{5, 1}, {5, 2}, {5, 3}, {5, 4}}));
}

TEST(P1List, SizeIsPsiOfN) {
    for (std::uint64_t n : {1, 2, 11, 12, 64, 97, 210, 360, 1024, 5077})
        EXPECT_EQ(P1List(n).size(), modsym::p1::psi(n)) << n;
    EXPECT_EQ(modsym::p1::psi(12), 24u);
}

TEST(P1List, IndexReducesAnyPair) {
    const P1List l(12);
    // Negative entries count mod 12: (-1, 2) times -1 is (1, -2) = (1, 10), at index 1 + 10 = 11.
    const struct { std::int64_t c, d; std::uint32_t index; } cases[] = {
        {0, 5, 0}, {5, 1, 6}, {2, 3, 14}, {3, 4, 18}, {4, 3, 21}, {6, 1, 23}, {6, 5, 23}, {-1, 2, 11}, {9, -4, 18},
    };
    for (const auto& c : cases) EXPECT_EQ(l.index(c.c, c.d), c.index) << c.c << "," << c.d;
    EXPECT_EQ(P1List(1).index(-7, 12345), 0u);
    EXPECT_EQ(P1List(4).index(2, 3), 5u);
    // gcd(2, 2, 4) = 2, so the pair is no point and index panics instead of returning a position.
    EXPECT_THROW(P1List(4).index(2, 2), qn::Panic);
    EXPECT_THROW(P1List(0), qn::Panic);
}

// Every point indexes to itself, and scaling by any unit keeps the index.
TEST(P1List, IndexIsInvariantUnderUnits) {
    for (std::uint64_t n : {18, 36, 60, 98}) {
        const P1List l(n);
        for (std::uint32_t i = 0; i < l.size(); ++i) {
            const auto [c, d] = l.elements[i];
            ASSERT_EQ(l.index(c, d), i);
            for (std::uint64_t u = 1; u < n; ++u) {
                if (std::gcd(u, n) != 1) continue;
                // The products go in unreduced, so index has to reduce them mod n itself.
                ASSERT_EQ(l.index(static_cast<std::int64_t>(c * u), static_cast<std::int64_t>(d * u)), i)
                    << "N=" << n << " point " << i << " unit " << u;
            }
        }
    }
}

TEST(P1List, NormalizeWithScalar) {
    using modsym::p1::Normalized;
    using modsym::p1::normalize_with_scalar;
    // expected holds c, d and lambda. For (9, 8) both units 7 and 11 take 9 to 3 mod 12, giving d
    // = 56 = 8 or d = 88 = 4; the smaller d wins, hence {3, 4, 11}.
    const struct { std::uint64_t c, d; Normalized expected; } cases[] = {
        {0, 5, {0, 1, 5}}, {5, 1, {1, 5, 5}}, {11, 2, {1, 10, 11}}, {9, 8, {3, 4, 11}}, {10, 3, {2, 3, 5}},
        {6, 5, {6, 1, 5}},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_with_scalar(12, c.c, c.d), c.expected) << c.c << "," << c.d;
    EXPECT_EQ(normalize_with_scalar(12, 2, 2), std::nullopt);
    EXPECT_EQ(normalize_with_scalar(1, 3, 4), (Normalized{0, 1, 0}));
    // The scalar carries the pair to its normal form, which is the listed point.
    const P1List l(60);
    for (std::uint64_t c = 0; c < 60; ++c)
        for (std::uint64_t d = 0; d < 60; ++d) {
            const auto nf = normalize_with_scalar(60, c, d);
            if (std::gcd(std::gcd(c, d), std::uint64_t{60}) != 1) {
                EXPECT_FALSE(nf);
                continue;
            }
            ASSERT_TRUE(nf);
            EXPECT_EQ(nf->lambda * c % 60, nf->c);
            EXPECT_EQ(nf->lambda * d % 60, nf->d);
            EXPECT_EQ(l.elements[l.index(c, d)], std::make_pair(std::uint32_t(nf->c), std::uint32_t(nf->d)));
        }
}

}  // namespace

}  // namespace p1list_test
