// The deadline of the fuzz targets: every input is cancelled once its deadline passes, also
// an input that follows a cancelled one at once (libFuzzer's next input, or the rerun of its
// leak check).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../fuzz/watchdog.hpp"
#include "core/parallel.hpp"
#include "core/scoped.hpp"

namespace watchdog_test {

namespace {

using Clock = std::chrono::steady_clock;

// A job that polls until it is cancelled, giving up (and returning normally) well after the
// deadline: as the fuzz targets run, in a pool of two, on scoped workers of its own that keep
// every processor busy.
void poll_until_cancelled() {
    const auto give_up = Clock::now() + 50 * fuzz::DEADLINE;
    qn::in_pool(2, [&] {
        interrupt::run_scoped(std::thread::hardware_concurrency() + 1, [&](std::size_t) {
            while (Clock::now() < give_up) interrupt::poll();
        });
    });
}

TEST(Watchdog, CancelsEveryInputOfARun) {
    for (int input = 0; input < 6; ++input) EXPECT_FALSE(fuzz::run_with_deadline(poll_until_cancelled)) << input;
    // A job that ends in time is not cancelled, and leaves no request behind.
    EXPECT_TRUE(fuzz::run_with_deadline([] {}));
    EXPECT_FALSE(interrupt::REQUESTED.load());
}

}  // namespace

}  // namespace watchdog_test
