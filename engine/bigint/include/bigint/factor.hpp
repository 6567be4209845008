#pragma once
// Complete factorisation of integers and the primality test behind it.
//
// `factor` divides out the primes below 2^16, then splits every cofactor that is left by the
// first method that works: a perfect-power test, Pollard's rho in Brent's variant and the
// elliptic-curve method (bigint/ecm.hpp), first over a fixed schedule of curves and then in
// passes with a doubling stage-1 bound. Cofactors within the quadratic sieve's sizes
// (bigint/siqs.hpp) get a short rho and the first few curves, and then the sieve, whose time
// depends on the size of the cofactor rather than of its factors. Cofactors that fit a word are
// finished by the word factoriser (ntheory::factor), so a word always factors the same way,
// wherever it comes from.
//
// `is_probable_prime` is exact below 2^64 (nmod::is_prime) and the Baillie-PSW test from there
// on: a strong probable-prime test to base 2 and a strong Lucas test with Selfridge's
// parameters. No composite passing it is known; prime factors of at least 2^64 in a
// factorisation are such probable primes, and callers that report assumptions list them.
//
// Both are deterministic (fixed seeds) and poll the interrupt flag in every long loop.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "bigint/bigint.hpp"
#include "core/error.hpp"

namespace factor {

// (prime, exponent) pairs, primes ascending, product |n|; empty for |n| <= 1.
using Factorisation = std::vector<std::pair<BigInt, std::uint32_t>>;

// The elliptic-curve schedule: five levels of (B1, B2, curves), 2915 curves in all, then
// passes of 2000 curves with B1 doubling from 2 * 10^6 and B2 = min(50 B1, 10^8).
inline constexpr std::uint64_t SCHEDULE_CURVES = 2915;
inline constexpr std::uint64_t PASS_CURVES = 2000;

// The work allowed to the elliptic-curve method per cofactor, in curves. A cofactor with no
// factor below about 35 digits keeps it busy for hours; beyond this budget the call ends with
// a message instead of running on where no interrupt can reach it (a C host installs none).
// Cofactors the quadratic sieve splits never reach it.
struct Budget {
    std::uint64_t ecm_curves = SCHEDULE_CURVES + PASS_CURVES;
};

// The factorisation of |n|, or the message "cannot factor a composite of {} bits: rho and ECM
// work on at most 1024 bits" (a composite cofactor beyond 1024 bits that is no perfect
// power), or "no divisor found within the elliptic-curve budget of {} curves for a composite
// of {} bits".
qn::Result<Factorisation> factor(const BigInt& n, const Budget& budget = {});

// False for |n| < 2; exact below 2^64; Baillie-PSW from 2^64 on. The sign is ignored.
bool is_probable_prime(const BigInt& n);

// The strong Lucas probable-prime test with Selfridge's parameters (the first D of 5, -7, 9,
// -11, ... with Jacobi symbol (D / m) = -1, P = 1, Q = (1 - D) / 4) on m = |n|, odd, above 71
// and prime to the primes up to 71; false for squares and when (D / m) = 0.
bool strong_lucas_prp(const BigInt& n);

// Whether c (> 0, odd) is a perfect power r^k with k >= 2, with every prime factor of c
// above 2^16: then r for the largest such k, else nothing. Only c of at least 32 bits can be.
std::optional<BigInt> power_root(const BigInt& c);

// Rho's whole budget: 2^20 steps (8192 batches whose gcd is 1).
inline constexpr std::uint64_t RHO_STEPS = std::uint64_t{1} << 20;

// Pollard's rho in Brent's variant (f(x) = x^2 + 123, x0 = 130, gcds over batches of 128
// steps, giving up after `steps` steps) on an odd composite c of at most 1024 bits: a proper
// divisor or nothing.
std::optional<BigInt> rho(const BigInt& c, std::uint64_t steps = RHO_STEPS);

}  // namespace factor
