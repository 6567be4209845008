#pragma once
// Differentiation with respect to a symbol given by name.
#include <cstdint>
#include <string_view>

#include "sym/expr.hpp"

namespace sym::diff {

Expr diff(const Expr& e, std::string_view var);

// Orders beyond this are refused unless the derivative has become 0 by then.
inline constexpr std::uint64_t MAX_ORDER = 65536;
// Repeated derivatives whose tree grows beyond this many nodes are refused.
inline constexpr std::uint64_t MAX_SIZE = std::uint64_t{1} << 22;
// diff applied n times; stops early at an exact 0 or at a derivative equal to the expression
// it was taken of, after which nothing changes.
Expr diff_n(const Expr& e, std::string_view var, std::uint64_t n);
// Whether a symbol named var occurs anywhere in e.
bool depends(const Expr& e, std::string_view var);

}  // namespace sym::diff
