#include "profile.hpp"

#include <chrono>
#include <limits>

namespace galois {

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
