#pragma once
// Stabiliser chains with explicit transversals, built by randomised Schreier-Sims (product
// replacement with an accumulator, seeded from the input) and verified deterministically
// with Schreier generators, so the chain is always exact and the same input always gives
// the same chain.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/limits.hpp"
#include "group/perm.hpp"

namespace group {

// A chain that would not fit in memory: the degree or the group is too large.
class TooLarge : public qn::Panic {
public:
    using qn::Panic::Panic;
};

// Bytes a chain may hold in transversals before it is refused (512 MiB in 32-bit memory).
inline constexpr std::uint64_t CHAIN_BYTES = qn::by_memory(std::uint64_t{4} << 30, std::uint64_t{512} << 20);

// xorshift step (12, 25, 27); the output is the state times 0x2545F4914F6CDD1D.
inline std::uint64_t random_step(std::uint64_t& s) {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 0x2545F4914F6CDD1DULL;
}

// An index below r from one output, by the high bits.
inline std::uint64_t random_below(std::uint64_t output, std::uint64_t r) {
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(output >> 11) * r) >> 53);
}

struct Level {
    std::uint32_t base_point = 0;
    std::vector<Perm> strong_gens;
    std::vector<std::uint32_t> orbit;
    // Entry x holds (u_x, u_x^-1) with u_x[base_point] = x, empty outside the orbit.
    std::vector<std::optional<std::pair<Perm, Perm>>> transversal;
    std::size_t resume_orbit = 0;
    std::size_t resume_gens = 0;
    // The orbit is closed under strong_gens[0 .. closed_gens); extend_orbit closes it under
    // the rest.
    std::size_t closed_gens = 0;

    // `room` is the number of bytes the chain may still spend; it shrinks as the level grows.
    static Level new_level(std::uint32_t n, std::uint32_t base_point, std::vector<Perm> gens,
                           std::uint64_t& room);
    void extend_orbit(std::uint64_t& room);
};

struct Chain {
    std::vector<Level> levels;
    std::uint32_t degree = 0;
    std::uint64_t room = CHAIN_BYTES;

    // `room`: the bytes the chain may take, CHAIN_BYTES for a chain of its own, or what is
    // left of the budget of the chain it is built beside.
    static Chain new_chain(std::uint32_t n, const std::vector<Perm>& gens,
                           const std::vector<std::uint32_t>& base, std::uint64_t room = CHAIN_BYTES);
    std::pair<Perm, std::size_t> sift(const Perm& p, std::size_t start) const;
    // The same sift on p itself, without allocating: p becomes the residue.
    std::size_t sift_in_place(Perm& p, std::size_t start) const;
    void add_strong(const Perm& r, std::size_t from, std::size_t at);
    BigInt order() const;
    Perm random(std::uint64_t& state) const;
    // Membership: the right degree and a sift through every level to the identity.
    bool contains(const Perm& p) const;
};

}  // namespace group
