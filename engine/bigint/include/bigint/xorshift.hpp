#pragma once
// The one pseudo-random generator of the arithmetic layers: Marsaglia's 64-bit xorshift with
// shifts (13, 7, 17). Every random choice starts from a fixed seed, so results repeat.
#include <cstdint>

namespace nmod {

// Advances the state and returns the new value; a zero state stays zero.
inline std::uint64_t xorshift_next(std::uint64_t& s) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}

// The same generator as a callable object, for tests and benchmarks.
struct Xorshift {
    std::uint64_t s;
    std::uint64_t operator()() { return xorshift_next(s); }
};

}  // namespace nmod
