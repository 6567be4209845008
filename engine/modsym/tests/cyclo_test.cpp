// Reconstruction tools: symmetric CRT lift, inversion modulo a prime and root-bound
// coefficients.
#include "modsym/cyclo.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace cyclo_test {

namespace {

using namespace modsym::general_exact;
using V = std::vector<std::uint64_t>;

TEST(CycloCrt, SymmetricLift) {
    const std::vector<ResidueTable> seven{{7, {{3}}}}, seven5{{7, {{5}}}};
    EXPECT_EQ(crt(seven, 0, 1)[0][0], BigInt(3));
    // Residues above floor(7 / 2) = 3 wrap to the negative side, so 3 stays while 5 becomes 5 - 7
    // = -2.
    EXPECT_EQ(crt(seven5, 0, 1)[0][0], BigInt(-2));
    const std::vector<ResidueTable> two{{3, {{2}}}, {5, {{3}}}};
    EXPECT_EQ(crt(two, 0, 1)[0][0], BigInt(-7));   // 8 > floor(15 / 2)
    // With no tables the result still has deg + 1 = 2 rows of 2 columns, all zero.
    EXPECT_EQ(crt({}, 1, 2), (std::vector<std::vector<BigInt>>(2, std::vector<BigInt>(2, BigInt(0)))));
    EXPECT_THROW(crt(seven, 0, 0), qn::Panic);
    EXPECT_THROW(crt(seven, 1, 1), qn::Panic);   // a table shorter than deg + 1 rows
    // A table of values around +-2^80 over five primes below 2^31.
    const V ps{2147483647, 2147483629, 2147483587, 2147483579, 2147483563};
    // The five primes multiply to nearly 2^155, so values of size 2^80 lie well inside half the
    // modulus and lift uniquely.
    const BigInt big = BigInt(1) << 80;
    const std::vector<BigInt> values{big + BigInt(12345), -big, BigInt(-1), BigInt(0)};
    std::vector<ResidueTable> tables;
    for (std::uint64_t p : ps) {
        std::vector<V> rows(2, V(2));
        // Entry e sits at row e / 2, column e % 2. The floor remainder is never negative, so -1 is
        // stored as p - 1.
        for (std::size_t e = 0; e < 4; ++e) rows[e / 2][e % 2] = values[e].mod_floor(BigInt(p)).to_u64().value();
        tables.emplace_back(p, rows);
    }
    const auto lifted = crt(tables, 1, 2);
    for (std::size_t e = 0; e < 4; ++e) EXPECT_EQ(lifted[e / 2][e % 2], values[e]);
}

TEST(CycloInvertMod, SwapsAndSingular) {
    // The zero in the top left corner forces a row exchange before elimination can start.
    EXPECT_EQ(invert_mod({{0, 1}, {1, 0}}, 7), (std::vector<V>{{0, 1}, {1, 0}}));
    EXPECT_FALSE(invert_mod({{2, 4}, {1, 2}}, 7).has_value());
    // An empty matrix counts as invertible, unlike the singular one above, which gives no value.
    EXPECT_EQ(invert_mod({}, 7), std::vector<V>{});
    // The determinant is -24 + 40 - 15 = 1, so an inverse exists modulo every prime.
    const std::vector<V> m{{1, 2, 3}, {0, 1, 4}, {5, 6, 0}};
    const auto inv = invert_mod(m, 101).value();
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) {
            std::uint64_t s = 0;
            for (std::size_t t = 0; t < 3; ++t) s += m[i][t] * inv[t][j];
            EXPECT_EQ(s % 101, i == j ? 1u : 0u);
        }
}

TEST(CycloEmbeddingBounds, ElementarySymmetric) {
    auto as_u64 = [](const std::vector<BigUint>& v) {
        V out;
        for (const auto& x : v) out.push_back(x.to_u64().value());
        return out;
    };
    // One root bounded by 3 and one by 5: (1 + 3x)(1 + 5x) = 1 + 8x + 15x^2.
    EXPECT_EQ(as_u64(embedding_bounds(2, 1, BigUint(3u), BigUint(5u))), (V{1, 8, 15}));
    EXPECT_EQ(as_u64(embedding_bounds(0, 3, BigUint(3u), BigUint(5u))), V{1});
    // A count of 7 exceeds the degree 2, so both roots take the first bound: (1 + 3x)^2.
    EXPECT_EQ(as_u64(embedding_bounds(2, 7, BigUint(3u), BigUint(5u))), (V{1, 6, 9}));
    // (1 + 2x)^2 (1 + 3x)^3, expanded by hand.
    EXPECT_EQ(as_u64(embedding_bounds(5, 2, BigUint(2u), BigUint(3u))), (V{1, 13, 67, 171, 216, 108}));
}

}  // namespace

}  // namespace cyclo_test
