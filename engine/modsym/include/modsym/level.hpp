#pragma once
// Arithmetic of a level: the factorisation of a 64-bit integer and the invariants of the
// modular curve X0(N) in one record.
#include <cstdint>
#include <utility>
#include <vector>

#include "bigint/ntheory.hpp"
#include "core/error.hpp"

namespace modsym {

// Invariants of X0(N) and of the weight-2, trivial-character, sign +1 modular-symbol space.
struct LevelData {
    std::uint64_t psi;          // [SL2(Z) : Gamma0(N)] = N prod_{p | N} (1 + 1/p) = #P^1(Z/NZ)
    std::uint64_t genus;        // genus of X0(N)
    std::uint64_t cusps;        // number of cusps of X0(N)
    std::uint64_t eisenstein;   // Eisenstein dimension of the sign +1 space
    std::uint64_t dim;          // eisenstein + genus: the whole sign +1 space
    bool operator==(const LevelData&) const = default;
};

namespace exact {

// (prime, exponent) pairs, primes ascending.
using FactorList = ntheory::FactorList;

// The factorisation of n; empty for 0 and 1.
inline FactorList factor(std::uint64_t n) { return ntheory::factor(n); }

// Largest level whose invariants fit the record: Psi(N) < 4.4 N for every N < 2^62, so below
// 2^61 Psi and everything derived from it stay under 2^64.
inline constexpr std::uint64_t MAX_LEVEL_DATA = std::uint64_t{1} << 61;

// The invariants of X0(N), or "level N = {} out of range" for N = 0 or N > MAX_LEVEL_DATA.
qn::Result<LevelData> level_data(std::uint64_t n);

}  // namespace exact
}  // namespace modsym
