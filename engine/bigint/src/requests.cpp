/*
 * Screens integers before the factoring code sees them, answering zero and oversized input with an
 * error result.
 */
#include "bigint/requests.hpp"

#include <string>

namespace bigint::requests {

qn::Result<factor::Factorisation> factor_integer(const BigInt& n) {
    if (n.is_zero()) return qn::err("factor of 0");
    if (n.bits() > MAX_INTEGER_BITS)
        return qn::err("n must have at most " + std::to_string(MAX_INTEGER_BITS) + " bits, not " + std::to_string(n.bits()));
    if (n.abs().is_one()) return factor::Factorisation{};
    return factor::factor(n);
}

// Zero, one and negatives are rejected before the probabilistic test runs.
bool is_prime(const BigInt& n) { return n > 1 && factor::is_probable_prime(n); }

}  // namespace bigint::requests
