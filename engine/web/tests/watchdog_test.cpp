// The deadline of the fuzz targets: every input in a row is cancelled once its deadline has
// passed, also when the next input is armed at once after the previous one was cancelled
// (as libFuzzer reruns an input to look for leaks).
#include <gtest/gtest.h>

#include <chrono>

#include "../fuzz/watchdog.hpp"

namespace watchdog_test {

TEST(Watchdog, CancelsEveryInputInARow) {
    for (int input = 0; input < 8; ++input) {
        // A job that polls until it is cancelled; the give-up time is far beyond the deadline
        // and only keeps a broken deadline from hanging the test.
        bool gave_up = false;
        const bool finished = fuzz::run_with_deadline([&] {
            const auto give_up = std::chrono::steady_clock::now() + 50 * fuzz::DEADLINE;
            while (std::chrono::steady_clock::now() < give_up) interrupt::poll();
            gave_up = true;
        });
        EXPECT_FALSE(finished) << "input " << input;
        EXPECT_FALSE(gave_up) << "input " << input;
        EXPECT_FALSE(interrupt::REQUESTED.load()) << "input " << input;
    }
    // A job within its deadline finishes.
    EXPECT_TRUE(fuzz::run_with_deadline([] {}));
}

}  // namespace watchdog_test
