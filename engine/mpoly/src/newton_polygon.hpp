#pragma once
// Newton polygons of bivariate polynomials: a polygon that is not the Minkowski sum of two
// lattice polygons (or segments) of positive dimension makes every polynomial with that
// Newton polygon and no monomial factor irreducible over every field (Ostrowski: the Newton
// polygon of a product is the sum of the factors'; Gao, "Absolute irreducibility of
// polynomials via Newton polytopes", 2001).
#include <cstdint>
#include <utility>
#include <vector>

namespace mpoly::newton {

// Whether the convex hull of the exponent points (at least two distinct) is integrally
// indecomposable. False also when the search would grow beyond the limit below: "not
// proven", never a wrong "true".
bool indecomposable(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& points);

// The most partial sums of edge vectors formed for one edge of the search.
inline constexpr std::uint64_t MAX_POINTS = std::uint64_t{1} << 24;

}  // namespace mpoly::newton
