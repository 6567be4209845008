#pragma once
// Pieces shared by the modular-forms functions of the JSON call and of the Python module:
// the character argument, one representative of each Galois orbit of Dirichlet characters,
// and the dimension record with the dimension of the new subspace.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "modsym/character.hpp"
#include "modsym/exact.hpp"
#include "web/json.hpp"

namespace web {

// Largest level whose character a request may build. A character holds one 32-bit entry per
// residue, and the dimension formulas, the conductor and the restrictions walk over all
// residues of the level and of its divisors with no way to stop them from the caller's side
// (the quick Python functions hold the interpreter lock). At 10^7 a table is 40 MB and a
// dimension takes well under a second; the modular-symbol spaces of such levels are far
// beyond reach anyway.
inline constexpr std::uint64_t MAX_CHARACTER_LEVEL = 10'000'000;

// Largest number of generators in a character given as (order, gens, vals): its table is
// built by a walk that visits every unit once per generator. (Z/nZ)* needs at most 9
// generators below 10^7, so repeated or redundant generators still have room.
inline constexpr std::size_t MAX_CHARACTER_GENERATORS = 32;

// "level N = {} out of range" for a level above MAX_CHARACTER_LEVEL; nothing otherwise.
std::optional<std::string> character_level_error(std::uint64_t n);

// The character modulo n with chi(gens_i) = zeta_order^vals_i, or the message: the level
// and generator-count limits above, then those of `Character::from_generators`.
qn::Result<modsym::Character> character_from(std::uint64_t n, std::uint64_t order,
                                             std::span<const std::uint64_t> gens,
                                             std::span<const std::uint64_t> vals);

// The reader of "chi": absent or null gives the trivial character modulo n; otherwise
// [order, gens, vals] with order >= 1 and gens, vals lists of non-negative integers of one
// length, passed to `character_from`.
qn::Result<modsym::Character> character(std::uint64_t n, const Json& request);

// The largest modulus of `characters`.
inline constexpr std::uint64_t MAX_CHARACTERS_MODULUS = 10'000'000;

// One Galois-orbit representative: chi(gens_j) = zeta_order^vals_j with the exact order.
struct CharacterRow {
    std::uint64_t order = 1;
    std::uint64_t conductor = 1;
    bool even = true;
    std::vector<std::uint64_t> gens;
    std::vector<std::uint64_t> vals;
};

// The representatives of the Galois orbits of the characters modulo n >= 1: the member of
// least index in each orbit, in increasing order of index (the index numbers a character
// by the mixed-radix digits of its exponent vector over the generator orders, first
// generator least significant). "characters: the modulus must be at most 10^7" above the
// limit.
qn::Result<std::vector<CharacterRow>> characters(std::uint64_t n);

struct Dims {
    std::uint64_t order = 1;
    std::uint64_t conductor = 1;
    std::uint64_t cusp = 0;
    std::uint64_t eisenstein = 0;
    std::uint64_t modsym = 0;
    std::int64_t new_dim = 0;   // dim S_k^new(N, chi), as the signed sum of its formula
};

// Dimensions of S_k(N, chi), E_k(N, chi), the sign-0 modular symbols and S_k^new(N, chi)
// for a character in minimal form and 2 <= k < 2^31. The new dimension is the sum over the
// divisors M of N that the conductor divides of beta(N/M) dim S_k(M, chi restricted to M),
// beta multiplicative with beta(p) = -2, beta(p^2) = 1, beta(p^e) = 0 for e >= 3.
Dims dims(const modsym::Character& chi, std::uint64_t k);

// The exact characteristic polynomial record as a reply object: "bound_bits" (null when not
// finite), "charpoly" (decimal strings), "checks", "cusps", "dim", "eisenstein", "genus",
// "n", "primes_used" (the number of primes), "q", "status".
Json exact_json(const modsym::exact::Exact& e);

}  // namespace web
