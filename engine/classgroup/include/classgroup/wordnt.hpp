#pragma once
// Word-size number theory of the class-group engines under their own names: prime lists,
// residues of big integers, square roots modulo primes, the Jacobi symbol and the 64-bit
// primality test. The word kernels themselves are bigint's (ntheory, nmod).
#include <cstdint>
#include <vector>

#include "bigint/bigint.hpp"

namespace classgroup::arith {

// All primes <= n, increasing; empty for n < 2.
std::vector<std::uint64_t> primes_up_to(std::uint64_t n);

// x mod m in [0, m), also for negative x; m = 0 is a violated invariant.
std::uint64_t bigmod(const BigInt& x, std::uint64_t m);

// A square root of a modulo the prime p, in [0, p): a^((p+1)/4) for p = 3 mod 4, else
// Tonelli-Shanks with the least non-residue z >= 2. a = 0 (mod p) gives 0. a must be a
// residue; p = 0 is a violated invariant.
std::uint64_t sqrt_mod(std::uint64_t a, std::uint64_t p);

// The Jacobi symbol (a / m) for odd m > 0, by the binary algorithm.
int jacobi(std::uint64_t a, std::uint64_t m);

}  // namespace classgroup::arith

namespace classgroup::relations {

// Whether n is prime; exact for every 64-bit n.
bool is_prime_u64(std::uint64_t n);

}  // namespace classgroup::relations
