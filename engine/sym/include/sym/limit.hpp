#pragma once
// Limits: the recursive case analysis (continuity, growth comparison at +oo, series,
// rules per node kind, L'Hopital's rule), with sign analysis near the point and the sides
// of branch cuts and absolute values. Failures travel as values inside and are raised only
// by limit().
#include <cstdint>
#include <optional>
#include <string_view>

#include "sym/domain.hpp"
#include "sym/expr.hpp"
#include "sym/series.hpp"

namespace sym::limit {

// Directions: two-sided, from the right (above), from the left (below).
inline constexpr std::uint8_t BOTH = 0, RIGHT = 1, LEFT = 2;

// The limit of e as the variable x tends to p from direction dir; raises its failure.
Expr limit(const Expr& e, std::string_view x, const Expr& p, std::uint8_t dir);
Outcome<Expr> try_limit(const Expr& e, std::string_view x, const Expr& p, std::uint8_t dir);
// e holds +oo, -oo, complex infinity or undefined somewhere.
bool has_infinity(const Expr& e);

// The nesting depth of try_limit on this thread (0 outside any limit).
std::uint32_t depth();

// Pieces of the analysis, public for their tests.
std::optional<int> eventual_sign(const Expr& e, std::string_view x, const Expr& p, std::uint8_t dir, int k);
std::optional<Expr> growth_limit(const Expr& e, std::string_view x);
// e is certainly bounded for real x; with a test of positivity (real_near), subexpressions
// it finds positive near the point count as real.
bool bounded(const Expr& e, std::string_view x, const domain::SignTest& positive = {});
Expr at_infinity(const Expr& v);
Outcome<Expr> resolve_abs(const Expr& e, std::string_view x, const Expr& p, std::uint8_t dir);

}  // namespace sym::limit
