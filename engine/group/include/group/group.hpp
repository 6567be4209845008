#pragma once
// Permutation groups: generators of one degree with their verified stabiliser chain, and the
// queries on them (membership, elements, orbits, stabilisers, derived series, normal
// closures, blocks, primitivity, transitivity).
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "group/chain.hpp"
#include "group/perm.hpp"

namespace group {

struct Group {
    std::vector<Perm> gens;
    Chain chain;
    std::uint32_t degree = 0;

    // Checks the degrees of the generators and the base points, then builds the chain.
    // A chain too large for memory is refused with a message too.
    // `room` as for Chain::new_chain: the groups that a query builds beside this one (a
    // stabiliser, a subgroup, a closure) share what is left of this one's budget.
    static qn::Result<Group> with_base(std::uint32_t n, std::vector<Perm> gens,
                                       const std::vector<std::uint32_t>& base,
                                       std::uint64_t room = CHAIN_BYTES);

    BigInt order() const { return chain.order(); }
    bool contains(const std::vector<std::uint32_t>& images) const;
    bool contains(const Perm& p) const { return chain.contains(p); }
    bool contains_group(const std::vector<Perm>& perms) const;
    bool is_normal(const Group& sub) const;
    std::optional<std::vector<Perm>> elements(std::uint64_t limit) const;
    std::vector<std::uint32_t> orbit(std::uint32_t p) const;
    std::vector<std::vector<std::uint32_t>> orbits() const;
    Group stabilizer(std::uint32_t p) const;
    bool is_abelian() const;
    Group derived_subgroup() const;
    std::vector<Group> derived_series() const;
    bool is_solvable() const;
    Group normal_closure(const std::vector<Perm>& perms) const;

    // Blocks of imprimitivity.
    std::vector<std::uint32_t> min_block(const std::vector<std::uint32_t>& points) const;
    std::vector<std::vector<std::uint32_t>> block_system(
        const std::vector<std::uint32_t>& points) const;
    std::vector<std::vector<std::uint32_t>> blocks_containing(std::uint32_t point) const;
    bool is_primitive() const;
    std::size_t transitivity() const;
};

// `Group::block_system` refuses (TooLarge) an orbit of point sets beyond these sizes.
inline constexpr std::uint64_t MAX_SETS = std::uint64_t{1} << 20;
inline constexpr std::uint64_t MAX_SET_POINTS = std::uint64_t{1} << 24;

namespace named {

// A named group's degree and generators, without its stabiliser chain: what a caller that
// only lists the generators needs, at any degree up to MAX_DEGREE.
struct Generators {
    std::uint32_t degree = 0;
    std::vector<Perm> gens;
};

// The group called `name` ("symmetric", "alternating", "cyclic", "dihedral", "mathieu",
// "agl1", "psl2", "pgl2") with parameter n; "unknown group {name}" for any other name, and
// the constructors' own refusals (n not prime, no Mathieu group of that degree).
qn::Result<Generators> generators(std::string_view name, std::uint32_t n);

// Named groups above this degree are refused (TooLarge) before anything is allocated; the
// chain's memory budget bounds the smaller ones.
inline constexpr std::uint32_t MAX_DEGREE = 1u << 20;

Group symmetric(std::uint32_t n);
Group alternating(std::uint32_t n);
Group cyclic(std::uint32_t n);
Group dihedral(std::uint32_t n);
qn::Result<Group> agl1(std::uint32_t p);
qn::Result<Group> pl2(std::uint32_t p, bool pgl);
qn::Result<Group> mathieu(std::uint32_t n);
Perm cyc(std::uint32_t n, const std::vector<std::uint32_t>& points);
std::uint32_t primitive_root(std::uint32_t p);

}  // namespace named

}  // namespace group
