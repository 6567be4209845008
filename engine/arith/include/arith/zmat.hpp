#pragma once
// Exact linear algebra over the integers by multimodular methods, and the one-prime-at-a-time
// Chinese remaindering it lifts with.
#include <cstdint>

#include "bigint/bigint.hpp"
#include "bigint/nmod.hpp"

namespace zmat {

// x mod n in [0, n) for either sign of x (the floored remainder).
std::uint64_t mod_u64(const BigInt& x, const nmod::Modulus& m);

// Incremental Chinese remaindering: residues modulo pairwise coprime word moduli, added in
// any order, combine into r mod m with 0 <= r < m.
struct Crt {
    BigInt r{0};
    BigInt m{1};

    // Combines the residue r (< p) modulo p; unwinds with "moduli not coprime" when p shares
    // a factor with m.
    void add(std::uint64_t residue, const nmod::Modulus& p);
    // The symmetric representative: r when 2r <= m, else r - m (an exact half goes positive).
    BigInt lift_signed() const;
};

}  // namespace zmat
