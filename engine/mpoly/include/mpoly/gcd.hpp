#pragma once
// Word-prime tools of the modular algorithms (Groebner bases modulo a prime, multimodular
// computations over the rationals, multivariate gcd and factorisation): the image of an
// integer polynomial modulo a word, the 64-bit primality test and descending prime streams.
#include <cstdint>
#include <utility>
#include <vector>

#include "bigint/nmod.hpp"
#include "mpoly/zpoly.hpp"

namespace mpoly::gcd {

// (packed monomial, residue in [1, p)) in the source polynomial's order (decreasing words).
using TermsModP = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The image of z modulo p (2 <= p < 2^63), zero residues dropped.
TermsModP reduce(const ZPoly& z, std::uint64_t p);

// Exact for every 64-bit n.
inline bool is_prime_u64(std::uint64_t n) { return nmod::is_prime(n); }

// The primes at or below `start`, in decreasing order, each once.
class Primes {
public:
    explicit Primes(std::uint64_t start);
    std::uint64_t next() { return primes_.next(); }

private:
    nmod::Primes primes_;
};

// Start values of the callers: 31-bit primes for the multimodular Groebner and FGLM
// computations, and the largest prime below 2^62 for the modular gcd over the integers.
inline constexpr std::uint64_t START_31 = (std::uint64_t{1} << 31) - 1;
inline constexpr std::uint64_t START_62 = (std::uint64_t{1} << 62) - 57;

}  // namespace mpoly::gcd
