// Discriminants, bit-length bounds, the clock and the stage counters.
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

#include "arith/zpoly.hpp"
#include "galois/galois.hpp"

namespace galois {

BigInt discriminant(const std::vector<BigInt>& f) {
    qn::check(!f.empty(), "discriminant of an empty coefficient list");
    if (f.size() == 1) return BigInt(0);
    if (f.size() == 2) return BigInt(1);
    // (-1)^(n(n-1)/2) Res(f, f'): lc(f) times the discriminant. Res(f, f') is the determinant
    // of the Sylvester matrix of f and f'.
    const std::size_t n = f.size() - 1;
    BigInt d = zpoly::resultant(f, zpoly::derivative(f));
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
