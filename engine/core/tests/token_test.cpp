// Cancellation belongs to a call: with the process-wide flag set, only the call whose token
// follows Ctrl-C unwinds, on every thread that works for it (pool tasks, scoped threads),
// while calls under other tokens run on.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/interrupt.hpp"
#include "core/parallel.hpp"
#include "core/scoped.hpp"

namespace {

// Sets the flag as a press would, and clears it on every way out.
struct Pressed {
    Pressed() { interrupt::REQUESTED.store(true); }
    ~Pressed() { interrupt::REQUESTED.store(false); }
};

// A loop of `n` polls on the workers of a pool and of scoped threads; true when it ran
// to the end, false when it unwound with Interrupted.
bool polls_to_the_end(std::size_t threads) {
    try {
        qn::run_in_pool(threads, [] {
            qn::parallel_for(0, 4096, [](std::size_t) { interrupt::poll(); });
            interrupt::run_scoped(3, [](std::size_t) { interrupt::poll(); });
        });
        return true;
    } catch (const interrupt::Interrupted&) {
        return false;
    }
}

TEST(Token, OnlyTheCallThatFollowsCtrlCUnwinds) {
    const Pressed pressed;
    // Outside any call the thread follows the process-wide flag, as engines driven directly do.
    EXPECT_THROW(interrupt::poll(), interrupt::Interrupted);
    {
        const interrupt::Token other;
        const interrupt::TokenScope scope(&other);
        EXPECT_NO_THROW(interrupt::poll());
        for (std::size_t threads : {1, 4}) EXPECT_TRUE(polls_to_the_end(threads)) << threads;
    }
    {
        const interrupt::Token ctrl_c(true);
        const interrupt::TokenScope scope(&ctrl_c);
        EXPECT_THROW(interrupt::poll(), interrupt::Interrupted);
        for (std::size_t threads : {1, 4}) EXPECT_FALSE(polls_to_the_end(threads)) << threads;
    }
}

TEST(Token, ScopesNestAndRestore) {
    const interrupt::Token a, b;
    EXPECT_EQ(interrupt::current(), nullptr);
    {
        const interrupt::TokenScope sa(&a);
        {
            const interrupt::TokenScope sb(&b);
            EXPECT_EQ(interrupt::current(), &b);
        }
        EXPECT_EQ(interrupt::current(), &a);
    }
    EXPECT_EQ(interrupt::current(), nullptr);
}

// Two calls share the default pool at once: the one that follows Ctrl-C stops, the other,
// whose chunks may run on the same workers, finishes every chunk.
TEST(Token, ConcurrentCallsOnTheSharedPool) {
    std::atomic<std::uint64_t> done{0};
    std::atomic<bool> cancelled_call_unwound{false};
    std::thread other([&] {
        const interrupt::Token token;
        const interrupt::TokenScope scope(&token);
        qn::parallel_for(0, 20000, [&](std::size_t) {
            interrupt::poll();
            done.fetch_add(1);
        });
    });
    {
        const Pressed pressed;
        const interrupt::Token ctrl_c(true);
        const interrupt::TokenScope scope(&ctrl_c);
        try {
            qn::parallel_for(0, 20000, [](std::size_t) { interrupt::poll(); });
        } catch (const interrupt::Interrupted&) {
            cancelled_call_unwound = true;
        }
        other.join();
    }
    EXPECT_TRUE(cancelled_call_unwound.load());
    EXPECT_EQ(done.load(), 20000u);
}

}  // namespace
