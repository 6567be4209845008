#pragma once
// The equation solving the differential-equation solver needs: one equation in one unknown
// (entries unknown == value) and linear systems (one solution of unknown == value entries,
// or none when inconsistent).
#include <string>
#include <string_view>
#include <vector>

#include "sym/expr.hpp"

namespace sym::ode::detail {

std::vector<Expr> solve1(const Expr& equation, std::string_view unknown);
std::vector<std::vector<Expr>> solve(const std::vector<Expr>& equations, const std::vector<std::string>& unknowns);

}  // namespace sym::ode::detail
