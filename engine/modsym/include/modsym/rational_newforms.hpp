#pragma once
// The rational newforms of weight 2 and trivial character at a level N, i.e. the isogeny
// classes of elliptic curves over Q of conductor N: their Hecke eigenvalues a_p, found by
// splitting the space of modular symbols modulo two large primes and checked by the Hasse
// bound |a_p| <= 2 sqrt(p) and by the agreement of both runs. The newforms of the lower
// levels are kept in a process-wide cache.
#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace modsym::newforms {

// (p, a_p): a prime and an eigenvalue, signed.
using Pair = std::pair<std::uint64_t, std::int64_t>;
using Coefficients = std::vector<Pair>;

struct Newform {
    Coefficients coefficients;   // a_p for the primes p <= bound not dividing N, ascending
    bool operator==(const Newform&) const = default;
    std::strong_ordering operator<=>(const Newform&) const = default;
};

// An eigenspace made of newforms of lower levels only, with the eigenvalues that isolated it.
struct OldComponent {
    std::uint64_t dimension = 0;
    Coefficients eigenvalues;
    bool operator==(const OldComponent&) const = default;
    std::strong_ordering operator<=>(const OldComponent&) const = default;
};

struct Newforms {
    std::vector<Newform> forms;          // ascending by coefficient list
    std::vector<OldComponent> old;       // in the order found
    std::vector<std::uint64_t> primes;   // the splitting primes applied, in order
    std::vector<std::string> checks;     // the checks passed, as sentences
    std::string status;                  // "checked" or "unchecked"
    std::uint64_t level = 0;
    std::uint64_t dim = 0;               // free generators of the space modulo the working prime
};

// The two working primes: 2^31 - 19 and 2^31 - 61.
inline constexpr std::uint64_t FIRST_PRIME = 2147483629;
inline constexpr std::uint64_t SECOND_PRIME = 2147483587;
// The bound with which lower levels are computed and cached; it covers every splitting prime.
inline constexpr std::uint64_t LOWER_BOUND = 400;
// The largest coefficient bound accepted: a_l costs about l log l Heilbronn matrices.
inline constexpr std::uint64_t MAX_BOUND = 10000000;

// The rational newforms of level N with a_p for p <= bound, status "checked"; fails with a
// message when N = 0 or out of range, when the bound is too large, or when a working prime
// met an accidental congruence.
qn::Result<Newforms> rational_newforms(std::uint64_t n, std::uint64_t bound);

// The process-wide cache of lower levels: level M -> the coefficient lists (bound 400) of its
// newforms. Shared lists are immutable; the lock is held only inside these two calls.
using FormList = std::vector<Coefficients>;
std::shared_ptr<const FormList> cache_lookup(std::uint64_t m);
std::shared_ptr<const FormList> cache_insert(std::uint64_t m, FormList forms);

}  // namespace modsym::newforms
