/*
 * Checks how the worker count is read from QUORLIN_THREADS and how run_parallel spreads items over
 * threads. A scoped guard changes the variable for one case at a time and restores it. The
 * parallel tests cover result order, the number of threads used and exceptions that cross from a
 * worker to the caller.
 */
#include "mpoly/threads.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace threads_test {

namespace {

// Sets QUORLIN_THREADS for one scope and puts the previous value back.
class Env {
public:
    explicit Env(const char* value) {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may not outlive the change.
        if (const char* old = std::getenv("QUORLIN_THREADS")) saved_ = old;
        if (value) setenv("QUORLIN_THREADS", value, 1);
        else unsetenv("QUORLIN_THREADS");
    }
    ~Env() {
        if (saved_) setenv("QUORLIN_THREADS", saved_->c_str(), 1);
        else unsetenv("QUORLIN_THREADS");
    }

private:
    // Empty means the variable was unset, which differs from being set to "".
    std::optional<std::string> saved_;
};

TEST(Threads, WorkerCountFromTheEnvironment) {
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 when the count is unknown, and the fallback is then one worker.
    const std::size_t fallback = cpus > 0 ? std::min<std::size_t>(cpus, mpoly::MAX_THREADS) : 1;
    // A decimal number with an optional plus is clamped to [1, MAX_THREADS]; other text, including
    // a trailing space or an overflowing number, gives the fallback.
    const struct { const char* value; std::size_t want; } cases[] = {
        {"0", 1}, {"+4", 4}, {"3", 3}, {"100000", mpoly::MAX_THREADS}, {"4 ", fallback}, {"-1", fallback},
        {"", fallback}, {"four", fallback}, {"+", fallback}, {"99999999999999999999999", fallback}, {nullptr, fallback},
    };
    for (const auto& c : cases) {
        const Env env(c.value);
        EXPECT_EQ(mpoly::threads(), c.want) << (c.value ? c.value : "(unset)");
    }
}

TEST(Threads, ResultsInItemOrder) {
    std::vector<int> items(100);
    for (int i = 0; i < 100; ++i) items[i] = i;
    std::mutex mu;
    std::set<std::thread::id> seen;
    const auto out = mpoly::run_parallel(items, 4, [&](int i) {
        {
            // The workers share the set, so inserting needs the lock.
            std::lock_guard<std::mutex> lk(mu);
            seen.insert(std::this_thread::get_id());
        }
        // Every seventh item is delayed so that items can finish out of order.
        if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        return i * i;
    });
    ASSERT_EQ(out.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(out[i], i * i);
    EXPECT_LE(seen.size(), 4u);
    EXPECT_FALSE(seen.count(std::this_thread::get_id()));   // the caller does no item work
    EXPECT_TRUE(mpoly::run_parallel(std::vector<int>{}, 8, [](int i) { return i; }).empty());
}

TEST(Threads, AFailingItemFailsTheCallAfterTheJoin) {
    std::vector<int> items{1, 2, 3, 4, 5, 6};
    // Atomic because several workers may count at once.
    std::atomic<int> done{0};
    EXPECT_THROW(mpoly::run_parallel(items, 3,
                                     [&](int i) {
                                         if (i == 2) throw std::runtime_error("item 2");
                                         ++done;
                                         return i;
                                     }),
                 std::runtime_error);
    EXPECT_EQ(done.load(), 5);   // the other items still ran
    // The exception keeps its type on the way to the caller.
    EXPECT_THROW(mpoly::run_parallel(items, 2, [](int) -> int { throw interrupt::Interrupted{}; }), interrupt::Interrupted);
}

}  // namespace

}  // namespace threads_test
