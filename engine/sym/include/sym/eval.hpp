#pragma once
// Numeric evaluation: the complex double value of an expression under an environment that
// gives symbols their values.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sym/func.hpp"

namespace sym::eval {

// A symbol's value by name, or nothing.
using Env = std::function<std::optional<C64>(std::string_view)>;

std::optional<C64> empty_env(std::string_view);
std::optional<C64> to_c64_env(const Expr& e, const Env& env);
// The real value of a constant expression (imaginary part within 1e-14 of the real part).
std::optional<double> to_f64(const Expr& e);
// The real value at each point (NaN where there is none, or where the imaginary part
// exceeds 1e-12 of the real part).
std::vector<double> eval_many(const Expr& e, std::string_view var, const std::vector<double>& xs);

}  // namespace sym::eval
