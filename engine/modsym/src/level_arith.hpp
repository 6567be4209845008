#pragma once
// Word arithmetic shared by the character, group, dimension and level code.
#include <cstdint>
#include <numeric>
#include <vector>

#include "modsym/level.hpp"

namespace modsym::arith {

// a b mod m; a 64-bit product when both factors fit 32 bits, since a 128-bit remainder costs
// an order of magnitude more and these run once per residue.
inline std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b, std::uint64_t m) {
    if (((a | b) >> 32) == 0) return a * b % m;
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b % m);
}

inline std::uint64_t pow_mod(std::uint64_t base, std::uint64_t e, std::uint64_t m) {
    std::uint64_t result = 1 % m;
    base %= m;
    while (e != 0) {
        if (e & 1) result = mul_mod(result, base, m);
        base = mul_mod(base, base, m);
        e >>= 1;
    }
    return result;
}

inline std::uint64_t ipow(std::uint64_t p, std::uint32_t e) {
    std::uint64_t r = 1;
    while (e-- > 0) r *= p;
    return r;
}

// Euler's phi from a factor list: prod (p - 1) p^(e - 1).
inline std::uint64_t phi(const exact::FactorList& f) {
    std::uint64_t r = 1;
    for (auto [p, e] : f) r *= (p - 1) * ipow(p, e - 1);
    return r;
}

// Psi(n) = n prod (1 + 1/p) from the factor list of n, in 128 bits (it can pass 2^64).
inline unsigned __int128 psi(std::uint64_t n, const exact::FactorList& f) {
    unsigned __int128 v = n;
    for (auto [p, e] : f) v = v / p * (p + 1);
    return v;
}

}  // namespace modsym::arith

namespace modsym::arith {

// Tells, for a = 0, 1, 2, ... in turn, whether a is a unit modulo n, keeping a mod p for every
// prime p of n as a counter instead of dividing (a division per residue dominates the
// table-building loops otherwise). For n = 1 the single residue 0 counts as a unit.
class UnitWalker {
public:
    explicit UnitWalker(std::uint64_t n) : one_(n == 1) {
        for (auto [p, e] : exact::factor(n)) {
            primes_.push_back(p);
            residues_.push_back(0);
        }
    }
    // Whether the current residue is a unit; then moves on to the next one.
    bool next() {
        bool unit = true;
        for (std::size_t i = 0; i < primes_.size(); ++i) {
            unit = unit && residues_[i] != 0;
            if (++residues_[i] == primes_[i]) residues_[i] = 0;
        }
        return unit || one_;
    }

private:
    std::vector<std::uint64_t> primes_, residues_;
    bool one_;
};

}  // namespace modsym::arith
