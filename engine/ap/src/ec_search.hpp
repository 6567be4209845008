#pragma once
// The baby-step giant-step search behind EllipticCurve::ap.
#include <cstdint>

#include "ap/ec.hpp"

namespace ec {

// Every trace t = W j, |t| <= n, of the curve E for which [p + 1 - t](x, y) is the point
// at infinity, where (x, y) is an affine point of E (Montgomery form) and W is 1 or 2
// (2 when the group order is known to be even). n = floor(sqrt(4p)).
Candidates full_search(const Curve& E, u64 x, u64 y, unsigned W, u64 n, Scratch& scratch);

}  // namespace ec
