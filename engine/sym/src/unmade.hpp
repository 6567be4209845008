#pragma once
// What the sum constructor needs of the nodes to look the rests of its terms up without
// making them: the hash a product node would have, and the count of work of the nodes it did
// not make.
#include <cstddef>
#include <cstdint>

#include "sym/expr.hpp"

namespace sym::expr {

// Adds n to the measure of nodes_made for nodes a constructor's canonical form called for
// but that it did not need to make.
void count_unmade_nodes(std::uint64_t n);
// The hash of the product node over factors[0, n), as raw_mul would make it.
std::uint64_t mul_hash(const Expr* factors, std::size_t n);

}  // namespace sym::expr
