#pragma once
// The typed requests about single integers, as the JSON call's functions "factor_integer" and
// "is_prime" hand them over: their checks and messages, over the factoriser and the primality
// test of bigint/factor.hpp.
#include <cstdint>

#include "bigint/bigint.hpp"
#include "bigint/factor.hpp"
#include "core/error.hpp"

namespace bigint::requests {

// Integers of more bits are refused by "factor_integer": its perfect-power test and the
// Baillie-PSW test of each cofactor take minutes from here on. ("is_prime" answers every n;
// the test polls the interrupt flag.)
inline constexpr std::uint64_t MAX_INTEGER_BITS = std::uint64_t{1} << 18;

// The factorisation of |n| (empty for +-1); "factor of 0" for n = 0, "n must have at most
// 262144 bits, not {}" beyond MAX_INTEGER_BITS, else the factoriser's own messages.
qn::Result<factor::Factorisation> factor_integer(const BigInt& n);

// False for n <= 1; exact below 2^64, Baillie-PSW above.
bool is_prime(const BigInt& n);

}  // namespace bigint::requests
