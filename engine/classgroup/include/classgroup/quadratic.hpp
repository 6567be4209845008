#pragma once
// The class group of the quadratic order of discriminant d, and for d > 0 its regulator,
// under the generalised Riemann hypothesis.
#include <optional>
#include <string>
#include <vector>

#include "bigint/bigint.hpp"
#include "core/error.hpp"

namespace classgroup::api {

struct QuadraticData {
    std::vector<BigInt> cyc;                // the invariants, descending (empty: trivial group)
    std::optional<std::string> regulator;   // decimal text for d > 0, absent for d < 0
    BigInt h;                               // the class number
    bool certified = false;                 // h (and h R for d > 0) proven under GRH
};

// Errors: "{d} is not a negative discriminant" and "|D| >= 2^200 is not supported yet" for
// d < 0; "{d} is not a positive discriminant", "D >= 2^200 is not supported yet", "{d} is a
// square", "D < 1000 is not supported yet" for d >= 0; "no convergence" after 200 rounds.
// Reads TLX_DEBUG and TLX_NOCERT. Polls the interrupt flag.
qn::Result<QuadraticData> quadratic(const BigInt& d);

}  // namespace classgroup::api
