#pragma once
// The typed requests of the elliptic-curve engine, shared by its two faces (the JSON call and
// the Python submodule `ap`): each request's checks and messages are written here once, and
// the faces only convert arguments and results. A face reads its arguments in its own order
// and calls the checks as it goes (`check_*`, `curve`); a request struct with every argument
// converted goes to its entry, which makes the remaining checks and computes.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ap/ap.hpp"
#include "ap/curve.hpp"
#include "ap/quartic.hpp"
#include "bigint/bigint.hpp"
#include "core/error.hpp"
#include "core/limits.hpp"

namespace ap::requests {

using i128 = __int128;

// Largest bound of the a_p lists handed to a face. Each entry becomes a pair of values there
// (about 240 bytes on its way into a JSON reply, 130 bytes as a Python tuple), so 10^9
// (50.8 million primes) stays near 12 GB; several curves share the entries of one list to
// 10^9, counted in primes. In 32-bit memory (4 GiB in all) the bound is 10^8 (5.76 million
// primes).
inline constexpr std::uint64_t LIST_MAX_N = qn::by_memory<std::uint64_t>(1'000'000'000, 100'000'000);
inline constexpr const char* LIST_MAX_TEXT = qn::WIDE_MEMORY ? "10^9" : "10^8";

// The JSON call holds at most this many moments (its reader's limit on "kmax"); the Python
// function leaves the engine's own, MOMENTS_MAX_KMAX.
inline constexpr std::uint64_t JSON_MAX_KMAX = 64;

// The prime of "ap": a prime below 2^62, else "p = {} must be a prime below 2^62".
std::optional<std::string> check_prime(std::uint64_t p);

// A curve from its coefficients [a1, a2, a3, a4, a6]: "a curve is [a1, a2, a3, a4, a6]" for
// another count, then the refusals of EllipticCurve::create (a singular model, coefficients
// too large).
qn::Result<EllipticCurve> curve(std::span<const std::int64_t> coefficients);

// The bound of the a_p lists of `curves` curves: "a_p list bound above 10^9: n = {}" (10^8
// in 32-bit memory), then
// for several curves the entries of all lists, counted in primes.
std::optional<std::string> check_lists_bound(std::size_t curves, std::uint64_t n);

// "ap": a_p of the curve at p, nothing where p divides the discriminant.
struct Ap {
    EllipticCurve curve;
    std::uint64_t p;
};
qn::Result<std::optional<std::int64_t>> ap(const Ap& request);

// "aplist": (p, a_p) for the primes p <= n.
struct Aplist {
    EllipticCurve curve;
    std::uint64_t n;
};
qn::Result<ApList> aplist(const Aplist& request);

// "aplist_many": one list per curve, over the same primes.
struct AplistMany {
    std::vector<EllipticCurve> curves;
    std::uint64_t n;
};
qn::Result<std::vector<ApList>> aplist_many(const AplistMany& request);

// "moments": the count of good primes p <= n and the kmax means; the engine's limits.
struct MomentsRequest {
    EllipticCurve curve;
    std::uint64_t n;
    std::uint64_t kmax = 4;
};
qn::Result<Moments> moments(const MomentsRequest& request);

// "ec_point_search": x = r / s^2 on the curve with invariants b = [b2, b4, b6].
// `check_invariants` refuses another count ("b is [b2, b4, b6]") and values outside the
// signed 128-bit range ("b-invariants too large for the point search").
inline constexpr std::uint64_t MAX_POINT_LIMIT = std::uint64_t{1} << 28;
// Largest number of points one answer holds: a face keeps a few hundred bytes per pair, so
// 2^24 of them stay within a few GiB while 2^28 would not.
inline constexpr std::uint64_t MAX_POINTS = std::uint64_t{1} << 24;
qn::Result<std::array<i128, 3>> check_invariants(std::span<const BigInt> b);
struct PointSearch {
    std::array<i128, 3> b;
    std::uint64_t rmax, smax;
    std::uint64_t limit = 100000;
};
qn::Result<std::vector<std::pair<i128, std::uint64_t>>> point_search(const PointSearch& request);

// "quartic_search": binary quartics with invariants I and J. `check_invariant` refuses a value
// outside the signed 128-bit range with "{name} is too large for the quartic search".
qn::Result<i128> check_invariant(const BigInt& x, const char* name);
struct QuarticSearch {
    i128 I, J;
    std::uint64_t max_cost;
};
qn::Result<quartic::Found> quartic_search(const QuarticSearch& request);

}  // namespace ap::requests
