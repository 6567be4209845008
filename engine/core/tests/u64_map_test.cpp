// The flat map from 64-bit keys against std::unordered_map on random and adversarial keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <unordered_map>

#include "core/u64_map.hpp"

namespace u64_map_test {

namespace {

TEST(U64Map, AgreesWithAStandardMap) {
    qn::U64Map<std::uint32_t> m;
    std::unordered_map<std::uint64_t, std::uint32_t> want;
    std::uint64_t s = 88172645463325252ull;
    for (std::uint32_t i = 0; i < 20000; ++i) {
        // A xorshift step maps nonzero to nonzero, so the fixed seed never decays to 0 and a
        // failing key comes back on the next run.
        s ^= s << 13, s ^= s >> 7, s ^= s << 17;
        // Small keys, keys equal in their low bits, the all-ones key and repeats.
        const std::uint64_t key = i % 5 == 0 ? i : i % 5 == 1 ? s << 40 : i % 5 == 2 ? ~std::uint64_t{0} - (s % 8) : s % 4096;
        const auto [at, fresh] = m.try_emplace(key, i);
        const auto [it, inserted] = want.try_emplace(key, i);
        ASSERT_EQ(fresh, inserted) << key;
        // The value i differs in every round, so on a repeated key this also shows that
        // try_emplace left the first value in place.
        ASSERT_EQ(*at, it->second) << key;
    }
    EXPECT_EQ(m.size(), want.size());
    for (const auto& [k, v] : want) {
        ASSERT_NE(m.find(k), nullptr) << k;
        EXPECT_EQ(*m.find(k), v);
    }
    // Absent by construction: it is above 20000, below 2^40 and far from the all-ones key.
    EXPECT_EQ(m.find(12345678901ull), nullptr);
    std::map<std::uint64_t, std::uint32_t> seen;
    // emplace fails on a key visited twice, so equal sizes below mean that no entry was skipped or
    // repeated.
    m.for_each([&](std::uint64_t k, std::uint32_t v) { EXPECT_TRUE(seen.emplace(k, v).second) << k; });
    EXPECT_EQ(seen.size(), want.size());
}

TEST(U64Map, ResetEmptiesAndKeepsWorking) {
    qn::U64Map<int> m(4);
    m[~std::uint64_t{0}] = 3;
    m[0] = 1;
    // The += needs operator[] to start an absent key at 0.
    m[7] += 2;
    EXPECT_EQ(m.size(), 3u);
    EXPECT_EQ(*m.find(~std::uint64_t{0}), 3);
    EXPECT_EQ(*m.find(7), 2);
    m.reset(1000);
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(m.find(~std::uint64_t{0}), nullptr);
    EXPECT_EQ(m.find(7), nullptr);
    // Multiples of 1024 agree in their ten lowest bits, which crowds a table that indexes by low
    // bits alone.
    for (int i = 0; i < 1000; ++i) m[static_cast<std::uint64_t>(i) * 1024] = i;
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(*m.find(static_cast<std::uint64_t>(i) * 1024), i);
}

}  // namespace

}  // namespace u64_map_test
