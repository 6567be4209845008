#pragma once
// Factorisation of a level by trial division, for the size estimates that must run before
// anything large is allocated. Levels are at most 2^31, so at most 46341 trial divisors.
#include <cstdint>
#include <utility>
#include <vector>

namespace modsym::trial {

inline std::vector<std::pair<std::uint64_t, unsigned>> factor(std::uint64_t n) {
    std::vector<std::pair<std::uint64_t, unsigned>> result;
    for (std::uint64_t l = 2; l * l <= n; l += (l == 2 ? 1 : 2)) {
        if (n % l != 0) continue;
        unsigned e = 0;
        while (n % l == 0) n /= l, ++e;
        result.emplace_back(l, e);
    }
    if (n > 1) result.emplace_back(n, 1);
    return result;
}

inline std::uint64_t divisor_count(std::uint64_t n) {
    std::uint64_t count = 1;
    for (const auto& [l, e] : factor(n)) count *= e + 1;
    return count;
}

}  // namespace modsym::trial
