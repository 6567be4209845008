/*
 * Turns SIGINT into an exception thrown at a poll instead of in the handler. While a SigintScope
 * lives, the handler records presses in process-wide atomics, and a polling thread throws
 * Interrupted from its own stack. A thread-local token pointer, swapped and put back by
 * TokenScope, decides whether that thread unwinds.
 */
#include "core/interrupt.hpp"

#include <csignal>
#include <cstring>

namespace interrupt {

void interrupt() { throw Interrupted{}; }

namespace {

thread_local const Token* CURRENT = nullptr;

void install_on_sigint(struct sigaction* previous) {
    struct sigaction act;
    std::memset(&act, 0, sizeof act);
    act.sa_handler = on_sigint;
    sigemptyset(&act.sa_mask);
    act.sa_flags = 0;
    sigaction(SIGINT, &act, previous);
}

}  // namespace

const Token* current() { return CURRENT; }

TokenScope::TokenScope(const Token* token) : previous_(CURRENT) { CURRENT = token; }

TokenScope::~TokenScope() { CURRENT = previous_; }

void poll_requested() {
    const Token* t = CURRENT;
    // A thread without a token unwinds at once; the flag is not read again here.
    if (t == nullptr || t->cancelled()) interrupt();
}

extern "C" void on_sigint(int) {
    REQUESTED.store(true, std::memory_order_relaxed);
    const std::uint32_t n = PRESSES.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n < 3) return;
    // Third press: give up on cooperation. SIGINT is blocked while this handler runs, so
    // the raised signal takes the default action as soon as the handler returns.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGINT, &dfl, nullptr);
    raise(SIGINT);
}

static_assert(sizeof(struct sigaction) <= 256, "SigintScope keeps the previous action inline");

SigintScope::SigintScope() {
    REQUESTED.store(false, std::memory_order_relaxed);
    PRESSES.store(0, std::memory_order_relaxed);
    // Installed last, so a press handled right after this is not wiped by the resets.
    install_on_sigint(reinterpret_cast<struct sigaction*>(previous_));
}

SigintScope::~SigintScope() {
    // Put back before the resets, so a late press cannot set the flag again through this handler.
    sigaction(SIGINT, reinterpret_cast<const struct sigaction*>(previous_), nullptr);
    REQUESTED.store(false, std::memory_order_relaxed);
    PRESSES.store(0, std::memory_order_relaxed);
}

SigintScope::Pause::Pause(const SigintScope& scope) : scope_(scope) {
    sigaction(SIGINT, reinterpret_cast<const struct sigaction*>(scope_.previous_), nullptr);
}

// Null leaves previous_ as the scope's constructor saved it.
SigintScope::Pause::~Pause() { install_on_sigint(nullptr); }

}  // namespace interrupt
