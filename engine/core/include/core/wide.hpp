#pragma once
// The full 128-bit product of two words. Where the processor multiplies 64 x 64 -> 128 bits
// (x86-64, aarch64) this is unsigned __int128's product; wasm32 multiplies at most
// 64 x 64 -> 64 bits, and there the product is put together inline from four 32 x 32 -> 64
// bit products instead of a call of the general 128 x 128-bit routine.
#include <bit>
#include <cstdint>

namespace qn {

// |x| as a word, the least word included.
inline std::uint64_t magnitude(std::int64_t x) {
    return x < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x);
}
// The bit length of a 128-bit word (0 for 0).
inline std::uint64_t bit_length(unsigned __int128 x) {
    const auto hi = static_cast<std::uint64_t>(x >> 64);
    return hi != 0 ? 64 + static_cast<std::uint64_t>(std::bit_width(hi))
                   : static_cast<std::uint64_t>(std::bit_width(static_cast<std::uint64_t>(x)));
}
// |x| as a 128-bit word, the least one included.
inline unsigned __int128 magnitude(__int128 x) {
    using u128 = unsigned __int128;
    return x < 0 ? u128{0} - static_cast<u128>(x) : static_cast<u128>(x);
}

struct Wide {
    std::uint64_t hi, lo;
};

inline Wide mul_wide(std::uint64_t a, std::uint64_t b) {
#if defined(__wasm__)
    const std::uint64_t a0 = a & 0xffffffffu, a1 = a >> 32, b0 = b & 0xffffffffu, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    // At most 3 (2^32 - 1): no overflow.
    const std::uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | (p00 & 0xffffffffu)};
#else
    const unsigned __int128 t = static_cast<unsigned __int128>(a) * b;
    return {static_cast<std::uint64_t>(t >> 64), static_cast<std::uint64_t>(t)};
#endif
}

}  // namespace qn
