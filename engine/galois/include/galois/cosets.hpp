#pragma once
// Cosets of a subgroup H of S_n or A_n fixed by a Frobenius permutation sigma, found from the
// cycle structure of sigma and representatives of the H-classes of its cycle type, without
// listing the other cosets; the Sylow representatives behind them; and the centraliser
// orders that price the choice of prime.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/error.hpp"
#include "group/group.hpp"
#include "group/perm.hpp"

namespace galois {

// All cycles of p including fixed points, each starting at its smallest point.
std::vector<std::vector<std::uint32_t>> cycles_with_fixed(const group::Perm& p);
// The order of the centraliser in S_n of a permutation of this cycle type.
double centralizer_order(const std::vector<std::size_t>& cycle_type);
// When sigma's cycles all have one prime length p and p divides |H| exactly once: the powers
// y, .., y^(p-1) of an element y of H of sigma's cycle type; nothing otherwise.
std::optional<std::vector<group::Perm>> sylow_reps(const group::Group& h, const group::Perm& sigma);
// Canonical representatives of the sigma-fixed cosets of H in S_n (in A_n when alternating).
qn::Result<std::vector<group::Perm>> fixed_cosets_sym(std::size_t n, bool alternating, const group::Group& h,
                                                      const group::Perm& sigma);

}  // namespace galois
