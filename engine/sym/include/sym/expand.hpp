#pragma once
// Expansion: products of sums and integer powers of sums multiplied out everywhere.
#include <cstdint>
#include <vector>

#include "sym/expr.hpp"

namespace sym::expand {

// An expansion whose intermediate term list would pass this many terms is refused with
// "expansion too large: {} terms" instead of filling memory.
inline constexpr std::uint64_t MAX_TERMS = std::uint64_t{1} << 20;

Expr expand(const Expr& e);
std::vector<Expr> terms(const Expr& e);
Expr power_of_sum(const Expr& s, std::uint64_t n);

}  // namespace sym::expand
