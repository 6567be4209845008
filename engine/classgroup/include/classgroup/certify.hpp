#pragma once
// An explicit lower bound for log(hR) of a number field under the generalised Riemann
// hypothesis: a smoothed prime-power sum up to a limit X minus the same sum up to X/9, plus
// the archimedean terms, minus the truncation and rounding errors (after Bach, and Belabas,
// Diaz y Diaz and Friedman). A class-group answer h* R* is certified when
// log(h* R*) < bound + ln 2: the answer is then at most twice the truth, and being a multiple
// of it, equal to it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bigint/bigint.hpp"

namespace classgroup::certify {

// The prime ideals above one rational prime p: (residue degree f, ramification index e).
struct PrimeSplit {
    std::uint64_t p;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ideals;
};

// The smallest limit X = 1152 2^k (k <= 9) whose truncation error is at most 0.1 for a
// field of degree n and x = ln|disc|; else (error at X = 1179648 is at most 0.25, 1179648).
std::pair<bool, std::uint64_t> choose_x(std::size_t n, double x);

// The prime-power sum up to Y: signed sum S, sum of absolute values A, number of terms T.
struct Sum {
    double S;
    double A;
    std::size_t T;
};
Sum b_k(std::span<const PrimeSplit> primes, std::uint64_t Y);

// The bound for a field of degree n with r1 real and r2 complex places, x = ln|disc|, w roots
// of unity, from the splitting of every prime <= X. Unwinds with
// "assertion failed: n > 1 && x >= 69 && x % 9 == 0" unless n > 1, X >= 69 and 9 | X.
double log_hr_lower(std::span<const PrimeSplit> primes, std::uint64_t X, std::size_t n, std::size_t r1,
                    std::size_t r2, double x, std::uint32_t w);

// The bound for the order of discriminant d (fundamental or not), or nothing when no
// summation limit is good enough. Conductor primes up to the limit are found and the field's
// own splitting is used there, with the exact Euler factors that separate the order from the
// maximal order; conductor primes above the limit, which only a factorisation of d would
// reveal, are allowed for by the largest amount they could lower the bound.
std::optional<double> quadratic_log_hr_lower(const BigInt& d);

}  // namespace classgroup::certify
