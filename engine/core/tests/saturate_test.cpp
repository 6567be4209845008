// Word counts that stop at the largest word: the edges of the double range, NaN, and sums
// and products just below and past 2^64.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/saturate.hpp"

namespace saturate_test {

namespace {

constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();

TEST(Saturate, DoublesTruncateAndStop) {
    // NaN and negatives give 0. 1e15 + 0.5 is exact in a double, so that row tests truncation.
    // Doubles between 2^63 and 2^64 lie 2048 apart, hence 2^64 - 2048, which is MAX - 2047.
    const struct {
        double x;
        std::uint64_t want;
    } cases[] = {
        {-1.5, 0}, {-0.0, 0}, {0.99, 0}, {1.99, 1}, {1e15 + 0.5, 1000000000000000},
        {0x1p64 - 2048, MAX - 2047},   // the largest double below 2^64
        {0x1p64, MAX}, {1e300, MAX}, {std::numeric_limits<double>::infinity(), MAX},
        {-std::numeric_limits<double>::infinity(), 0}, {std::nan(""), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(qn::saturating_u64(c.x), c.want) << c.x;
    // For 128-bit input, 2^64 - 1 is the last value that fits and 2^64 the first that stops at
    // MAX.
    const unsigned __int128 two64 = static_cast<unsigned __int128>(1) << 64;
    EXPECT_EQ(qn::saturating_u64(two64 - 1), MAX);
    EXPECT_EQ(qn::saturating_u64(two64), MAX);
    EXPECT_EQ(qn::saturating_u64(static_cast<unsigned __int128>(12345)), 12345u);
}

TEST(Saturate, SumsAndProductsStopAtTheLargestWord) {
    // MAX - 2 + 2 reaches MAX without wrapping; MAX + MAX would wrap to MAX - 1.
    EXPECT_EQ(qn::saturating_add(MAX - 2, 2), MAX);
    EXPECT_EQ(qn::saturating_add(MAX - 2, 1), MAX - 1);
    EXPECT_EQ(qn::saturating_add(MAX, MAX), MAX);
    // 2^32 * 2^31 = 2^63 still fits; one more doubling is 2^64, which would wrap to 0.
    EXPECT_EQ(qn::saturating_mul(std::uint64_t{1} << 32, std::uint64_t{1} << 31), std::uint64_t{1} << 63);
    EXPECT_EQ(qn::saturating_mul(std::uint64_t{1} << 32, std::uint64_t{1} << 32), MAX);
    EXPECT_EQ(qn::saturating_mul(4294967295u, 4294967297u), MAX);   // (2^32 - 1)(2^32 + 1) = 2^64 - 1
    EXPECT_EQ(qn::saturating_mul(0, MAX), 0u);
}

}  // namespace

}  // namespace saturate_test
