#pragma once
// Small number theory on machine words: the factorisation of a 64-bit integer, and what is
// read off it (divisors, Euler's phi, Dedekind's psi, the divisor count, the exponent of the
// unit group), the residues prime to n in order, and the prime sieves.
//
// Every engine takes these from here; nothing else factors a word, lists divisors or sieves.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace ntheory {

// (prime, exponent) pairs, primes ascending; empty for 0 and 1.
using FactorList = std::vector<std::pair<std::uint64_t, std::uint32_t>>;

// The prime factorisation of n: trial division by the primes below 2^10, then Pollard's rho
// with Brent's cycle search on what is left (deterministic; a few milliseconds at most for
// any 64-bit n).
FactorList factor(std::uint64_t n);

// p^e, wrapping modulo 2^64: callers pass powers that divide a word.
std::uint64_t ipow(std::uint64_t p, std::uint32_t e);
// p^e, or nothing when it exceeds 2^64 - 1.
std::optional<std::uint64_t> checked_pow(std::uint64_t p, std::uint64_t e);

// Bezout coefficients of two signed words (std::int64_t or __int128): a x + b y = g with
// g = gcd(|a|, |b|) >= 0, by Euclid's algorithm on the magnitudes, so that for a, b >= 0 the
// coefficients are the classical ones (|x| <= b / 2g, |y| <= a / 2g). xgcd(0, 0) = (0, 1, 0).
template <class T>
struct Bezout {
    T g, x, y;
};
template <class T>
Bezout<T> xgcd(T a, T b) {
    static_assert(std::is_signed_v<T>);
    T r0 = a < 0 ? -a : a, r1 = b < 0 ? -b : b, x0 = 1, x1 = 0, y0 = 0, y1 = 1;
    while (r1 != 0) {
        const T q = r0 / r1;
        r0 -= q * r1;
        std::swap(r0, r1);
        x0 -= q * x1;
        std::swap(x0, x1);
        y0 -= q * y1;
        std::swap(y0, y1);
    }
    return {r0, a < 0 ? -x0 : x0, b < 0 ? -y0 : y0};
}

// x mod m in [0, m) for a signed word x, the floored residue (as BigInt::mod_u64 for big
// integers): T is std::int64_t with 1 <= m < 2^63, or __int128 with any word m >= 1.
template <class T>
constexpr std::uint64_t residue(T x, std::uint64_t m) {
    static_assert(std::is_signed_v<T>);
    const T r = x % static_cast<T>(m);
    return static_cast<std::uint64_t>(r < 0 ? r + static_cast<T>(m) : r);
}

// The exponent of the prime p in m > 0 (0 for m = 0).
std::uint32_t valuation(std::uint64_t m, std::uint64_t p);

// Euler's phi: prod (p - 1) p^(e - 1); phi of the empty list (n = 1) is 1.
std::uint64_t euler_phi(const FactorList& f);
std::uint64_t euler_phi(std::uint64_t n);

// Dedekind's psi(n) = n prod (1 + 1/p) over the primes of n, in 128 bits (it can pass 2^64).
unsigned __int128 dedekind_psi(std::uint64_t n, const FactorList& f);

// The number of divisors: prod (e + 1).
std::uint64_t divisor_count(const FactorList& f);

// Every positive divisor, ascending ([1] for the empty list).
std::vector<std::uint64_t> divisors(const FactorList& f);
std::vector<std::uint64_t> divisors(std::uint64_t n);

// The exponent of (Z/nZ)^* (Carmichael's lambda): lcm over the prime powers of phi(p^e),
// halved for 2^e with e >= 3; 1 for n <= 2.
std::uint64_t carmichael_lambda(const FactorList& f);

// The beta coefficients of the new subspace: beta(1) = 1, multiplicative with beta(p) = -2,
// beta(p^2) = 1 and beta(p^e) = 0 for e >= 3, so that sum over d | n of beta(n / d) f(d)
// sieves the new part out of a function f of the levels dividing n.
std::int64_t new_coefficient(const FactorList& f);

// The least r >= 2 that generates the cyclic group (Z/p^e Z)^*, for an odd prime p and
// e >= 1 with p^e < 2^64, or for p = 2 and e <= 2 (1 for 2, 3 for 4). Polls the interrupt
// flag; anything else is a violated invariant.
std::uint64_t primitive_root(std::uint64_t p, std::uint32_t e = 1);

// floor(sqrt(n)).
std::uint64_t isqrt(std::uint64_t n);

// Tells, for a = 0, 1, 2, ... in turn, whether a is prime to n, keeping a mod p for every
// prime p of n as a counter instead of dividing. For n = 1 the residue 0 counts as a unit.
class UnitWalker {
public:
    explicit UnitWalker(std::uint64_t n);
    // Whether the current residue is prime to n; then moves on to the next one.
    bool next() {
        bool unit = true;
        for (std::size_t i = 0; i < primes_.size(); ++i) {
            unit = unit && residues_[i] != 0;
            if (++residues_[i] == primes_[i]) residues_[i] = 0;
        }
        return unit || one_;
    }

private:
    std::vector<std::uint64_t> primes_, residues_;
    bool one_;
};

// The smallest prime factor of every i <= bound (0 for i < 2), polling the interrupt flag.
std::vector<std::uint32_t> smallest_factors(std::size_t bound);

// Hands the primes <= n to `batch`, ascending, one batch per segment of a segmented
// odd-only sieve of Eratosthenes, polling the interrupt flag between segments. Memory stays
// at one segment (256 KiB) plus the sieving primes up to sqrt(n).
template <class F>
void for_each_prime_batch(std::uint64_t n, F&& batch);

// The number of divisors of every i <= bound (0 for i = 0), polling the interrupt flag.
std::vector<std::uint32_t> divisor_counts(std::size_t bound);

// All primes <= n, ascending.
std::vector<std::uint64_t> primes_up_to(std::uint64_t n);

// An upper bound of pi(n), the number of primes <= n: 1.25506 n / ln n for n >= 2 (Rosser
// and Schoenfeld), exact below 17. What a list of one entry per prime will hold, before it
// is built.
std::uint64_t prime_count_bound(std::uint64_t n);

// The Jacobi symbol (a / m) for odd m > 0, by the binary algorithm; 0 when gcd(a, m) > 1.
int jacobi(std::uint64_t a, std::uint64_t m);

// A square root of a modulo the prime p, in [0, p): a^((p + 1)/4) for p = 3 (mod 4), else
// Tonelli-Shanks with the least non-residue z >= 2 (so the root is always the same one);
// 0 for a = 0 (mod p). a must be a square modulo p; p = 0 is a violated invariant.
std::uint64_t sqrt_mod(std::uint64_t a, std::uint64_t p);

namespace detail {
// The segmented sieve behind for_each_prime_batch, with the callback erased.
void sieve_segments(std::uint64_t n, void* context, void (*batch)(void*, std::span<const std::uint64_t>));
}  // namespace detail

template <class F>
void for_each_prime_batch(std::uint64_t n, F&& batch) {
    detail::sieve_segments(n, &batch, [](void* c, std::span<const std::uint64_t> primes) {
        (*static_cast<std::remove_reference_t<F>*>(c))(primes);
    });
}

}  // namespace ntheory
