#pragma once
// Expansion: products of sums and integer powers of sums multiplied out everywhere.
#include <cstdint>
#include <vector>

#include "sym/expr.hpp"

namespace sym::expand {

// An expansion whose intermediate term list would pass this many terms is refused with
// "expansion too large: {} terms" instead of filling memory.
inline constexpr std::uint64_t MAX_TERMS = std::uint64_t{1} << 20;
// An integer power of a sum whose step-by-step expansion is estimated to cost more than this
// (in units of 5 to 15 ns: well under a minute) is refused with "expansion too large: ({m}
// terms)^{n}" before any work; (x + 1)^3000 is estimated at 1.4e9.
inline constexpr double MAX_POWER_COST = 4e9;

Expr expand(const Expr& e);
std::vector<Expr> terms(const Expr& e);
Expr power_of_sum(const Expr& s, std::uint64_t n);

}  // namespace sym::expand
