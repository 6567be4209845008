// Cyclotomic polynomials (PARI/GP polcyclo) and the Galois exponents of Q(zeta_m).
#include <gtest/gtest.h>

#include <vector>

#include "dirichlet/cyclotomic.hpp"

namespace {

using dirichlet::cyclotomic_poly;

// For m = 6 the series is cut at degree 2. Multiplying by x^6 - 1 and x - 1 and dividing by x^3 -
// 1 and x^2 - 1 leaves 1, -1, 1.
TEST(CycloPoly, SmallOrders) {
    auto ints = [](std::uint64_t m) {
        std::vector<long long> out;
        for (__int128 c : cyclotomic_poly(m)) out.push_back(static_cast<long long>(c));
        return out;
    };
    using L = std::vector<long long>;
    EXPECT_EQ(ints(0), L{1});
    EXPECT_EQ(ints(1), (L{-1, 1}));
    EXPECT_EQ(ints(2), (L{1, 1}));
    EXPECT_EQ(ints(4), (L{1, 0, 1}));
    EXPECT_EQ(ints(5), (L{1, 1, 1, 1, 1}));
    EXPECT_EQ(ints(6), (L{1, -1, 1}));
    EXPECT_EQ(ints(12), (L{1, 0, -1, 0, 1}));
    // Phi_105 is the first with a coefficient -2 (at x^7 and x^41).
    const L p105 = ints(105);
    // phi(105) = 2 * 4 * 6 = 48 gives 49 coefficients; the assertion stops the test before the
    // indexing below could run out of range.
    ASSERT_EQ(p105.size(), 49u);
    EXPECT_EQ(p105[7], -2);
    EXPECT_EQ(p105[41], -2);
}

TEST(GaloisExponents, UnitsModuloM) {
    using V = std::vector<std::uint64_t>;
    EXPECT_TRUE(dirichlet::galois_exponents(0).empty());
    // gcd(0, 1) = 1 admits 0 for m = 1, while gcd(0, 0) = 0 keeps the list empty for m = 0.
    EXPECT_EQ(dirichlet::galois_exponents(1), V{0});
    EXPECT_EQ(dirichlet::galois_exponents(2), V{1});
    EXPECT_EQ(dirichlet::galois_exponents(12), (V{1, 5, 7, 11}));
    EXPECT_EQ(dirichlet::galois_exponents(105).size(), 48u);
}

}  // namespace
