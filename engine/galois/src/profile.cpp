/*
 * Reads a steady clock as seconds since its first use and adds elapsed spans, in nanoseconds, to
 * shared atomic stage counters.
 */
#include "profile.hpp"

#include <chrono>

#include "core/saturate.hpp"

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
    // Relaxed order is enough because each counter is an independent running sum; 0.5 seconds adds
    // 500000000.
    counter.fetch_add(qn::saturating_u64(seconds * 1e9), std::memory_order_relaxed);
}

void prof(double start) { profile_add(PROFILE.proof, clock() - start); }

}  // namespace galois
