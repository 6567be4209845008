#pragma once
// Scoped worker threads: start `workers` threads running body(w) under the caller's
// cancellation token, join them all, then hand the first failing worker's exception (by
// worker index) to the caller unchanged, so an Interrupted raised on a worker unwinds the
// joining thread as Interrupted. A serial build (QN_SERIAL, a host without threads) runs the
// workers one after another on the calling thread, under its own token: the workers share no
// waits, so every worker's work is done as before, and the first failure by worker index is
// still the one the caller sees. One worker runs on the calling thread as well: starting and
// joining a thread for it costs more than many small jobs, and the outcome is the same.
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace interrupt {

template <class Body>
void run_scoped(std::size_t workers, Body&& body) {
    if (workers == 0) return;
    if (workers == 1) {
        body(std::size_t{0});
        return;
    }
#ifdef QN_SERIAL
    for (std::size_t w = 0; w < workers; ++w) body(w);
#else
    std::vector<std::exception_ptr> failures(workers);
    std::vector<std::thread> threads;
    threads.reserve(workers);
    bool spawn_failed = false;
    const interrupt::Token* token = interrupt::current();
    for (std::size_t w = 0; w < workers; ++w) {
        try {
            threads.emplace_back([&failures, &body, token, w] {
                const interrupt::TokenScope scope(token);
                try {
                    body(w);
                } catch (...) {
                    failures[w] = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            spawn_failed = true;
            break;
        }
    }
    for (auto& t : threads) t.join();
    for (auto& f : failures)
        if (f) std::rethrow_exception(f);
    if (spawn_failed) qn::panic("failed to spawn thread");
#endif
}

}  // namespace interrupt
