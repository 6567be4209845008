/*
 * Runs range loops inside pools of a chosen size and checks what their callers rely on. Chunks
 * must be non-empty, disjoint and complete, and worker slots must stay below the pool size. An
 * exception thrown in a chunk must leave run_in_pool with its type intact.
 */
#include "core/parallel.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "core/interrupt.hpp"

namespace {

TEST(Parallel, ChunksCoverTheRangeOnceForEveryGrainAndPool) {
    for (std::size_t threads : {1, 3, 8})
        for (std::size_t grain : {1, 7, 1000}) {
            // Plain ints suffice because chunks are disjoint; slots 0 to 16 lie before the range
            // and must stay 0.
            std::vector<int> hits(5000, 0);
            qn::run_in_pool(threads, [&] {
                qn::parallel_ranges(17, 5000, grain, [&](std::size_t b, std::size_t e) {
                    EXPECT_LT(b, e);
                    for (std::size_t i = b; i < e; ++i) hits[i] += 1;
                });
            });
            for (std::size_t i = 0; i < hits.size(); ++i) ASSERT_EQ(hits[i], i < 17 ? 0 : 1) << i;
        }
}

TEST(Parallel, SumIsExactAndEmptyRangesDoNothing) {
    const auto sum = qn::run_in_pool(4, [] {
        return qn::parallel_sum(0, 100000, 64, [](std::size_t b, std::size_t e) {
            std::uint64_t s = 0;
            for (std::size_t i = b; i < e; ++i) s += i;
            return s;
        });
    });
    // 0 + 1 + ... + 99999 = 4999950000, which no longer fits in 32 bits.
    EXPECT_EQ(sum, 99999ull * 100000 / 2);
    qn::parallel_for(5, 5, [](std::size_t) { ADD_FAILURE(); });
}

TEST(Parallel, PoolSizeAndWorkerSlots) {
    qn::run_in_pool(3, [] {
        EXPECT_EQ(qn::max_concurrency(), 3);
        qn::PerWorker<std::vector<int>> scratch;
        qn::parallel_for(0, 1000, [&](std::size_t i) {
            const int w = qn::worker_index();
            EXPECT_GE(w, 0);
            EXPECT_LT(w, 3);
            scratch.local().push_back(static_cast<int>(i));
        });
    });
}

TEST(Parallel, ExceptionsReachTheCallerUnchanged) {
    auto throwing = [](auto payload) {
        return [payload] {
            qn::parallel_for(0, 64, [&](std::size_t i) {
                // Only the chunk holding index 40 throws, on whichever worker runs it.
                if (i == 40) throw payload;
            });
        };
    };
    EXPECT_THROW(qn::run_in_pool(4, throwing(interrupt::Interrupted{})), interrupt::Interrupted);
    EXPECT_THROW(qn::run_in_pool(4, throwing(std::runtime_error("x"))), std::runtime_error);
}

}  // namespace
