// Discriminants, bit-length bounds, the clock and the stage counters.
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

#include "arith/zmat.hpp"
#include "galois/galois.hpp"

namespace galois {

BigInt discriminant(const std::vector<BigInt>& f) {
    qn::check(!f.empty(), "discriminant of an empty coefficient list");
    if (f.size() == 1) return BigInt(0);
    if (f.size() == 2) return BigInt(1);
    const std::size_t n = f.size() - 1;
    const std::size_t N = 2 * n - 1;
    zmat::ZMat S;
    S.rows = S.cols = N;
    S.entries.assign(N * N, BigInt(0));
    for (std::size_t r = 0; r + 1 < n; ++r)
        for (std::size_t i = 0; i <= n; ++i) S.at(r, r + i) = f[n - i];
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t i = 0; i < n; ++i)
            S.at(n - 1 + r, r + i) = f[n - i] * BigInt(static_cast<std::uint64_t>(n - i));
    BigInt d = zmat::det(S);
    if ((n * (n - 1) / 2) % 2 == 1) d = -d;
    return d;
}

double log2_bound(const BigInt& x) {
    if (x.is_zero()) return -std::numeric_limits<double>::infinity();
    return static_cast<double>(x.bits());
}

namespace {

std::chrono::steady_clock::time_point t0() {
    static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    return start;
}

}  // namespace

double clock() {
    const auto d = std::chrono::steady_clock::now() - t0();
    return std::chrono::duration<double>(d).count();
}

void profile_add(std::atomic<std::uint64_t>& counter, double seconds) {
    const double ns = seconds * 1e9;
    std::uint64_t v = 0;
    if (ns >= 18446744073709551615.0) v = std::numeric_limits<std::uint64_t>::max();
    else if (ns > 0) v = static_cast<std::uint64_t>(ns);
    counter.fetch_add(v, std::memory_order_relaxed);
}

void prof(double start) { profile_add(PROFILE.proof, clock() - start); }

}  // namespace galois
