#pragma once
// The characteristic polynomial over the integers of the Hecke operator T_q on the weight-2,
// trivial-character, sign +1 modular symbols of level N (Eisenstein part included): computed
// modulo word primes just below 2^31 and lifted by the Chinese remainder theorem once the
// primes carry more bits than a proven bound on the coefficients, then checked.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bigint/bigint.hpp"
#include "core/error.hpp"

namespace modsym::exact {

inline constexpr std::string_view PROVEN = "proven";
inline constexpr std::string_view INCONSISTENT = "inconsistent";

struct Exact {
    std::uint64_t n = 0;            // the level N
    std::uint64_t q = 0;            // the Hecke prime
    std::uint64_t genus = 0;        // of X0(N)
    std::uint64_t cusps = 0;        // of X0(N)
    std::uint64_t eisenstein = 0;   // E, the Eisenstein dimension of the sign +1 space
    std::uint64_t dim = 0;          // d = genus + E, the degree of the polynomial
    std::vector<BigInt> charpoly;   // d + 1 coefficients, constant term first
    std::vector<std::uint64_t> primes_used;              // descending, in the order used
    std::vector<std::uint64_t> wrong_dimension_primes;   // in the order met
    double bound_bits = 0;          // the final coefficient bound B in bits
    std::string_view status;        // PROVEN or INCONSISTENT
    std::vector<std::string> checks;
};

// The exact characteristic polynomial of T_q at level N, or an error message: the range
// messages of `modsym::validate`, the memory refusal of the weight-2 entries, "too many
// primes with the wrong dimension (expected {})" or "ran out of primes". The primes of one
// batch run in parallel on the current task arena; the result does not depend on the number
// of threads. Polls the interrupt flag.
qn::Result<Exact> exact_charpoly(std::uint64_t n, std::uint64_t q);

// exact_charpoly for every level with the same q, the levels in parallel, results in the
// order of the levels; one failing level does not stop the others. A batch whose results
// would not fit in memory is refused as a whole with "batch of {} levels out of range: the
// results would need more than 8 GiB of memory"; levels too large to run beside the others
// run one at a time.
qn::Result<std::vector<qn::Result<Exact>>> batch_exact(std::span<const std::uint64_t> levels, std::uint64_t q);

namespace detail {

// exact_charpoly with the prime search ending below `lowest` instead of below 3, so that the
// exhaustion of the primes can be reached in tests.
qn::Result<Exact> exact_charpoly_from(std::uint64_t n, std::uint64_t q, std::uint64_t lowest);

}  // namespace detail
}  // namespace modsym::exact
