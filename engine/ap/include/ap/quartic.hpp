#pragma once
// Integer binary quartics a X^4 + b X^3 Y + c X^2 Y^2 + d X Y^3 + e Y^4 with given classical
// invariants I = 12ae - 3bd + c^2 and J = 72ace + 9bcd - 27ad^2 - 27eb^2 - 2c^3, found through
// the seminvariants H = 8ac - 3b^2 and R = b^3 + 8a^2 d - 4abc of the leading coefficient
// (27 R^2 = 48 I a^2 H - H^3 - 64 J a^3), and the floating-point description of the real
// quartics with these invariants that bounds a and H.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace quartic {

using i128 = __int128;
using u128 = unsigned __int128;

// ---- The real side, in double precision ----

// [a, b, c, d, e], leading coefficient first.
using Real = std::array<double, 5>;

// The real roots of t^3 + p t + q: one, or three in ascending order.
std::vector<double> cubic_real_roots(double p, double q);
// One real quartic [1, 0, c, d, e] per real class with invariants I and J (one or two).
std::vector<Real> real_types(double I, double J);
// g(sX + (x0/s)Y, Y/s), whose quadratic covariant is a multiple of X^2 + Y^2.
Real reduce(const Real& g);
// g(pX + qY, rX + sY).
Real transform(const Real& g, double p, double q, double r, double s);
// The product of two dense polynomials, constant term first.
std::vector<double> pmul(const std::vector<double>& u, const std::vector<double>& v);
// Number of samples of `circle`: angles k pi / 3000 over a half turn.
inline constexpr int CIRCLE_SAMPLES = 3000;
// (T(cos t, sin t), H of T rotated so that (cos t, sin t) becomes (1, 0)), t = k pi / 3000.
std::vector<std::pair<double, double>> circle(const Real& T);

// ---- The exact search ----

// The integer square root of n when n is a perfect square; exact for n < 2^124.
std::optional<u128> is_square(u128 n);

// Residue filter of one modulus m (27 or an odd prime): entry t is 1 when, for H = 4t,
// V = H (P - H^2) - Q can be 27 times a square modulo m.
std::vector<std::uint8_t> table(std::uint64_t m, i128 P, i128 Q);

struct Found {
    std::vector<std::array<i128, 5>> quartics;
    std::uint64_t work = 0;   // values of H that passed every residue table
    std::uint64_t amax = 0;   // largest bound on |a| of any real type and sign
    std::uint64_t cost = 0;   // estimated values of H to examine
};

// Default of the cost limit.
inline constexpr std::uint64_t DEFAULT_MAX_COST = 10'000'000'000ull;
// Ceiling of every cost limit: about 2^44 values of H take hours of sieving, so a larger
// limit would only let a request run without end.
inline constexpr std::uint64_t COST_CEILING = std::uint64_t{1} << 44;

// The quartics with a != 0, 0 <= b <= 2|a| even, d even, and one of eight patterns modulo 4
// whose invariants are I and J, or the error of a singular or too large search.
qn::Result<Found> search(i128 I, i128 J, std::uint64_t max_cost);

}  // namespace quartic
