#pragma once
// Cost estimates from closed formulas alone, without building any space: the exact weight-2
// characteristic polynomial (exact_charpoly) and a newforms computation of level N and
// weight k.
#include <array>
#include <cstdint>

#include "core/error.hpp"

namespace modsym::estimate {

struct Estimate {
    std::uint64_t n = 0, q = 0;
    std::uint64_t symbols = 0;      // Psi(N), the number of Manin symbols
    std::uint64_t dim = 0;          // dimension of the weight-2 sign +1 space
    std::uint64_t genus = 0;        // of X0(N)
    std::uint64_t primes = 0;       // typical number of word primes
    std::uint64_t primes_max = 0;   // worst-case number of word primes
    double bytes_modp = 0;          // one computation modulo a prime
    double bytes_exact = 0;         // peak of the exact computation
    double seconds_modp = 0;        // single-thread seconds per prime
    double seconds_exact = 0;       // single-thread seconds of the exact computation
};

// The estimate for exact_charpoly(N, q), or the message of modsym::validate(N, q).
qn::Result<Estimate> estimate(std::uint64_t n, std::uint64_t q);

// The number of Heilbronn matrices of determinant q (2 <= q < 2^30), counted without
// listing them; unwinds with "Hecke prime {q} out of range" otherwise.
std::uint64_t heilbronn_count(std::uint64_t q);

// The terms of the newforms cost model, in order, under the names reported to users.
inline constexpr std::size_t TERM_COUNT = 11;
inline constexpr std::array<const char*, TERM_COUNT> TERM_NAMES = {
    "1", "heilbronn", "pt*heilbronn*(k-1)", "pt*symbols", "pt*D^3", "P*symbols",
    "P*sum D_M^3", "d^2*bits", "pt*B*d^2", "L*P*symbols", "L*P*sum D_M^3"};
// Seconds per unit of each term, fitted to measured runs.
inline constexpr std::array<double, TERM_COUNT> TERM_WEIGHTS = {
    0, 0.38606, 0.020454, 56.752, 36.749, 0, 0, 0, 47.457, 3.6049, 0.49644};

struct NewformsEstimate {
    std::array<double, TERM_COUNT> terms{};
    std::uint64_t n = 0, k = 0, bound = 0;
    std::uint64_t dim_new = 0;        // d: new cusp forms of level N, weight k
    std::uint64_t dim_top = 0;        // D: all modular forms of level N, weight k
    std::uint64_t levels = 0;         // L: the number of divisors of N
    double symbols = 0;               // sum over M | N of (k - 1) Psi(M)
    std::uint64_t primes = 0;         // P: word primes for the new polynomial
    std::uint64_t trace_primes = 0;   // word primes for the traces
    double seconds = 0, seconds_low = 0, seconds_high = 0;
    double bytes = 0;
};

// Largest level of a newforms estimate: the dimension formulas scan a character table of
// N entries.
inline constexpr std::uint64_t MAX_NEWFORMS_LEVEL = std::uint64_t{1} << 30;
// Largest trace bound of a newforms estimate.
inline constexpr std::uint64_t MAX_TRACE_BOUND = std::uint64_t{1} << 24;

// The estimate of a newforms computation with trivial character, or an error for a level
// outside 1 .. 2^30 ("level N = {} out of range"), a weight outside 2 .. 2^31 - 1 ("the weight
// must be an integer 2 <= k < 2^31") or a bound above 2^24 ("'bound' = {} is too large (at
// most 16777216)").
qn::Result<NewformsEstimate> newforms(std::uint64_t n, std::uint64_t k, std::uint64_t bound);

}  // namespace modsym::estimate
