#pragma once
// The worker threads of the polynomial engines: a worker count from QUORLIN_THREADS, and
// one protocol that hands items to short-lived scoped workers and returns the results in
// item order, whatever the number of workers or the order in which items finish.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/scoped.hpp"

namespace mpoly {

// Spawning more threads than this gains nothing and risks failing to start them.
inline constexpr std::size_t MAX_THREADS = 256;

// QUORLIN_THREADS when it is a decimal count (an optional "+", digits, no overflow; 0 means 1;
// capped at MAX_THREADS), else the number of online processors (1 when unknown). Read anew
// at every call.
std::size_t threads();

// f(items[i]) for every i, on min(w, n) scoped workers that claim items one at a time in
// increasing order. Every worker is joined before the call returns; a failing item makes the
// call rethrow the failure (an Interrupted unchanged) after all workers have stopped, and
// the other results are discarded.
template <class Item, class F>
auto run_parallel(std::span<const Item> items, std::size_t w, F&& f)
    -> std::vector<std::invoke_result_t<F&, const Item&>> {
    using R = std::invoke_result_t<F&, const Item&>;
    const std::size_t n = items.size();
    if (n == 0) return {};
    std::vector<std::optional<R>> slots(n);
    std::atomic<std::size_t> next{0};
    // Each slot has one writer, and the join publishes the slots to this thread.
    interrupt::run_scoped(std::min(std::max<std::size_t>(w, 1), n), [&](std::size_t) {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= n) return;
            slots[i].emplace(f(items[i]));
        }
    });
    std::vector<R> out;
    out.reserve(n);
    for (auto& s : slots) out.push_back(std::move(*s));
    return out;
}

template <class Item, class F>
auto run_parallel(const std::vector<Item>& items, std::size_t w, F&& f) {
    return run_parallel(std::span<const Item>(items), w, std::forward<F>(f));
}

}  // namespace mpoly
