#pragma once
// The catalogue of transitive permutation groups of degrees 1..13, 17, 19 and 23 (numbering
// and names of GAP's transitive groups library), compiled in as text and parsed lazily, one
// degree at a time, on first use.
//
// Texts, one line per group in catalogue order ('#' lines and blank lines are skipped):
//   groups:       order ; generators as image lists of 1..n ; name
//   cycle types:  k ; type:count ...        (types as lengths joined by '.', descending)
//   maximal:      k ; j:y ...               (the subgroup y^-1 (nTj) y, y an image list)
//   seeds:        k:mi ; m p^e ...  or  k:mi ; p U/V ...
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "group/perm.hpp"

namespace galois::tables {

using u128 = unsigned __int128;

struct TGroup {
    u128 order = 0;
    std::string name;
    std::vector<group::Perm> gens;
    // Each cycle type (descending lengths, fixed points as 1) with its number of elements.
    std::vector<std::pair<std::vector<std::size_t>, u128>> cycle_types;
    // (j, y): the maximal transitive subgroup y^-1 (nTj) y; its position is its index mi.
    std::vector<std::pair<std::size_t, group::Perm>> maximal;
    std::size_t n = 0;
    std::size_t k = 0;
};

// The degrees with a catalogue: 1..13, 17, 19, 23.
bool tabulated(std::size_t n);

// The catalogue of degree n, entry k at position k - 1, valid for the life of the process.
// An untabulated degree unwinds with "transitive groups are tabulated for degrees 1..13, 17,
// 19, 23, not {}"; a malformed compiled-in text is a violated invariant.
const std::vector<TGroup>& transitive_groups(std::size_t n);

// The seed text of the maximal subgroup mi (from 0) of nTk (k from 1), or nothing. A degree
// of 24 or more is a violated invariant.
std::optional<std::string_view> invariant_seed(std::size_t n, std::size_t k, std::size_t mi);

// The readers behind both, for texts given directly.
std::vector<TGroup> parse_degree(std::size_t n, std::string_view groups, std::string_view cycle_types,
                                 std::string_view maximal);
std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::string_view>> parse_seeds(std::string_view text);
// The bodies (text after the first ';', trimmed) of the kept lines of a text, in order.
std::vector<std::string_view> keyed(std::string_view text);
// One image list of 1-based points, as a 0-based permutation.
group::Perm perm(std::string_view text);

}  // namespace galois::tables
