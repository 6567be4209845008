#pragma once
// a_p over all primes up to a bound: lists for one or many curves, and the Sato-Tate
// moments. Work runs on the caller's oneTBB arena in chunks of consecutive primes; results
// are collected by index and sums are folded in chunk order, so they never depend on the
// number of threads. Every loop over primes polls the interrupt flag.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ap/curve.hpp"
#include "core/error.hpp"

namespace ap {

// (p, a_p), a_p absent where p divides the discriminant of the model.
using ApList = std::vector<std::pair<std::uint64_t, std::optional<std::int64_t>>>;

struct Moments {
    std::uint64_t count = 0;     // primes <= n of good reduction
    std::vector<double> means;   // means[k-1] = mean of (a_p^2 / p)^k, k = 1 .. kmax
};

// The unit of parallel work: this many consecutive primes, computed in order by one task.
inline constexpr std::size_t CHUNK = 4096;

// Largest bound of an a_p list: the list holds 32 bytes per prime with its prime, about
// 15 GB at 10^10. Several curves share one bound on the entries of all their lists, counted
// in primes: (number of curves) * (a bound of pi(n)) at most that of one list to 10^10.
inline constexpr std::uint64_t APLIST_MAX_N = 10'000'000'000ull;

// Whether `curves` lists of a_p for the primes up to n hold at most `max_entries` entries in
// all, counting pi(n) by ntheory::prime_count_bound; the message otherwise ("a_p lists of {}
// curves hold more than {} entries in all: n = {}").
std::optional<std::string> check_list_entries(std::size_t curves, std::uint64_t n, std::uint64_t max_entries);

// Largest bound of the moments. Their memory does not grow with n (the primes are sieved
// in segments), but the time does, roughly n / log n searches; 2^48 is far past anything
// that finishes and keeps the sieving primes below 2^24.
inline constexpr std::uint64_t MOMENTS_MAX_N = std::uint64_t{1} << 48;

// Largest number of moments. (a_p^2/p)^k is at most 4^k, and every power with k >= 512
// is already 0 or infinite in a double, so this bound loses nothing while keeping the
// per-chunk partial sums small.
inline constexpr std::uint64_t MOMENTS_MAX_KMAX = 4096;

// (p, a_p) for every prime p <= n; an error above APLIST_MAX_N.
qn::Result<ApList> aplist(const EllipticCurve& curve, std::uint64_t n);

// One a_p list per curve, in the order of the curves, over the same primes; an error when
// the lists would hold more entries than one list to APLIST_MAX_N.
qn::Result<std::vector<ApList>> aplist_many(std::span<const EllipticCurve> curves, std::uint64_t n);

// The means of (a_p^2/p)^k, k = 1 .. kmax, over the primes p <= n of good reduction;
// an error above MOMENTS_MAX_N or MOMENTS_MAX_KMAX.
qn::Result<Moments> moments(const EllipticCurve& curve, std::uint64_t n, std::uint64_t kmax);

}  // namespace ap
