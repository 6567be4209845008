#pragma once
// Word counts that stop at the largest word instead of wrapping: the sizes, costs and byte
// counts that engines estimate from outside values before comparing them with a limit.
#include <cstdint>
#include <limits>

namespace qn {

inline constexpr std::uint64_t WORD_MAX = std::numeric_limits<std::uint64_t>::max();

// x truncated toward zero: negative values and NaN give 0, values of 2^64 and above the
// largest word.
constexpr std::uint64_t saturating_u64(double x) {
    if (!(x > 0)) return 0;
    if (x >= 0x1p64) return WORD_MAX;
    return static_cast<std::uint64_t>(x);
}

constexpr std::uint64_t saturating_u64(unsigned __int128 x) {
    return x > WORD_MAX ? WORD_MAX : static_cast<std::uint64_t>(x);
}

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > WORD_MAX - b ? WORD_MAX : a + b;
}

constexpr std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    return saturating_u64(static_cast<unsigned __int128>(a) * b);
}

}  // namespace qn
