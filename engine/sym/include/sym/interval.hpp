#pragma once
// Interval enclosures of real values with outward rounding.
#include <optional>
#include <string_view>

#include "sym/expr.hpp"

namespace sym {

struct Iv {
    double lo = 0.0, hi = 0.0;
};

namespace interval {

// The variable name under which a constant is enclosed: no symbol is named by it.
inline constexpr std::string_view NO_VAR{"\0", 1};

std::optional<Iv> out(double lo, double hi);
enum class Mono { Exp, Ln, Atan, Sinh, Tanh, Asinh, Asin, Acos };
std::optional<Iv> mono(Mono f, Iv x);
std::optional<Iv> powi(Iv x, std::int64_t n);
std::optional<Iv> mul(Iv a, Iv b);
std::optional<Iv> recip(Iv x);
enum class Trig { Sin, Cos };
std::optional<Iv> trig(Trig kind, double lo, double hi);
// An enclosure of e's real value while the symbol named var ranges over range.
std::optional<Iv> ival(const Expr& e, std::string_view var, Iv range);
// The enclosure of a constant, if finite and narrow.
bool tight(const Expr& e);

}  // namespace interval
}  // namespace sym
