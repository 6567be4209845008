#pragma once
// Realness and signs of constants, complex enclosures, and branch cuts.
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "sym/interval.hpp"

namespace sym::domain {

bool real_const(const Expr& e);
std::optional<int> const_sign(const Expr& e);

std::optional<std::pair<Iv, Iv>> complex_encl(const Expr& e);
bool certified_nonzero(const Expr& e);
using SignTest = std::function<bool(const Expr&)>;
bool real_with(const Expr& e, std::string_view var, const SignTest& test);
bool real_everywhere(const Expr& e, std::string_view var);
// Cut kinds 0 to 9 and the argument the cut refers to.
std::optional<std::pair<int, Expr>> cut_of(const Expr& node);
bool off_cut(int kind, const Expr& z);
bool along_cut_ok(const Expr& node, int kind, const Expr& z);
// The quotient a tangent-like head is: numerator head (absent meaning 1) over denominator.
struct PoleParts {
    bool has_numerator;
    FunKind numerator;
    FunKind denominator;
};
std::optional<PoleParts> pole_parts(FunKind head);

}  // namespace sym::domain
