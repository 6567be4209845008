#pragma once
// Cooperative cancellation: a process-wide flag set by the SIGINT handler and polled by
// every long loop, and the unwinding call that ends a cancelled computation.
#include <atomic>
#include <cstdint>

namespace interrupt {

// True once a cancellation was asked for; set only by on_sigint, cleared only by the
// installer around each guarded call.
inline std::atomic<bool> REQUESTED{false};
// SIGINT deliveries since the installer's last reset.
inline std::atomic<std::uint32_t> PRESSES{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<std::uint32_t>::is_always_lock_free,
              "the signal handler may touch only lock-free atomics");

// The payload of a cancellation. Deliberately not a std::exception, so that handlers of
// ordinary failures never swallow it; it is recognised by its type alone.
struct Interrupted {};

// Unwinds the current thread with Interrupted, whatever the flag says.
[[noreturn]] void interrupt();

// One relaxed load and a branch: cheap enough for inner loops.
inline void poll() {
    if (REQUESTED.load(std::memory_order_relaxed)) [[unlikely]] interrupt();
}

// Polls only when the low `mask` bits of the iteration counter are zero, for loops whose
// iterations cost a handful of operations (mask = 15, 31, 63 or 4095).
inline void poll_every(std::uint64_t i, std::uint64_t mask) {
    if ((i & mask) == 0) poll();
}

// The SIGINT handler: sets the flag and counts the press; the third press of a call
// restores the default action and re-raises, which ends the process.
extern "C" void on_sigint(int);

// Installs on_sigint as the SIGINT action (empty mask, no flags) after resetting the flag
// and the counter; the destructor restores the previous action, then resets both again.
class SigintScope {
public:
    SigintScope();
    ~SigintScope();
    SigintScope(const SigintScope&) = delete;
    SigintScope& operator=(const SigintScope&) = delete;

private:
    alignas(8) unsigned char previous_[256];   // struct sigaction, kept opaque here
};

}  // namespace interrupt
