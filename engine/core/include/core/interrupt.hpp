#pragma once
// Cooperative cancellation: a process-wide flag set by the SIGINT handler and polled by
// every long loop, and the unwinding call that ends a cancelled computation.
#include <atomic>
#include <cstdint>

namespace interrupt {

// True once a cancellation was asked for; set only by on_sigint, cleared only by the
// installer around each guarded call.
inline std::atomic<bool> REQUESTED{false};
// SIGINT deliveries since the installer's last reset.
inline std::atomic<std::uint32_t> PRESSES{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<std::uint32_t>::is_always_lock_free,
              "the signal handler may touch only lock-free atomics");

// The payload of a cancellation. Deliberately not a std::exception, so that handlers of
// ordinary failures never swallow it; it is recognised by its type alone.
struct Interrupted {};

// Unwinds the current thread with Interrupted, whatever the flag says.
[[noreturn]] void interrupt();

// The cancellation token of one call. Every call that the outside world makes (a Python
// function, a C export) runs under a token of its own, installed as the current token of its
// thread and carried into every pool task and scoped thread that works for it. Ctrl-C cancels
// only the call whose frame installed the SIGINT handler: its token follows REQUESTED. Calls
// on other threads, and calls started after the press, run to completion.
class Token {
public:
    // follows_sigint: the call that installed the SIGINT handler (one at a time, the one on
    // the importing thread); every other call passes false.
    explicit constexpr Token(bool follows_sigint = false) : follows_sigint_(follows_sigint) {}
    bool cancelled() const { return follows_sigint_ && REQUESTED.load(std::memory_order_relaxed); }

private:
    bool follows_sigint_;
};

// The token of the call running on this thread; null outside any call.
const Token* current();

// Makes `token` the current token of this thread until the scope ends, then puts the
// previous one back. Pool tasks and scoped threads install their caller's token this way.
class TokenScope {
public:
    explicit TokenScope(const Token* token);
    ~TokenScope();
    TokenScope(const TokenScope&) = delete;
    TokenScope& operator=(const TokenScope&) = delete;

private:
    const Token* previous_;
};

// The slow half of poll, reached only while REQUESTED is set: unwinds when the current call's
// token is cancelled, or when the thread runs outside any call (an engine driven directly,
// as in the engine tests, follows the process-wide flag).
void poll_requested();

// One relaxed load and a branch in the common case: cheap enough for inner loops.
inline void poll() {
    if (REQUESTED.load(std::memory_order_relaxed)) [[unlikely]] poll_requested();
}

// Polls only when the low `mask` bits of the iteration counter are zero, for loops whose
// iterations cost a handful of operations (mask = 15, 31, 63 or 4095).
inline void poll_every(std::uint64_t i, std::uint64_t mask) {
    if ((i & mask) == 0) poll();
}

// The SIGINT handler: sets the flag and counts the press; the third press of a call
// restores the default action and re-raises, which ends the process.
extern "C" void on_sigint(int);

// Installs on_sigint as the SIGINT action (empty mask, no flags) after resetting the flag
// and the counter; the destructor restores the previous action, then resets both again.
// The call that holds the scope runs under `token()`, the one token that Ctrl-C cancels.
class SigintScope {
public:
    SigintScope();
    ~SigintScope();
    SigintScope(const SigintScope&) = delete;
    SigintScope& operator=(const SigintScope&) = delete;

    const Token* token() const { return &token_; }

    // Gives SIGINT back to the previous action for a while (Python code run on this thread
    // from inside the call then sees Ctrl-C as the interpreter's KeyboardInterrupt), then
    // installs on_sigint again; the flag and the counter are left alone.
    class Pause {
    public:
        explicit Pause(const SigintScope& scope);
        ~Pause();
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;

    private:
        const SigintScope& scope_;
    };

private:
    alignas(8) unsigned char previous_[256];   // struct sigaction, kept opaque here
    Token token_{true};
};

}  // namespace interrupt
