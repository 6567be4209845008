#pragma once
// The projective line P^1(Z/NZ): the points (c : d) with gcd(c, d, N) = 1 up to scaling by
// units, which index the Manin symbols of level N. Each point has one normal form:
// (0 : 1), or (c : d) with c a proper divisor of N, gcd(c, d) = 1 and d the least element
// of its orbit under the units lambda = 1 (mod N / c) that fix c.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "bigint/nmod.hpp"

namespace modsym {

class P1List {
public:
    // All points of level N >= 1 in list order: (0 : 1) first, then for each proper divisor
    // c of N in ascending order the normal pairs (c : d) in ascending order of d.
    explicit P1List(std::uint64_t n);

    // Position of the class of (c, d); any integers, read modulo N. Unwinds with
    // "not in P^1(Z/NZ)" when gcd(c, d, N) > 1. Allocates nothing.
    std::uint32_t index(std::int64_t c, std::int64_t d) const;

    std::size_t size() const { return elements.size(); }

    // Bytes held by the list and its lookup tables for level n, from the divisors of n
    // alone (nothing is allocated): 4n per proper divisor plus 8 per point.
    static std::uint64_t table_bytes(std::uint64_t n);

    std::vector<std::pair<std::uint32_t, std::uint32_t>> elements;
    // For each proper divisor c of N the number of its table in divisor_tables, else -1.
    std::vector<std::int32_t> divisor_slot;
    // One table of N entries per proper divisor c, ascending: entry d is the position of
    // (c : d) when d is the normal second coordinate, else -1.
    std::vector<std::vector<std::int32_t>> divisor_tables;
    std::uint64_t n = 0;
    nmod::Modulus modulus{2};   // of N (of 2 for N = 1, where no product is formed)
    std::uint32_t zero_index = 0;
};

namespace p1 {

struct Normalized {
    std::uint64_t c, d, lambda;   // lambda * (c, d) = (c', d') modulo N, lambda a unit
    bool operator==(const Normalized&) const = default;
};

// The normal form of (c, d) (read modulo N) with the unit carrying the pair to it, or
// nothing when the pair is not a point.
std::optional<Normalized> normalize_with_scalar(std::uint64_t n, std::uint64_t c, std::uint64_t d);

// The number of points of P^1(Z/NZ): N times the product of (1 + 1/l) over primes l | N.
std::uint64_t psi(std::uint64_t n);

}  // namespace p1
}  // namespace modsym
