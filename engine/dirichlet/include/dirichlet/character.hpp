#pragma once
// Dirichlet characters held as exponent tables: chi(a) = zeta_order^e(a) for every unit
// residue a modulo n, and the marker NOT_UNIT on the residues that share a factor with n.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/limits.hpp"

namespace dirichlet {

// Table entry of a residue that is not a unit modulo n.
inline constexpr std::uint32_t NOT_UNIT = 0xFFFFFFFFu;

// Largest modulus for which a character table (4 bytes a residue, plus as much again while
// it is built) is made: 2^30 keeps one character under 8 GiB; in 32-bit memory 2^27 keeps
// it under 1 GiB.
inline constexpr std::uint64_t MAX_MODULUS = qn::by_memory(std::uint64_t{1} << 30, std::uint64_t{1} << 27);

class Character {
public:
    std::vector<std::uint32_t> exponents;   // one entry per residue 0 .. n - 1
    std::uint64_t n = 0;                     // the modulus
    std::uint64_t order = 1;                 // order of the root of unity the exponents count in

    // The table as given, after checking that exactly the units carry exponents and that it
    // is multiplicative (over all pairs of residues, so quadratic in n). Keeps the order.
    static qn::Result<Character> from_exponents(std::uint64_t n, std::uint64_t order,
                                                std::vector<std::uint32_t> exponents);

    // The character with chi(gens_i) = zeta_order^vals_i, in minimal form.
    static qn::Result<Character> from_generators(std::uint64_t n, std::uint64_t order,
                                                 std::span<const std::uint64_t> gens,
                                                 std::span<const std::uint64_t> vals);

    // The trivial character modulo n, order 1 (an empty table for n = 0). A modulus above
    // MAX_MODULUS is a violated invariant: callers bound it first (see modulus_error).
    static Character trivial(std::uint64_t n);

    // The same character with order and exponents divided by their gcd.
    Character minimal() const&;
    Character minimal() &&;

    // The least d such that chi is 1 on every unit congruent to 1 modulo d.
    std::uint64_t conductor() const;

    // The character modulo m that induces this one; m | n and conductor | m.
    Character restrict(std::uint64_t m) const;

    // chi(-1) = 1.
    bool is_even() const;

    // The refusal of a modulus too large for a table, "the modulus of a character must be at
    // most 2^30: {}", or an empty text when n is allowed.
    static std::string modulus_error(std::uint64_t n);

    // A table known to be multiplicative (built from generators or discrete logarithms):
    // checks the units and the markers only, with from_exponents' messages.
    static qn::Result<Character> from_multiplicative_table(std::uint64_t n, std::uint64_t order,
                                                           std::vector<std::uint32_t> exponents);

    bool operator==(const Character&) const = default;
};

}  // namespace dirichlet
