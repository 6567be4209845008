#pragma once
// Word moduli, primality and prime lists.
//
// `Modulus` reduces one-word values and 128-bit products modulo any n in [2, 2^64) through a
// precomputed 2-by-1 reciprocal (Moller and Granlund, "Improved division by invariant
// integers", 2011), so no hardware division happens in inner loops. `is_prime` is a
// deterministic Miller-Rabin test for every 64-bit integer, and `Primes` walks the primes
// below a bound downward, serving three bounds from process-wide cached lists.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/wide.hpp"

namespace nmod {

class Modulus {
public:
    // Unwinds with "modulus must be at least 2" when n < 2.
    explicit Modulus(std::uint64_t n);

    std::uint64_t n() const { return n_; }
    // n shifted left by s, so that its top bit is set.
    std::uint64_t d() const { return d_; }
    // The 2-by-1 reciprocal floor((2^128 - 1) / d) - 2^64.
    std::uint64_t v() const { return v_; }
    // The number of leading zero bits of n.
    std::uint32_t s() const { return s_; }

    // a mod n for any word a.
    std::uint64_t reduce(std::uint64_t a) const {
        if (a < n_) return a;
        return step(0, a);
    }
    // x mod n in [0, n) for any signed word x.
    std::uint64_t reduce_signed(std::int64_t x) const {
        if (x >= 0) return reduce(static_cast<std::uint64_t>(x));
        const std::uint64_t r = reduce(qn::magnitude(x));
        return r == 0 ? 0 : n_ - r;
    }
    // (hi * 2^64 + lo) mod n for any two words.
    std::uint64_t reduce_wide(std::uint64_t hi, std::uint64_t lo) const {
        if (hi >= n_) hi = step(0, hi);
        return step(hi, lo);
    }
    std::uint64_t reduce_wide(unsigned __int128 x) const {
        return reduce_wide(static_cast<std::uint64_t>(x >> 64), static_cast<std::uint64_t>(x));
    }
    // The value of the little-endian words (at least one) mod n, from the top word down, one
    // step per word.
    std::uint64_t reduce_words(std::span<const std::uint64_t> w) const {
        std::uint64_t r = reduce(w.back());
        for (std::size_t i = w.size() - 1; i-- > 0;) r = reduce_wide(r, w[i]);
        return r;
    }
    // a * b mod n for a, b in [0, n).
    std::uint64_t mul(std::uint64_t a, std::uint64_t b) const {
        const qn::Wide t = qn::mul_wide(a, b);
        return step(t.hi, t.lo);
    }
    // (a + b) mod n and (a - b) mod n for a, b in [0, n).
    std::uint64_t add(std::uint64_t a, std::uint64_t b) const {
        const std::uint64_t t = n_ - b;
        return a >= t ? a - t : a + b;
    }
    std::uint64_t sub(std::uint64_t a, std::uint64_t b) const { return a >= b ? a - b : a + (n_ - b); }

    // The inverse of a mod n, absent when gcd(a mod n, n) is not 1.
    std::optional<std::uint64_t> inv(std::uint64_t a) const;
    // a^e mod n, with a^0 = 1 for every a.
    std::uint64_t pow(std::uint64_t a, std::uint64_t e) const;

private:
    // The remainder of u1 * 2^64 + u0 by n, for u1 < n.
    std::uint64_t step(std::uint64_t u1, std::uint64_t u0) const {
        if (s_ != 0) {
            u1 = (u1 << s_) | (u0 >> (64 - s_));
            u0 <<= s_;
        }
        // (q1, q0) = v u1 + (u1, u0) in 128 bits.
        const qn::Wide vu = qn::mul_wide(v_, u1);
        const std::uint64_t q0 = vu.lo + u0;
        const std::uint64_t q1 = vu.hi + u1 + (q0 < u0);
        std::uint64_t r = u0 - (q1 + 1) * d_;
        if (r > q0) r += d_;
        if (r >= d_) r -= d_;
        return r >> s_;
    }

    std::uint64_t n_, d_, v_;
    std::uint32_t s_;
};

// Reduction of a single word modulo n >= 1 by Barrett's method with inv = floor((2^64 - 1) / n):
// the quotient estimate floor(x inv / 2^64) is at most one below floor(x / n) for every word x,
// so one conditional subtraction ends it. Cheaper than Modulus::reduce where sums of products
// are kept below 2^64 and reduced lazily.
struct Barrett {
    std::uint64_t n, inv;

    // n = 0 unwinds with "modulus must be at least 1".
    explicit Barrett(std::uint64_t n);

    std::uint64_t reduce(std::uint64_t x) const {
        const std::uint64_t r = x - qn::mul_wide(x, inv).hi * n;
        return r >= n ? r - n : r;
    }
    // x mod n in [0, n) for any signed word x; a magnitude below n (the common case of small
    // values) takes no step.
    std::uint64_t reduce_signed(std::int64_t x) const {
        const std::uint64_t u = qn::magnitude(x);
        const std::uint64_t r = u < n ? u : reduce(u);
        return x >= 0 || r == 0 ? r : n - r;
    }
};

// 2^(64 t) mod n for t < count: with it a value of `count` words reduces by one sum of products.
std::vector<std::uint64_t> word_powers(const Modulus& m, std::size_t count);

// Multiplication by a fixed multiplier w < n (Shoup): with its precomputed quotient
// wq = shoup_quotient(w, n) = floor(w 2^64 / n), the estimate floor(a wq / 2^64) of floor(a w / n)
// is low by at most one for every word a, so shoup_mul_lazy gives a w mod n in [0, 2n) for
// n < 2^63 without a division, and shoup_mul the reduced value.
inline std::uint64_t shoup_quotient(std::uint64_t w, std::uint64_t n) {
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(w) << 64) / n);
}
inline std::uint64_t shoup_mul_lazy(std::uint64_t a, std::uint64_t w, std::uint64_t wq, std::uint64_t n) {
    return a * w - qn::mul_wide(a, wq).hi * n;
}
inline std::uint64_t shoup_mul(std::uint64_t a, std::uint64_t w, std::uint64_t wq, std::uint64_t n) {
    const std::uint64_t r = shoup_mul_lazy(a, w, wq, n);
    return r >= n ? r - n : r;
}

// Whether n is prime; exact for every 64-bit n.
bool is_prime(std::uint64_t n);

// Bounds with cached prime lists.
inline constexpr std::uint64_t BOUND_31 = std::uint64_t{1} << 31;   // primes below 2^31
inline constexpr std::uint64_t BOUND_62 = std::uint64_t{1} << 62;   // primes below 2^62
// Primes k * 2^32 + 1 below 2^62: transforms of every power-of-two length up to 2^32 exist.
inline constexpr std::uint64_t BOUND_NTT = (std::uint64_t{1} << 62) + 1;

// The primes below `bound` in descending order (for BOUND_NTT: the primes k * 2^32 + 1 below
// 2^62). For the three special bounds the i-th prime is read from a process-wide list that
// grows on demand, so it is searched once per process.
struct Primes {
    std::uint64_t bound;
    std::size_t index = 0;   // primes taken so far
    std::uint64_t last;      // the prime returned last; the bound before the first step

    explicit Primes(std::uint64_t bound) : bound(bound), last(bound) {}

    // The next prime; unwinds with "prime sequence exhausted" once the primes below the
    // bound run out.
    std::uint64_t next();
};

}  // namespace nmod
