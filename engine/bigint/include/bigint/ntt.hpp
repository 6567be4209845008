#pragma once
// Number-theoretic transforms over primes below 2^62 and the products built on them.
//
// The transforms are radix-2 with lazy butterflies (values kept in [0, 2p) or [0, 4p), so
// 4p < 2^64 is needed) and Shoup multiplications by precomputed quotients: no division in
// the inner loops. Root tables are immutable once built and shared between a process-wide
// cache and the convolutions using them. Transforms longer than 4096 points recurse depth
// first and poll the interrupt flag once per recursive step.
//
// Two slices count as the same slice when they have the same start and the same length;
// that selects squaring, which saves one forward transform.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "bigint/nmod.hpp"

namespace ntt {

// The fixed transform primes c * 2^e + 1 just below 2^62, each with its smallest primitive
// root.
inline constexpr std::uint64_t P0 = 4601552919265804289ull;   // 4087 * 2^50 + 1
inline constexpr std::uint64_t P1 = 4546383823830515713ull;   // 2019 * 2^51 + 1
inline constexpr std::uint64_t P2 = 4522739925786820609ull;   // 4017 * 2^50 + 1
inline constexpr std::uint64_t PRIMES[3] = {P0, P1, P2};
inline constexpr std::uint64_t GENERATORS[3] = {3, 10, 37};

// The longest transform: 2^MAX_LOG points.
inline constexpr std::uint32_t MAX_LOG = 50;

// Root table of one prime, serving every power-of-two length up to 2^m. roots[h + j] is the
// j-th power of a primitive 2h-th root of unity for every power of two h < 2^m (entry 0 is
// unused); iroots holds the inverse roots in the same layout; the *_shoup vectors hold
// floor(x * 2^64 / p) of each entry.
struct Table {
    std::vector<std::uint64_t> roots, roots_shoup, iroots, iroots_shoup;
    std::uint64_t p;
    std::uint32_t m;
};

// A shared table for the prime p (p < 2^62, prime) with m >= k, from the process-wide cache
// or built on demand. Unwinds with "no 2^k root of unity modulo p" when 2^k does not
// divide p - 1.
std::shared_ptr<const Table> table_for(std::uint64_t p, std::uint32_t k);

// The smallest primitive root of the prime p, cached per process.
std::uint64_t root_cached(std::uint64_t p);

// Forward transform in place (decimation in frequency, natural order in, bit-reversed order
// out): inputs and outputs in [0, 2p). The length must be a power of two up to 2^t.m.
void dif(std::span<std::uint64_t> a, const Table& t);
// Unscaled inverse transform in place (bit-reversed order in, natural order out): inputs
// below 4p, outputs in [0, 4p).
void dit(std::span<std::uint64_t> a, const Table& t);

// The acyclic convolution of a and b (both non-empty, any 64-bit values) modulo the table's
// prime: la + lb - 1 values in [0, p).
std::vector<std::uint64_t> conv_table(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b,
                                      const Table& t);
// The same modulo the fixed prime PRIMES[index].
std::vector<std::uint64_t> conv_prime(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b,
                                      int index);
// The same modulo any prime p < 2^62 whose p - 1 is divisible by the transform length.
std::vector<std::uint64_t> conv_ntt_prime(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b,
                                          std::uint64_t p);

// The product of two little-endian word arrays: exactly la + lb words (the top one may be
// 0). Three-prime transform with Garner recombination, one coefficient per word.
std::vector<std::uint64_t> mul_words(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b);

// The product of two polynomials (residues in [0, n), constant term first, both non-empty)
// modulo n: la + lb - 1 residues. One transform over n itself when n is a prime with enough
// roots of unity, otherwise the fewest fixed primes that hold the exact coefficients.
std::vector<std::uint64_t> mul_mod(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b,
                                   const nmod::Modulus& n);

}  // namespace ntt
