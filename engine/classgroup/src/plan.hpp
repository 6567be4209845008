#pragma once
// The sizes shared by the imaginary and the real relation drivers: the factor-base bound, the
// limit of the L(1) estimate, the sieve parameters and the relation target.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "bigint/bigint.hpp"
#include "classgroup/relations.hpp"
#include "core/saturate.hpp"

namespace classgroup::plan {

// Rounds of relation collection before giving up with "no convergence".
inline constexpr std::size_t MAX_ROUNDS = 200;

// floor(4 L^2) clamped to [1024, 65536], L = ln|d|.
inline std::uint64_t l1_limit(double L) { return std::clamp<std::uint64_t>(qn::saturating_u64(std::floor(4 * L * L)), 1024, 65536); }

// floor(1.4 |fb|) + 20.
inline std::size_t relation_target(std::size_t fb_size) {
    return static_cast<std::size_t>(qn::saturating_u64(std::floor(1.4 * static_cast<double>(fb_size)))) + 20;
}

// The sieve parameters for |d| with t = log10|d|: half-width 512 below 10^16, else 2048;
// primes sieved up to max(min(B, 500), B f) with f = 0.1, 0.15, 0.2 from 10^30 and 10^36 on.
inline relations::SieveParams sieve_params(const BigInt& d, std::uint64_t B) {
    const double t = std::log10(std::fabs(d.to_f64()));
    const double f = t < 30 ? 0.1 : (t < 36 ? 0.15 : 0.2);
    relations::SieveParams p{};
    p.half_width = t < 16 ? 512 : 2048;
    p.small_prime_bound = 30;
    p.large_prime_factor = 40;
    p.sieve_bound = std::max(std::min<std::uint64_t>(B, 500), qn::saturating_u64(std::floor(static_cast<double>(B) * f)));
    p.threshold_slack = 0;
    return p;
}

}  // namespace classgroup::plan
