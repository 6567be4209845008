/*
 * Checks how run_scoped runs workers by index, joins them and hands one failure to the caller, and
 * how Result carries a value or a message. A failing worker does not stop its siblings. The tests
 * read shared results after run_scoped has returned or thrown, when the workers are joined.
 */
#include "core/scoped.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace {

TEST(RunScoped, RunsEveryWorkerOnce) {
    // Each worker writes its own element, so plain ints need no lock.
    std::vector<int> seen(8, 0);
    interrupt::run_scoped(8, [&](std::size_t w) { seen[w] += 1; });
    EXPECT_EQ(seen, std::vector<int>(8, 1));
}

TEST(RunScoped, WorkerInterruptReachesTheJoinerUnchanged) {
    std::atomic<int> finished{0};
    auto run = [&] {
        interrupt::run_scoped(4, [&](std::size_t w) {
            if (w == 2) interrupt::interrupt();
            finished.fetch_add(1);
        });
    };
    EXPECT_THROW(run(), interrupt::Interrupted);
    EXPECT_EQ(finished.load(), 3);   // the others were joined, not abandoned
}

TEST(RunScoped, OneWorkerRunsOnTheCallerAndFailsUnchanged) {
    const auto caller = std::this_thread::get_id();
    std::thread::id seen;
    interrupt::run_scoped(1, [&](std::size_t w) {
        EXPECT_EQ(w, 0u);
        seen = std::this_thread::get_id();
    });
    EXPECT_EQ(seen, caller);
    EXPECT_THROW(interrupt::run_scoped(1, [](std::size_t) { interrupt::interrupt(); }), interrupt::Interrupted);
}

TEST(RunScoped, LowestFailingWorkerWins) {
    try {
        interrupt::run_scoped(4, [&](std::size_t w) {
            // The two may fail in either order; the joiner must get worker 1's Panic, since the
            // Interrupted of worker 3 would escape the catch below and fail the test.
            if (w == 1) qn::panic("worker one");
            if (w == 3) interrupt::interrupt();
        });
        FAIL() << "no failure reached the joiner";
    } catch (const qn::Panic& p) {
        EXPECT_STREQ(p.what(), "worker one");
    }
}

TEST(ResultType, ValueOrMessage) {
    qn::Result<int> good = 7;
    qn::Result<int> bad = qn::err("level N = 0 out of range");
    EXPECT_TRUE(good.ok());
    EXPECT_EQ(*good, 7);
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "level N = 0 out of range");
    // value() on an error throws a Panic that carries the message.
    try {
        (void)bad.value();
        FAIL();
    } catch (const qn::Panic& p) {
        EXPECT_STREQ(p.what(), "level N = 0 out of range");
    }
}

}  // namespace
