#pragma once
// The JSON functions over permutation groups, and the reader and writer of permutations.
#include <cstdint>
#include <span>
#include <vector>

#include "group/perm.hpp"
#include "core/error.hpp"
#include "web/json.hpp"

namespace web {

// Permutations of n points as image lists; a null pointer (absent key) or null is none.
qn::Result<std::vector<group::Perm>> perms(std::uint64_t n, const Json* value);
// One array of 0-based images per permutation.
Json perm_json(std::span<const group::Perm> perms);

namespace handlers {

qn::Result<Json> perm_group(const Json& request);        // "perm_group": questions on one group
qn::Result<Json> perm_group_named(const Json& request);  // "perm_group_named": generators

}  // namespace handlers

}  // namespace web
