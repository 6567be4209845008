#include "bigint/ntheory.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>

#include "bigint/nmod.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace ntheory {

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// Trial division runs over the primes below this bound before Pollard's rho takes over.
constexpr u64 TRIAL_BOUND = 1024;

// Largest sieve bound: the sieving primes up to 2^24 and one segment stay small.
constexpr u64 MAX_SIEVE_BOUND = u64{1} << 48;

// Odd numbers per segment, one byte each: 256 KiB stays in the second-level cache.
constexpr u64 SEGMENT_ODDS = u64{1} << 18;

const std::vector<u64>& trial_primes() {
    static const std::vector<u64> primes = [] {
        std::vector<u64> out;
        for (u64 c = 2; c < TRIAL_BOUND; ++c) {
            bool prime = true;
            for (u64 d = 2; d * d <= c && prime; ++d) prime = c % d != 0;
            if (prime) out.push_back(c);
        }
        return out;
    }();
    return primes;
}

// A non-trivial factor of the odd composite n without prime factors below TRIAL_BOUND, by
// Pollard's rho with Brent's cycle search: x -> x^2 + c, the differences multiplied in
// batches of 128 before one gcd, backtracking step by step when a batch overshoots.
u64 rho_factor(u64 n) {
    const nmod::Modulus m(n);
    for (u64 c = 1;; ++c) {
        auto f = [&](u64 x) { return m.add(m.mul(x, x), c); };
        u64 y = 2, x = 2, q = 1, ys = 2, g = 1;
        for (u64 r = 1; g == 1; r <<= 1) {
            x = y;
            for (u64 i = 0; i < r; ++i) y = f(y);
            for (u64 k = 0; k < r && g == 1; k += 128) {
                interrupt::poll();
                ys = y;
                const u64 steps = std::min<u64>(128, r - k);
                for (u64 i = 0; i < steps; ++i) {
                    y = f(y);
                    q = m.mul(q, x > y ? x - y : y - x);
                }
                g = std::gcd(q, n);
            }
        }
        if (g == n) {
            // The batch overshot: retrace it one difference at a time.
            do {
                ys = f(ys);
                g = std::gcd(x > ys ? x - ys : ys - x, n);
            } while (g == 1);
        }
        if (g != n) return g;
        // The cycle closed on n itself: try the next constant.
    }
}

// Appends the prime factors of n (no prime factor below TRIAL_BOUND) with repetition.
void split(u64 n, std::vector<u64>& out) {
    if (n == 1) return;
    if (nmod::is_prime(n)) {
        out.push_back(n);
        return;
    }
    // A square of a prime escapes rho's cycle at times; take it out directly.
    const u64 r = isqrt(n);
    if (r * r == n) {
        split(r, out);
        split(r, out);
        return;
    }
    const u64 d = rho_factor(n);
    split(d, out);
    split(n / d, out);
}

// Odd primes <= n by the plain odd-only sieve (n small: the sieving primes).
std::vector<u64> small_odd_primes(u64 n) {
    std::vector<u64> out;
    if (n < 3) return out;
    std::vector<unsigned char> composite((n - 1) / 2, 0);   // entry i is 2i + 3
    for (u64 b = 3; b * b <= n; b += 2) {
        if (composite[(b - 3) / 2]) continue;
        for (u64 i = (b * b - 3) / 2; i < composite.size(); i += b) composite[i] = 1;
    }
    for (u64 i = 0; i < composite.size(); ++i)
        if (!composite[i]) out.push_back(2 * i + 3);
    return out;
}

}  // namespace

FactorList factor(u64 n) {
    FactorList out;
    if (n < 2) return out;
    for (const u64 p : trial_primes()) {
        if (p * p > n) break;
        if (n % p != 0) continue;
        std::uint32_t e = 0;
        do {
            n /= p;
            ++e;
        } while (n % p == 0);
        out.emplace_back(p, e);
    }
    if (n == 1) return out;
    if (n < TRIAL_BOUND * TRIAL_BOUND) {
        out.emplace_back(n, 1);
        return out;
    }
    std::vector<u64> primes;
    split(n, primes);
    std::sort(primes.begin(), primes.end());
    for (const u64 p : primes) {
        if (!out.empty() && out.back().first == p) ++out.back().second;
        else out.emplace_back(p, 1);
    }
    return out;
}

u64 ipow(u64 p, std::uint32_t e) {
    u64 r = 1;
    while (e-- > 0) r *= p;
    return r;
}

std::optional<u64> checked_pow(u64 p, u64 e) {
    u64 r = 1;
    for (; e != 0; e >>= 1) {
        if ((e & 1) != 0 && __builtin_mul_overflow(r, p, &r)) return std::nullopt;
        // The square is needed only while a higher bit of e is left, and then p >= 2^32
        // makes the power overflow too.
        if (e > 1 && __builtin_mul_overflow(p, p, &p)) return std::nullopt;
    }
    return r;
}

std::uint32_t valuation(u64 m, u64 p) {
    std::uint32_t v = 0;
    for (; m != 0 && m % p == 0; m /= p) ++v;
    return v;
}

u64 euler_phi(const FactorList& f) {
    u64 r = 1;
    for (auto [p, e] : f) r *= (p - 1) * ipow(p, e - 1);
    return r;
}

u64 euler_phi(u64 n) { return n == 0 ? 0 : euler_phi(factor(n)); }

unsigned __int128 dedekind_psi(u64 n, const FactorList& f) {
    u128 v = n;
    for (auto [p, e] : f) v = v / p * (p + 1);
    return v;
}

u64 divisor_count(const FactorList& f) {
    u64 d = 1;
    for (auto [p, e] : f) d *= e + 1;
    return d;
}

std::vector<u64> divisors(const FactorList& f) {
    std::vector<u64> out{1};
    out.reserve(divisor_count(f));
    for (auto [p, e] : f) {
        const std::size_t count = out.size();
        u64 pk = 1;
        for (std::uint32_t i = 1; i <= e; ++i) {
            pk *= p;
            for (std::size_t t = 0; t < count; ++t) out.push_back(out[t] * pk);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<u64> divisors(u64 n) {
    qn::check(n != 0, "divisors of 0");
    return divisors(factor(n));
}

u64 carmichael_lambda(const FactorList& f) {
    u64 l = 1;
    for (auto [p, e] : f) {
        u64 part = (p - 1) * ipow(p, e - 1);
        if (p == 2 && e >= 3) part /= 2;
        l = std::lcm(l, part);
    }
    return l;
}

std::int64_t new_coefficient(const FactorList& f) {
    std::int64_t beta = 1;
    for (auto [p, e] : f) beta *= e == 1 ? -2 : (e == 2 ? 1 : 0);
    return beta;
}

u64 primitive_root(u64 p, std::uint32_t e) {
    qn::check(e >= 1 && p >= 2 && (p != 2 || e <= 2), "no primitive root");
    const u64 q = ipow(p, e);
    if (q == 2) return 1;
    const u64 phi = q / p * (p - 1);
    const FactorList ts = factor(phi);
    const nmod::Modulus m(q);
    for (u64 r = 2; r < q; ++r) {
        interrupt::poll_every(r, 0xFF);
        if (r % p == 0) continue;
        bool primitive = true;
        for (auto [t, k] : ts)
            if (m.pow(r, phi / t) == 1) {
                primitive = false;
                break;
            }
        if (primitive) return r;
    }
    qn::panic("no primitive root mod " + std::to_string(q));
}

u64 isqrt(u64 n) {
    u64 r = static_cast<u64>(std::sqrt(static_cast<double>(n)));
    while (r > 0 && static_cast<u128>(r) * r > n) --r;
    while (static_cast<u128>(r + 1) * (r + 1) <= n) ++r;
    return r;
}

UnitWalker::UnitWalker(u64 n) : one_(n == 1) {
    for (auto [p, e] : factor(n)) {
        primes_.push_back(p);
        residues_.push_back(0);
    }
}

std::vector<std::uint32_t> smallest_factors(std::size_t bound) {
    qn::check(static_cast<std::uint64_t>(bound) < (std::uint64_t{1} << 32) && bound < SIZE_MAX, "sieve bound too large");
    std::vector<std::uint32_t> spf(bound + 1, 0);
    for (std::size_t i = 2; i <= bound; ++i) {
        interrupt::poll_every(i, 0xFFFF);
        if (spf[i] != 0) continue;
        for (std::size_t j = i; j <= bound; j += i)
            if (spf[j] == 0) spf[j] = static_cast<std::uint32_t>(i);
    }
    return spf;
}

std::vector<std::uint32_t> divisor_counts(std::size_t bound) {
    qn::check(static_cast<std::uint64_t>(bound) < (std::uint64_t{1} << 32) && bound < SIZE_MAX, "sieve bound too large");
    std::vector<std::uint32_t> tau(bound + 1, 0);
    for (std::size_t i = 1; i <= bound; ++i) {
        interrupt::poll_every(i, 0xFFFF);
        for (std::size_t j = i; j <= bound; j += i) ++tau[j];
    }
    return tau;
}

namespace detail {

void sieve_segments(u64 n, void* context, void (*batch)(void*, std::span<const u64>)) {
    if (n < 2) return;
    qn::check(n <= MAX_SIEVE_BOUND, "sieve bound too large");
    const std::vector<u64> base = small_odd_primes(isqrt(n));
    std::vector<u64> primes{2};
    std::vector<unsigned char> composite;
    // Segment s covers the odd numbers lo, lo + 2, ..., below lo + 2 SEGMENT_ODDS.
    for (u64 lo = 3; lo <= n; lo += 2 * SEGMENT_ODDS) {
        interrupt::poll();
        const u64 hi = std::min(n, lo + 2 * SEGMENT_ODDS - 1);   // inclusive
        const u64 odds = (hi - lo) / 2 + 1;
        composite.assign(odds, 0);
        for (u64 b : base) {
            if (b * b > hi) break;
            // First odd multiple of b that is >= max(b^2, lo).
            u64 m = std::max(b * b, (lo + b - 1) / b * b);
            if (m % 2 == 0) m += b;
            for (u64 i = (m - lo) / 2; i < odds; i += b) composite[i] = 1;
        }
        for (u64 i = 0; i < odds; ++i)
            if (!composite[i]) primes.push_back(lo + 2 * i);
        batch(context, primes);
        primes.clear();
    }
    if (!primes.empty()) batch(context, primes);
}

}  // namespace detail

u64 prime_count_bound(u64 n) {
    // pi(n) for n < 17, where the bound below is not yet above pi(n) + 1.
    static constexpr u64 SMALL[17] = {0, 0, 1, 2, 2, 3, 3, 4, 4, 4, 4, 5, 5, 6, 6, 6, 6};
    if (n < 17) return SMALL[n];
    return static_cast<u64>(1.25506 * static_cast<double>(n) / std::log(static_cast<double>(n))) + 1;
}

std::vector<u64> primes_up_to(u64 n) {
    std::vector<u64> out;
    // Reserving the bound once avoids copying the list as it grows.
    out.reserve(static_cast<std::size_t>(prime_count_bound(n)) + 1);
    for_each_prime_batch(n, [&](std::span<const u64> b) { out.insert(out.end(), b.begin(), b.end()); });
    return out;
}

int jacobi(u64 a, u64 m) {
    qn::check(m % 2 == 1, "the Jacobi symbol needs an odd modulus");
    int s = 1;
    a %= m;
    while (a != 0) {
        const int t = __builtin_ctzll(a);
        if ((t & 1) && (m % 8 == 3 || m % 8 == 5)) s = -s;
        a >>= t;
        if (a % 4 == 3 && m % 4 == 3) s = -s;
        const u64 r = m % a;
        m = a;
        a = r;
    }
    return m == 1 ? s : 0;
}

u64 sqrt_mod(u64 a, u64 p) {
    qn::check(p != 0, "attempt to calculate the remainder with a divisor of zero");
    a %= p;
    if (a == 0) return 0;
    if (p == 2) return a;
    const nmod::Modulus m(p);
    if (p % 4 == 3) return m.pow(a, (p + 1) / 4);
    // Tonelli-Shanks: p - 1 = q 2^s with q odd.
    u64 q = p - 1;
    unsigned s = 0;
    while (q % 2 == 0) {
        q /= 2;
        ++s;
    }
    u64 z = 2;
    while (m.pow(z, (p - 1) / 2) != p - 1) {
        interrupt::poll_every(z, 1023);
        ++z;
    }
    u64 c = m.pow(z, q), t = m.pow(a, q), r = m.pow(a, (q + 1) / 2);
    while (t != 1) {
        unsigned i = 1;
        for (u64 t2 = m.mul(t, t); t2 != 1 && i < s; t2 = m.mul(t2, t2)) ++i;
        qn::check(i < s, "sqrt_mod of a non-residue");
        u64 b = c;
        for (unsigned j = 0; j + i + 1 < s; ++j) b = m.mul(b, b);
        r = m.mul(r, b);
        c = m.mul(b, b);
        t = m.mul(t, c);
        s = i;
    }
    return r;
}

}  // namespace ntheory
