#pragma once
// The clock of the Galois-group computation and its stage counters, read by the trace.
#include <atomic>
#include <cstdint>

namespace galois {

// Seconds since the first time measurement of this component.
double clock();
// Adds the time since t0 to the proof counter.
void prof(double t0);

// Nanoseconds spent per stage, only ever added to.
struct Profile {
    std::atomic<std::uint64_t> primes{0}, cosets{0}, lifting{0}, values{0}, comparison{0}, proof{0};
};
inline Profile PROFILE;
void profile_add(std::atomic<std::uint64_t>& counter, double seconds);

}  // namespace galois
