#pragma once
// Entry points of the weight-2 engine: the characteristic polynomial of the Hecke operator
// T_q modulo a word prime on modular symbols of weight 2 for Gamma0(N) (trivial character,
// sign +1, Eisenstein part included), the commutation test and the argument checks.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace modsym {

// Default modulus of the weight-2 entries: the largest prime below 2^26.
inline constexpr std::uint64_t DEFAULT_P = 67108859;

// Memory allowed for one computation's tables and dense matrices, well inside a 24 GiB
// machine; levels whose estimate exceeds it are refused before anything is allocated.
inline constexpr std::uint64_t MEMORY_LIMIT = std::uint64_t{8} << 30;

struct ModP {
    std::vector<std::uint64_t> charpoly;   // constant term first, monic
    std::uint64_t n = 0, q = 0, p = 0;
    std::uint64_t symbols = 0;   // points of P^1(Z/NZ)
    std::uint64_t gens = 0;      // generators after the 2-term and sign relations
    std::uint64_t dim = 0;       // free generators after the three-term relations
    std::array<double, 3> ms{};  // milliseconds: presentation and space, Hecke matrix, charpoly

    // Whether q + 1, the eigenvalue of T_q on the Eisenstein part, is a root mod p.
    bool eisenstein_root() const;
};

// Checks 1 <= N <= 2^31, q a prime below 2^30 not dividing N and, when given, p an odd prime
// below 2^31; the first failure's message, or nothing.
std::optional<std::string> validate(std::uint64_t n, std::uint64_t q, std::optional<std::uint64_t> p = std::nullopt);

// An upper estimate of the bytes a computation at level N holds at its peak: the tables of
// P^1(Z/NZ), the presentation and the space, and `dense` dense dim x dim matrices of u64
// words (N <= 2^31). The dimension is bounded by genus + cusps - 1 <= psi/12 + cusps/2 + 1.
std::uint64_t estimated_bytes(std::uint64_t n, unsigned dense);

// An upper estimate of the bytes of the Hecke images of T_q at level N (q >= 2): per free
// generator one (generator, coefficient) pair and one reduced term for each generator its
// image reaches, at most min(|H|, symbols) of them, where the number |H| of Heilbronn matrices
// is at most 1 + (q + 1)(log2 q + 2) (each continued-fraction step halves the remainder).
std::uint64_t hecke_image_bytes(std::uint64_t n, std::uint64_t q);

// Dense matrices alive at once while a characteristic polynomial is taken: the Hecke matrix,
// its u32 working copy and the leading-block polynomials (14 bytes per entry, under two u64
// matrices).
inline constexpr unsigned CHARPOLY_MATRICES = 2;

// "level N = {} out of range: the computation would need more than 8 GiB of memory" when
// estimated_bytes(n, dense) plus `extra` bytes exceed MEMORY_LIMIT; nothing otherwise.
std::optional<std::string> memory_error(std::uint64_t n, unsigned dense, std::uint64_t extra = 0);

qn::Result<ModP> hecke_charpoly(std::uint64_t n, std::uint64_t q, std::uint64_t p);

// Whether T_q T_r = T_r T_q modulo p on the space of level N.
qn::Result<bool> hecke_commute(std::uint64_t n, std::uint64_t q, std::uint64_t r, std::uint64_t p);

namespace exact {

// Deterministic primality for every 64-bit n.
bool is_prime(std::uint64_t n);

}  // namespace exact
}  // namespace modsym
