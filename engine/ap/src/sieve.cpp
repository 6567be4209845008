#include "sieve.hpp"

#include <algorithm>
#include <cmath>

#include "ap/ap.hpp"
#include "core/interrupt.hpp"

namespace ap {

namespace {

using u64 = std::uint64_t;

// Odd numbers per segment, one byte each: 256 KiB stays in the second-level cache.
inline constexpr u64 SEGMENT_ODDS = u64{1} << 18;

u64 isqrt(u64 n) {
    u64 r = static_cast<u64>(std::sqrt(static_cast<double>(n)));
    while (r > 0 && static_cast<unsigned __int128>(r) * r > n) --r;
    while (static_cast<unsigned __int128>(r + 1) * (r + 1) <= n) ++r;
    return r;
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

void for_each_prime_batch(u64 n, const std::function<void(const std::vector<u64>&)>& batch) {
    if (n < 2) return;
    qn::check(n <= MOMENTS_MAX_N, "sieve bound too large");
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
        batch(primes);
        primes.clear();
    }
    if (!primes.empty()) batch(primes);
}

std::vector<u64> primes_up_to(u64 n) {
    qn::check(n <= APLIST_MAX_N, "prime list bound too large");
    std::vector<u64> out;
    // pi(x) < 1.25506 x / ln x for x > 1 (Rosser and Schoenfeld): reserving it once avoids
    // copying the list as it grows.
    if (n >= 2) out.reserve(static_cast<std::size_t>(1.25506 * static_cast<double>(n) / std::log(static_cast<double>(n))) + 2);
    for_each_prime_batch(n, [&](const std::vector<u64>& b) { out.insert(out.end(), b.begin(), b.end()); });
    return out;
}

}  // namespace ap
