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
        ++generation_;
        interrupt::REQUESTED.store(false);
        changed_.notify_all();
    }

private:
    // The thread waits for each arming by its generation, not by the armed flag: when one
    // input is disarmed and the next armed before the thread wakes, the flag reads armed
    // again, but the generation has moved on, so the new deadline is timed as well.
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return armed_; });
            const std::uint64_t generation = generation_;
            const auto ended = [this, generation] { return generation_ != generation; };
            if (changed_.wait_until(lock, deadline_, ended)) continue;
            interrupt::REQUESTED.store(true);
            changed_.wait(lock, ended);
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::steady_clock::time_point deadline_;
    bool armed_ = false;
    std::uint64_t generation_ = 0;   // one more at every arm and disarm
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
