#pragma once
// The deadline of one fuzz input: each input runs as the call that Ctrl-C cancels, and a
// thread sets the cancellation flag once the armed deadline has passed. Whatever the engines
// do with the input must stop there, so a loop that never polls shows up as libFuzzer's
// timeout; an unwinding interrupt::Interrupted is an expected outcome of the input.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "core/interrupt.hpp"

namespace fuzz {

// How long one input may run before its cancellation is asked for.
inline constexpr std::chrono::milliseconds DEADLINE{200};

class Watchdog {
public:
    Watchdog() : thread_([this] { run(); }) { thread_.detach(); }

    // The one watchdog of the process, never destroyed: its thread waits on it to the end.
    static Watchdog& instance() {
        static Watchdog& dog = *new Watchdog;
        return dog;
    }

    void arm() {
        const std::lock_guard lock(mutex_);
        deadline_ = std::chrono::steady_clock::now() + DEADLINE;
        armed_ = true;
        ++generation_;
        changed_.notify_all();
    }
    void disarm() {
        const std::lock_guard lock(mutex_);
        armed_ = false;
        interrupt::REQUESTED.store(false);
        changed_.notify_all();
    }

private:
    // Each arming has a generation of its own, and the thread waits for a new one rather
    // than for a state: an input that follows a cancelled one at once (libFuzzer's next
    // input, or the rerun of its leak check) disarms and arms again before this thread
    // wakes, and waiting for "disarmed" would then miss both changes and leave the new
    // input without a deadline.
    void run() {
        std::unique_lock lock(mutex_);
        std::uint64_t seen = 0;
        for (;;) {
            changed_.wait(lock, [&] { return armed_ && generation_ != seen; });
            seen = generation_;
            if (changed_.wait_until(lock, deadline_, [&] { return !armed_ || generation_ != seen; })) continue;
            interrupt::REQUESTED.store(true);
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::steady_clock::time_point deadline_;
    bool armed_ = false;
    std::uint64_t generation_ = 0;
    std::thread thread_;
};

// Runs job() under the deadline as a call of its own; false when it was cancelled.
template <class F>
bool run_with_deadline(F&& job) {
    const interrupt::Token token(true);
    const interrupt::TokenScope scope(&token);
    Watchdog& dog = Watchdog::instance();
    dog.arm();
    try {
        job();
    } catch (const interrupt::Interrupted&) {
        dog.disarm();
        return false;
    }
    dog.disarm();
    return true;
}

}  // namespace fuzz
