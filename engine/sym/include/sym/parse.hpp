#pragma once
// The infix parser: one optional relation between two sums, built bottom-up through the
// canonical constructors.
#include <string_view>
#include <vector>

#include "sym/expr.hpp"

namespace sym::parse {

// Parentheses, unary signs and exponents nested deeper than this are refused.
inline constexpr int MAX_NESTING = 1000;

Expr parse(std::string_view text);
// The application of a called name: sqrt, exp, diff/derivative, a table head or a user function.
Expr call(std::string_view name, std::vector<Expr> args);

}  // namespace sym::parse
