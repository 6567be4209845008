#pragma once
// The group of Dirichlet characters modulo n: fixed generators of (Z/nZ)*, their discrete
// logarithms, and the numbering of characters that users see.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "dirichlet/character.hpp"

namespace dirichlet {

// The prime power p^e of n that a generator belongs to; `second` marks the generator of
// order 2^(e-2) (the lift of 5) of the 2-part.
struct PrimePower {
    std::uint64_t p;
    std::uint32_t e;
    bool second;
    bool operator==(const PrimePower&) const = default;
};

// Largest number of stored logarithm digits (8 bytes each): max(n, 1) times the number of
// generators may not pass 2^30, which keeps the table under 8 GiB (2^26 and 512 MiB in
// 32-bit memory).
inline constexpr std::uint64_t MAX_LOG_DIGITS = qn::by_memory(std::uint64_t{1} << 30, std::uint64_t{1} << 26);

class DirichletGroup {
public:
    // Generators of (Z/nZ)* as residues in [0, n): per prime power of n in ascending order of
    // p, the lifts of -1 and 5 for the 2-part (when e >= 2, resp. e >= 3) and of the least
    // primitive root for an odd p^e; a lift is 1 modulo the other prime powers.
    std::vector<std::uint64_t> gens;
    std::vector<std::uint64_t> orders;          // their multiplicative orders
    std::vector<PrimePower> prime_powers;       // one per generator
    std::uint64_t n = 1;
    std::uint64_t exponent = 1;                 // lcm of orders (1 without generators)

    // The group modulo n >= 1, or an error message: "the level must be a positive integer"
    // for 0, and a refusal when the logarithm table would exceed MAX_LOG_DIGITS.
    static qn::Result<DirichletGroup> create(std::uint64_t n);
    // The same for a modulus the caller has bounded: a refusal is a violated invariant.
    explicit DirichletGroup(std::uint64_t n);

    // The discrete logarithm of a: a = prod gens_j^logs(a)_j mod n with 0 <= digit < orders_j;
    // empty for a non-unit, and for every residue when there are no generators.
    std::span<const std::uint64_t> logs(std::uint64_t a) const;

    // The exponent vector of character number `index`: its mixed-radix digits over `orders`,
    // first generator least significant.
    std::vector<std::uint64_t> vector(std::uint64_t index) const;

    // The conductor of the character with value zeta_(orders_j)^exps_j at gens_j: the
    // product of the local conductors of its prime-power components.
    std::uint64_t conductor(std::span<const std::uint64_t> exps) const;

    // One representative of each Galois orbit of characters: the member of least index, in
    // increasing order of index. Polls the interrupt flag.
    struct Orbit {
        std::uint64_t index = 0;
        std::uint64_t order = 1;            // the exact order m of the characters
        std::vector<std::uint64_t> vals;    // chi(gens_j) = zeta_m^vals_j
        std::uint64_t conductor = 1;
        bool even = true;                   // chi(-1) = 1
    };
    std::vector<Orbit> galois_orbits() const;

    // The character with value zeta_(orders_j)^exps_j at gens_j, in minimal form.
    Character character(std::span<const std::uint64_t> exps) const;

private:
    DirichletGroup() = default;
    bool is_unit(std::uint64_t a) const;
    std::vector<std::uint64_t> log_digits_;     // max(n, 1) rows of gens.size() digits
};

}  // namespace dirichlet
