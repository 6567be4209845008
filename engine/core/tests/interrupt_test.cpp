#include "core/interrupt.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs `presses` SIGINTs against a child that installed the handler, and reports how the
// child ended: its exit code (the flag and count it saw) or the signal that killed it.
struct ChildEnd {
    bool signalled;
    int code;
};

ChildEnd press_in_child(int presses) {
    pid_t pid = fork();
    if (pid == 0) {
        interrupt::SigintScope scope;
        for (int i = 0; i < presses; ++i) kill(getpid(), SIGINT);
        const bool flag = interrupt::REQUESTED.load();
        const unsigned count = interrupt::PRESSES.load();
        _exit((flag ? 100 : 0) + static_cast<int>(count));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return {true, WTERMSIG(status)};
    return {false, WEXITSTATUS(status)};
}

TEST(Sigint, PressesSetTheFlagAndCount) {
    const struct { int presses; int exit_code; } cases[] = {
        {0, 0},      // nothing pressed: flag clear, count 0
        {1, 101},    // flag set, one press
        {2, 102},    // flag set, two presses: the process keeps running
    };
    for (const auto& c : cases) {
        const ChildEnd end = press_in_child(c.presses);
        EXPECT_FALSE(end.signalled) << c.presses;
        EXPECT_EQ(end.code, c.exit_code) << c.presses;
    }
}

TEST(Sigint, ThirdPressEndsTheProcess) {
    const ChildEnd end = press_in_child(3);
    EXPECT_TRUE(end.signalled);
    EXPECT_EQ(end.code, SIGINT);
}

TEST(Sigint, ScopeResetsBetweenCallsAndRestoresTheAction) {
    pid_t pid = fork();
    if (pid == 0) {
        // The action found at the start, whatever it is: a program started in the background
        // of a shell without job control inherits SIGINT ignored.
        struct sigaction before;
        sigaction(SIGINT, nullptr, &before);
        // Two presses in each of two calls never reach the third press.
        for (int call = 0; call < 2; ++call) {
            interrupt::SigintScope scope;
            kill(getpid(), SIGINT);
            kill(getpid(), SIGINT);
        }
        struct sigaction now;
        sigaction(SIGINT, nullptr, &now);
        const bool restored = now.sa_handler == before.sa_handler;
        const bool reset = !interrupt::REQUESTED.load() && interrupt::PRESSES.load() == 0;
        _exit(restored && reset ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Interrupt, UnwindsEvenWhenTheFlagIsClear) {
    interrupt::REQUESTED.store(false);
    EXPECT_THROW(interrupt::interrupt(), interrupt::Interrupted);
    EXPECT_NO_THROW(interrupt::poll());
}

TEST(Interrupt, PollUnwindsOnceRequestedAndNeverClears) {
    interrupt::REQUESTED.store(true);
    EXPECT_THROW(interrupt::poll(), interrupt::Interrupted);
    EXPECT_NO_THROW(interrupt::poll_every(5, 15));   // not a polling iteration
    EXPECT_THROW(interrupt::poll_every(16, 15), interrupt::Interrupted);
    EXPECT_TRUE(interrupt::REQUESTED.load());
    interrupt::REQUESTED.store(false);
}

}  // namespace
