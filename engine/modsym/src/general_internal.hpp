#pragma once
// Pieces shared by the construction of weight-k spaces and their Hecke operators.
#include <cstdint>
#include <functional>
#include <vector>

#include "modsym/general.hpp"

namespace modsym::general::detail {

// Largest Hecke prime: the matrix entries and their products with points stay in 64 bits.
inline constexpr std::int64_t MAX_HECKE_PRIME = (std::int64_t{1} << 30) - 1;

// Coefficients of (a X + b Y)^i (c X + d Y)^(k-2-i) by the exponent of X, into `out` (k - 1
// long); `scratch` holds the two factors and a power table.
void transform_into(std::uint64_t k, std::uint64_t i, const Mat2& g,
                    const std::vector<std::vector<std::uint64_t>>& binomials, std::uint64_t ell,
                    std::vector<std::uint64_t>& out, std::vector<std::uint64_t>& scratch);

// Merel's matrices of determinant q, one at a time, in the order of heilbronn_merel.
void for_each_merel(std::int64_t q, const std::function<void(const Mat2&)>& visit);

}  // namespace modsym::general::detail
