#pragma once
// The factor base of a quadratic discriminant D and the relations among its prime forms,
// collected by a self-initialising quadratic sieve with one large prime.
//
// A relation row says that a product of prime forms, each to a signed exponent, is
// principal; its columns are positions in the factor base. Behind every row stands a
// generator: a product of elements (B + sqrt(D))/2 with B^2 - D = 4 a Q(x) for the sieve
// polynomial Q(x) = a x^2 + b x + c of the point where it was found.
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bigint/bigint.hpp"

namespace classgroup::relations {

using i128 = __int128;
using u128 = unsigned __int128;

// One factor-base prime and its prime form (p, b, (b^2 - D)/(4p)).
struct FbPrime {
    i128 b;              // b = D (mod 2), b^2 = D (mod 4p), 0 <= b <= p
    std::uint64_t p;
    std::uint64_t r;     // a square root of D mod p in [0, p); 0 for p = 2 and for p | D
    std::uint64_t pinv;  // p^-1 mod 2^64 for odd p, else 0
    std::uint64_t qmax;  // floor((2^64 - 1) / p) for odd p, else 0: n = 0 (mod p) iff n pinv <= qmax
    std::uint8_t logp;   // log2 p rounded to the nearest integer
};

struct FactorBase {
    std::vector<FbPrime> primes;   // increasing; a prime's position is its column
    std::unordered_map<std::uint64_t, std::size_t> index;
    BigInt d;

    // Every prime p <= bound at which D is a square (or zero) modulo 4p and whose prime
    // form is primitive. A prime dividing the conductor of a non-fundamental D has no
    // primitive prime form (no invertible ideal of norm p) and is left out.
    static FactorBase make(const BigInt& d, std::uint64_t bound);
};

// What the caller sets for the sieve.
struct SieveParams {
    std::size_t half_width;              // M: the sieve covers x in [-M, M]
    std::uint64_t small_prime_bound;     // primes below it are only trial-divided
    std::uint64_t large_prime_factor;    // the large-prime bound is this times the largest prime
    std::uint64_t sieve_bound;           // primes up to it are sieved; also the limit of a's primes
    std::uint8_t threshold_slack;        // subtracted from the sieve threshold
    double relation_factor = 1.4;        // kept for the caller; the sieve does not read them
    std::uint64_t pivot_weight = 80;
};

// Counters the caller zeroes once; the sieve adds to them across calls.
struct SieveStats {
    std::uint64_t polynomials = 0;
    std::uint64_t candidates = 0;
    std::uint64_t full_relations = 0;
    std::uint64_t combined_relations = 0;
};

// (column, exponent) pairs, strictly increasing by column, no zero exponent, never empty.
using RelationRow = std::vector<std::pair<std::size_t, std::int64_t>>;
// (B, e) pairs: the generator is the product of ((B + sqrt(D))/2)^e.
using GeneratorList = std::vector<std::pair<i128, std::int64_t>>;

struct Relations {
    std::vector<RelationRow> rows;
    std::vector<GeneratorList> gens;
};

// At most `need` new relations, steered toward the primes whose coverage count is lowest;
// every accepted relation adds 1 to the count of each of its columns. The random choices
// come from the xorshift generator seeded by `seed`, so equal arguments give equal rows.
// Gives up after 50,000 polynomials in a row without a new relation. Polls the interrupt
// flag once per leading coefficient. Unwinds on an empty factor base and with
// "assertion failed: pmax < 1 << 31" on a largest prime of 2^31 or more.
Relations collect(const FactorBase& fb, std::size_t need, const SieveParams& params, std::uint64_t seed,
                  SieveStats& stats, std::span<std::uint32_t> coverage);

}  // namespace classgroup::relations
