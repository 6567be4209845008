#pragma once
// Rational points of y^2 + a1 xy + a3 y = x^3 + a2 x^2 + a4 x + a6 by their x-coordinates
// x = r / s^2, given only b2, b4, b6: x belongs to a point exactly when
// F(r, s) = 4 r^3 + b2 r^2 s^2 + 2 b4 r s^4 + b6 s^6 is a square.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace search {

using i128 = __int128;

// Ceiling of the work of one search, in values of (r, s) examined, smax (2 rmax + 5006):
// about 2^44 of them take hours, so larger bounds are refused rather than left to run.
inline constexpr std::uint64_t MAX_CANDIDATES = std::uint64_t{1} << 44;

// Every (r, s) with gcd(r, s) = 1, |r| <= rmax, 1 <= s <= smax and F(r, s) a square, by s
// and then r ascending; stops once `limit` pairs (at least one) are found.
qn::Result<std::vector<std::pair<i128, std::uint64_t>>> x_coordinates(i128 b2, i128 b4, i128 b6, std::uint64_t rmax,
                                                                      std::uint64_t smax, std::uint64_t limit);

}  // namespace search
