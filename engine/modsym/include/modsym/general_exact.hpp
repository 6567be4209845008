#pragma once
// The characteristic polynomial of a Hecke operator on weight-k modular symbols with
// character, exactly over Z[zeta_m] (m the order of the character): values modulo primes
// ell = 1 (mod m) at every embedding of zeta_m, turned into power-basis coordinates through
// the inverse Vandermonde matrix, lifted by Chinese remaindering once the modulus passes a
// proven bound from the Ramanujan and Eisenstein eigenvalue bounds.
#include <cstdint>
#include <string>
#include <vector>

#include "bigint/bigint.hpp"
#include "core/error.hpp"
#include "dirichlet/cyclotomic.hpp"
#include "modsym/character.hpp"

namespace modsym::general_exact {

struct ExactGeneral {
    std::uint64_t n = 0, k = 0, q = 0;
    int sign = 0;
    std::uint64_t m = 1;       // order of the reduced character
    std::uint64_t dim = 0;     // certified dimension, the degree
    // coeffs[j][i]: coefficient of zeta_m^i in the coefficient of x^j; phi(m) entries per
    // row (1 when m <= 2).
    std::vector<std::vector<BigInt>> coeffs;
    std::vector<std::uint64_t> primes_used;
    std::vector<std::uint64_t> inconsistent_primes;
    double need_bits = 0;      // half the bit length of the bound X
    std::string status;        // "proven" or "inconsistent"
    std::vector<std::string> checks;
};

// Memory allowed to the spaces computed at the same time in one pass: the number of
// (prime, embedding) pairs in flight is cut to fit it, which changes nothing in the result.
inline constexpr std::uint64_t PARALLEL_MEMORY = std::uint64_t{8} << 30;

// Largest number of embeddings phi(m): each is a whole space per prime, and the Vandermonde
// matrix of a prime holds 2 phi(m)^2 words.
inline constexpr std::uint64_t MAX_EMBEDDINGS = 4096;

// The characteristic polynomial of T_q (U_q when q | N) on the space of level N, weight k,
// character chi (modulo N) and sign in {-1, 0, 1}; an error message on a bad q
// ("q = {} must be a prime below 2^30"), weight, sign or character, on sizes that would not
// fit in memory, and on the failures of the computation. Parallel on the caller's pool;
// the result depends neither on the number of threads nor on `memory`, the bytes the spaces
// of one pass may hold at once (at least one space is always computed).
qn::Result<ExactGeneral> exact_charpoly(std::uint64_t n, std::uint64_t k, const Character& chi, int sign,
                                        std::uint64_t q, std::uint64_t memory = PARALLEL_MEMORY);

// Units a in [0, max(m, 1)) with gcd(a, m) = 1, ascending: the embeddings zeta_m -> z^a.
inline std::vector<std::uint64_t> embedding_exponents(std::uint64_t m) { return dirichlet::galois_exponents(m); }

// The constant C bounding power-basis coordinates of a sum of products of embeddings: the
// largest column sum of |x^s mod Phi_m| over the product-basis exponents s. 1 for m <= 2.
__int128 basis_constant(std::uint64_t m);

}  // namespace modsym::general_exact
