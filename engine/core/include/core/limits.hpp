#pragma once
// The memory a request may build up to. The size limits that keep a request within memory
// are set for a 64-bit machine of 24 GiB; a 32-bit target (wasm32) addresses at most 4 GiB
// in all and has a 32-bit size_t, so there the same limits are smaller (and every size a
// limit admits fits a size_t).
#include <cstdint>

namespace qn {

inline constexpr bool WIDE_MEMORY = sizeof(void*) >= 8;

// `wide` on 64-bit targets, `narrow` on 32-bit ones.
template <class T>
constexpr T by_memory(T wide, T narrow) {
    return WIDE_MEMORY ? wide : narrow;
}

}  // namespace qn
